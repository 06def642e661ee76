#include "app/application.h"

#include <QCheckBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTreeView>

#include "app/about_box.h"
#include "app/file_drop.h"
#include "app/page_registry.h"
#include "diff/diff.h"
#include "diff/rows.h"
#include "image/image_file.h"
#include "pe/number_text.h"
#include "pe/offsets.h"
#include "platform/memory.h"
#include "platform/ui/cut_text_tips.h"
#include "platform/ui/images.h"
#include "platform/ui/tab_control.h"
#include "resources/control_ids.h"
#include "views/directories/directory_tree_model.h"
#include "views/exports/export_list_model.h"
#include "views/imports/import_tree_model.h"
#include "views/resources/resource_page.h"
#include "views/resources/resource_tree_model.h"

namespace korvane::app {

namespace {

inline constexpr char kCompareTitle[] = "Compare with";

}  // namespace

// The image compared with the open one: held as korvane-dump holds a file
// (no lock, no watch, its stamp looked at after each comparison), so that
// any file can be compared, the open one too.
struct Application::Comparison {
    LoadedImage file;
    model::Image model;
    QPointer<ComparedWindow> window;
};

namespace {

// The page that shows a group of differences.
std::string_view PageOfGroup(std::string_view group) {
    if (group == "debug" || group == "tls" || group == "relocations" || group == "loadConfig" ||
        group == "certificates" || group == "rich" || group == "delayImports" || group == "exceptions" ||
        group == "clr")
        return "directories";
    if (group == "overlay" || group == "other") return "layout";
    return group;
}

// The row of the section whose header or raw data `offset` lies in, or -1.
int SectionRowAt(const model::Image& image, std::optional<std::uint64_t> offset) {
    if (!offset) return -1;
    const std::span<const pe::SectionHeader> sections = image.sections();
    const std::uint64_t table = image.headers().sectionTableOffset();
    if (*offset >= table && (*offset - table) / pe::kSectionHeaderSize < sections.size())
        return static_cast<int>((*offset - table) / pe::kSectionHeaderSize);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (*offset >= sections[i].pointerToRawData &&
            *offset - sections[i].pointerToRawData < sections[i].sizeOfRawData)
            return static_cast<int>(i);
    return -1;
}

// Makes `index` the view's current and only selected item, shown, as a
// click on it does; selects nothing where it is invalid.
void SelectIndex(QAbstractItemView* view, const QModelIndex& index, bool rows) {
    if (!index.isValid()) {
        view->selectionModel()->clearSelection();
        return;
    }
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
    if (rows) flags |= QItemSelectionModel::Rows;
    view->selectionModel()->setCurrentIndex(index, flags);
    view->scrollTo(index);
}

// Selects `row` of the page's list, or nothing where it is -1.
void SelectSectionRow(views::SectionHeadersPage* page, int row) {
    QAbstractItemView* list = page->sectionList();
    const QModelIndex index = list->model()->index(row, 0);
    SelectIndex(list, index, true);
}

// Selects the import tree's item of `row` (a DLL item, or its function
// item; `row` counts in lookup-table order), or nothing where there is none,
// as a click on it does.
void SelectImportRow(QTreeView* tree, const std::optional<diff::TableRow>& row) {
    if (!tree) return;
    const auto* m = static_cast<const views::ImportTreeModel*>(tree->model());
    QModelIndex index;
    if (row && row->item < m->tree().dllCount()) {
        index = m->index(static_cast<int>(row->item), 0, m->rootIndex());
        // The tree shows a DLL's functions last first.
        if (row->row && index.isValid()) {
            const std::size_t count = m->tree().functionCount(row->item);
            index = *row->row < count ? m->index(static_cast<int>(count - 1 - *row->row), 0, index) : QModelIndex();
        }
    }
    SelectIndex(tree, index, false);
}

// Selects the export list's row of table row `row` wherever the list's sort put it, or nothing.
void SelectExportRow(views::ExportTablePage* page, std::optional<std::uint32_t> row) {
    if (!page) return;
    const int shown = row ? page->rowModel()->shownRow(*row) : -1;
    QAbstractItemView* list = page->exportList();
    const QModelIndex index = list->model()->index(shown, 0);
    SelectIndex(list, index, true);
}

std::optional<std::uint32_t> ExportRowOf(const model::Image& image, const std::optional<diff::Value>& side) {
    return side && side->offset ? diff::ExportRowAt(image, *side->offset) : std::nullopt;
}

// The PE Info page's edit that shows the header field at `path`, or 0.
int PeInfoFieldOf(std::string_view path) {
    static constexpr std::pair<std::string_view, int> kFields[] = {
        {"fileHeader.Machine", ids::kMachine},
        {"fileHeader.NumberOfSections", ids::kNumberOfSections},
        {"fileHeader.SizeOfOptionalHeader", ids::kSizeOfOptionalHeader},
        {"fileHeader.Characteristics", ids::kCharacteristics},
        {"optionalHeader.AddressOfEntryPoint", ids::kEntryPoint},
        {"optionalHeader.SectionAlignment", ids::kSectionAlignment},
        {"optionalHeader.FileAlignment", ids::kFileAlignment},
        {"optionalHeader.SizeOfImage", ids::kSizeOfImage},
        {"optionalHeader.SizeOfHeaders", ids::kSizeOfHeaders},
        {"optionalHeader.ImageBase", ids::kImageBase},
    };
    for (const auto& [name, id] : kFields)
        if (name == path) return id;
    return 0;
}

// Gives the page's edit `id` the focus within its window, as a click on it does.
void FocusPeInfoField(QWidget* page, int id) {
    auto* p = qobject_cast<platform::TemplateWindow*>(page);
    QLineEdit* edit = p && id ? p->edit(id) : nullptr;
    if (!edit) return;
    edit->setFocus(Qt::OtherFocusReason);
}

// Selects the resource tree's item of entry `entry`, or nothing, as a click on it does.
void SelectResourceEntry(views::ResourcePage* page, std::optional<std::uint32_t> entry) {
    if (!page) return;
    QTreeView* tree = page->tree();
    const auto* m = static_cast<const views::ResourceTreeModel*>(tree->model());
    const QModelIndex index = entry ? m->indexOf(*entry) : QModelIndex();
    SelectIndex(tree, index, false);
}

// The resource entry of a difference on one side: none where that side has none.
std::optional<std::uint32_t> ResourceEntryOf(const model::Image& image, const diff::Difference& d, bool has) {
    return has ? diff::ResourceEntryOf(image, d.path) : std::nullopt;
}

// Selects the Directories page's node of the structure titled `title` (the
// diff's group title is the page's), or nothing where the page has none.
void SelectDirectoryNode(views::DirectoriesPage* page, std::string_view title, bool has) {
    if (!page) return;
    QTreeView* tree = page->tree();
    const auto* m = static_cast<const views::DirectoryTreeModel*>(tree->model());
    QModelIndex index;
    for (int r = 0; has && r < m->rowCount() && !index.isValid(); ++r)
        if (const model::DirectoryNode* n = m->node(m->index(r, 0)); n && n->title == title) index = m->index(r, 0);
    SelectIndex(tree, index, false);
}

std::optional<diff::TableRow> ImportRowOf(const model::Image& image, const std::optional<diff::Value>& side) {
    return side && side->offset ? diff::ImportRowAt(image, *side->offset) : std::nullopt;
}

}  // namespace

Application::Application(platform::UserDialogs& dialogs, std::function<void(int)> exitProcess)
    : dialogs_(dialogs), exitProcess_(std::move(exitProcess)), window_(std::make_unique<MainWindow>()) {
    MainWindow* w = window_.get();
    platform::TemplateWindow* c = w->client();
    w->setWindowIcon(platform::ResourceIcon(ids::kSmallIcon));
    classCursor.registerWindow(w);

    shell.mainWindow = w;
    shell.tabControl = c->tabControl(ids::kTabControl);
    shell.visiblePage = 0;

    // A tab for every page, in order; a page is made when its tab is first
    // shown (or something asks for it), so a start makes the first alone.
    int tab = 0;
    for (const PageRecord& record : Pages())
        shell.tabControl->insertTab(
            tab++, QString::fromLatin1(record.title.data(), static_cast<qsizetype>(record.title.size())));
    shell.pageWindows.reset(
        Pages().size(), [this](std::size_t index) { return makePage(index); },
        [this](std::size_t index) { pageMade(index); });
    converter_ =
        std::make_unique<converter::Converter>(converterState, image, classCursor, c->checkBox(ids::kConverterCheckBox),
                                               c->edit(ids::kOriginalRva), c->edit(ids::kOffset));
    splitProgress_ = std::make_unique<exporting::SplitProgressDialog>(w);
    export_ = std::make_unique<exporting::SectionExport>(image, fileDialog, dialogs_, splitProgress_.get());

    // What the pages tell reaches the converter and the exports only through
    // here: the hooks each page is made with (makePage).
    QObject::connect(shell.tabControl, &platform::TabControl::selectionChanged, w,
                     [this](int index) { switchPage(index); });
    QObject::connect(w, &MainWindow::command, w, [this](int id) { command(id); });
    QObject::connect(w, &MainWindow::closeRequested, w, [this] { exitProcess_(0); });
    QObject::connect(c->checkBox(ids::kConverterCheckBox), &QCheckBox::clicked, w,
                     [this] { command(ids::kConverterCheckBox); });

    platform::ShowCutTextsInToolTips(w);
    dropFilter_ = AcceptFileDrops(w, [this](const QString& path) { openFile(QFile::encodeName(path).toStdString()); });

    registerPages();
    shell.pageWindows.front()->show();
}

QWidget* Application::makePage(std::size_t index) {
    PageContext ctx{shell.tabControl, image, model, dialogs_, classCursor, importView};
    ctx.showPage = [this](std::string_view key) {
        showPage(key);
        mainWindow()->activateWindow();
    };
    ctx.showSection = [this](std::uint32_t section) {
        QAbstractItemView* list = sectionPage()->sectionList();
        const QModelIndex row = list->model()->index(static_cast<int>(section), 0);
        if (!row.isValid()) return;
        list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        list->scrollTo(row);
        showPage("sections");
        mainWindow()->activateWindow();
        list->setFocus(Qt::OtherFocusReason);
    };
    ctx.saveRange = [this](std::uint32_t offset, std::uint32_t size) { saveRange(offset, size); };
    ctx.dumpSection = [this](int section) { runExport([this, section] { export_->dumpSection(section); }); };
    ctx.split = [this] { runExport([this] { export_->splitFileInSections(); }); };
    // Whatever read the image may have found its file changed: asked right
    // after, before anything it showed is painted.
    ctx.convertField = [this](int id, QLineEdit* e) {
        converter_->convertRvaField(id, e);
        closeIfChanged();
    };
    ctx.subclassRvaFields = [this](QLineEdit* entryPoint, QLineEdit* oft, QLineEdit* name, QLineEdit* ft) {
        converter_->subclassRvaFields(entryPoint, oft, name, ft);
    };
    ctx.outOfMemory = [this] { dialogs_.messageBox(kNotEnoughMemory, ""); };
    ctx.afterRead = [this] { closeIfChanged(); };

    QWidget* page = MakePage(index, ctx, pages_);
    platform::ShowCutTextsInToolTips(page);
    AcceptFileDropsIn(dropFilter_, page);
    return page;
}

// A page made while an image is open shows it as if it had been there at the
// open: its fills run now, with the open's care for memory and for the file.
void Application::pageMade(std::size_t index) {
    if (!image.imageOpen || image.resetting) return;
    try {
        pages_.fillOwner(static_cast<int>(index));
    } catch (const std::bad_alloc&) {
        closeImage();
        dialogs_.messageBox(kNotEnoughMemory, "");
        return;
    }
    if (!platform::MemoryToSpare(platform::kPaintRoom)) {
        closeImage();
        dialogs_.messageBox(kNotEnoughMemory, "");
        return;
    }
    closeIfChanged();
}

void Application::registerPages() {
    pages_.setFileInfoStep([this](const std::string& path, const std::string& sizeText) {
        client()->setControlText(ids::kFileName, QString::fromLocal8Bit(path.c_str()));
        client()->setControlText(ids::kFileSize, platform::Latin1(sizeText));
    });
    // The main window's own steps, among those each page adds when it is made.
    pages_.addClear(clear_order::kMainWindowFields, [this] {
        for (int id : {ids::kOriginalRva, ids::kOffset, ids::kFileName, ids::kFileSize})
            client()->setControlText(id, {});
    });
    pages_.addClear(clear_order::kComparison, [this] { endComparison(); });
    pages_.addClear(clear_order::kConverter, [this] {
        client()->checkBox(ids::kConverterCheckBox)->setChecked(false);
        converter_->setConverterMode(false);
    });
}

QWidget* Application::page(std::string_view key) const {
    const std::span<const PageRecord> records = Pages();
    for (std::size_t i = 0; i < records.size() && i < shell.pageWindows.size(); ++i)
        if (records[i].key == key) return shell.pageWindows[i];
    return nullptr;
}

void Application::showPage(std::string_view key) {
    const std::span<const PageRecord> records = Pages();
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].key == key) shell.tabControl->setCurrentIndex(static_cast<int>(i));
}

