#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "export/section_export.h"
#include "image/file_dialog_state.h"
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

// The parts of the dialog a user works with.
struct DialogParts {
    QLineEdit* name = nullptr;
    QComboBox* types = nullptr;
    QListView* list = nullptr;
    QPushButton* acceptButton = nullptr;
};

DialogParts PartsOf(QFileDialog* d) {
    DialogParts parts;
    parts.name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    parts.types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    parts.list = d->findChild<QListView*>(QStringLiteral("listView"));
    if (auto* box = d->findChild<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) parts.acceptButton = qobject_cast<QPushButton*>(b);
    EXPECT_TRUE(parts.name && parts.types && parts.list && parts.acceptButton);
    return parts;
}

using Names = std::vector<std::string>;

Names Sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

Names Listed(const DialogParts& parts) {
    Names names;
    const QAbstractItemModel* model = parts.list->model();
    const QModelIndex root = parts.list->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row)
        names.push_back(model->index(row, 0, root).data().toString().toStdString());
    return Sorted(names);
}

// The folder is read in the background: waits until as many names as
// expected are listed (or a few seconds), then a little more, so that names
// listed wrongly show up too.
Names ListedOnceRead(const DialogParts& parts, const Names& expected) {
    QElapsedTimer clock;
    clock.start();
    while (Listed(parts).size() < expected.size() && clock.elapsed() < 3000) QTest::qWait(10);
    QTest::qWait(100);
    return Listed(parts);
}

// Picks filter `index` (0-based) with the keyboard, by way of the last and
// the first one, as a user paging through the list would.
void ChooseFilter(const DialogParts& parts, int index) {
    QTest::keyClick(parts.types, Qt::Key_End);
    QTest::keyClick(parts.types, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(parts.types, Qt::Key_Down);
    ASSERT_EQ(parts.types->currentIndex(), index);
}

// Types into the name box; the completion list that may pop up is closed
// again, as a user's next click would close it.
void Type(const DialogParts& parts, const char* text) {
    parts.name->setFocus();
    parts.name->selectAll();
    QTest::keyClicks(parts.name, QString::fromLatin1(text));
    if (QCompleter* completer = parts.name->completer()) completer->popup()->hide();
}

// Closes every message box shown while it lives: a faulty dialog may warn
// where it should filter, and must not hang the test.
class MessageBoxCloser {
public:
    MessageBoxCloser() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                warned = true;
                box->reject();
            }
        });
        timer_.start(10);
    }
    bool warned = false;

private:
    QTimer timer_;
};

// Whether the dialog is still up, unanswered and with no warning shown, a
// moment after a Return or a click.
bool StillOpen(const QFileDialog* d, const MessageBoxCloser& closer) {
    QTest::qWait(20);
    return d->isVisible() && d->result() != QDialog::Accepted && !closer.warned;
}

std::string MakeFolder(const test::TempDir& dir, const std::vector<std::string>& files) {
    for (const auto& f : files) dir.write(f, {1});
    std::filesystem::create_directory(dir.file("sub"));
    return dir.path();
}

platform::FileDialogRequest OpenRequest(const std::string& initial, int filter) {
    platform::FileDialogRequest r;
    r.fileMustExist = true;
    r.title = "Choose a phile to be analized";
    r.filters = {{"Exe Files (*.exe)", "*.exe"},
                 {"Dll Files (*.dll)", "*.dll"},
                 {"Dump Files (*.dmp)", "*.dmp"},
                 {"All Files (*.*)", "*.*"}};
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

// A UTF-8 name picked in the list comes back as the file's very bytes. (Qt's
// file model does not list a name that is not UTF-8 at all.)
TEST(QtOpenDialog, AUtf8NamePickedInTheListIsReturnedAsItsOwnBytes) {
    {
        const std::string name = "caf\xC3\xA9.exe";
        test::TempDir dir;
        const std::string file = dir.write(name, {1});
        platform::QtUserDialogs dialogs;
        WhenShown<QFileDialog>([&](QFileDialog* d) {
            const DialogParts parts = PartsOf(d);
            d->setDirectory(QString::fromStdString(dir.path()));
            const Names listed = ListedOnceRead(parts, {"x"});
            ASSERT_EQ(listed.size(), 1u);
            const QAbstractItemModel* model = parts.list->model();
            const QModelIndex item = model->index(0, 0, parts.list->rootIndex());
            parts.list->setCurrentIndex(item);
            QTest::mouseClick(parts.list->viewport(), Qt::LeftButton, {}, parts.list->visualRect(item).center());
            QTest::mouseClick(parts.acceptButton, Qt::LeftButton);
        });
        const auto result = dialogs.runFileDialog(OpenRequest("", 4));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->path, file);
    }
}

