// The Signature & Hashes page on real widgets: registered once, filled by
// an open and emptied by a close; the verdict first, as the model gives it,
// on signed, changed, unsigned and damaged images; the hashes as the model
// computes them, each copied alone; and the digests of a large file
// computed between events once the page is shown, stopped by a close.

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "app/open_controller.h"
#include "app/page_registry.h"
#include "image/image_file.h"
#include "model/hashes/checksum.h"
#include "model/hashes/file_hashes.h"
#include "model/hashes/hashes_texts.h"
#include "model/signature/signature.h"
#include "model/signature/signature_texts.h"
#include "platform/ui/tab_control.h"
#include "support/app_fixture.h"
#include "support/shell_run.h"
#include "support/signing.h"
#include "views/signature/signature_page.h"

namespace korvane {
namespace {

using test::PeBuilder;

std::vector<std::uint8_t> Sample(std::uint64_t fileSize = 0xA00) {
    PeBuilder pe;
    pe.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0x60000020});
    pe.addSection({".data", 0x200, 0x2000, 0x200, 0x600, 0xC0000040});
    for (int i = 0; i < 0x200; ++i) pe.put8(0x400 + i, static_cast<std::uint8_t>(i * 7));
    test::AddImports(pe, {{"KERNEL32.dll", {test::ImportEntry::Name("ExitProcess")}}}, 0x3000, 0x800);
    return pe.fileSize(fileSize).build();
}

class SignaturePageTest : public test::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        QGuiApplication::clipboard()->setText(QStringLiteral("clipboard before"));
    }

    views::SignaturePage* page() const { return app->signaturePage(); }
    QTreeWidget* tree() const { return page()->tree(); }
    static int tabIndex() {
        const auto pages = app::Pages();
        for (std::size_t i = 0; i < pages.size(); ++i)
            if (pages[i].key == "signature") return static_cast<int>(i);
        return -1;
    }
    void showPage() {
        app->shell.tabControl->setCurrentIndex(tabIndex());
        QApplication::processEvents();
    }
    void openShown(const std::vector<std::uint8_t>& bytes, const std::string& name) {
        openImage(bytes, name);
        showPage();
        page()->finishComputing();
    }
    std::string verdict() const { return page()->verdict()->text().toStdString(); }
    // The first item whose field is `label` beneath `parent` (anywhere below it), or none.
    static QTreeWidgetItem* find(QTreeWidgetItem* parent, const QString& label) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem* c = parent->child(i);
            if (c->text(0) == label) return c;
            if (QTreeWidgetItem* d = find(c, label)) return d;
        }
        return nullptr;
    }
    QTreeWidgetItem* top(const QString& label) const {
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            if (tree()->topLevelItem(i)->text(0) == label) return tree()->topLevelItem(i);
        return nullptr;
    }
    std::vector<std::uint8_t> sign(const std::vector<std::uint8_t>& bytes) {
        return test::SignSelfSigned(dir, bytes, "Korvane Page Signer");
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
};

