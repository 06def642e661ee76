#include "app/compared_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>

#include "app/page_registry.h"
#include "image/image_file.h"
#include "platform/ui/tab_control.h"
#include "resources/control_ids.h"
#include "resources/dialog_templates.h"
#include "views/directories/directories_page.h"
#include "views/exports/export_table_page.h"
#include "views/imports/import_table_page.h"
#include "views/layout/layout_page.h"
#include "views/pe_info/pe_info_page.h"
#include "views/resources/resource_page.h"
#include "views/sections/section_headers_page.h"
#include "views/signature/signature_page.h"

namespace korvane::app {

ComparedWindow::ComparedWindow(QWidget* owner, const std::string& path, const LoadedImage& image,
                               const model::Image& model, platform::UserDialogs& dialogs,
                               platform::DialogClassCursor& classCursor)
    : QWidget(owner, Qt::Window),
      client_(new platform::TemplateWindow(res::MainWindowTemplate(), this,
                                           platform::TemplateWindow::Placement::ClientArea)) {
    setWindowTitle(QStringLiteral("B: ") + QString::fromLocal8Bit(path.c_str()));
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(client_->font());
    setFixedSize(client_->size());
    client_->setControlText(ids::kFileName, QString::fromLocal8Bit(path.c_str()));
    client_->setControlText(ids::kFileSize, platform::Latin1(FileSizeText(image.fileSize)));
    // The converter works on the first image only.
    for (int id : {ids::kConverterCheckBox, ids::kOriginalRva, ids::kOffset}) client_->control(id)->setEnabled(false);

    platform::TabControl* tabs = client_->tabControl(ids::kTabControl);
    for (const PageRecord& record : Pages()) {
        QWidget* page = nullptr;
        std::function<void()> fill, clear;
        if (record.key == "headers") {
            auto* p = new views::PeInfoPage(tabs, model);
            fill = [p] { p->fill(); };
            clear = [p] { p->clear(); };
            page = p;
        } else if (record.key == "sections") {
            auto* p = new views::SectionHeadersPage(tabs, model);
            // Dump Section and Split work on the first image only.
            p->button(ids::kSplitButton)->setEnabled(false);
            fill = [p] { p->fill(); };
            clear = [p] { p->clear(); };
            page = p;
        } else if (record.key == "imports") {
            auto* p = new views::ImportTablePage(tabs, image, model, importView_, classCursor);
            fill = [p] { p->fillTree(); };
            clear = [p] {
                p->clearDescriptor();
                p->clearTree();
            };
            page = p;
        } else if (record.key == "exports") {
            auto* p = new views::ExportTablePage(tabs, image, model);
            fill = [p] { p->fill(); };
            clear = [p] { p->clear(); };
            page = p;
        } else if (record.key == "resources") {
            auto* p = new views::ResourcePage(tabs, model);
            fill = [p] { p->fill(); };
            clear = [p] { p->clear(); };
            page = p;
        } else if (record.key == "directories") {
            auto* p = new views::DirectoriesPage(tabs, model);
            fill = [p] { p->fill(); };
            clear = [p] { p->clear(); };
            page = p;
        } else if (record.key == "layout") {
            auto* p = new views::LayoutPage(tabs, model, dialogs, classCursor);
            p->onShowPage = [this](std::string_view key) { showPage(key); };
            fill = [p] { p->fill(); };
            clear = [p] { p->clear(); };
            page = p;
        } else if (record.key == "signature") {
            auto* p = new views::SignaturePage(tabs, model);
            fill = [p] { p->fill(); };
            // Its hashing stops before B's bytes go.
            clear = [p] {
                p->stop();
                p->clear();
            };
            page = p;
        } else {
            continue;
        }
        tabs->insertTab(static_cast<int>(pages_.size()),
                        QString::fromLatin1(record.title.data(), static_cast<qsizetype>(record.title.size())));
        keys_.push_back(record.key);
        pages_.push_back(page);
        fills_.push_back(std::move(fill));
        clears_.push_back(std::move(clear));
        page->hide();
        classCursor.registerWindow(page);
    }
    pages_.front()->show();
    connect(tabs, &platform::TabControl::selectionChanged, this, [this](int index) { switchPage(index); });
}

ComparedWindow::~ComparedWindow() {
    // The pages go before the state the import page keeps here.
    for (QWidget* page : pages_) delete page;
}

void ComparedWindow::fill() {
    for (const auto& fill : fills_) fill();
}

void ComparedWindow::clear() {
    for (const auto& clear : clears_) clear();
}

void ComparedWindow::switchPage(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return;
    pages_[static_cast<std::size_t>(visible_)]->hide();
    visible_ = index;
    pages_[static_cast<std::size_t>(visible_)]->show();
}

void ComparedWindow::showPage(std::string_view key) {
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key) client_->tabControl(ids::kTabControl)->setCurrentIndex(static_cast<int>(i));
}

QWidget* ComparedWindow::page(std::string_view key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i] == key) return pages_[i];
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
