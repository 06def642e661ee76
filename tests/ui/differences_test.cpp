// File > Compare with… and the Differences window: a second image beside the
// first, its differences as korvane-dump diff lists them, the comparison
// ended with either image.

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/page_registry.h"
#include "diff/run_diff.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/template_window.h"
#include "resources/control_ids.h"
#include "support/app_fixture.h"
#include "support/diff_images.h"
#include "views/diff/differences_model.h"
#include "views/directories/directories_page.h"
#include "views/exports/export_list_model.h"
#include "views/exports/export_table_page.h"
#include "views/imports/import_tree_model.h"
#include "views/resources/resource_page.h"
#include "views/sections/section_headers_page.h"

namespace korvane {
namespace {

using test::AppTest;
using test::DiffImage;

// Turns what both windows show into plain strings and row numbers, so that a test compares whole
// results at once. The first image comes in through the inherited openImage, the second through
// write and compareWith, and select then drives both windows from one difference row.
class DifferencesTest : public AppTest {
protected:
    // Also read while nothing is compared: the tests ask it for isVisible and an empty model after
    // a comparison has ended, so it has to outlive one. The window from comparedWindow does not;
    // that pointer is null again afterwards.
    views::DifferencesWindow* window() const { return app->differencesWindow(); }
    const views::DifferencesModel* model() const { return window()->model(); }

    // Puts the image on disk without opening it. The path returned serves both as the answer to
    // the file dialog and as an argument of DumpRows.
    std::string write(const std::string& name, const DiffImage& image) {
        return dir.write(name, test::BuildDiffImage(image));
    }
    // The answer is queued before the command is sent, because the command asks for the file while
    // it runs. Events are processed before returning so that checks see the windows settled.
    void compareWith(const std::string& path) {
        dialogs.choose(path);
        app->command(ids::kCmdCompareWith);
        QApplication::processEvents();
    }

