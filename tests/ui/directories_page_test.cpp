// The Directories page on real widgets: registered once, filled by an open
// and emptied by a close; each structure's item with its state and parts,
// its fields beside the tree, copied and cut as the other lists are.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>

#include "app/page_registry.h"
#include "model/load_config/load_config.h"
#include "platform/ui/cut_text_tips.h"
#include "platform/ui/report_list_model.h"
#include "platform/ui/report_list_view.h"
#include "platform/ui/shown_text.h"
#include "support/app_fixture.h"
#include "support/directory_builder.h"
#include "support/tool_tip.h"
#include "views/directories/directories_page.h"
#include "views/directories/directory_tree_model.h"

namespace korvane {
namespace {

using test::PeBuilder;

// directories.exe with a CLR header and its metadata in the free end of .rdata.
PeBuilder AllFive() {
    // File offset 0x800 is RVA 0x2200, as .rdata has RVA 0x2000 at offset 0x600; the metadata at
    // 0x880 is therefore at RVA 0x2280. The offsets and RVAs have to be changed together. Entry 14
    // is the CLR header's data directory and 72 the size of that header.
    PeBuilder pe = test::DirectoriesImage();
    test::PutClrHeader(pe, 0x800, 0x2280, 0x100);
    test::PutMetadata(pe, 0x880);
    pe.dataDirectory(14, 0x2200, 72);
    return pe;
}

// Reads the page as a user does: the tree's items and the field list as strings, tooltips at the
// middle of a cell, and copies through the clipboard. The usual course is to open an image, select
// an item and compare the fields beside it.
class DirectoriesPageTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The clipboard is shared by the whole process and may hold an earlier test's text. A
        // known text lets a test prove that a copy with nothing selected leaves it alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("clipboard before"));
    }

    views::DirectoriesPage* page() const { return app->directoriesPage(); }
    QTreeView* tree() const { return page()->tree(); }
    QAbstractItemModel* nodes() const { return tree()->model(); }
    platform::ReportListView* list() const { return page()->fieldList(); }

    // Finds the tab by its key, so the tests go on working when pages are added or put in another
    // order. The position in the registry is also the tab's index; -1 means the page is not
    // registered.
    static int tabIndex() {
        const auto pages = app::Pages();
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i].key == "directories") return static_cast<int>(i);
        return -1;
    }
    // Brings the page to the front so that its widgets are laid out. The tests that measure cells,
    // ask for tooltips or send keys and clicks call it first; those that read just the models do
    // without.
    void showPage() {
        app->shell.tabControl->setCurrentIndex(tabIndex());
        QApplication::processEvents();
    }

    // The texts of the rows beneath `parent`, as the tree shows them.
    QStringList items(const QModelIndex& parent = {}) const {
        // Takes one level only: the parts of a structure need a call of their own with that
        // structure's index.
        QStringList out;
        for (int r = 0; r < nodes()->rowCount(parent); ++r) out << nodes()->index(r, 0, parent).data().toString();
        return out;
    }
    // item(2) is the third structure and item(2, 1) the second part beneath it. A deeper level,
    // such as a function of a delay-loaded DLL, is reached through the model itself.
    QModelIndex item(int row, int child = -1) const {
        const QModelIndex top = nodes()->index(row, 0);
        return child < 0 ? top : nodes()->index(child, 0, top);
    }
    // Expands the parent so that the part is a visible row, then makes the item current, which is
    // what fills the field list.
    void select(const QModelIndex& index) {
        if (index.parent().isValid()) tree()->expand(index.parent());
        tree()->setCurrentIndex(index);
        QApplication::processEvents();
    }
    // The field list as "label=text" lines, as the list shows them.
    QStringList fields() const {
        // Comparing this list as a whole checks the order of the fields as well, and that no
        // further field is there.
        QStringList out;
        const QAbstractItemModel* m = list()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString() + "=" + m->index(r, 1).data().toString();
        return out;
    }
    // The shown text of the field labelled `label`, or "(none)".
    QString field(const QString& label) const {
        // The first row with the label wins. That matters for a relocation block, where HIGHLOW
        // labels the count and then each entry.
        const QAbstractItemModel* m = list()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == label) return m->index(r, 1).data().toString();
        return QStringLiteral("(none)");
    }
    // Gives -1 for a label that is not in the list.
    int fieldRow(const QString& label) const {
        const QAbstractItemModel* m = list()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data().toString() == label) return r;
        return -1;
    }
    // A long value's cell may run past the list's edge, so the middle is taken of the part in
    // view. The row has to be scrolled into view beforehand, or nothing is left of the cell to
    // point at.
    QString cellTip(int row, int column) const {
        const QModelIndex index = list()->model()->index(row, column);
        const QRect r = list()->visualRect(index).intersected(list()->viewport()->rect());
        return test::TipAt(list()->viewport(), r.center());
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
};