TEST(QtUserDialogs, CancellingGivesNoPath) {
    platform::QtUserDialogs dialogs;
    WhenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_FALSE(dialogs.runFileDialog(OpenRequest("", 0)).has_value());
}

struct FilterListing {
    int filter;  // 0-based
    Names listed;
};

class QtFileDialogFilters : public ::testing::TestWithParam<bool> {};

// Every filter lists what its pattern matches in any case, "All Files" every
// name with or without a dot; folders stay listed under each. The first
// listing is the preselected filter's, the others are chosen by the user.
TEST_P(QtFileDialogFilters, ListWhatThePatternMatchesInAnyCaseAndAllFilesEveryName) {
    const bool save = GetParam();
    test::TempDir dir;
    const std::string folder = MakeFolder(dir, {"a.exe", "UPPER.EXE", "lib.dll", "B.DLL", "core.dmp", "crash.DMP",
                                                "noext", "exe", "a.exec", "x.exe.bak"});
    const Names all = Sorted({"a.exe", "UPPER.EXE", "lib.dll", "B.DLL", "core.dmp", "crash.DMP", "noext", "exe",
                              "a.exec", "x.exe.bak", "sub"});
    const std::vector<FilterListing> steps{{3, all},
                                           {0, Sorted({"a.exe", "UPPER.EXE", "sub"})},
                                           {1, Sorted({"lib.dll", "B.DLL", "sub"})},
                                           {2, Sorted({"core.dmp", "crash.DMP", "sub"})},
                                           {3, all}};
    platform::QtUserDialogs dialogs;
    std::vector<Names> seen;
    Names shownTexts;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        const DialogParts parts = PartsOf(d);
        for (int i = 0; i < parts.types->count(); ++i) shownTexts.push_back(parts.types->itemText(i).toStdString());
        d->setDirectory(QString::fromStdString(folder));
        for (const auto& step : steps) {
            if (&step != &steps.front()) ChooseFilter(parts, step.filter);
            seen.push_back(ListedOnceRead(parts, step.listed));
        }
        d->reject();
    });
    auto request = OpenRequest("", 4);
    request.save = save;
    request.fileMustExist = !save;
    dialogs.runFileDialog(request);
    EXPECT_EQ(shownTexts, Names({"Exe Files (*.exe)", "Dll Files (*.dll)", "Dump Files (*.dmp)", "All Files (*.*)"}))
        << "the texts stay as they are";
    ASSERT_EQ(seen.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(seen[i], steps[i].listed) << "step " << i << ", filter " << steps[i].filter + 1;
}

INSTANTIATE_TEST_SUITE_P(OpenAndSave, QtFileDialogFilters, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SaveDialog" : "OpenDialog"; });

struct TypedThenChosen {
    const char* typed;
    int filter;  // 0-based
    const char* saved;
};

void PrintTo(const TypedThenChosen& c, std::ostream* os) { *os << c.typed << " with filter " << c.filter + 1; }

class QtSaveDialogName : public ::testing::TestWithParam<TypedThenChosen> {};

// Choosing a filter never touches the typed name; the extension rule of the
// dump then decides what is appended.
TEST_P(QtSaveDialogName, StaysAsTypedWhateverFilterIsChosen) {
    test::TempDir dir;
    platform::QtUserDialogs dialogs;
    FileDialogState state;
    state.flags = ofn::kSaveFlags;
    state.title = kSaveTitle;
    state.filter = &FilterBlock();
    state.filterIndex = 2;
    QString afterChoice;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        const DialogParts parts = PartsOf(d);
        d->setDirectory(QString::fromStdString(dir.path()));
        Type(parts, GetParam().typed);
        ChooseFilter(parts, GetParam().filter);
        afterChoice = parts.name->text();
        QTest::mouseClick(parts.acceptButton, Qt::LeftButton);
    });
    ASSERT_TRUE(RunFileDialog(dialogs, state, /*save=*/true));
    EXPECT_EQ(afterChoice.toStdString(), GetParam().typed);
    EXPECT_EQ(state.filterIndex, static_cast<std::uint32_t>(GetParam().filter + 1));
    EXPECT_EQ(exporting::SavePath(state), dir.file(GetParam().saved));
}

INSTANTIATE_TEST_SUITE_P(NamesAndFilters, QtSaveDialogName,
                         ::testing::Values(TypedThenChosen{"out.bin", 0, "out.bin"},
                                           TypedThenChosen{"out.bin", 2, "out.bin"},
                                           TypedThenChosen{"out.bin", 3, "out.bin"},
                                           TypedThenChosen{"out", 1, "out.dll"}, TypedThenChosen{"out", 0, "out.exe"},
                                           TypedThenChosen{"out", 3, "out"}));

