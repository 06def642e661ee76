#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "platform/ui/qt_dialogs.h"
#include "support/pe_builder.h"

namespace korvane {
namespace {

// Runs `act` on the modal dialog as soon as it is up.
template <typename Dialog, typename Act>
void WhenShown(Act act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(d);
        }
    });
    timer->start();
}

platform::FileDialogRequest OpenRequest(const std::string& initial, int filter) {
    platform::FileDialogRequest r;
    r.fileMustExist = true;
    r.title = "Choose a phile to be analized";
    r.filters = {{"Exe Files (*.exe)", "*.exe"}, {"Dll Files (*.dll)", "*.dll"},
                 {"Dump Files (*.dmp)", "*.dmp"}, {"All Files (*.*)", "*.*"}};
    r.filterIndex = filter;
    r.initialPath = initial;
    return r;
}

TEST(QtUserDialogs, TheOpenDialogOffersTheLastPathAndFilterAndReturnsTheChoice) {
    test::TempDir dir;
    const std::string last = dir.write("last.dmp", {1});
    const std::string chosen = dir.write("other.dll", {1});
    platform::QtUserDialogs dialogs;
    QWidget owner;
    dialogs.setOwner(&owner);
    QString title, preselected, offeredName;
    bool modalAndOwned = false;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        modalAndOwned = d->windowModality() == Qt::ApplicationModal && d->parentWidget() == &owner;
        title = d->windowTitle();
        preselected = d->selectedNameFilter();
        offeredName = d->selectedFiles().value(0);
        d->selectNameFilter(QStringLiteral("Dll Files (*.dll)"));
        d->selectFile(QString::fromStdString(chosen));
        QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    });
    const auto result = dialogs.runFileDialog(OpenRequest(last, 3));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(modalAndOwned) << "nothing can close the image behind the dialog";
    EXPECT_EQ(title, "Choose a phile to be analized");
    EXPECT_EQ(preselected, "Dump Files (*.dmp)");
    EXPECT_EQ(offeredName.toStdString(), last);
    EXPECT_EQ(result->path, chosen);
    EXPECT_EQ(result->filterIndex, 2);
}

TEST(QtUserDialogs, CancellingGivesNoPath) {
    platform::QtUserDialogs dialogs;
    WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(dialogs.runFileDialog(OpenRequest("", 0)).has_value());
}

TEST(QtUserDialogs, AMessageWithoutCaptionShowsTheDefaultOne) {
    platform::QtUserDialogs dialogs;
    QString title, text;
    WhenShown<QMessageBox>([&](QMessageBox* m) {
        title = m->windowTitle();
        text = m->text();
        m->accept();
    });
    dialogs.messageBox("Not a valid PE file!", "");
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(text, "Not a valid PE file!");
}

}  // namespace
}  // namespace korvane