TEST_F(DirectoriesPageTest, IsOneTabRegisteredOnceFilledByAnOpenAndEmptiedByAClose) {
    // Each matching key adds one, so a page registered twice would be counted as 2.
    int records = 0;
    for (const app::PageRecord& r : app::Pages()) records += r.key == "directories";
    ASSERT_EQ(records, 1);
    ASSERT_GE(tabIndex(), 0);
    EXPECT_EQ(app->shell.tabControl->tabText(tabIndex()), "Directories");
    ASSERT_NE(page(), nullptr);
    // Tabs and page windows share their indexes, so the window at the tab's position has to be
    // this very page.
    EXPECT_EQ(static_cast<QWidget*>(page()), app->shell.pageWindows[static_cast<std::size_t>(tabIndex())]);
    // Before any image is open the tree holds nothing at all; the absent structures are listed
    // only once there is an image to lack them.
    EXPECT_EQ(nodes()->rowCount(), 0);
    EXPECT_EQ(list()->model()->rowCount(), 0);

    openImage(AllFive().build());
    ASSERT_TRUE(app->image.imageOpen);
    // The nine structures come in a fixed order whether present or not, so a row number means the
    // same structure in each image. The row constants further down rely on this.
    EXPECT_EQ(items(), (QStringList{"Rich Header", "Debug Directory", "TLS Directory", "CLR Header", "Overlay",
                                    "Delay-Load Imports (absent)", "Base Relocations (absent)", "Load Config (absent)",
                                    "Exceptions (absent)"}));
    // The first structure's fields at once.
    EXPECT_EQ(tree()->currentIndex(), item(0));
    EXPECT_EQ(field("Rich Header"), "valid");

    // A close empties both the tree and the list; fields left behind would describe an image that
    // is gone.
    app->command(ids::kCmdClose);
    EXPECT_EQ(nodes()->rowCount(), 0);
    EXPECT_EQ(list()->model()->rowCount(), 0);

    // An image with none of them: each said absent.
    openImage(PeBuilder().build(), "none.exe");
    ASSERT_TRUE(app->image.imageOpen);
    EXPECT_EQ(items(), (QStringList{"Rich Header (absent)", "Debug Directory (absent)", "TLS Directory (absent)",
                                    "CLR Header (absent)", "Overlay (absent)", "Delay-Load Imports (absent)",
                                    "Base Relocations (absent)", "Load Config (absent)", "Exceptions (absent)"}));
    // An absent structure has no parts, so there is nothing beneath it to expand.
    for (int r = 0; r < 9; ++r) EXPECT_EQ(nodes()->rowCount(item(r)), 0) << r;
    select(item(2));
    EXPECT_EQ(fields(), QStringList{"TLS Directory=absent"});
}

// Goes through the five structures of the full image twice: first the parts beneath each, then the
// fields of the structures and of some parts.
TEST_F(DirectoriesPageTest, EachStructureShowsItsPartsAndFields) {
    openImage(AllFive().build());
    ASSERT_TRUE(app->image.imageOpen);
    EXPECT_EQ(items(item(0)), (QStringList{"Utc1900_CPP, build 30795", "Linker1400, build 30795", "Import0, build 0"}));
    EXPECT_EQ(items(item(1)), (QStringList{"CODEVIEW", "POGO"}));
    EXPECT_EQ(items(item(2)), (QStringList{"00401010", "00401020"}));
    EXPECT_EQ(items(item(3)), (QStringList{"#~", "#Strings", "#US", "#GUID", "#Blob"}));
    EXPECT_EQ(items(item(4)), QStringList{});

    // Nothing has been selected yet: reading the items does not move the current row, so these are
    // still the first structure's fields from the open. The checksum is valid because the computed
    // value equals the key.
    EXPECT_EQ(fields(), (QStringList{"Rich Header=valid", "Offset=00000080", "Rich Offset=000000A8", "Key=5A89A227",
                                     "Computed Checksum=5A89A227", "Checksum=valid", "Entries=3"}));
    select(item(0, 0));
    EXPECT_EQ(fields(), (QStringList{"Product Id=00000105", "Product=Utc1900_CPP", "Build=30795", "Count=12"}));

    // The size 0x38 is 56 bytes, two entries of 28 bytes each, which agrees with the two parts.
    select(item(1));
    EXPECT_EQ(fields(), (QStringList{"Debug Directory=present", "RVA=00002000", "Size=00000038", "Offset=00000600",
                                     "Entries=2"}));
    select(item(1, 0));
    EXPECT_EQ(field("Type"), "CODEVIEW");
    EXPECT_EQ(field("CodeView"), "RSDS");
    EXPECT_EQ(field("GUID"), "{8C9AE53F-466B-4EB4-9D1B-1B5473B1D0C6}");
    EXPECT_EQ(field("Age"), "1");
    // A path from the image, shown as every name is (its backslashes escaped too).
    EXPECT_EQ(field("PDB Path"), "C:\\x5Csrc\\x5Cdirectories.pdb");

    select(item(2));
    EXPECT_EQ(field("StartAddressOfRawData"), "00402300");
    EXPECT_EQ(field("AddressOfCallBacks"), "00402080");
    EXPECT_EQ(field("Callbacks"), "2");
    // The RVA is the callback's address less the image base: 0x00401020 - 0x00400000 = 0x00001020,
    // which lies in .text.
    select(item(2, 1));
    EXPECT_EQ(fields(), (QStringList{"VA=00401020", "RVA=00001020", "Section=.text"}));

    // The header's fields, then the metadata root's.
    select(item(3));
    EXPECT_EQ(field("CLR Header"), "present");
    EXPECT_EQ(field("Runtime Version"), "2.5");
    EXPECT_EQ(field("Flags"), "00000001 (ILONLY)");
    EXPECT_EQ(field("EntryPointToken"), "06000001 (MethodDef row 1)");
    EXPECT_EQ(field("Metadata"), "present");
    EXPECT_EQ(field("Version String"), "v4.0.30319");
    EXPECT_EQ(field("Streams"), "5");
    // The second stream; its offset counts from the start of the metadata, not of the file.
    select(item(3, 1));
    EXPECT_EQ(fields(), (QStringList{"Name=#Strings", "Offset=0000007C", "Size=00000010"}));

    select(item(4));
    EXPECT_EQ(field("Overlay"), "present");
    EXPECT_EQ(field("Offset"), "00000A00");
    EXPECT_EQ(field("Size"), "00000040");
    EXPECT_EQ(field("Certificate Table"), "at the end of the file: the overlay comes before it");
    // Only the start is compared, as the field goes on with the rest of the overlay's 64 bytes.
    EXPECT_TRUE(field("First Bytes").startsWith("61 6E 20 69 6E 73 74 61")) << field("First Bytes").toStdString();
}

