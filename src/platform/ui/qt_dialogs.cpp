#include "platform/ui/qt_dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>

#include "platform/file_patterns.h"
#include "platform/ui/template_window.h"

namespace korvane::platform {

namespace {

// Lists the files the current pattern takes, and every folder. Qt's own name
// filters would hide names without a dot under "*.*", so the file model
// beneath filters nothing and this alone decides.
class PatternFilter : public QSortFilterProxyModel {
public:
    void setPattern(const QString& pattern) {
        pattern_ = pattern.toLocal8Bit().toStdString();
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files) return true;
        const QModelIndex index = files->index(row, 0, parent);
        return files->isDir(index) || FilterMatches(pattern_, files->fileName(index).toLocal8Bit().toStdString());
    }

private:
    std::string pattern_;
};

// The Qt file dialog with the name box kept as the user typed it, whatever
// filter is chosen, and a typed name with a wildcard taken as a filter.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget* owner, const QString& title, const FileDialogRequest& request)
        : QFileDialog(owner, title), request_(request) {
        setOption(QFileDialog::DontUseNativeDialog);
        setWindowModality(Qt::ApplicationModal);
        for (const auto& [description, pattern] : request.filters) {
            descriptions_ << Latin1(description);
            patterns_ << Latin1(pattern);
        }
        setNameFilters(descriptions_);
        if (request.save) {
            setAcceptMode(QFileDialog::AcceptSave);
            setFileMode(QFileDialog::AnyFile);
            setOption(QFileDialog::DontConfirmOverwrite);
        } else {
            setAcceptMode(QFileDialog::AcceptOpen);
            setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        }

        filter_ = new PatternFilter;
        setProxyModel(filter_);  // the dialog owns it
        files_ = findChild<QFileSystemModel*>();
        nameBox_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (nameBox_) nameBox_->installEventFilter(this);
        if (auto* types = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            // Qt's own handler would give the typed name the new filter's
            // extension (and "*" for "All Files"); ours only changes the list.
            disconnect(types, &QComboBox::activated, this, nullptr);
            connect(types, &QComboBox::activated, this, [this](int index) { useFilter(index); });
        }

        const int preselected = request.filterIndex - 1;
        if (preselected >= 0 && preselected < descriptions_.size()) selectNameFilter(descriptions_[preselected]);
        useFilter(static_cast<int>(descriptions_.indexOf(selectedNameFilter())));
    }

    int chosenFilter() const {
        const qsizetype chosen = descriptions_.indexOf(selectedNameFilter());
        return chosen >= 0 ? static_cast<int>(chosen) + 1 : request_.filterIndex;
    }

    void accept() override {
        if (!takeTypedPattern()) QFileDialog::accept();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Return in the name box: the open dialog's button stays disabled for
        // a name that is not there, so a pattern is caught here too.
        if (watched == nameBox_ && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && takeTypedPattern()) return true;
        }
        return QFileDialog::eventFilter(watched, event);
    }

private:
    void useFilter(int index) {
        if (index >= 0 && index < patterns_.size()) listBy(patterns_[index]);
    }

    void listBy(const QString& pattern) {
        // Qt sets its own name filters on the file model whenever it selects
        // a filter itself; the pattern filter alone decides.
        if (files_ && !files_->nameFilters().isEmpty()) files_->setNameFilters({});
        filter_->setPattern(pattern);
    }

    // A typed name with '*' or '?' lists what it matches, in the folder it
    // names, and the dialog stays open. The open dialog still opens a file
    // of that very name when there is one.
    bool takeTypedPattern() {
        if (!nameBox_) return false;
        const QString typed = nameBox_->text();
        if (!IsFilterPattern(typed.toLocal8Bit().toStdString())) return false;
        const QString target = selectedFiles().value(0);
        if (!request_.save && QFileInfo(target).isFile()) return false;
        const QFileInfo pattern(target.isEmpty() ? typed : target);
        if (typed.contains(QLatin1Char('/')) && pattern.absoluteDir().exists()) setDirectory(pattern.absolutePath());
        listBy(pattern.fileName());
        return true;
    }

    FileDialogRequest request_;
    QStringList descriptions_, patterns_;
    PatternFilter* filter_ = nullptr;
    QFileSystemModel* files_ = nullptr;
    QLineEdit* nameBox_ = nullptr;
};

}  // namespace

std::optional<FileDialogResult> QtUserDialogs::runFileDialog(const FileDialogRequest& request) {
    FileDialog dialog(owner_, Latin1(request.title), request);
    if (!request.initialPath.empty()) {
        const QFileInfo info(QString::fromLocal8Bit(request.initialPath.c_str()));
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    FileDialogResult result;
    result.path = dialog.selectedFiles().first().toLocal8Bit().toStdString();
    result.filterIndex = dialog.chosenFilter();
    return result;
}

void QtUserDialogs::messageBox(const std::string& text, const std::string& caption, const std::string& detail) {
    QMessageBox box(QMessageBox::NoIcon, caption.empty() ? QString::fromLatin1(kDefaultCaption) : Latin1(caption),
                    Latin1(text), QMessageBox::Ok, owner_);
    // A path or the system's reason: in the locale's encoding.
    if (!detail.empty()) box.setInformativeText(QString::fromLocal8Bit(detail.c_str()));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool QtUserDialogs::question(const std::string& text, const std::string& detail, const std::string& yes,
                             const std::string& no) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kDefaultCaption), Latin1(text), QMessageBox::NoButton,
                    owner_);
    if (!detail.empty()) box.setInformativeText(QString::fromLocal8Bit(detail.c_str()));
    QPushButton* yesButton = box.addButton(Latin1(yes), QMessageBox::AcceptRole);
    QPushButton* noButton = box.addButton(Latin1(no), QMessageBox::RejectRole);
    // Escape and closing the window give the answer that stops.
    box.setEscapeButton(noButton);
    box.setDefaultButton(yesButton);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    return box.clickedButton() == yesButton;
}

}  // namespace korvane::platform
