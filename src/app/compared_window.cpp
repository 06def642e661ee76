/*
 * Shows a second image in its own window, with pages that are made only when first asked for. The
 * constructor adds one tab per page record and hands pages_ two callbacks: one makes a page and
 * adds its steps to steps_, the other fills it if fill() has already run. fill() and clear() run
 * those steps over the pages made so far, and filled_ carries the state to later ones. The image
 * and model are held by reference, so they must outlive their use here.
 */
#include "app/compared_window.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <new>
#include <span>

#include "app/page_registry.h"
#include "image/image_file.h"
#include "platform/ui/tab_control.h"
#include "resources/control_ids.h"
#include "resources/dialog_templates.h"
#include "views/sections/section_headers_page.h"

namespace korvane::app {

ComparedWindow::ComparedWindow(QWidget* owner, const std::string& path, const LoadedImage& image,
                               const model::Image& model, platform::UserDialogs& dialogs,
                               platform::DialogClassCursor& classCursor)
    : QWidget(owner, Qt::Window),
      client_(new platform::TemplateWindow(res::MainWindowTemplate(), this,
                                           platform::TemplateWindow::Placement::ClientArea)),
      image_(image),
      model_(model),
      dialogs_(dialogs),
      classCursor_(classCursor) {
    setWindowTitle(QStringLiteral("B: ") + QString::fromLocal8Bit(path.c_str()));
    // Qt leaves this window out when it decides whether the last window has closed, so it can't
    // keep the program running.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(client_->font());
    setFixedSize(client_->size());
    client_->setControlText(ids::kFileName, QString::fromLocal8Bit(path.c_str()));
    client_->setControlText(ids::kFileSize, platform::Latin1(FileSizeText(image.fileSize)));
    // The converter works on the first image only.
    for (int id : {ids::kConverterCheckBox, ids::kOriginalRva, ids::kOffset}) client_->control(id)->setEnabled(false);

    platform::TabControl* tabs = client_->tabControl(ids::kTabControl);
    int tab = 0;
    for (const PageRecord& record : Pages())
        tabs->insertTab(tab++, QString::fromLatin1(record.title.data(), static_cast<qsizetype>(record.title.size())));
    pages_.reset(
        Pages().size(), [this](std::size_t index) { return makePage(index); },
        [this](std::size_t index) { pageMade(index); });
    pages_.front()->show();
    // Connected last, so selection changes while the tabs are inserted don't reach switchPage; the
    // first page is shown directly, matching visible_ at 0.
    connect(tabs, &platform::TabControl::selectionChanged, this, [this](int index) { switchPage(index); });
}

// Read-only: none of the hooks that act on the first image (the converter,
// Dump Section, Split, Save Data) is given.
QWidget* ComparedWindow::makePage(std::size_t index) {
    PageContext ctx{client_->tabControl(ids::kTabControl), image_, model_, dialogs_, classCursor_, importView_};
    ctx.showPage = [this](std::string_view key) { showPage(key); };
    return MakePage(index, ctx, steps_);
}

void ComparedWindow::pageMade(std::size_t index) {
    // Before fill() a new page stays empty, as fillAll will reach it; afterwards only this page's
    // steps run.
    if (!filled_) return;
    try {
        steps_.fillOwner(static_cast<int>(index));
    } catch (const std::bad_alloc&) {
        // The page is in use by whoever asked for it: the comparison ends once the event is done.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onOutOfMemory) onOutOfMemory();
            },
            Qt::QueuedConnection);
    }
}

// Left to the QWidget base, child pages would be deleted after importView_ is gone. made() looks a
// page up without making it.
ComparedWindow::~ComparedWindow() {
    // The pages go before the state the import page keeps here.
    for (std::size_t i = 0; i < pages_.size(); ++i) delete pages_.made(i);
}

void ComparedWindow::fill() {
    filled_ = true;
    steps_.fillAll();
}

void ComparedWindow::clear() {
    // Reset first, so a page made from here on stays empty.
    filled_ = false;
    steps_.stopAll();
    steps_.clearAll();
}

void ComparedWindow::switchPage(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return;
    // Moving from tab 0 to tab 2 hides page 0 through made(), then makes page 2, if needed,
    // through operator[].
    if (QWidget* shown = pages_.made(static_cast<std::size_t>(visible_))) shown->hide();
    visible_ = index;
    pages_[static_cast<std::size_t>(visible_)]->show();
}

void ComparedWindow::showPage(std::string_view key) {
    const std::span<const PageRecord> records = Pages();
    // An unknown key leaves the selection as it is.
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].key == key) client_->tabControl(ids::kTabControl)->setCurrentIndex(static_cast<int>(i));
}

QWidget* ComparedWindow::page(std::string_view key) const {
    const std::span<const PageRecord> records = Pages();
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].key == key) return pages_[i];
    return nullptr;
}

views::SectionHeadersPage* ComparedWindow::sectionPage() const {
    return static_cast<views::SectionHeadersPage*>(page("sections"));
}

void ComparedWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (onClosed) onClosed();
}

}  // namespace korvane::app