    // Every difference row of the window: change, path, A, B.
    std::vector<std::array<std::string, 4>> rows() const {
        // The model is three levels deep: groups, their entries, and one leaf for each difference.
        // The rows come out in the model's own order, which lets a test compare them with the
        // dump's list position by position.
        std::vector<std::array<std::string, 4>> out;
        const views::DifferencesModel* m = model();
        for (int g = 0; g < m->rowCount(); ++g) {
            const QModelIndex group = m->index(g, 0);
            for (int e = 0; e < m->rowCount(group); ++e) {
                const QModelIndex entry = m->index(e, 0, group);
                for (int r = 0; r < m->rowCount(entry); ++r) {
                    const QModelIndex leaf = m->index(r, 0, entry);
                    const diff::Difference* d = m->difference(leaf);
                    // A leaf with no difference behind it is passed over, so it neither appears in
                    // the result nor gets dereferenced.
                    if (!d) continue;
                    // Reads a cell of the leaf's row; the parent has to be the entry, since the
                    // same row number exists under other entries too.
                    const auto text = [&](int column) {
                        return m->index(r, column, entry).data().toString().toStdString();
                    };
                    out.push_back({text(views::DifferencesModel::kChange), d->path, text(views::DifferencesModel::kA),
                                   text(views::DifferencesModel::kB)});
                }
            }
        }
        return out;
    }
    // The leaf row of the difference at `path`, or an invalid index.
    QModelIndex leafOf(const std::string& path) const {
        // Goes down the same three levels as rows() and stops at the first leaf whose path is
        // equal to the one asked for. The match is on the difference's full path, not on shown
        // text.
        const views::DifferencesModel* m = model();
        for (int g = 0; g < m->rowCount(); ++g)
            for (int e = 0; e < m->rowCount(m->index(g, 0)); ++e) {
                const QModelIndex entry = m->index(e, 0, m->index(g, 0));
                for (int r = 0; r < m->rowCount(entry); ++r)
                    if (const diff::Difference* d = m->difference(m->index(r, 0, entry)); d && d->path == path)
                        return m->index(r, 0, entry);
            }
        return {};
    }
    // Makes the leaf current, as a click in the tree would, and lets both windows follow before
    // the caller looks at them. Selecting the leaf that is already current changes nothing, so a
    // test that wants the same row again goes through another row first.
    void select(const std::string& path) {
        const QModelIndex leaf = leafOf(path);
        // A failed assertion leaves this helper but not the test calling it, so the path is
        // printed to tell which selection was missed.
        ASSERT_TRUE(leaf.isValid()) << path;
        window()->tree()->setCurrentIndex(leaf);
        QApplication::processEvents();
    }
    // The key of the page each window shows.
    static std::string Shown(const std::function<QWidget*(std::string_view)>& page) {
        // isHidden tells whether the page itself was hidden, whatever its window's state, so the
        // answer does not depend on the main window being on screen. A key without a page is
        // skipped, and the first match in this order is returned.
        for (const char* key : {"headers", "sections", "imports", "exports", "resources", "directories", "layout"})
            if (page(key) && !page(key)->isHidden()) return key;
        return {};
    }
    std::string shownInA() const {
        return Shown([this](std::string_view key) { return app->page(key); });
    }
    // Needs a running comparison, as the second image's window is dereferenced here.
    std::string shownInB() const {
        return Shown([this](std::string_view key) { return app->comparedWindow()->page(key); });
    }
    // "DLL" or "DLL/function" of the import tree's selected item, empty for none.
    static std::string SelectedImport(QTreeView* tree) {
        // Several selected rows give the same empty text as none, so a test expecting one name
        // also fails when an old selection is left beside the new one.
        const QModelIndexList rows = tree->selectionModel()->selectedRows();
        if (rows.size() != 1) return {};
        // The cast is unchecked: it holds as long as the tree shows the import model directly,
        // with no proxy model between them.
        const auto* m = static_cast<const views::ImportTreeModel*>(tree->model());
        const QModelIndex parent = rows[0].parent();
        // An item directly under the root is a DLL and gives its name alone. One level down the
        // parent's name goes in front, as in "KERNEL32.dll/Sleep".
        if (parent == m->rootIndex()) return m->bytes(rows[0]);
        return m->bytes(parent) + "/" + m->bytes(rows[0]);
    }
    QTreeView* importTreeOfB() const { return app->comparedWindow()->page("imports")->findChild<QTreeView*>(); }
    // Gives -1 for no selected row and for several, so an expected row number means exactly that
    // one row is selected.
    static int SelectedSection(views::SectionHeadersPage* page) {
        const QModelIndexList rows = page->sectionList()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows[0].row() : -1;
    }