// Each structure's state beside its title where something is wrong.
TEST_F(DirectoriesPageTest, DamagedAndAbsentStructuresAreSaidSo) {
    // One way to damage the image, the row it shows on, and the text expected there. The damage is
    // a plain function pointer, so the lambdas in the table cannot capture anything.
    struct Case {
        const char* what;
        void (*damage)(PeBuilder& pe);
        int row;
        const char* text;
    };
    // The Rich header starts at 0x80, so 0x80 holds DanS and 0x84 the first word of padding after
    // it. The byte at 0x50 lies in the DOS stub, which the checksum covers: changing it leaves the
    // header readable but its checksum wrong. The last case cuts the file at 0xA00, where the
    // overlay began, and clears the certificate entry with it.
    const Case cases[] = {
        {"padding", [](PeBuilder& pe) { pe.put32(0x84, 0); }, 0,
         "Rich Header (damaged: the words after DanS do not match the key)"},
        {"no DanS", [](PeBuilder& pe) { pe.put32(0x80, 0); }, 0, "Rich Header (damaged: no DanS before Rich)"},
        {"a byte of the stub", [](PeBuilder& pe) { pe.put8(0x50, 1); }, 0, "Rich Header (checksum invalid)"},
        {"debug RVA", [](PeBuilder& pe) { pe.dataDirectory(6, 0x9000, 56); }, 1,
         "Debug Directory (unreadable: its RVA is not in the file)"},
        {"no TLS", [](PeBuilder& pe) { pe.dataDirectory(9, 0, 0); }, 2, "TLS Directory (absent)"},
        {"metadata", [](PeBuilder& pe) { pe.put32(0x880, 0); }, 3, "CLR Header (metadata damaged: no BSJB signature)"},
        {"no overlay", [](PeBuilder& pe) { pe.dataDirectory(4, 0, 0).fileSize(0xA00); }, 4, "Overlay (absent)"},
    };
    // Gives each case a file name of its own.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so one damage does not carry over into the next.
        PeBuilder pe = AllFive();
        c.damage(pe);
        openImage(pe.build(), "damaged" + std::to_string(n++) + ".exe");
        ASSERT_TRUE(app->image.imageOpen);
        const QStringList all = items();
        // Guards the indexes below, which go up to the row of the case.
        ASSERT_EQ(all.size(), 9);
        EXPECT_EQ(all[c.row], c.text);
        // The others as they were.
        const QStringList whole = {"Rich Header", "Debug Directory", "TLS Directory", "CLR Header", "Overlay"};
        // Damage to one structure must not spread to the others. Rows 5 to 8 are left out, since
        // this image has none of those structures.
        for (int r = 0; r < 5; ++r)
            if (r != c.row) {
                EXPECT_EQ(all[r], whole[r]);
            }
    }
    // A damaged header still lists what it could read; an absent structure has no parts.
    PeBuilder pe = AllFive();
    pe.put32(0x84, 0).dataDirectory(9, 0, 0);
    openImage(pe.build(), "both.exe");
    // The three product entries come after the padding and can still be decoded with the key.
    EXPECT_EQ(nodes()->rowCount(item(0)), 3);
    EXPECT_EQ(field("Rich Header"), "damaged: the words after DanS do not match the key");
    EXPECT_EQ(field("Checksum"), "valid") << "the padding is not summed";
    EXPECT_EQ(nodes()->rowCount(item(2)), 0);
    select(item(2));
    EXPECT_EQ(fields(), QStringList{"TLS Directory=absent"});
}