Application::~Application() = default;

void Application::show() {
    window_->show();
    window_->activateWindow();
    client()->edit(ids::kFileName)->setFocus(Qt::OtherFocusReason);
}

void Application::command(int id) {
    switch (id) {
    case ids::kCmdOpen:
        openWith([](ImageContext& ctx) { OpenImage(ctx); });
        break;
    case ids::kCmdClose:
        if (image.imageOpen && !imageBusy_) closeImage();
        break;
    case ids::kCmdExit:
        exitProcess_(0);
        break;
    case ids::kCmdAbout:
        showAboutBox();
        break;
    case ids::kCmdCompareWith:
        compareWith();
        break;
    case ids::kConverterCheckBox:
        converter_->onCheckBox();
        break;
    default:
        break;
    }
}

void Application::openFile(const std::string& path) {
    openWith([&path](ImageContext& ctx) { OpenImageFile(ctx, path); });
}

// File > Open and a drop: nothing else may open or close the image meanwhile,
// and the new file is watched from the moment it is shown.
void Application::openWith(const std::function<void(ImageContext&)>& open) {
    if (imageBusy_) return;
    ImageContext ctx{image, model, fileDialog, dialogs_, pages_};
    stopWatching();
    imageBusy_ = true;
    open(ctx);
    // The views are filled; Qt lays them out and paints them as it allocates,
    // which does not fail gracefully, so the image is shown only with room to spare.
    if (image.imageOpen && !platform::MemoryToSpare(platform::kPaintRoom)) {
        closeImage();
        dialogs_.messageBox(kNotEnoughMemory, "");
    }
    imageBusy_ = false;
    watchImage();
    closeIfChanged();
}