    // The same rows from korvane-dump diff --json of the two files.
    static std::vector<std::array<std::string, 4>> DumpRows(std::vector<std::string> args) {
        // The vector was passed by value, so the caller's arguments stay as they were. The option
        // goes in front of any other options and the two paths.
        args.insert(args.begin(), "--json");
        std::ostringstream out, err;
        // The return value and the error text are not looked at. A run that prints no JSON still
        // fails the test, because parse throws on it.
        diff::RunDiff(args, out, err);
        const nlohmann::json doc = nlohmann::json::parse(out.str());
        std::vector<std::array<std::string, 4>> rows;
        // A side that does not have the item is null in the JSON and becomes an empty string,
        // matching the empty cell the window has there.
        const auto value = [](const nlohmann::json& v) {
            return v.is_null() ? std::string() : v["text"].get<std::string>();
        };
        for (const auto& d : doc["differences"]) rows.push_back({d["kind"], d["path"], value(d["a"]), value(d["b"])});
        return rows;
    }
    // Only the kind's word of the window's change texts, to set beside the dump's.
    static std::vector<std::array<std::string, 4>> Words(std::vector<std::array<std::string, 4>> rows) {
        // Cuts the word out from between the first space and the first colon. For "~ changed: +
        // HIGH_ENTROPY_VA, NX_COMPAT" the space is at 1 and the colon at 9, so 7 characters from
        // position 2 give "changed". Without a colon, as in "+ added", the rest of the text is
        // taken.
        for (auto& r : rows) {
            // Searching for the space, not skipping a fixed number of bytes, matters because the
            // minus sign and the arrow take three bytes each in UTF-8.
            const std::size_t space = r[0].find(' ');
            const std::size_t colon = r[0].find(':');
            r[0] = r[0].substr(space + 1, colon == std::string::npos ? std::string::npos : colon - space - 1);
        }
        return rows;
    }
};

// A second image that differs from the default one in its headers, sections, imports, exports and
// resources, so that one comparison has rows for several pages. Tests refer to these changes by
// path, so changing a value here changes which rows they can select.
DiffImage Other() {
    DiffImage b;
    b.timeDateStamp = 0x5F000000;
    b.dllCharacteristics = 0x0160;
    // Added after the five sections both images share, which is why its row in the second image's
    // list is 5.
    b.extraSections.push_back({".extra", 0x100, 0xA000, 0x200, 0x1600, 0x40000040});
    // The function is added to KERNEL32.dll, the first DLL. This also moves the import data of
    // USER32.dll behind it, which gives the moved rows that the imports test selects.
    b.dlls[0].entries.push_back(test::ImportEntry::Name("Sleep", 9));
    b.exports.names[1].first = "Beto";
    b.resources[0].data = test::StringBlockBytes({"Hello", "Wordl"});
    return b;
}

// The dump serves as the expected value, so the window and the command line cannot drift apart in
// content or order without failing here.
TEST_F(DifferencesTest, TheWindowListsWhatKorvaneDumpDiffListsMarkedByASignAndAWord) {
    const std::string a = openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    const std::string b = write("b.exe", Other());
    compareWith(b);
    ASSERT_TRUE(app->comparing());
    ASSERT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->windowTitle(), "Differences");
    EXPECT_TRUE(window()->isWindow());
    EXPECT_LT(window()->minimumWidth(), window()->maximumWidth()) << "resizable";