// `count` debug entries, TLS callbacks and CLR stream headers, each table
// after the others in one large section (RVA 0x1000 at file offset 0x400).
std::vector<std::uint8_t> Counted(std::uint32_t count) {
    // The tables share one section and must not overlap. For 4097 entries the debug table ends at
    // RVA 0x1D01C, before the TLS directory at 0x21000; the callbacks end at 0x25104, before the
    // CLR header at 0x28000; the stream headers end at 0x3412C, within the section. A larger count
    // needs these places checked again.
    PeBuilder pe;
    pe.addSection({".data", 0x40000, 0x1000, 0x40000, 0x400, 0xC0000040});
    // Turns an RVA into a file offset: 0x21000 - 0x1000 + 0x400 = 0x20400. The directories and
    // pointers below take RVAs or addresses, while the put calls take offsets.
    const auto at = [](std::uint32_t rva) { return rva - 0x1000 + 0x400; };
    // A debug entry is 28 bytes long with its Type at offset 12; the type is the one field given a
    // value here.
    for (std::uint32_t i = 0; i < count; ++i) pe.put32(at(0x1000) + 28 * i + 12, 13);
    pe.dataDirectory(6, 0x1000, 28 * count);
    // The four pointers of a 32-bit TLS directory are addresses, not RVAs, hence the image base
    // 0x400000 added to each. The last one leads to the callback table at 0x21100.
    pe.put32(at(0x21000), 0x400000 + 0x21000).put32(at(0x21004), 0x400000 + 0x21000);
    pe.put32(at(0x21008), 0x400000 + 0x21000).put32(at(0x2100C), 0x400000 + 0x21100);
    // Each callback has to be nonzero, because a zero ends the table.
    for (std::uint32_t i = 0; i < count; ++i) pe.put32(at(0x21100) + 4 * i, 0x401000 + i);
    pe.dataDirectory(9, 0x21000, 24);
    test::PutClrHeader(pe, at(0x28000), 0x28100, 0x4000);
    // The metadata root keeps its number of streams in 16 bits; the counts used here fit.
    test::PutMetadata(pe, at(0x28100), static_cast<std::uint16_t>(count));
    // A stream header here takes 12 bytes: offset, size, and a name of three characters with room
    // for its closing zero. The first one is 32 bytes after the metadata's start at 0x28100.
    for (std::uint32_t i = 0; i < count; ++i)
        pe.put32(at(0x28120) + 12 * i, 0).put32(at(0x28124) + 12 * i, 0).putString(at(0x28128) + 12 * i, "#S\x01");
    pe.dataDirectory(14, 0x28000, 72);
    return pe.build();
}

// Where a limit stops a table, its notice ends the structure's parts; one
// entry fewer, and every part shows without one.
TEST_F(DirectoriesPageTest, ATableCutByItsLimitEndsWithItsNotice) {
    // 4096 is the last count that debug entries and callbacks show whole, and 4097 the first that
    // is cut. Both are far above the 256 streams shown, so the stream table is cut in both rounds.
    for (const std::uint32_t count : {4096u, 4097u}) {
        SCOPED_TRACE(count);
        openImage(Counted(count), "counted" + std::to_string(count) + ".exe");
        ASSERT_TRUE(app->image.imageOpen);
        struct Table {
            int row;
            int limit;
            const char* notice;
        };
        for (const Table t : {Table{1, 4096, "(more entries not shown: more than 4096)"},
                              Table{2, 4096, "(more callbacks not shown: more than 4096)"},
                              Table{3, 256, "(more streams not shown: more than 256)"}}) {
            SCOPED_TRACE(t.row);
            const bool cut = static_cast<int>(count) > t.limit;
            // The notice is one row beyond the parts shown: 4097 entries give 4096 parts and the
            // notice, 4097 rows in all.
            const int parts = std::min(static_cast<int>(count), t.limit);
            const QModelIndex structure = item(t.row);
            ASSERT_EQ(nodes()->rowCount(structure), parts + (cut ? 1 : 0));
            const QString last = nodes()->index(nodes()->rowCount(structure) - 1, 0, structure).data().toString();
            if (cut) {
                EXPECT_EQ(last, t.notice);
                // Rows count from 0, so the row numbered `parts` is the notice itself. It can be
                // selected like a part and then has a single field.
                select(nodes()->index(parts, 0, structure));
                EXPECT_EQ(fields(), QStringList{QString("Note=") + t.notice});
            } else {
                EXPECT_NE(last, t.notice);
            }
        }
    }
}

// A PDB path and a CLR version string `length` bytes long (RVA 0x1000 at file offset 0x400).
std::vector<std::uint8_t> LongTexts(std::uint32_t length) {
    // The offsets pair with RVAs through the section: 0x400 is 0x1000 for the debug entry, 0x500
    // is 0x1100 for the CLR header, 0x1400 is 0x2000 for the path's record, and 0x11400 is 0x12000
    // for the metadata. The longest path used, 32769 bytes, ends before the metadata begins.
    PeBuilder pe;
    pe.addSection({".data", 0x20000, 0x1000, 0x20000, 0x400, 0xC0000040});
    const std::uint32_t size = test::PutRsds(pe, 0x1400, std::string(length, 'p'));
    test::PutDebugEntry(pe, 0x400, 2, size, 0x2000, 0x1400);
    pe.dataDirectory(6, 0x1000, 28);
    // Rounds up to a multiple of four with at least one byte to spare: 1024 and 1025 both give
    // 1028.
    const std::uint32_t room = (length + 4) & ~3u;  // the version's Length, its zero byte in it
    // The metadata's size is the 16 bytes before the version string, the room for the string, and
    // the 4 bytes of flags and stream count after it.
    test::PutClrHeader(pe, 0x500, 0x12000, 0x10 + room + 4);
    pe.put32(0x11400, 0x424A5342).put16(0x11404, 1).put16(0x11406, 1).put32(0x11408, 0).put32(0x1140C, room);
    // The zero written after the string's room makes the stream count 0, so the metadata ends
    // there.
    pe.putString(0x11410, std::string(length, 'v')).put32(0x11410 + room, 0);
    pe.dataDirectory(14, 0x1100, 72);
    return pe.build();
}