TEST_F(SignaturePageTest, IsOneTabRegisteredOnceFilledByAnOpenAndEmptiedByAClose) {
    int records = 0;
    for (const app::PageRecord& r : app::Pages()) records += r.key == "signature";
    ASSERT_EQ(records, 1);
    ASSERT_GE(tabIndex(), 0);
    EXPECT_EQ(app->shell.tabControl->tabText(tabIndex()), "Signature & Hashes");
    EXPECT_EQ(static_cast<QWidget*>(page()), app->shell.pageWindows[static_cast<std::size_t>(tabIndex())]);
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(page()->verdict()->text().isEmpty());

    const auto bytes = Sample();
    openShown(bytes, "unsigned.exe");
    EXPECT_EQ(verdict(), "not signed");
    ASSERT_NE(top("Signature"), nullptr);
    ASSERT_NE(top("Hashes"), nullptr);
    // The file's digests and the section's, as the model computes them.
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    const model::hashes::FileHashes h = model::hashes::DecodeHashes(image);
    QTreeWidgetItem* sha256 = find(top("Hashes"), QStringLiteral("SHA-256"));
    ASSERT_NE(sha256, nullptr);
    EXPECT_EQ(sha256->text(1).toStdString(), DigestText(h.file.digest(model::hashes::Algorithm::Sha256)));
    // A section's item shows its SHA-256; its fields come when it is opened.
    QTreeWidgetItem* text = find(top("Hashes"), QStringLiteral("1 .text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(1).toStdString(), DigestText(h.sections[0].digest(model::hashes::Algorithm::Sha256)));
    EXPECT_EQ(text->childCount(), 0);
    EXPECT_FALSE(text->parent()->isExpanded());
    text->parent()->setExpanded(true);
    text->setExpanded(true);
    ASSERT_NE(find(text, QStringLiteral("MD5")), nullptr);
    EXPECT_EQ(find(text, QStringLiteral("MD5"))->text(1).toStdString(),
              DigestText(h.sections[0].digest(model::hashes::Algorithm::Md5)));
    EXPECT_EQ(find(text, QStringLiteral("Offset"))->text(1), QStringLiteral("00000400"));
    EXPECT_EQ(find(top("Hashes"), QStringLiteral("2 .data"))->childCount(), 0);
    EXPECT_NE(find(top("Hashes"), QStringLiteral("Imphash")), nullptr);
    EXPECT_EQ(find(top("Hashes"), QStringLiteral("Checksum"))->text(1), QStringLiteral("not set"));
    EXPECT_TRUE(page()->status()->text().isEmpty());

    app->command(ids::kCmdClose);
    QApplication::processEvents();
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(page()->verdict()->text().isEmpty());
    EXPECT_FALSE(page()->computing());
}

TEST_F(SignaturePageTest, TheVerdictFirstOnSignedChangedAndDamagedImages) {
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string verdict;
    };
    std::vector<Case> cases;
    // The table's offset one byte before the file's end (its header cut), and at the end.
    PeBuilder last;
    last.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0}).dataDirectory(4, 0x5FF, 1);
    cases.push_back({"last-byte.exe", last.fileSize(0x600).build(), std::string(model::signature::kNoSignatureText)});
    PeBuilder past;
    past.addSection({".text", 0x200, 0x1000, 0x200, 0x400, 0}).dataDirectory(4, 0x600, 8);
    cases.push_back({"past-end.exe", past.fileSize(0x600).build(), std::string(model::signature::kTablePastEndText)});
    const auto signedBytes = sign(Sample());
    if (!signedBytes.empty()) {
        cases.push_back({"signed.exe", signedBytes, "Signed by Korvane Page Signer, digest matches"});
        auto changed = signedBytes;
        changed[0x410] ^= 0x01;
        cases.push_back({"changed.exe", changed, std::string(model::signature::kDigestMismatchText)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openShown(c.bytes, c.name);
        EXPECT_EQ(verdict(), c.verdict);
        ASSERT_NE(top("Signature"), nullptr);
        EXPECT_EQ(top("Signature")->text(1).toStdString(), c.verdict);
    }
    if (signedBytes.empty()) GTEST_SKIP() << "openssl or osslsigncode is not installed";
    // The signed file's details: both Authentihashes, the signer's certificate, the trust line.
    openShown(signedBytes, "signed-again.exe");
    QTreeWidgetItem* signature = find(top("Signature"), QStringLiteral("Signature 1"));
    ASSERT_NE(signature, nullptr);
    const QString signedHash = find(signature, QStringLiteral("Signed Authentihash"))->text(1);
    EXPECT_EQ(signedHash.size(), 64);
    EXPECT_EQ(find(signature, QStringLiteral("Computed Authentihash"))->text(1), signedHash);
    EXPECT_EQ(find(signature, QStringLiteral("Trust"))->text(1).toStdString(), model::signature::kTrustNotCheckedText);
    QTreeWidgetItem* cert = find(signature, QStringLiteral("Certificate 1 (signer)"));
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(cert->text(1), QStringLiteral("Korvane Page Signer"));
    EXPECT_EQ(find(cert, QStringLiteral("Subject"))->text(1), QStringLiteral("CN=Korvane Page Signer"));
    EXPECT_EQ(find(cert, QStringLiteral("SHA-256 Thumbprint"))->text(1).size(), 64);
}

// Signed files no one here made: Debian's signed EFI programs, where the
// machine has them.
std::vector<std::string> SignedEfiPrograms() {
    std::vector<std::string> out;
    for (const char* root : {"/usr/lib/shim", "/usr/lib/grub", "/usr/libexec/fwupd"}) {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().string();
            if (it->is_regular_file(error) && name.ends_with(".efi.signed")) out.push_back(name);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// osslsigncode's verdict and signer on `path`, in the page's words: "Signed
// by <the signer's CN>, digest matches" or the mismatch text.
std::string OsslsigncodeVerdict(const test::TempDir& dir, const std::string& path) {
    const std::string out = dir.file("verify.txt");
    // Its exit code says whether the chain is trusted too: only its output is compared.
    if (std::system(("osslsigncode verify -in " + test::Quoted(path) + " >" + test::Quoted(out) + " 2>&1").c_str()) ==
        -1)
        return "osslsigncode did not run";
    const std::string text = test::Slurp(out);
    const auto field = [&text](const std::string& label) {
        const std::size_t at = text.find(label);
        if (at == std::string::npos) return std::string();
        const std::size_t from = text.find_first_not_of(" :", at + label.size());
        return text.substr(from, text.find_first_of(" \n", from) - from);
    };
    const std::string current = field("Current message digest"), computed = field("Calculated message digest");
    if (current.empty() || computed.empty()) return "osslsigncode gave no digests:\n" + text;
    if (current != computed) return std::string(model::signature::kDigestMismatchText);
    const std::size_t signer = text.find("Signer's certificate:");
    const std::size_t cn = text.find("Subject: ", signer == std::string::npos ? 0 : signer);
    const std::size_t name = text.find("CN=", cn);
    if (signer == std::string::npos || cn == std::string::npos || name == std::string::npos)
        return "no signer:\n" + text;
    const std::size_t end = text.find_first_of("/\n", name + 3);
    return "Signed by " + text.substr(name + 3, end - name - 3) + ", digest matches";
}

// Every signed EFI program shows the verdict and signer osslsigncode gives
// it, and a byte flipped in its first section turns the page's verdict.
TEST_F(SignaturePageTest, EverySignedEfiProgramShowsOsslsigncodesVerdictAndAFlippedByteTurnsIt) {
    if (std::system("command -v osslsigncode >/dev/null 2>&1") != 0) GTEST_SKIP() << "osslsigncode is not installed";
    const std::vector<std::string> programs = SignedEfiPrograms();
    if (programs.empty()) GTEST_SKIP() << "no signed EFI programs on this machine";
    int n = 0;
    for (const std::string& path : programs) {
        const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
        // osslsigncode reads a table of one entry only, and shim carries two: it is
        // given a copy whose table and file end after the first (the signed bytes end where the table starts).
        const model::signature::SignatureRecord record =
            model::signature::DecodeSignature(model::Image(ByteView(bytes.data(), bytes.size())));
        std::string checked = path;
        if (record.entries.size() > 1) {
            auto first = bytes;
            const std::uint32_t lfanew = bytes[0x3C] | bytes[0x3D] << 8 | bytes[0x3E] << 16 | bytes[0x3F] << 24;
            const bool plus = bytes[lfanew + 24] == 0x0B && bytes[lfanew + 25] == 0x02;
            const std::uint32_t size = (record.entries[0].length + 7) & ~7u;
            const std::size_t at = lfanew + 24 + (plus ? 0x70 : 0x60) + 4 * 8 + 4;
            for (int i = 0; i < 4; ++i) first[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
            first.resize(record.offset + size);
            checked = dir.write("first-entry.efi", first);
        }
        const std::string expected = OsslsigncodeVerdict(dir, checked);
        const std::string name = "efi" + std::to_string(n++);
        openShown(bytes, name + ".efi");
        EXPECT_EQ(verdict(), expected) << path;
        // The signer's certificate item carries the same name.
        if (expected.starts_with("Signed by ")) {
            const QString cn = QString::fromStdString(expected.substr(10, expected.find(", digest") - 10));
            bool found = false;
            for (QTreeWidgetItemIterator it(tree()); *it && !found; ++it)
                found = (*it)->text(0).endsWith(QStringLiteral("(signer)")) && (*it)->text(1) == cn;
            EXPECT_TRUE(found) << path;
        }
        const model::Image image(ByteView(bytes.data(), bytes.size()));
        const auto sections = image.sections();
        ASSERT_FALSE(sections.empty()) << path;
        auto changed = bytes;
        changed[sections[0].pointerToRawData + sections[0].sizeOfRawData / 2] ^= 0x01;
        openShown(changed, name + "-changed.efi");
        EXPECT_EQ(verdict(), std::string(model::signature::kDigestMismatchText)) << path;
    }
}

TEST_F(SignaturePageTest, EachHashIsCopiedAloneAGroupWithWhatIsBeneathIt) {
    const auto bytes = Sample();
    openShown(bytes, "copy.exe");
    QTreeWidgetItem* sha1 = find(top("Hashes"), QStringLiteral("SHA-1"));
    ASSERT_NE(sha1, nullptr);
    tree()->setCurrentItem(sha1);
    pressCopy(tree());
    const model::Image image(ByteView(bytes.data(), bytes.size()));
    EXPECT_EQ(clipboard().toStdString(),
              DigestText(model::hashes::DecodeHashes(image).file.digest(model::hashes::Algorithm::Sha1)));
    // A group: its line and its fields beneath it, a tab deeper.
    QTreeWidgetItem* table = find(top("Signature"), QStringLiteral("Certificate Table"));
    ASSERT_NE(table, nullptr);
    tree()->setCurrentItem(table);
    pressCopy(tree());
    EXPECT_TRUE(clipboard().startsWith(QStringLiteral("Certificate Table\n\tOffset\t00000000\n")))
        << clipboard().toStdString();
    // The menu's Copy does the same.
    tree()->setCurrentItem(sha1);
    QMenu* menu = rightClick(tree());
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    menu->actions().front()->trigger();
    menu->close();
    EXPECT_EQ(clipboard(), sha1->text(1));
}

TEST_F(SignaturePageTest, TheSectionBudgetsNoticeAndAnOverlayOrNone) {
    // Four sections over the whole file are all hashed; a fifth is left out, and the page says so.
    for (const int sections : {4, 5}) {
        PeBuilder pe;
        for (int i = 0; i < sections; ++i) pe.addSection({"all", 0x800, 0x1000u * (i + 1), 0x800, 0, 0});
        openShown(pe.fileSize(0x800).build(), "budget" + std::to_string(sections) + ".exe");
        QTreeWidgetItem* list = find(top("Hashes"), QStringLiteral("Sections"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(find(list, QString::fromUtf8(std::string(model::hashes::kSectionsLeftOutText).c_str())) != nullptr,
                  sections == 5)
            << sections;
        EXPECT_FALSE(list->isExpanded());
    }
    // An overlay of one byte, and none.
    for (const std::uint64_t size : {std::uint64_t{0xA01}, std::uint64_t{0xA00}}) {
        PeBuilder pe;
        pe.addSection({".text", 0x600, 0x1000, 0x600, 0x400, 0});
        openShown(pe.fileSize(size).build(), "overlay" + std::to_string(size) + ".exe");
        QTreeWidgetItem* overlay = find(top("Hashes"), QStringLiteral("Overlay"));
        ASSERT_NE(overlay, nullptr);
        if (size == 0xA00) {
            EXPECT_EQ(overlay->text(1).toStdString(), model::hashes::kNoOverlayText);
        } else {
            EXPECT_EQ(find(overlay, QStringLiteral("Offset"))->text(1), QStringLiteral("00000A00"));
            EXPECT_EQ(find(overlay, QStringLiteral("Size"))->text(1), QStringLiteral("00000001"));
        }
    }
}

TEST_F(SignaturePageTest, ALargeFileIsHashedBetweenEventsOnceShownAndACloseStopsIt) {
    constexpr std::uint32_t kRaw = 64u << 20;
    const auto head = PeBuilder().addSection({".data", kRaw, 0x1000, kRaw, 0x400}).fileSize(0x400).build();
    const std::string path = dir.write("large.exe", head);
    ASSERT_EQ(::truncate(path.c_str(), 0x400 + kRaw), 0);
    dialogs.choose(path);
    app->command(ids::kCmdOpen);  // the PE Info page in view: nothing is hashed yet
    QTest::qWait(30);
    EXPECT_TRUE(page()->computing());
    EXPECT_FALSE(page()->sliceTimerActive());
    EXPECT_EQ(page()->status()->text(), QStringLiteral("Computing the hashes: 0%"));
    EXPECT_EQ(top("Hashes"), nullptr);
    // Shown: slices run between events, the window answering in between.
    showPage();
    EXPECT_TRUE(page()->sliceTimerActive());
    ASSERT_TRUE(QTest::qWaitFor([this] { return page()->status()->text() != "Computing the hashes: 0%"; }, 60000));
    EXPECT_TRUE(page()->computing()) << "64 MiB hashed in one event";
    // Closed while hashing: the slices stop with the page, before anything reads the released mapping.
    app->command(ids::kCmdClose);
    EXPECT_FALSE(page()->sliceTimerActive());
    EXPECT_FALSE(page()->computing());
    QTest::qWait(30);
    EXPECT_EQ(tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(page()->status()->text().isEmpty());
    // The next image is hashed as usual, without help.
    openImage(Sample(), "small.exe");
    ASSERT_TRUE(QTest::qWaitFor([this] { return top("Hashes") != nullptr; }, 60000));
    EXPECT_FALSE(page()->sliceTimerActive());
    EXPECT_EQ(verdict(), "not signed");
}

// The compared image's window has the page too, made there when shown; closing
// that window stops its hashing before B's mapping is let go.
TEST_F(SignaturePageTest, TheComparedImagesHashingStopsWhenItsWindowCloses) {
    constexpr std::uint32_t kRaw = 64u << 20;
    const auto head = PeBuilder().addSection({".data", kRaw, 0x1000, kRaw, 0x400}).fileSize(0x400).build();
    const std::string path = dir.write("large.exe", head);
    ASSERT_EQ(::truncate(path.c_str(), 0x400 + kRaw), 0);
    openImage(Sample(), "small.exe");
    dialogs.choose(path);
    app->command(ids::kCmdCompareWith);
    QApplication::processEvents();
    app::ComparedWindow* other = app->comparedWindow();
    ASSERT_NE(other, nullptr);
    other->client()->tabControl(ids::kTabControl)->setCurrentIndex(tabIndex());
    QApplication::processEvents();
    QPointer<views::SignaturePage> theirs = qobject_cast<views::SignaturePage*>(other->page("signature"));
    ASSERT_FALSE(theirs.isNull());
    EXPECT_TRUE(theirs->isVisible());
    EXPECT_TRUE(theirs->sliceTimerActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return theirs->status()->text() != "Computing the hashes: 0%"; }, 60000));
    EXPECT_TRUE(theirs->computing()) << "64 MiB hashed in one event";
    other->close();
    EXPECT_FALSE(app->comparing());
    ASSERT_FALSE(theirs.isNull()) << "the window goes once its event is done";
    EXPECT_FALSE(theirs->sliceTimerActive());
    EXPECT_FALSE(theirs->computing());
    QTest::qWait(30);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(theirs.isNull());
    EXPECT_TRUE(app->image.imageOpen) << "the first image stays";
}

// The checksum is summed between events too, a step of the page's at a
// time: a file one byte past two steps, so the last step sums one odd byte.
TEST_F(SignaturePageTest, TheChecksumIsSummedInSlicesToTheLastOddByte) {
    constexpr std::uint32_t kRaw = (2u << 20) + 1 - 0x400;
    auto bytes = PeBuilder().addSection({".data", kRaw, 0x1000, kRaw, 0x400}).fileSize(0x400 + kRaw).build();
    for (std::size_t i = 0x400; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 12));
    const std::uint64_t field = 0x80 + 0x58;
    const std::uint32_t right = model::hashes::ComputeChecksum(bytes.data(), bytes.size(), field);
    for (const std::uint32_t stored : {right, right + 1}) {
        for (int i = 0; i < 4; ++i) bytes[field + i] = static_cast<std::uint8_t>(stored >> (8 * i));
        openImage(bytes, stored == right ? "valid.exe" : "invalid.exe");
        showPage();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page()->computing(); }, 60000));
        QTreeWidgetItem* hashes = top("Hashes");
        ASSERT_NE(hashes, nullptr);
        ASSERT_NE(find(hashes, QStringLiteral("Computed")), nullptr);
        EXPECT_EQ(find(hashes, QStringLiteral("Computed"))->text(1).toUInt(nullptr, 16), right);
        EXPECT_EQ(find(hashes, QStringLiteral("Checksum"))->text(1),
                  stored == right ? QStringLiteral("valid") : QStringLiteral("invalid"));
        EXPECT_TRUE(page()->status()->text().isEmpty());
    }
}

// The close ends the page's slices while the mapping is still there, and
// empties the views once it is gone.
TEST(CloseOrder, StopsComeBeforeTheMappingGoesClearsAfter) {
    const auto bytes = Sample();
    LoadedImage image;
    ASSERT_TRUE(AdoptImageBytes(image, ByteView(bytes.data(), bytes.size())));
    model::Image model(image.viewBase);
    PageList views;
    std::vector<std::string> seen;
    const auto mapped = [&image] { return image.viewBase.data() != nullptr ? "mapped" : "released"; };
    views.addStop([&] { seen.push_back(std::string("stop ") + mapped()); });
    views.addClear(clear_order::kSignature, [&] { seen.push_back(std::string("clear ") + mapped()); });
    CloseImage(image, model, views);
    EXPECT_EQ(seen, (std::vector<std::string>{"stop mapped", "clear released"}));
    EXPECT_FALSE(image.imageOpen);
}

}  // namespace
}  // namespace korvane