    const auto shown = rows();
    // With no rows the loop over the signs below would pass without checking anything.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(Words(shown), DumpRows({a, b}));
    for (const auto& r : shown) {
        // The sign is everything before the first space, which may be more than one byte.
        const std::string sign = r[0].substr(0, r[0].find(' '));
        const std::string word = Words({r})[0][0];
        EXPECT_EQ(sign, word == "added"     ? "+"
                        : word == "removed" ? "\u2212"
                        : word == "moved"   ? "\u2192"
                                            : "~")
            << r[0];
    }
    // Flags by name beside both raw values.
    const auto flags = std::find_if(shown.begin(), shown.end(),
                                    [](const auto& r) { return r[1] == "optionalHeader.DllCharacteristics"; });
    // Stops the test if the row is not there, since the iterator is dereferenced in the next
    // checks.
    ASSERT_NE(flags, shown.end());
    // 0x0160 has the bits 0x0020 and 0x0100 that 0x0040 lacks, and these are the two names listed
    // after the plus. The bit both values share is not named.
    EXPECT_EQ((*flags)[0], "~ changed: + HIGH_ENTROPY_VA, NX_COMPAT");
    EXPECT_EQ((*flags)[2], "00000040");
    EXPECT_EQ((*flags)[3], "00000160");
    // Grouped by structure in the pages' order, the byte claims last.
    QStringList groups;
    for (int g = 0; g < model()->rowCount(); ++g) groups << model()->index(g, 0).data().toString();
    // Has to hold before the first four groups are cut out and the last one is read; the fifth is
    // the byte claims.
    ASSERT_GE(groups.size(), 5);
    EXPECT_EQ(groups.mid(0, 4), (QStringList{"PE Info", "Section Headers", "Import Table", "Export Table"}));
    EXPECT_TRUE(groups.back().startsWith("Byte claims")) << groups.back().toStdString();
}

// The two images differ in the time stamp and the checksum alone, so each option takes away
// exactly one row. The options add up: the second click leaves the first in force, and nothing
// remains.
TEST_F(DifferencesTest, TheNoiseOptionsMakeTheComparisonAgain) {
    DiffImage stamped;
    stamped.timeDateStamp = 0x5F000000;
    stamped.checkSum = 7;
    const std::string a = openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    const std::string b = write("b.exe", stamped);
    compareWith(b);
    EXPECT_EQ(rows().size(), 2u);
    // No events are processed between the click and the next look at the rows, so the new
    // comparison has to be complete when click() returns.
    window()->option(diff::Noise::Timestamps)->click();
    EXPECT_EQ(Words(rows()), DumpRows({"--ignore-timestamps", a, b}));
    EXPECT_EQ(rows().size(), 1u);
    window()->option(diff::Noise::CheckSum)->click();
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(model()->result().same());
}

// Ends a comparison in three ways: by closing the first image, by closing the Differences window,
// and by opening another image over the first. Each round starts a new comparison, which also
// shows that an ended one leaves nothing in the way.
TEST_F(DifferencesTest, ClosingEitherImageEndsTheComparison) {
    const std::string a = openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    const std::string b = write("b.exe", Other());
    compareWith(b);
    ASSERT_TRUE(app->comparing());
    app->command(ids::kCmdClose);
    EXPECT_FALSE(app->comparing());
    EXPECT_FALSE(window()->isVisible());
    // The rows have to go with the comparison, as they describe an image that is no longer open.
    EXPECT_EQ(model()->rowCount(), 0);

    openImage(test::BuildDiffImage(DiffImage()), "a2.exe");
    compareWith(b);
    ASSERT_TRUE(app->comparing());
    window()->close();
    QApplication::processEvents();
    EXPECT_FALSE(app->comparing()) << "the second image is closed with its window";
    EXPECT_TRUE(app->image.imageOpen) << "the first stays open";

    // The first image is not opened again here; the comparison can start because closing the
    // window left it open.
    compareWith(b);
    ASSERT_TRUE(app->comparing());
    openImage(test::BuildDiffImage(Other()), "a3.exe");
    EXPECT_FALSE(app->comparing()) << "another image opened in the first one's place";
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(DifferencesTest, TheSecondImageHasAWindowOfItsOwnWithTheSamePagesReadOnly) {
    openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    const std::string b = write("b.exe", Other());
    compareWith(b);
    ASSERT_TRUE(app->comparing());
    app::ComparedWindow* other = app->comparedWindow();
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->isVisible());
    EXPECT_EQ(other->windowTitle().toStdString(), "B: " + b);
    EXPECT_EQ(other->client()->controlText(ids::kFileName).toStdString(), b);
    EXPECT_FALSE(other->client()->control(ids::kConverterCheckBox)->isEnabled());
    // Its pages are B's: one section more than A's.
    EXPECT_EQ(other->sectionPage()->rowModel()->rowCount(), app->sectionPage()->rowModel()->rowCount() + 1);
    // Every registered page, under its title, in both windows.
    const auto* tabs = other->client()->tabControl(ids::kTabControl);
    const auto* mine = app->client()->tabControl(ids::kTabControl);
    const auto pages = app::Pages();
    // Both counts are asserted before the loop, which uses one index for the registry and for the
    // tabs of both windows.
    ASSERT_EQ(tabs->count(), static_cast<int>(pages.size()));
    ASSERT_EQ(mine->count(), static_cast<int>(pages.size()));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(tabs->tabText(static_cast<int>(i)).toStdString(), pages[i].title);
        EXPECT_EQ(mine->tabText(static_cast<int>(i)).toStdString(), pages[i].title);
    }
    // Nothing there writes a file: Split is disabled, Dump Section and Save Data ask nothing.
    views::SectionHeadersPage* sections = other->sectionPage();
    EXPECT_FALSE(sections->button(ids::kSplitButton)->isEnabled());
    // The same button is enabled in the first image's window, so the disabled one above is due to
    // the second window and not to the image.
    EXPECT_TRUE(app->sectionPage()->button(ids::kSplitButton)->isEnabled());
    // A section is selected first; otherwise Dump Section could stay quiet merely because it had
    // nothing to dump.
    sections->sectionList()->setCurrentIndex(sections->rowModel()->index(0, 0));
    ASSERT_EQ(sections->firstSelectedRow(), 0);
    // The number so far is kept instead of expecting zero, because choosing the second image
    // already went through the dialogs.
    const std::size_t asked = dialogs.requests.size();
    sections->command(ids::kCmdDumpSection);
    // Sent straight to the page, past the disabled button, so the command itself has to do
    // nothing.
    sections->command(ids::kSplitButton);
    EXPECT_EQ(dialogs.requests.size(), asked);
    EXPECT_FALSE(static_cast<views::ResourcePage*>(other->page("resources"))->onSave);

