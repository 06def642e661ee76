// The Resources page on real widgets: filled by an open, emptied by a close;
// a selected leaf shows what it holds.

#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeView>

#include "support/app_fixture.h"
#include "support/resource_builder.h"
#include "views/resources/resource_page.h"
#include "views/resources/resource_tree_model.h"

namespace korvane {
namespace {

using test::PeBuilder;
using test::ResKey;

std::vector<std::uint8_t> ImageWithResources() {
    PeBuilder pe;
    pe.addSection({".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020});
    test::VersionSpec version;
    version.tables = {{"040904b0", {{"FileDescription", "A test program"}, {"CompanyName", "Korvane"}}}};
    const std::string manifest = "<assembly><requestedExecutionLevel level='highestAvailable'/></assembly>";
    std::vector<std::uint8_t> dib(40 + 16 * 16 * 4 + 16 * 4, 0);
    dib[0] = 40, dib[4] = 16, dib[8] = 32, dib[12] = 1, dib[14] = 32;
    for (std::size_t i = 40; i < 40 + 16 * 16 * 4; i += 4) dib[i + 2] = 0xFF, dib[i + 3] = 0xFF;  // opaque red
    const auto size = static_cast<std::uint8_t>(dib.size()), high = static_cast<std::uint8_t>(dib.size() >> 8);
    const std::vector<std::uint8_t> group = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, size, high, 0, 0, 7, 0};
    test::AddResources(pe, {{ResKey::Id(16), ResKey::Id(1), 0x409, test::VersionInfoBytes(version)},
                            {ResKey::Id(24), ResKey::Id(1), 0x409, {manifest.begin(), manifest.end()}},
                            {ResKey::Id(3), ResKey::Id(7), 0x409, dib},
                            {ResKey::Id(14), ResKey::Name("MAINICON"), 0x409, group}});
    return pe.build();
}

class ResourcePageTest : public test::AppTest {
protected:
    views::ResourcePage* page() const { return app->resourcePage(); }
    QAbstractItemModel* model() const { return page()->tree()->model(); }
    QString details() const { return page()->details()->toPlainText(); }
    // The leaf below type row `type`, its first name and first language.
    QModelIndex leafOf(int type) const { return model()->index(0, 0, model()->index(0, 0, model()->index(type, 0))); }
    QStringList types() const {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r) out << model()->index(r, 0).data().toString();
        return out;
    }
};

TEST_F(ResourcePageTest, ShowsTheTreeAndTheVersionSummaryThenEachLeaf) {
    ASSERT_NE(page(), nullptr);
    openImage(ImageWithResources());
    ASSERT_TRUE(app->image.imageOpen);
    EXPECT_EQ(types(), (QStringList{"RT_ICON", "RT_GROUP_ICON", "RT_VERSION", "RT_MANIFEST"}));
    EXPECT_EQ(model()->index(0, 0, model()->index(1, 0)).data().toString(), "MAINICON");
    EXPECT_EQ(leafOf(2).data().toString(), "1033");
    // Where a user looks first.
    EXPECT_EQ(details(), "FileDescription: A test program\nCompanyName: Korvane\n");

    page()->tree()->setCurrentIndex(leafOf(2));
    EXPECT_TRUE(details().contains("FileVersion: 1.2.3.4")) << details().toStdString();
    EXPECT_TRUE(details().contains("StringFileInfo 040904b0\n  FileDescription: A test program"))
        << details().toStdString();
    EXPECT_FALSE(page()->icons()->isVisible());

    page()->tree()->setCurrentIndex(leafOf(3));
    EXPECT_TRUE(details().contains("requestedExecutionLevel: highestAvailable")) << details().toStdString();

    page()->tree()->setCurrentIndex(leafOf(1));
    EXPECT_TRUE(details().contains("16x16, 32 bits, icon 7, DIB")) << details().toStdString();
    app->shell.tabControl->setCurrentIndex(static_cast<int>(app->shell.pageWindows.size()) - 1);
    QApplication::processEvents();
    ASSERT_FALSE(page()->icons()->pixmap().isNull());
    EXPECT_EQ(page()->icons()->pixmap().size(), QSize(16, 16));
    EXPECT_EQ(page()->icons()->pixmap().toImage().pixelColor(8, 8), QColor(Qt::red));

    app->command(ids::kCmdClose);
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_TRUE(details().isEmpty());
}

// A leaf's data saved as a section is: the dialog, the bytes, the message.
TEST_F(ResourcePageTest, SavesTheSelectedLeafsDataAsDumpSectionSavesASection) {
    openImage(ImageWithResources());
    ASSERT_TRUE(app->image.imageOpen);
    EXPECT_FALSE(page()->saveAction()->isEnabled());
    page()->tree()->setCurrentIndex(model()->index(0, 0, model()->index(3, 0)));  // a name: no data
    EXPECT_FALSE(page()->saveAction()->isEnabled());
    page()->tree()->setCurrentIndex(leafOf(3));
    ASSERT_TRUE(page()->saveAction()->isEnabled());
    const std::string out = dir.file("manifest.xml");
    dialogs.choose(out, 4);
    page()->saveAction()->trigger();
    EXPECT_EQ(test::ReadFileBytes(out),
              (std::vector<std::uint8_t>(
                  std::begin("<assembly><requestedExecutionLevel level='highestAvailable'/></assembly>"),
                  std::end("<assembly><requestedExecutionLevel level='highestAvailable'/></assembly>") - 1)));
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().text, "File saved to disk Ok :)");
}

TEST_F(ResourcePageTest, AnImageWithoutResourcesShowsAnEmptyPage) {
    openImage(PeBuilder().build());
    ASSERT_TRUE(app->image.imageOpen);
    EXPECT_EQ(model()->rowCount(), 0);
    EXPECT_TRUE(details().isEmpty());
}

}  // namespace
}  // namespace korvane