// A text longer than its limit is cut there and says so; one at the limit is whole.
TEST_F(DirectoriesPageTest, ATextCutByItsLimitSaysSo) {
    struct Case {
        std::uint32_t length;
        int row;
        const char* label;
        QString text;
    };
    // Each limit is tried at its exact length and one byte more. Both texts of an image have the
    // same length, but a case looks at just the one it names.
    const Case cases[] = {
        {32768, 1, "PDB Path", QString(32768, 'p')},
        {32769, 1, "PDB Path", QString(32768, 'p') + " (cut: longer than 32768 bytes)"},
        {1024, 3, "Version String", QString(1024, 'v')},
        {1025, 3, "Version String", QString(1024, 'v') + " (cut: longer than 1024 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        openImage(LongTexts(c.length), "long" + std::to_string(c.length) + ".exe");
        ASSERT_TRUE(app->image.imageOpen);
        // The path is a field of the CODEVIEW entry beneath the debug directory, while the version
        // string is among the CLR header's own fields.
        select(c.row == 1 ? item(1, 0) : item(3));
        EXPECT_EQ(field(c.label), c.text);
    }
}

// The Rich header is looked for in the first 64 KiB only: one whose key
// ends there is found; four bytes further it is not, and that is said.
TEST_F(DirectoriesPageTest, ARichHeaderPastTheSearchedBytesIsSaidNotLookedFor) {
    for (const std::uint32_t end : {0x10000u, 0x10004u}) {
        SCOPED_TRACE(end);
        PeBuilder pe;
        // Moves the PE headers up to 0x10100, so that there is room for a Rich header ending at
        // either place before them.
        pe.lfanew(0x10100);
        // With one entry the header takes 32 bytes: 16 for DanS and its padding, 8 for the entry,
        // 8 for Rich and the key. Starting 32 bytes earlier makes it end exactly at `end`.
        test::PutLinkedRichHeader(pe, end - 32, {{0x0105, 30795, 12}});
        openImage(pe.build(), "rich" + std::to_string(end) + ".exe");
        ASSERT_TRUE(app->image.imageOpen);
        const QString notice = "(not looked for past the first 65536 bytes of the file)";
        if (end == 0x10000) {
            EXPECT_EQ(item(0).data().toString(), "Rich Header");
            EXPECT_EQ(items(item(0)), QStringList{"Utc1900_CPP, build 30795"});
        } else {
            EXPECT_EQ(item(0).data().toString(), "Rich Header (absent)");
            // The notice stands beneath the item as its single part, so that "absent" is not read
            // as a search of the whole file.
            EXPECT_EQ(items(item(0)), QStringList{notice});
            EXPECT_EQ(field("Rich Header"), "absent " + notice);
        }
    }
}

TEST_F(DirectoriesPageTest, FieldsAndItemsCopyAsTheyAreInTheImage) {
    openImage(AllFive().build());
    ASSERT_TRUE(app->image.imageOpen);
    // Keys and right clicks go to real widgets here, so the page has to be the one in front.
    showPage();
    select(item(1, 0));
    // Nothing selected in the list: nothing copied.
    pressCopy(list());
    EXPECT_EQ(clipboard(), "clipboard before");
    // Copies a heading line and then one line for each row, with a tab between label and value.
    // The path comes out with single backslashes although the list shows them escaped.
    list()->selectAll();
    pressCopy(list());
    EXPECT_EQ(clipboard(),
              "Field\tValue\n"
              "Type\tCODEVIEW\n"
              "Characteristics\t00000000\n"
              "TimeDateStamp\t62EE1AE2\n"
              "MajorVersion\t00000000\n"
              "MinorVersion\t00000000\n"
              "SizeOfData\t0000002F\n"
              "AddressOfRawData\t00002100\n"
              "PointerToRawData\t00000700\n"
              "CodeView\tRSDS\n"
              "GUID\t{8C9AE53F-466B-4EB4-9D1B-1B5473B1D0C6}\n"
              "Age\t1\n"
              "PDB Path\tC:\\src\\directories.pdb\n");

    // The list's menu: Copy of the rows selected.
    list()->clearSelection();
    list()->selectRow(fieldRow("Age"));
    QMenu* menu = rightClick(list());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy");
    menu->actions()[0]->trigger();
    // Triggering the action from code runs it but leaves the menu open, so it is closed by hand
    // before the next right click.
    menu->close();
    EXPECT_EQ(clipboard(), "Field\tValue\nAge\t1\n");

    // The tree: a structure with its parts beneath it.
    select(item(1));
    // Copying a structure takes its parts along, each on a line of its own and indented by a tab.
    pressCopy(tree());
    EXPECT_EQ(clipboard(), "Debug Directory\n\tCODEVIEW\n\tPOGO\n");
    menu = rightClick(tree());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy");
    menu->close();
}

// Names and paths from the image on one line, their control bytes escaped;
// copied as the image has them.
TEST_F(DirectoriesPageTest, NamesAndPathsShowTheirControlBytesEscaped) {
    PeBuilder pe = AllFive();
    // The first stream header is 32 bytes into the metadata and its name 8 bytes into the header,
    // so 9 is the name's second character.
    pe.put8(0x880 + 32 + 9, 0x0A);           // "#~" becomes "#\n"
    // The CodeView record starts at 0x700; its signature, GUID and age take 4 + 16 + 4 = 24 bytes,
    // and the path follows.
    pe.putString(0x700 + 24, "C:\x07.pdb");  // the PDB path
    openImage(pe.build());
    ASSERT_TRUE(app->image.imageOpen);
    EXPECT_EQ(item(3, 0).data().toString(), "#\\x0A");
    EXPECT_EQ(item(3, 0).data(platform::kRawTextRole).toString(), "#\n");
    select(item(3, 0));
    EXPECT_EQ(field("Name"), "#\\x0A");
    select(item(1, 0));
    // Only the start is compared, because the new path is shorter than the one it is written over.
    // Shown, the control byte takes four characters and the path ten; in the raw text it is one
    // character, which makes seven.
    EXPECT_EQ(field("PDB Path").left(10), "C:\\x07.pdb");
    EXPECT_EQ(list()->model()->index(fieldRow("PDB Path"), 1).data(platform::kRawTextRole).toString().left(7),
              "C:\x07.pdb");
}

// The labels show whole up to half the list; a longer one, and a value
// past the list's edge, show whole in their tooltips.
TEST_F(DirectoriesPageTest, CutLabelsAndValuesShowWholeInTheirTooltips) {
    openImage(AllFive().build());
    ASSERT_TRUE(app->image.imageOpen);
    showPage();
    select(item(2, 0));  // VA, RVA, Section
    // These labels are short, so the column is just as wide as the longest of them and none needs
    // a tooltip.
    EXPECT_EQ(list()->header()->sectionSize(0), list()->columnWidthForText("Section"));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(cellTip(r, 0), test::kNoTip) << r;

    select(item(3));
    // The CLR header has labels too long for that, so the column stops at half the list's width
    // and leaves the other half to the values.
    EXPECT_EQ(list()->header()->sectionSize(0), list()->width() / 2);
    EXPECT_EQ(cellTip(fieldRow("cb"), 0), test::kNoTip);
    const int jumps = fieldRow("ExportAddressTableJumps Size");
    ASSERT_GE(jumps, 0);
    // cellTip points at the part of the cell in view, so a row further down has to be scrolled to
    // first.
    list()->scrollTo(list()->model()->index(jumps, 0));
    QApplication::processEvents();
    EXPECT_EQ(cellTip(jumps, 0), "ExportAddressTableJumps Size");

    select(item(4));
    const int bytes = fieldRow("First Bytes");
    // 64 bytes: broken into lines as wide as the screen allows.
    EXPECT_EQ(cellTip(bytes, 1),
              platform::CutTextTipText(list()->model()->index(bytes, 1).data().toString(), list()->screen()));
    // The counterpart: a value that fits its cell gets no tooltip.
    EXPECT_EQ(cellTip(fieldRow("Size"), 1), test::kNoTip);
}

// A structure's state past the tree's edge shows whole in the item's tooltip.
TEST_F(DirectoriesPageTest, AStatePastTheTreesEdgeShowsWholeInItsTooltip) {
    PeBuilder pe = AllFive();
    pe.put32(0x84, 0);
    openImage(pe.build());
    ASSERT_TRUE(app->image.imageOpen);
    showPage();
    // The item's rectangle may be wider than the tree, so the pointer is put in the middle of the
    // part in view.
    const auto tip = [this](const QModelIndex& index) {
        const QRect r = tree()->visualRect(index).intersected(tree()->viewport()->rect());
        return test::TipAt(tree()->viewport(), r.center());
    };
    EXPECT_EQ(tip(item(0)), "Rich Header (damaged: the words after DanS do not match the key)");
    // "Overlay" fits the tree, so no tooltip repeats it.
    EXPECT_EQ(tip(item(4)), test::kNoTip);
}

TEST_F(DirectoriesPageTest, APe32PlusImageShowsItsAddressesSixteenDigitsWide) {
    openImage(test::DirectoriesImage64().build(), "image64.dll");
    ASSERT_TRUE(app->image.imageOpen);
    const QStringList all = items();
    ASSERT_EQ(all.size(), 9);
    EXPECT_EQ(all[0], "Rich Header (absent)");
    EXPECT_EQ(all[1], "Debug Directory (absent)");
    EXPECT_EQ(all[2], "TLS Directory");
    EXPECT_EQ(all[3], "CLR Header");
    // The tree shows the callbacks' full addresses. The second one lies below the image base on
    // purpose, for the check at the end of the TLS part.
    EXPECT_EQ(items(item(2)), (QStringList{"0000000140002010", "0000000100000000"}));
    EXPECT_EQ(items(item(3)), (QStringList{"#~", "#Strings", "#US", "#GUID", "#Blob"}));
    select(item(2));
    EXPECT_EQ(field("StartAddressOfRawData"), "0000000140003000");
    EXPECT_EQ(field("AddressOfCallBacks"), "0000000140002480");
    EXPECT_EQ(field("Characteristics"), "00300000 (ALIGN_4BYTES)");
    select(item(2, 0));
    // 0x0000000140002010 less the image base 0x0000000140000000 is the RVA 0x2010.
    EXPECT_EQ(fields(), (QStringList{"VA=0000000140002010", "RVA=00002010", "Section=.text"}));
    // Below the image base: no RVA, no section.
    select(item(2, 1));
    EXPECT_EQ(fields(), (QStringList{"VA=0000000100000000", "RVA=(outside the image)", "Section=(no section)"}));
    select(item(3));
    EXPECT_EQ(field("Runtime Version"), "2.5");
    EXPECT_EQ(field("Version String"), "v4.0.30319");
}

// --- the tables beyond the page's own fields -----------------------------

constexpr int kDelayImportsRow = 5, kRelocationsRow = 6, kLoadConfigRow = 7, kExceptionsRow = 8;

// A ".reloc" section of `bytes` room at RVA 0x10000 holding `blocks` blocks,
// block k for page 0x1000 k with `entries` HIGHLOW entries 4 bytes apart.
PeBuilder RelocationsImage(std::uint32_t blocks, std::uint32_t entries) {
    // Each block has an 8-byte header and 2 bytes for each entry, so two blocks of three entries
    // take 2 * 14 = 28 bytes.
    const std::uint32_t size = blocks * (8 + 2 * entries);
    // Rounds the size up to the next multiple of 0x200, so 28 becomes 0x200, for the section's raw
    // and virtual size.
    const std::uint32_t raw = (size + 0x1FF) & ~0x1FFu;
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".reloc", raw, 0x10000, raw, 0x600, 0x42000040});
    // The section grows with the blocks, so the image's size has to grow too in order to cover it.
    pe.nt32(0x50, 0x10000 + raw);  // SizeOfImage
    std::uint64_t at = 0x600;
    for (std::uint32_t k = 0; k < blocks; ++k) {
        pe.put32(at, 0x1000 * k);
        pe.put32(at + 4, 8 + 2 * entries);
        // The high four bits hold the type, 3 for HIGHLOW, and the low twelve the offset in the
        // page. Offsets go up by 4 and start again at 0 after 0xFFC, so large numbers of entries
        // repeat them.
        for (std::uint32_t i = 0; i < entries; ++i)
            pe.put16(at + 8 + 2 * i, static_cast<std::uint16_t>(0x3000 | ((4 * i) & 0xFFF)));
        at += 8 + 2 * entries;
    }
    // The directory gets the exact size, not the rounded one; the zero bytes filling up the
    // section would otherwise count as blocks.
    pe.dataDirectory(5, 0x10000, size);
    return pe;
}