    other->close();
    QApplication::processEvents();
    EXPECT_FALSE(app->comparing()) << "closing the second image's window ends the comparison";
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(app->image.imageOpen);
    EXPECT_EQ(app->comparedWindow(), nullptr);

    compareWith(b);
    ASSERT_NE(app->comparedWindow(), nullptr);
    // A QPointer turns null when its object is destroyed, so it can be tested after the window is
    // gone, where a plain pointer would dangle.
    QPointer<app::ComparedWindow> second = app->comparedWindow();
    app->command(ids::kCmdClose);
    // A plain processEvents call outside an event loop does not carry out deleteLater, so the
    // deferred deletes are sent explicitly before looking at the pointer.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull()) << "closing the first image closes the second's window";
}

// The second image gets two changes beyond Other(): a CodeView entry, for a row of the Directories
// page, and one flipped bit in its data, for a row of the .data section's contents.
TEST_F(DifferencesTest, SelectingARowShowsTheMatchingPageOfEachImage) {
    DiffImage b = Other();
    b.codeView.emplace();
    b.data[7] ^= 1;
    openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    compareWith(write("b.exe", b));
    ASSERT_TRUE(app->comparing());
    // Neighbouring cases lead to different pages, so each selection has to switch the page in both
    // windows and none passes on what the previous one left.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"exports[2 Beta].name", "exports"},
        {"fileHeader.TimeDateStamp", "headers"},
        {"imports[KERNEL32.dll].functions[Sleep]", "imports"},
        {"resources[RT_STRING/1/1033].strings[1]", "resources"},
        {"fileSize", "headers"},
    };
    for (const auto& [path, page] : cases) {
        select(path);
        EXPECT_EQ(shownInA(), page) << path;
        EXPECT_EQ(shownInB(), page) << path;
    }
    // A section only B has: its row in B's page; A's page shown beside it.
    select("sections[.extra]");
    EXPECT_EQ(shownInA(), "sections");
    EXPECT_EQ(shownInB(), "sections");
    EXPECT_EQ(SelectedSection(app->comparedWindow()->sectionPage()), 5);
    // Nothing may be selected in the first image, since a neighbouring section would look like a
    // match.
    EXPECT_EQ(SelectedSection(app->sectionPage()), -1);
    // A section both have: its row in each.
    select("sections[.data].data");
    EXPECT_EQ(SelectedSection(app->sectionPage()), 1);
    EXPECT_EQ(SelectedSection(app->comparedWindow()->sectionPage()), 1);
    select("debug[CODEVIEW]");
    EXPECT_EQ(shownInA(), "directories");
    EXPECT_EQ(shownInB(), "directories");
}

TEST_F(DifferencesTest, SelectingAnImportsRowSelectsItsDllAndFunctionInEachImage) {
    openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    compareWith(write("b.exe", Other()));
    ASSERT_TRUE(app->comparing());
    // A function only B has: its item in B's tree, none in A's.
    select("imports[KERNEL32.dll].functions[Sleep]");
    EXPECT_EQ(SelectedImport(importTreeOfB()), "KERNEL32.dll/Sleep");
    EXPECT_EQ(SelectedImport(app->importViews().treeView), "");
    // A function both have, its entry moved: its item in each, its DLL's panel filled.
    select("imports[USER32.dll].functions[MessageBoxA].HintNameArray");
    EXPECT_EQ(SelectedImport(app->importViews().treeView), "USER32.dll/MessageBoxA");
    EXPECT_EQ(SelectedImport(importTreeOfB()), "USER32.dll/MessageBoxA");
    // A descriptor's field: the DLL item.
    select("imports[USER32.dll].OriginalFirstThunk");
    EXPECT_EQ(SelectedImport(app->importViews().treeView), "USER32.dll");
    EXPECT_EQ(SelectedImport(importTreeOfB()), "USER32.dll");
    // Back to another page and to the imports again: the row follows the selection, not the page.
    select("fileHeader.TimeDateStamp");
    // Sleep was not the last import selected: USER32.dll was. The tree therefore has to move its
    // selection when the page comes back.
    select("imports[KERNEL32.dll].functions[Sleep]");
    EXPECT_EQ(SelectedImport(importTreeOfB()), "KERNEL32.dll/Sleep");
}