TEST(QtSaveDialog, ATypedWildcardIsTakenAsAFilterAndTheDialogStaysOpen) {
    test::TempDir dir;
    MakeFolder(dir, {"out.bin", "OUT.TXT", "out", "other.bin", "prog.exe"});
    platform::QtUserDialogs dialogs;
    FileDialogState state;
    state.flags = ofn::kSaveFlags;
    state.filter = &FilterBlock();
    state.filterIndex = 4;
    bool openAfterClick = false, openAfterReturn = false;
    QString nameAfterClick;
    Names byStar, byQuestionMark, byChosenFilter;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        const DialogParts parts = PartsOf(d);
        d->setDirectory(QString::fromStdString(dir.path()));
        ListedOnceRead(parts, {"OUT.TXT", "other.bin", "out", "out.bin", "prog.exe", "sub"});
        Type(parts, "out.*");
        QTest::mouseClick(parts.acceptButton, Qt::LeftButton);
        QTest::qWait(20);
        openAfterClick = d->isVisible() && d->result() != QDialog::Accepted;
        nameAfterClick = parts.name->text();
        byStar = ListedOnceRead(parts, {"OUT.TXT", "out", "out.bin", "sub"});
        Type(parts, "?ther.*");
        QTest::keyClick(parts.name, Qt::Key_Return);
        QTest::qWait(20);
        openAfterReturn = d->isVisible();
        byQuestionMark = ListedOnceRead(parts, {"other.bin", "sub"});
        ChooseFilter(parts, 0);
        byChosenFilter = ListedOnceRead(parts, {"prog.exe", "sub"});
        Type(parts, "final.bin");
        QTest::mouseClick(parts.acceptButton, Qt::LeftButton);
    });
    ASSERT_TRUE(RunFileDialog(dialogs, state, /*save=*/true));
    EXPECT_TRUE(openAfterClick) << "\"out.*\" is never a file name";
    EXPECT_EQ(nameAfterClick, "out.*");
    EXPECT_EQ(byStar, Sorted({"OUT.TXT", "out", "out.bin", "sub"}));
    EXPECT_TRUE(openAfterReturn);
    EXPECT_EQ(byQuestionMark, Sorted({"other.bin", "sub"}));
    EXPECT_EQ(byChosenFilter, Sorted({"prog.exe", "sub"})) << "a chosen filter replaces the typed one";
    EXPECT_EQ(state.pathBuffer, dir.file("final.bin"));
    EXPECT_EQ(state.filterIndex, 1u);
}

TEST(QtOpenDialog, ATypedWildcardFiltersUnlessAFileHasThatVeryName) {
    test::TempDir dir;
    MakeFolder(dir, {"a.EXE", "b.dll", "odd*name.exe"});
    platform::QtUserDialogs dialogs;
    bool openAfterReturn = false;
    Names byPattern;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        const DialogParts parts = PartsOf(d);
        d->setDirectory(QString::fromStdString(dir.path()));
        ListedOnceRead(parts, {"a.EXE", "b.dll", "odd*name.exe", "sub"});
        MessageBoxCloser closer;
        Type(parts, "*.exe");
        QTest::keyClick(parts.name, Qt::Key_Return);
        openAfterReturn = StillOpen(d, closer);
        byPattern = ListedOnceRead(parts, {"a.EXE", "odd*name.exe", "sub"});
        Type(parts, "odd*name.exe");
        QTest::mouseClick(parts.acceptButton, Qt::LeftButton);
    });
    const auto result = dialogs.runFileDialog(OpenRequest("", 4));
    EXPECT_TRUE(openAfterReturn);
    EXPECT_EQ(byPattern, Sorted({"a.EXE", "odd*name.exe", "sub"}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->path, dir.file("odd*name.exe"));
}

// In the save dialog a wildcard is always a filter: the name that is replaced
// without a question is never one the user typed as a pattern.
TEST(QtSaveDialog, ATypedWildcardFiltersEvenWhenAFileHasThatVeryName) {
    test::TempDir dir;
    const std::string existing = dir.write("odd*name.bin", {7});
    MakeFolder(dir, {"oddXname.bin", "other.bin"});
    platform::QtUserDialogs dialogs;
    FileDialogState state;
    state.flags = ofn::kSaveFlags;
    state.filter = &FilterBlock();
    state.filterIndex = 4;
    bool openAfterReturn = false, openAfterClick = false;
    Names byPattern;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        const DialogParts parts = PartsOf(d);
        d->setDirectory(QString::fromStdString(dir.path()));
        ListedOnceRead(parts, {"odd*name.bin", "oddXname.bin", "other.bin", "sub"});
        MessageBoxCloser closer;
        Type(parts, "odd*name.bin");
        QTest::keyClick(parts.name, Qt::Key_Return);
        openAfterReturn = StillOpen(d, closer);
        byPattern = ListedOnceRead(parts, {"odd*name.bin", "oddXname.bin", "sub"});
        QTest::mouseClick(parts.acceptButton, Qt::LeftButton);
        openAfterClick = StillOpen(d, closer);
        Type(parts, "final.bin");
        QTest::mouseClick(parts.acceptButton, Qt::LeftButton);
    });
    ASSERT_TRUE(RunFileDialog(dialogs, state, /*save=*/true));
    EXPECT_TRUE(openAfterReturn);
    EXPECT_TRUE(openAfterClick);
    EXPECT_EQ(byPattern, Sorted({"odd*name.bin", "oddXname.bin", "sub"}));
    EXPECT_EQ(state.pathBuffer, dir.file("final.bin"));
    EXPECT_EQ(test::ReadFileBytes(existing), std::vector<std::uint8_t>{7});
}