// A block's entries are rows of the page only while it is selected: the tree
// never holds one, and the field list shows them after the block's fields.
TEST_F(DirectoriesPageTest, ARelocationBlocksEntriesAreShownWhenItIsSelected) {
    openImage(RelocationsImage(2, 3).build(), "relocations.exe");
    ASSERT_TRUE(app->image.imageOpen);
    const QModelIndex relocations = item(kRelocationsRow);
    EXPECT_EQ(relocations.data().toString(), "Base Relocations");
    EXPECT_EQ(items(relocations), (QStringList{"Page 00000000: 3 entries", "Page 00001000: 3 entries"}));
    EXPECT_EQ(nodes()->rowCount(nodes()->index(1, 0, relocations)), 0) << "no entry is an item of the tree";
    select(relocations);
    EXPECT_EQ(field("Blocks"), "2");
    // The structure adds up the types over its blocks: two blocks with three entries each give 6.
    EXPECT_EQ(field("HIGHLOW"), "6");
    select(nodes()->index(1, 0, relocations));
    // Five fields describe the block, and the entries follow as type and RVA. The first HIGHLOW is
    // the number of such entries; those after it are the page 0x1000 plus 0, 4 and 8. The block
    // starts 14 bytes after the first one, at 0x60E.
    EXPECT_EQ(fields(), (QStringList{"Page RVA=00001000", "Size Of Block=0000000E", "Entries=3", "File Offset=0000060E",
                                     "HIGHLOW=3", "HIGHLOW=00001000", "HIGHLOW=00001004", "HIGHLOW=00001008"}));
}