TEST_F(DifferencesTest, SelectingAnExportsRowSelectsItsRowInEachImageWhereverTheSortPutIt) {
    DiffImage b;
    b.exports.names[0].first = "Alphb";
    // Gives the test a second row to go to between its two selections of the same export.
    b.timeDateStamp = 0x5F000000;
    openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    compareWith(write("b.exe", b));
    ASSERT_TRUE(app->comparing());
    const auto selected = [](QWidget* page) {
        auto* p = static_cast<views::ExportTablePage*>(page);
        const QModelIndexList rows = p->exportList()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows[0].row() : -1;
    };
    // The path carries the first image's name, while the second image calls the same ordinal
    // "Alphb"; the row has to be found there all the same.
    select("exports[1 Alpha].name");
    EXPECT_EQ(selected(app->page("exports")), 0);
    EXPECT_EQ(selected(app->comparedWindow()->page("exports")), 0);
    // B's list sorted by name, last first: its row is the last now, and the selection follows it.
    static_cast<views::ExportTablePage*>(app->comparedWindow()->page("exports"))
        ->rowModel()
        ->sortBy(2, Qt::DescendingOrder);
    // Leaves the export's row for a moment. Selecting it again while it is still current would
    // send no change, and the sorted list would not be searched anew.
    select("fileHeader.TimeDateStamp");
    select("exports[1 Alpha].name");
    // In descending order "Alphb" comes after the other two names, so row 0 has become row 2. The
    // first image's list was not sorted and keeps row 0.
    EXPECT_EQ(selected(app->comparedWindow()->page("exports")), 2);
    EXPECT_EQ(selected(app->page("exports")), 0);
}

// The extra section makes NumberOfSections differ, and the stack reserve is a difference with no
// edit on the page.
TEST_F(DifferencesTest, SelectingAPeInfoFieldFocusesItsEditInEachImage) {
    DiffImage b;
    b.timeDateStamp = 0x5F000000;
    b.stackReserve = 0x00200000;
    b.extraSections.push_back({".extra", 0x100, 0xA000, 0x200, 0x1600, 0x40000040});
    openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    compareWith(write("b.exe", b));
    ASSERT_TRUE(app->comparing());
    const auto edit = [](QWidget* page, int id) { return static_cast<platform::TemplateWindow*>(page)->edit(id); };
    select("fileHeader.NumberOfSections");
    // Each top-level window remembers its own focus widget, so both can be checked although at
    // most one window is active.
    EXPECT_EQ(app->page("headers")->window()->focusWidget(), edit(app->page("headers"), ids::kNumberOfSections));
    QWidget* pageB = app->comparedWindow()->page("headers");
    EXPECT_EQ(pageB->window()->focusWidget(), edit(pageB, ids::kNumberOfSections));
    // A field the page does not show moves no focus.
    select("optionalHeader.SizeOfStackReserve");
    EXPECT_EQ(pageB->window()->focusWidget(), edit(pageB, ids::kNumberOfSections));
}