// A pattern with a folder part, in upper case, typed or pasted: the dialog
// moves into that folder and lists what matches there, letters in either
// case; a name typed next is taken in that folder.
TEST(QtOpenDialog, APatternWithAFolderListsThatFolderInAnyCase) {
    test::TempDir dir;
    MakeFolder(dir, {"top.bin"});
    std::filesystem::create_directory(dir.file("sub/deeper"));
    for (const char* name : {"sub/x.bin", "sub/Y.BIN", "sub/y.txt", "sub/x.bin.txt"}) dir.write(name, {1});
    for (const bool pasted : {false, true}) {
        SCOPED_TRACE(pasted ? "pasted" : "typed");
        platform::QtUserDialogs dialogs;
        bool openAfterReturn = false;
        QString folder;
        Names inSub;
        WhenShown<QFileDialog>([&](QFileDialog* d) {
            const DialogParts parts = PartsOf(d);
            d->setDirectory(QString::fromStdString(dir.path()));
            ListedOnceRead(parts, {"sub", "top.bin"});
            MessageBoxCloser closer;
            if (pasted) {
                QApplication::clipboard()->setText(QStringLiteral("sub/*.BIN"));
                parts.name->setFocus();
                parts.name->selectAll();
                QTest::keyClick(parts.name, Qt::Key_V, Qt::ControlModifier);
            } else {
                Type(parts, "sub/*.BIN");
            }
            QTest::keyClick(parts.name, Qt::Key_Return);
            openAfterReturn = StillOpen(d, closer);
            folder = d->directory().absolutePath();
            inSub = ListedOnceRead(parts, {"Y.BIN", "deeper", "x.bin"});
            Type(parts, "x.bin");
            QTest::mouseClick(parts.acceptButton, Qt::LeftButton);
            if (d->isVisible()) d->reject();  // no such file where the dialog is
        });
        const auto result = dialogs.runFileDialog(OpenRequest("", 4));
        EXPECT_TRUE(openAfterReturn);
        EXPECT_EQ(folder.toStdString(), dir.file("sub"));
        EXPECT_EQ(inSub, Sorted({"Y.BIN", "deeper", "x.bin"}));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->path, dir.file("sub/x.bin"));
    }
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

TEST(QtUserDialogs, ADetailGoesBeneathTheTextInTheLocalesEncoding) {
    platform::QtUserDialogs dialogs;
    QString text, detail;
    WhenShown<QMessageBox>([&](QMessageBox* m) {
        text = m->text();
        detail = m->informativeText();
        m->accept();
    });
    dialogs.messageBox("Could not open file!", "",
                       "/tmp/caf\xC3\xA9.exe: open or mapped for writing by another program");
    EXPECT_EQ(text, "Could not open file!");
    EXPECT_EQ(detail, QString::fromUtf8("/tmp/caf\u00e9.exe: open or mapped for writing by another program"));
}

// The question after a failed file: its two buttons, and Escape for the one that stops.
TEST(QtUserDialogs, AQuestionIsAnsweredByItsButtonsAndEscapeStops) {
    for (const int answer : {0, 1, 2}) {
        SCOPED_TRACE(answer);
        platform::QtUserDialogs dialogs;
        QStringList buttons;
        QString detail;
        WhenShown<QMessageBox>([&](QMessageBox* m) {
            detail = m->informativeText();
            for (QAbstractButton* b : m->buttons()) buttons << b->text();
            if (answer == 2) return QTest::keyClick(m, Qt::Key_Escape);
            for (QAbstractButton* b : m->buttons())
                if (b->text() == (answer == 0 ? "Go On" : "Stop")) b->click();
        });
        const bool yes = dialogs.question("File I/O Error!", "section1.bin: Is a directory", "Go On", "Stop");
        EXPECT_EQ(yes, answer == 0);
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Go On", "Stop"}));
        EXPECT_EQ(detail, "section1.bin: Is a directory");
    }
}

}  // namespace
}  // namespace korvane