// The page makes at most 65536 blocks' items, then says the rest are left out;
// a selected block shows at most 65536 entries, then says so.
TEST_F(DirectoriesPageTest, BlocksAndEntriesStopAtTheirLimitsWithANotice) {
    // Blocks without entries take 8 bytes each, which keeps the file small at such counts.
    for (const std::uint32_t blocks : {65536u, 65537u}) {
        SCOPED_TRACE(blocks);
        openImage(RelocationsImage(blocks, 0).build(), "blocks" + std::to_string(blocks) + ".exe");
        ASSERT_TRUE(app->image.imageOpen);
        const QModelIndex relocations = item(kRelocationsRow);
        const bool cut = blocks > model::kMostPartsShown;
        ASSERT_EQ(nodes()->rowCount(relocations), 65536 + (cut ? 1 : 0));
        const QString last = nodes()->index(nodes()->rowCount(relocations) - 1, 0, relocations).data().toString();
        // The last of 65536 blocks has the page 65535 * 0x1000 = 0x0FFFF000. One block more, and
        // the notice stands in the last row.
        EXPECT_EQ(last, cut ? QString::fromLatin1(model::kPartsLeftOutText.data(),
                                                  static_cast<int>(model::kPartsLeftOutText.size()))
                            : QStringLiteral("Page 0FFFF000: 0 entries"));
    }
    for (const std::uint32_t entries : {65536u, 65537u}) {
        SCOPED_TRACE(entries);
        openImage(RelocationsImage(1, entries).build(), "entries" + std::to_string(entries) + ".exe");
        ASSERT_TRUE(app->image.imageOpen);
        select(nodes()->index(0, 0, item(kRelocationsRow)));
        const bool cut = entries > model::kMostSelectedRows;
        // The block's five fields, then its entries.
        ASSERT_EQ(list()->model()->rowCount(), 5 + 65536 + (cut ? 1 : 0));
        const int lastRow = list()->model()->rowCount() - 1;
        // Entry 65535 has the offset 4 * 65535 = 0x3FFFC, of which the low twelve bits are 0xFFC;
        // the page is 0, so that is the RVA shown. With one entry more the last row holds the
        // notice as its value.
        EXPECT_EQ(list()->model()->index(lastRow, 1).data().toString().toStdString(),
                  cut ? std::string(model::kRowsLeftOutText) : std::string("00000FFC"));
    }
}