void Application::closeImage() {
    stopWatching();
    CloseImage(image, model, pages_);
}

// Called from the notifier's own signal too, so it goes once that returns;
// it must not wake for a descriptor the close is about to release.
void Application::stopWatching() {
    if (!fileNotifier_) return;
    fileNotifier_->setEnabled(false);
    fileNotifier_.release()->deleteLater();
}

void Application::watchImage() {
    const int fd = image.fileWatch.notifyDescriptor();
    if (!image.imageOpen || fd < 0) return;
    fileNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(fileNotifier_.get(), &QSocketNotifier::activated, window_.get(), [this] { closeIfChanged(); });
}

bool Application::closeIfChanged() {
    // Asked first even while busy: the answer is kept, and reading it empties
    // the notifications that woke us.
    if (!BytesChangedSinceOpen(image) || imageBusy_) return false;
    closeImage();
    dialogs_.messageBox(kChangedOnDisk, "");
    return true;
}

void Application::runExport(const std::function<void()>& exportCommand) {
    if (imageBusy_ || closeIfChanged()) return;
    imageBusy_ = true;
    exportCommand();
    imageBusy_ = false;
    closeIfChanged();
}

const LoadedImage* Application::comparedImage() const { return comparison_ ? &comparison_->file : nullptr; }