TEST_F(DifferencesTest, SelectingAResourcesRowSelectsItsLeafInEachImage) {
    openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    compareWith(write("b.exe", Other()));
    ASSERT_TRUE(app->comparing());
    // The leaf's path in the tree: its type, name and language items' texts.
    const auto selected = [](QWidget* page) {
        QTreeView* tree = static_cast<views::ResourcePage*>(page)->tree();
        const QModelIndexList rows = tree->selectionModel()->selectedRows();
        if (rows.size() != 1) return std::string();
        std::string path;
        // Climbs from the selected item to the top and puts each text in front of the path so far,
        // ending with type/name/language.
        for (QModelIndex i = rows[0]; i.isValid(); i = i.parent())
            path = i.data().toString().toStdString() + (path.empty() ? "" : "/" + path);
        return path;
    };
    select("resources[RT_STRING/1/1033].strings[1]");
    const std::string leaf = selected(app->page("resources"));
    // Two slashes mean three levels, so the selection is a language leaf. An empty text from a
    // missing selection fails here too, before the second image is compared with it.
    EXPECT_EQ(std::count(leaf.begin(), leaf.end(), '/'), 2) << leaf;
    EXPECT_EQ(selected(app->comparedWindow()->page("resources")), leaf);
}

TEST_F(DifferencesTest, SelectingADirectoriesRowSelectsItsStructuresNodeInEachImage) {
    DiffImage b = Other();
    b.codeView.emplace();
    openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    compareWith(write("b.exe", b));
    ASSERT_TRUE(app->comparing());
    const auto selected = [](QWidget* page) {
        QTreeView* tree = static_cast<views::DirectoriesPage*>(page)->tree();
        const QModelIndexList rows = tree->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows[0].data().toString().toStdString() : std::string();
    };
    // A CodeView entry only B has: the debug directory's node in B's page, none in A's.
    select("debug[CODEVIEW]");
    EXPECT_TRUE(selected(app->comparedWindow()->page("directories")).starts_with("Debug Directory"));
    // With no such entry in the first image no row of its tree is selected, instead of some other
    // structure standing in for it.
    EXPECT_EQ(selected(app->page("directories")), "");
}

TEST_F(DifferencesTest, NothingIsAskedWithNoImageOpenOrComparedWhenTheDialogIsCancelled) {
    app->command(ids::kCmdCompareWith);
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_FALSE(app->comparing());
    openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    // Requests made up to here are counted, so that the check below sees just the one made by the
    // command.
    const std::size_t asked = dialogs.requests.size();
    dialogs.cancel();
    app->command(ids::kCmdCompareWith);
    EXPECT_EQ(dialogs.requests.size(), asked + 1);
    EXPECT_EQ(dialogs.requests.back().title, "Compare with");
    EXPECT_FALSE(app->comparing());
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(DifferencesTest, ASecondFileRefusedIsToldAsTheOpenTellsIt) {
    openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    // Ten bytes cannot hold the 64-byte DOS header, so the file is refused before any other part
    // of it matters.
    compareWith(dir.write("short.exe", std::vector<std::uint8_t>(10, 'M')));
    EXPECT_FALSE(app->comparing());
    EXPECT_FALSE(window()->isVisible());
    // One message and no more; the assertion also guards the index used below.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Not a valid PE file!");
    EXPECT_EQ(dialogs.messages[0].detail, "shorter than a DOS header (10 bytes)");
    EXPECT_TRUE(app->image.imageOpen);
}

TEST_F(DifferencesTest, TheOpenImageComparedWithItselfHasNoDifferencesAndFileOpenKeepsItsOwnPath) {
    const std::string a = openImage(test::BuildDiffImage(DiffImage()), "a.exe");
    const std::string other = write("other.exe", Other());
    // Two equal images still make a running comparison: it is active with an empty list, which is
    // not the same as having ended.
    compareWith(a);
    ASSERT_TRUE(app->comparing());
    EXPECT_TRUE(model()->result().same());
    EXPECT_TRUE(rows().empty());
    // Chosen while a comparison is running, so the new file takes the second image's place and its
    // path is the last one picked in a dialog.
    compareWith(other);
    // File > Open offers the first image's path, not the compared one's.
    dialogs.cancel();
    app->command(ids::kCmdOpen);
    EXPECT_EQ(dialogs.requests.back().initialPath, a);
    EXPECT_TRUE(app->comparing()) << "a cancelled open leaves the comparison";
}

}  // namespace
}  // namespace korvane