TEST_F(DirectoriesPageTest, DelayLoadImportsAreEachDllWithItsFunctionsAsTheImportTreeShowsThem) {
    // One DLL with an import by name and one by ordinal, as the two show different fields.
    PeBuilder pe;
    pe.addSection({".text", 0x1000, 0x1000, 0x200, 0x400, 0x60000020});
    test::AddDelayImports(
        pe, {{"USER32.dll", {test::ImportEntry::Name("MessageBoxA", 0x1BD), test::ImportEntry::Ordinal(16)}}});
    openImage(pe.build(), "delay.exe");
    ASSERT_TRUE(app->image.imageOpen);
    const QModelIndex delay = item(kDelayImportsRow);
    EXPECT_EQ(delay.data().toString(), "Delay-Load Imports");
    EXPECT_EQ(items(delay), QStringList{"USER32.dll"});
    // The functions are a third level of the tree, beyond what item() reaches, so their indexes
    // come from the model with the DLL as parent.
    const QModelIndex dll = nodes()->index(0, 0, delay);
    EXPECT_EQ(items(dll), (QStringList{"MessageBoxA", "16"}));
    select(dll);
    EXPECT_EQ(field("Attributes"), "00000001");
    EXPECT_EQ(field("TimeDateStamp"), "00000000");
    select(nodes()->index(0, 0, dll));
    EXPECT_EQ(field("Hint"), "000001BD");
    EXPECT_EQ(field("Name"), "MessageBoxA");
    select(nodes()->index(1, 0, dll));
    EXPECT_EQ(field("Ordinal"), "16");
    // The top bit marks an import by ordinal and the low bits hold the number: 0x80000000 + 16 =
    // 0x80000010. There is no hint in such an entry.
    EXPECT_EQ(field("Name Table Entry"), "80000010");
    EXPECT_EQ(field("Hint"), "(none)");
}

TEST_F(DirectoriesPageTest, LoadConfigShowsItsSafeHandlerTableWhenSelectedAndExceptionsTheirOrder) {
    namespace lc = model::load_config;
    PeBuilder pe;
    pe.addSection({".rdata", 0x2000, 0x4000, 0x2000, 0x1000, 0x40000040});
    // The size ends right after SEHandlerCount, so fields with a higher offset, such as
    // GuardFlags, are not part of this structure.
    const std::uint32_t size = lc::PlaceOf(lc::Field::SEHandlerCount).offset32 + 4;
    pe.put32(0x1000, size);
    // The table is given by address: the image base plus RVA 0x4800, which is file offset 0x1800.
    // The handlers written there are RVAs themselves.
    pe.put32(0x1000 + lc::PlaceOf(lc::Field::SEHandlerTable).offset32, 0x400000 + 0x4800);
    pe.put32(0x1000 + lc::PlaceOf(lc::Field::SEHandlerCount).offset32, 2);
    pe.put32(0x1800, 0x1010);
    pe.put32(0x1804, 0x1020);
    pe.dataDirectory(10, 0x4000, size);
    openImage(pe.build(), "config.exe");
    ASSERT_TRUE(app->image.imageOpen);
    const QModelIndex config = item(kLoadConfigRow);
    EXPECT_EQ(config.data().toString(), "Load Config");
    EXPECT_EQ(items(config), QStringList{"SEHandlerTable"});
    select(config);
    EXPECT_EQ(field("SEHandlerCount"), "00000002");
    EXPECT_EQ(field("GuardFlags"), "(none)") << "past its Size";
    select(nodes()->index(0, 0, config));
    // The count stated in the structure and the number actually read are separate fields, followed
    // by the handlers in the table's order.
    EXPECT_EQ(fields(), (QStringList{"Count=2", "Entries read=2", "RVA=00001010", "RVA=00001020"}));
    EXPECT_EQ(item(kExceptionsRow).data().toString(), "Exceptions (absent)");
}

}  // namespace
}  // namespace korvane