void Application::compareWith() {
    // Nothing to compare with until an image is open, as Close does nothing then.
    if (!image.imageOpen || imageBusy_ || closeIfChanged()) return;
    compareDialog_.flags = ofn::kOpenFlags;
    compareDialog_.title = kCompareTitle;
    compareDialog_.filter = &FilterBlock();
    imageBusy_ = true;
    const bool chosen = RunFileDialog(dialogs_, compareDialog_, /*save=*/false);
    imageBusy_ = false;
    if (!chosen || !image.imageOpen) return;
    endComparison();
    auto compared = std::make_unique<Comparison>();
    try {
        if (const LoadResult loaded = LoadImage(compared->file, compareDialog_.pathBuffer, Holding::Shared); !loaded) {
            dialogs_.messageBox(std::string(OpenErrorMessage(loaded.error->kind)), "", loaded.error->detail);
            return;
        }
        compared->model = model::Image(compared->file.viewBase);
        compared->window = new ComparedWindow(window_.get(), compareDialog_.pathBuffer, compared->file, compared->model,
                                              dialogs_, classCursor);
        compared->window->onOutOfMemory = [this] {
            endComparison();
            dialogs_.messageBox(kNotEnoughMemory, "");
        };
        compared->window->fill();
    } catch (const std::bad_alloc&) {
        delete compared->window;
        dialogs_.messageBox(kNotEnoughMemory, "");
        return;
    }
    classCursor.registerWindow(compared->window);
    compared->window->onClosed = [this] { endComparison(); };
    comparison_ = std::move(compared);
    comparison_->window->show();
    runComparison();
}

void Application::runComparison() {
    if (!comparison_ || !image.imageOpen || imageBusy_) return;
    diff::Result result;
    try {
        result = diff::Diff(model, comparison_->model, differencesWindow()->options());
    } catch (const std::bad_alloc&) {
        endComparison();
        dialogs_.messageBox(kNotEnoughMemory, "");
        return;
    }
    // Either file written meanwhile: what was compared cannot be trusted.
    if (BytesChangedSinceOpen(comparison_->file)) {
        const std::string reason = ChangeReason(comparison_->file);
        endComparison();
        dialogs_.messageBox(kChangedOnDisk, "", reason);
        return;
    }
    if (closeIfChanged()) return;
    differencesWindow()->showResult(std::move(result), image.imagePath, comparison_->file.imagePath);
}

// Made at the first comparison, or when asked for: a start shows none.
views::DifferencesWindow* Application::differencesWindow() {
    if (!differences_) {
        differences_ = new views::DifferencesWindow(window_.get());
        classCursor.registerWindow(differences_);
        differences_->onOptionsChanged = [this] { runComparison(); };
        differences_->onClosed = [this] { endComparison(); };
        differences_->onDifferenceSelected = [this](const diff::Difference& d) { showDifference(d); };
    }
    return differences_;
}

void Application::endComparison() {
    if (differences_) differences_->clear();
    if (!comparison_) return;
    // Its pages read the model let go below; it may be closing itself, so it goes once its event is done.
    if (comparison_->window) {
        comparison_->window->onClosed = nullptr;
        comparison_->window->clear();
        comparison_->window->hide();
        comparison_->window->deleteLater();
        comparison_->window->setEnabled(false);
    }
    comparison_->model = model::Image();
    ReleaseImage(comparison_->file);
    comparison_.reset();
}

void Application::showDifference(const diff::Difference& d) {
    if (!comparison_ || !comparison_->window) return;
    const std::vector<diff::Group> groups = diff::Groups();
    if (d.group >= groups.size()) return;
    const std::string_view key = PageOfGroup(groups[d.group].key);
    showPage(key);
    comparison_->window->showPage(key);
    if (key == "sections") {
        // A row only one image has is selected in that image's page alone.
        SelectSectionRow(sectionPage(), d.a ? SectionRowAt(model, d.a->offset) : -1);
        SelectSectionRow(comparison_->window->sectionPage(), d.b ? SectionRowAt(comparison_->model, d.b->offset) : -1);
    } else if (key == "imports") {
        SelectImportRow(importView.treeView, ImportRowOf(model, d.a));
        QWidget* other = comparison_->window->page("imports");
        SelectImportRow(other ? other->findChild<QTreeView*>() : nullptr, ImportRowOf(comparison_->model, d.b));
    } else if (key == "headers") {
        const int id = PeInfoFieldOf(d.path);
        if (d.a) FocusPeInfoField(page("headers"), id);
        if (d.b) FocusPeInfoField(comparison_->window->page("headers"), id);
    } else if (key == "directories") {
        const std::string_view title = groups[d.group].title;
        SelectDirectoryNode(qobject_cast<views::DirectoriesPage*>(page("directories")), title, d.a.has_value());
        SelectDirectoryNode(qobject_cast<views::DirectoriesPage*>(comparison_->window->page("directories")), title,
                            d.b.has_value());
    } else if (key == "resources") {
        SelectResourceEntry(qobject_cast<views::ResourcePage*>(page("resources")),
                            ResourceEntryOf(model, d, d.a.has_value()));
        SelectResourceEntry(qobject_cast<views::ResourcePage*>(comparison_->window->page("resources")),
                            ResourceEntryOf(comparison_->model, d, d.b.has_value()));
    } else if (key == "exports") {
        SelectExportRow(qobject_cast<views::ExportTablePage*>(page("exports")), ExportRowOf(model, d.a));
        SelectExportRow(qobject_cast<views::ExportTablePage*>(comparison_->window->page("exports")),
                        ExportRowOf(comparison_->model, d.b));
    }
}

ComparedWindow* Application::comparedWindow() const { return comparison_ ? comparison_->window.data() : nullptr; }

void Application::switchPage(int index) {
    if (index < 0 || index >= static_cast<int>(shell.pageWindows.size())) return;
    if (QWidget* shown = shell.pageWindows.made(static_cast<std::size_t>(shell.visiblePage))) shown->hide();
    shell.visiblePage = index;
    shell.pageWindows[static_cast<std::size_t>(index)]->show();
}

void Application::showAboutBox() {
    QWidget* box = CreateAboutBox(window_.get());
    classCursor.registerWindow(box);
    aboutBoxes_.push_back(box);
    box->show();
}

void Application::saveRange(std::uint32_t offset, std::uint32_t size) {
    runExport([this, offset, size] { export_->dumpRange({offset, size}); });
}

QList<QWidget*> Application::aboutBoxes() const {
    QList<QWidget*> out;
    for (const auto& b : aboutBoxes_)
        if (b && b->isVisible()) out.push_back(b);
    return out;
}

}  // namespace korvane::app
