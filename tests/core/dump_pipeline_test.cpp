// korvane-dump as pipelines run it: no lock and no watch, many at once on
// one file, files that change while they are read, output streamed through
// slow pipes and failing devices, standard input, and each exit code. The
// real program runs here wherever its streams are the point.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "dump/dump_walk.h"
#include "dump/json_printer.h"
#include "dump/options.h"
#include "image/image_file.h"
#include "pe/number_text.h"
#include "support/dump_sample.h"
#include "support/image_session.h"
#include "support/other_writer.h"

namespace korvane {
namespace {

using test::AddImports;
using test::DumpOutput;
using test::ImportEntry;
using test::PeBuilder;

// Where the child's standard streams go: a descriptor of the test's, or
// closed (-1); -2 leaves the stream on /dev/null.
struct Streams {
    int in = -2, out = -2, err = -2;
    // An ignored signal stays ignored across execv, so this choice reaches the program itself.
    // Left false, SIGPIPE gets its default action, whatever the test process has set.
    bool ignoreSigpipe = false;
};

// Forks and executes the program without waiting for it. The caller owns the returned pid and must
// pass it to Wait, and must close its own copies of any write ends it handed over. The argument
// strings are built before the fork, because a child forked from a process with threads should not
// allocate before execv. If execv fails the child leaves with 127, which then shows up as an
// unexpected exit code.
pid_t Spawn(const std::vector<std::string>& args, const Streams& s) {
    std::vector<std::string> argv = {KORVANE_DUMP_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    // The descriptors are duplicated first and moved onto 0, 1 and 2 afterwards, so that filling
    // one stream cannot overwrite a descriptor another stream still needs. Neither dup nor dup2
    // carries over close-on-exec, so the streams outlive execv while the test's own O_CLOEXEC pipe
    // ends vanish there.
    const int fds[3] = {s.in, s.out, s.err};
    int copies[3];
    for (int i = 0; i < 3; ++i) copies[i] = fds[i] >= 0 ? ::dup(fds[i]) : fds[i];
    for (int i = 0; i < 3; ++i) {
        // -1 closes the stream outright, so the program meets "Bad file descriptor" on it; -2
        // falls through to the /dev/null descriptor, opened for both reading and writing so it
        // fits any of the three.
        if (copies[i] == -1) ::close(i);
        else ::dup2(copies[i] >= 0 ? copies[i] : null, i);
    }
    ::signal(SIGPIPE, s.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    ::execv(cargs[0], cargs.data());
    ::_exit(127);
}

// The exit code, or minus the signal that ended the child.
int Wait(pid_t pid) {
    int status = 0;
    // A signal delivered to the test may interrupt the wait, in which case it is simply repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The sign keeps the two outcomes apart: exit code 3 gives 3, and death by SIGPIPE (13 on
    // Linux) gives -13.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Reads to the end of the stream, which for a pipe comes when the last write end is closed. A
// write end still open in the test itself would make this wait forever. A read error other than
// EINTR ends the loop and returns what has arrived.
std::string ReadAll(int fd) {
    std::string all;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
}

struct RunResult {
    int code = -1;
    std::string out, err;
};

// The program with `args`, standard input from `inFd` (or /dev/null), its
// output and errors gathered.
RunResult RunProgram(const std::vector<std::string>& args, int inFd = -2) {
    // Close-on-exec keeps these descriptors out of the program, which gets just the copies Spawn
    // places on its standard streams.
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    // The parent's write ends are closed straight after this, since otherwise the two ReadAll
    // calls below would not see the end of the output.
    const pid_t pid = Spawn(args, {inFd, out[1], err[1]});
    ::close(out[1]);
    ::close(err[1]);
    RunResult r;
    // Both pipes are drained at the same time. Reading one after the other could deadlock: the
    // child would block on a full error pipe while the test waited for its standard output to end.
    std::thread errors([&] { r.err = ReadAll(err[0]); });
    r.out = ReadAll(out[0]);
    errors.join();
    ::close(out[0]);
    ::close(err[0]);
    // Waiting comes after the draining, because a child blocked on a full pipe cannot exit.
    r.code = Wait(pid);
    return r;
}

// Where the output goes for RunTo: a pipe read to its end.
constexpr int kOutputPipe = -3;

// The program with `args`, standard output to the descriptor `out` (or
// kOutputPipe, gathered), its errors gathered.
RunResult RunTo(const std::vector<std::string>& args, int out, bool ignoreSigpipe = false) {
    int pipeOut[2] = {-1, -1}, err[2];
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    if (out == kOutputPipe) {
        EXPECT_EQ(::pipe2(pipeOut, O_CLOEXEC), 0);
    }
    const pid_t pid = Spawn(args, {-2, out == kOutputPipe ? pipeOut[1] : out, err[1], ignoreSigpipe});
    ::close(err[1]);
    RunResult r;
    if (out == kOutputPipe) {
        ::close(pipeOut[1]);
        std::thread errors([&] { r.err = ReadAll(err[0]); });
        r.out = ReadAll(pipeOut[0]);
        errors.join();
        ::close(pipeOut[0]);
    } else {
        r.err = ReadAll(err[0]);
    }
    ::close(err[0]);
    r.code = Wait(pid);
    return r;
}

// Outputs that cannot be written: a full device and a pipe whose reader has gone.
struct FailingOutputs {
    FailingOutputs() {
        full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        int p[2];
        if (::pipe2(p, O_CLOEXEC) == 0) {
            ::close(p[0]);
            closedPipe = p[1];
        }
    }
    ~FailingOutputs() {
        ::close(full);
        ::close(closedPipe);
    }
    FailingOutputs(const FailingOutputs&) = delete;
    FailingOutputs& operator=(const FailingOutputs&) = delete;
    int full = -1, closedPipe = -1;
};

const std::string kNoSpace = "korvane-dump: cannot write the output: No space left on device\n";

// An image whose output is larger than a pipe holds: `dlls` DLLs of `functions` each.
std::vector<std::uint8_t> LargeImage(int dlls, int functions) {
    std::vector<test::DllSpec> specs;
    for (int d = 0; d < dlls; ++d) {
        // With 4 DLLs of 1500 functions this gives 6000 imports, named Function0 to Function1499
        // in each of lib0.dll to lib3.dll.
        std::vector<ImportEntry> entries;
        for (int f = 0; f < functions; ++f) entries.push_back(ImportEntry::Name("Function" + std::to_string(f), f));
        specs.push_back({"lib" + std::to_string(d) + ".dll", entries});
    }
    PeBuilder pe;
    AddImports(pe, specs, 0x3000, 0x1000);
    return pe.build();
}

// Waits (up to a minute) until `fd`'s pipe holds at least `bytes`: the
// writer is then blocked in the middle of its output.
bool WaitForPipe(int fd, int bytes) {
    // 6000 rounds of 10 ms make the minute. A writer that ends before reaching the threshold also
    // costs the full minute and gives false.
    for (int i = 0; i < 6000; ++i) {
        int ready = 0;
        // FIONREAD reports the unread bytes without consuming them, so the output can still be
        // compared whole later. The threshold has to stay below the pipe's capacity, 65536 bytes
        // by default on Linux; the callers ask for 60000.
        if (::ioctl(fd, FIONREAD, &ready) == 0 && ready >= bytes) return true;
        ::usleep(10'000);
    }
    return false;
}

// Reads `fd` until `text` holds at least `bytes` or a minute has passed.
bool ReadUntil(int fd, std::string& text, std::size_t bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    char buffer[1 << 16];
    while (text.size() < bytes && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.size() >= bytes;
}

// Writes `bytes` to the pipe `fd` in pieces of `piece` bytes, each one only
// once the reader has taken everything before it, so that every read the
// reader makes is short. Returns false once the reader has gone.
bool WriteInPieces(int fd, const std::vector<std::uint8_t>& bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) return false;
        for (int waiting = 0;; ++waiting) {
            int left = 0;
            if (::ioctl(fd, FIONREAD, &left) != 0 || left == 0) break;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) return false;  // no reader
            if (waiting > 1000) ::usleep(100);
        }
    }
    return true;
}

// The program with `args`, its standard input a pipe that `feed` writes
// to (SIGPIPE ignored meanwhile, so a reader that goes away fails a write)
// while its output and errors are gathered. The pipe is closed after `feed`.
RunResult RunFed(const std::vector<std::string>& args, const std::function<void(int)>& feed) {
    int in[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    const auto saved = ::signal(SIGPIPE, SIG_IGN);
    std::thread feeder([&feed, fd = in[1]] {
        feed(fd);
        ::close(fd);
    });
    // Only the program holds the reading end once it has started.
    RunResult r;
    {
        int out[2], err[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        const pid_t pid = Spawn(args, {in[0], out[1], err[1]});
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        std::thread errors([&] { r.err = ReadAll(err[0]); });
        r.out = ReadAll(out[0]);
        errors.join();
        ::close(out[0]);
        ::close(err[0]);
        r.code = Wait(pid);
    }
    feeder.join();
    ::signal(SIGPIPE, saved);
    return r;
}

// GoogleTest builds a new fixture object for each test, so each has a temporary directory of its
// own and file names such as a.exe can be reused.
class DumpPipeline : public ::testing::Test {
protected:
    test::TempDir dir;
};

// --- no lock, no watch -----------------------------------------------------

TEST_F(DumpPipeline, AFileTheViewerOrAnotherReaderHasOpenIsDumpedAndTheyNoticeNothing) {
    const std::string path = dir.write("a.exe", test::DumpSampleImage());
    // Runs the program as text and as JSON and compares it with DumpOutput on the same path. An
    // empty error stream is part of the check: a dump that succeeded but warned about the other
    // holder would fail here.
    const auto dumpsAsAlone = [&] {
        for (const bool json : {false, true}) {
            std::vector<std::string> args = {path};
            if (json) args.insert(args.begin(), "--json");
            const RunResult r = RunProgram(args);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, DumpOutput(path, json));
        }
    };
    {
        SCOPED_TRACE("the viewer");
        test::ImageSession viewer;
        viewer.openFile(path);
        ASSERT_TRUE(viewer.image.imageOpen);
        // Proves the premise first. If an exclusive open succeeded here, the viewer would hold no
        // lock and the dumps below would show nothing about living beside one.
        ASSERT_FALSE(platform::File::OpenExclusiveForReading(path).isOpen()) << "the viewer holds its lock";
        dumpsAsAlone();
        EXPECT_FALSE(BytesChangedSinceOpen(viewer.image)) << "a reader changes nothing the viewer watches";
    }
    {
        SCOPED_TRACE("another reader's shared lock (flock -s)");
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // LOCK_NB makes a lock that cannot be had fail the assertion instead of hanging the test.
        ASSERT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
        dumpsAsAlone();
        ::close(reader);
    }
}

// Each dump stays in the middle of its file (its output fills its pipe and
// waits) while the others open the same file: none is turned away.
TEST_F(DumpPipeline, AHundredDumpsOfOneFileAtOnceAllSucceed) {
    const std::string path = dir.write("big.exe", LargeImage(4, 1500));
    const std::string expected = DumpOutput(path, false);
    ASSERT_GT(expected.size(), 4u * dump::Output::kBlock);
    constexpr int kDumps = 100;
    std::vector<pid_t> pids;
    std::vector<int> pipes;
    for (int i = 0; i < kDumps; ++i) {
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        pids.push_back(Spawn({path}, {-2, p[1], -2}));
        ::close(p[1]);
        pipes.push_back(p[0]);
        if (i == 0) {
            ASSERT_TRUE(WaitForPipe(p[0], 60000)) << "the first dump holds the file, its pipe full";
        }
    }
    std::vector<std::string> outputs(kDumps);
    std::vector<bool> open(kDumps, true);
    for (int left = kDumps; left > 0;) {
        std::vector<pollfd> fds;
        for (int i = 0; i < kDumps; ++i)
            if (open[i]) fds.push_back({pipes[i], POLLIN, 0});
        ASSERT_GT(::poll(fds.data(), fds.size(), 60000), 0);
        for (const pollfd& f : fds) {
            if (!f.revents) continue;
            const int i = static_cast<int>(std::find(pipes.begin(), pipes.end(), f.fd) - pipes.begin());
            char buffer[1 << 16];
            const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
            if (n > 0) {
                outputs[i].append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            open[i] = false;
            ::close(f.fd);
            --left;
        }
    }
    int succeeded = 0;
    for (int i = 0; i < kDumps; ++i) succeeded += Wait(pids[i]) == 0 && outputs[i] == expected;
    EXPECT_EQ(succeeded, kDumps);
}

// Another program changes the file just as the dump begins to show it.
class ChangingWriter : public dump::Printer {
public:
    explicit ChangingWriter(std::function<void()> change) : change_(std::move(change)) {}
    void beginFile(dump::ConstText, std::span<const dump::Field>) override { change_(); }
    void endFile() override {}
    void refused(std::span<const dump::Field>) override {}
    void finish() override {}
    void beginObject(dump::ConstText, dump::ConstText) override {}
    void endObject() override {}
    void beginList(dump::ConstText, dump::ConstText) override {}
    void endList() override {}
    void beginItem(std::string_view) override {}
    void table(const dump::Table&) override {}
    void list(dump::ConstText, dump::ConstText, const dump::Texts&) override {}

protected:
    void writeFields(std::span<const dump::Field>, dump::ConstText) override {}

private:
    std::function<void()> change_;
};

// Open descriptors of this process that are inotify instances.
int InotifyInstances() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        // readlink does not terminate its result; the zeroed buffer and the size one short of it
        // keep the string terminated for strstr.
        char link[64], target[256] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        if (::readlink(link, target, sizeof target - 1) > 0 && std::strstr(target, "inotify")) ++n;
    }
    return n;
}

struct timespec MtimeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtim;
}

TEST_F(DumpPipeline, AFileChangedDuringADumpIsToldWithoutALockOrAWatch) {
    const std::string path = dir.file("a.exe");
    const auto rewrite = [&](const char* bytes, std::size_t n) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, bytes, n, 0x1000), static_cast<ssize_t>(n));
        ::close(fd);
    };
    const struct {
        const char* what;
        std::function<void()> change;
        bool shown;
    } cases[] = {
        {"left alone", [] {}, true},
        {"same bytes written over themselves: size and bytes kept, times changed",
         [&] {
             const std::vector<std::uint8_t> same = test::DumpSampleImage();
             rewrite(reinterpret_cast<const char*>(same.data()) + 0x1000, 2);
         },
         false},
        {"bytes changed in place, size kept", [&] { rewrite("\xEE\xEE", 2); }, false},
        {"bytes changed, then the modification time set back",
         [&] {
             const struct timespec before[2] = {{0, UTIME_OMIT}, MtimeOf(path)};
             rewrite("\xEE\xEE", 2);
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), before, 0), 0);
         },
         false},
        {"only the times changed", [&] { ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0); }, false},
        {"cut to nothing", [&] { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }, false},
        // The dump reads the file it opened, whole and unchanged: taking its
        // name away moves its change time, but no byte.
        {"replaced by another file under its name",
         [&] {
             dir.write("other.exe", PeBuilder().build());
             ASSERT_EQ(::rename(dir.file("other.exe").c_str(), path.c_str()), 0);
         },
         true},
        {"unlinked", [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }, true},
        {"given a second name", [&] { ASSERT_EQ(::link(path.c_str(), dir.file("b.exe").c_str()), 0); }, true},
        {"unlinked after its bytes changed",
         [&] {
             rewrite("\xEE\xEE", 2);
             ASSERT_EQ(::unlink(path.c_str()), 0);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(dir.file("b.exe").c_str());
        dir.write("a.exe", test::DumpSampleImage());
        bool unlocked = false;
        int watches = -1;
        ChangingWriter writer([&] {
            const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            unlocked = ::flock(other, LOCK_EX | LOCK_NB) == 0;
            ::close(other);
            watches = InotifyInstances();
            c.change();
        });
        const dump::DumpResult r = dump::DumpFile(path, dump::AllParts(), writer);
        EXPECT_EQ(r.shown, c.shown);
        EXPECT_EQ(r.message, c.shown ? "" : dump::kChangedWhileRead);
        EXPECT_TRUE(unlocked) << "no lock while the file is read";
        EXPECT_EQ(watches, 0) << "no watch while the file is read";
        if (test::FileExists(path)) {
            EXPECT_TRUE(platform::File::OpenExclusiveForReading(path).isOpen()) << "released all the same";
        }
    }
}

// A writer at work when the dump opens the file: the kernel stamped its times
// when its write began, so no later look at the stamp can tell. The lease
// probe at the open tells: the file is told as changed, exit 1. A writer
// that has finished and closed the file is no change.
TEST_F(DumpPipeline, AFileOpenForWritingElsewhereWhenTheDumpOpensItIsToldAsChanged) {
    const std::vector<std::uint8_t> before = test::DumpSampleImage();
    std::vector<std::uint8_t> after = before;
    for (std::size_t i = 0x1000; i < after.size(); ++i) after[i] ^= 0xFF;
    const std::string path = dir.file("a.exe");
    int fd = -1;
    volatile std::uint8_t* mapped = nullptr;
    const struct {
        const char* what;
        std::function<void()> first, second;  // the dump runs between the two
    } writers[] = {
        {"a rewrite of the same size in one write, half done",
         [&] {
             fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, after.data() + 0x1000, 0x100, 0x1000), 0x100);
         },
         [&] {
             const std::size_t rest = after.size() - 0x1100;
             ASSERT_EQ(::pwrite(fd, after.data() + 0x1100, rest, 0x1100), static_cast<ssize_t>(rest));
             ::close(fd);
         }},
        {"a shared writable mapping dirtied before the dump",
         [&] {
             fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             void* m = ::mmap(nullptr, before.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             ASSERT_NE(m, MAP_FAILED);
             ::close(fd);
             mapped = static_cast<volatile std::uint8_t*>(m);
             mapped[0x1000] = after[0x1000];
         },
         [&] { mapped[0x1001] = after[0x1001]; }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        dir.write("a.exe", before);
        test::TwoStepWriter writer(w.first, w.second);
        ASSERT_TRUE(writer.firstDone());
        const RunResult text = RunProgram({path});
        const RunResult json = RunProgram({"--json", path});
        EXPECT_TRUE(writer.goOnAndFinish());
        EXPECT_EQ(text.code, 1);
        EXPECT_EQ(text.err, "korvane-dump: " + path +
                                ": The file changed on disk while it was read. (another program had it open or "
                                "mapped for writing)\n");
        EXPECT_EQ(json.code, 1);
        const nlohmann::json doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc[0]["error"], dump::kChangedWhileRead);
        EXPECT_EQ(doc[0]["reason"], "another program had it open or mapped for writing");
    }
    SCOPED_TRACE("the writer done and gone");
    const RunResult r = RunProgram({path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// The same through the program: its output waits in a full pipe while the
// file is rewritten in place; what it printed is told on standard error.
TEST_F(DumpPipeline, TheProgramTellsAChangeMadeWhileItsOutputWaits) {
    const std::string path = dir.write("big.exe", LargeImage(4, 1500));
    int out[2], err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = Spawn({"--ndjson", path}, {-2, out[1], err[1]});
    ::close(out[1]);
    ::close(err[1]);
    ASSERT_TRUE(WaitForPipe(out[0], 60000));
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_EQ(::pwrite(fd, "\0\0\0\0", 4, 0x1000), 4);
    ::close(fd);
    const std::string output = ReadAll(out[0]);
    const std::string errors = ReadAll(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_EQ(errors,
              "korvane-dump: " + path + ": " + dump::kChangedWhileRead + " (what was shown for it may be wrong)\n");
    const nlohmann::json doc = nlohmann::json::parse(output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << "still one whole JSON object";
    EXPECT_EQ(doc["error"], dump::kChangedWhileRead);
}

// A JSON printer that rewrites the file once the first descriptor's thunks
// are shown, as another program might: every lookup table then runs to the
// end of the file.
class RewritingJsonWriter : public dump::JsonPrinter {
public:
    RewritingJsonWriter(dump::Output& out, std::function<void()> rewrite)
        : JsonPrinter(out, Framing::Lines), rewrite_(std::move(rewrite)) {}
    void table(const dump::Table& t) override {
        JsonPrinter::table(t);
        if (t.key.view() == "thunks" && rewrite_) std::exchange(rewrite_, nullptr)();
    }

private:
    std::function<void()> rewrite_;
};

TEST_F(DumpPipeline, AChangeStopsTheWalkWithinTheRowsBetweenTwoLooks) {
    const int kDlls = 40, kFunctions = 1000;
    const std::string path = dir.write("many.exe", LargeImage(kDlls, kFunctions));
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change);
        dir.write("many.exe", LargeImage(kDlls, kFunctions));
        dump::Output out;
        RewritingJsonWriter writer(out, [&] {
            if (!change) return;
            const int fd = ::open(path.c_str(), O_WRONLY);
            ASSERT_EQ(::pwrite(fd, "\xEE", 1, 0x1000), 1);
            ::close(fd);
        });
        const dump::DumpResult r = dump::DumpFile(path, dump::PartBit("imports"), writer);
        writer.finish();
        const nlohmann::json doc = nlohmann::json::parse(out.str());
        const std::size_t shown = doc["imports"]["dlls"].size();
        if (!change) {
            EXPECT_TRUE(r.shown);
            EXPECT_EQ(shown, std::size_t{kDlls});
            EXPECT_FALSE(doc.contains("error"));
            continue;
        }
        EXPECT_FALSE(r.shown);
        EXPECT_EQ(doc["error"], dump::kChangedWhileRead);
        // Each DLL is two thousand rows (its functions and its thunks): the
        // look after the first 16384 rows sees the change.
        EXPECT_EQ(shown, 9u);
    }
}

// --- streaming -------------------------------------------------------------

// The largest memory the child has used so far (VmHWM), in bytes; 0 once it
// has ended.
std::size_t PeakMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// The most memory korvane-dump held in a run on `path` (NDJSON, to nowhere).
[[maybe_unused]] std::size_t PeakOfARunOn(const std::string& path) {
    const pid_t pid = Spawn({"--ndjson", path}, {-2, -2, -2});
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// Two hundred DLL items of one name each show the first one's table of
// 2,000 rows: tens of MiB of output from a tree and a panel of a few hundred KiB.
TEST_F(DumpPipeline, NdjsonThroughASlowPipeKeepsItsMemoryBoundedByTheLargestTable) {
    std::vector<test::DllSpec> specs;
    std::vector<ImportEntry> first;
    for (int f = 0; f < 2000; ++f) first.push_back(ImportEntry::Name("Function" + std::to_string(f), f));
    specs.push_back({"same.dll", first});
    for (int d = 1; d < 200; ++d) specs.push_back({"same.dll", {ImportEntry::Ordinal(1)}});
    PeBuilder pe;
    AddImports(pe, specs, 0x3000, 0x1000);
    const std::string path = dir.write("same.exe", pe.build());

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = Spawn({"--ndjson", path}, {-2, out[1], -2});
    ::close(out[1]);
    std::string output;
    std::size_t peak = 0;
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            ASSERT_EQ(errno, EINTR);
            continue;
        }
        output.append(buffer, static_cast<std::size_t>(n));
        peak = std::max(peak, PeakMemory(pid));
        ::usleep(200);  // a slow reader
    }
    ::close(out[0]);
    EXPECT_EQ(Wait(pid), 0);
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    ASSERT_GT(output.size(), 60 * kMiB);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitized program is itself tens of MiB, more with every table it
    // learns, and keeps freed memory a while before it reuses it: its bound
    // is over what it holds for an image with little to show.
    const std::size_t kPeakBound = PeakOfARunOn(dir.write("small.exe", PeBuilder().build())) + 16 * kMiB;
#else
    constexpr std::size_t kPeakBound = 40 * kMiB;
#endif
    EXPECT_LT(peak, kPeakBound) << "peak " << peak / kMiB << " MiB for " << output.size() / kMiB << " MiB written";
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "one line";
    const nlohmann::json doc = nlohmann::json::parse(output, nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["imports"]["dlls"].size(), 200u);
    EXPECT_EQ(doc["imports"]["dlls"][199]["descriptor"]["thunks"].size(), 2000u);
}

// --- standard input --------------------------------------------------------

TEST_F(DumpPipeline, StandardInputIsReadWholeAndShownAsADash) {
    const std::vector<std::uint8_t> bytes = test::DumpSampleImage();
    const std::string path = dir.write("a.exe", bytes);
    std::string text = DumpOutput(path, false);
    text.replace(text.find(path), path.size(), "-");
    std::string json = DumpOutput(path, true, dump::PartBit("headers"));
    json.replace(json.find(path), path.size(), "-");

    // From a pipe, written while the program reads, and from a file.
    for (const bool fromPipe : {true, false}) {
        SCOPED_TRACE(fromPipe);
        for (const auto& [args, expected] : {std::pair<std::vector<std::string>, std::string>{{"-"}, text},
                                             {{"--json", "--only=headers", "--", "-"}, json}}) {
            int in = -1;
            std::thread feeder;
            if (fromPipe) {
                int p[2];
                ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
                in = p[0];
                feeder = std::thread([fd = p[1], &bytes] {
                    for (std::size_t at = 0; at < bytes.size(); at += 100)
                        if (::write(fd, bytes.data() + at, std::min<std::size_t>(100, bytes.size() - at)) < 0) break;
                    ::close(fd);
                });
            } else {
                in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            }
            const RunResult r = RunProgram(args, in);
            if (feeder.joinable()) feeder.join();
            ::close(in);
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, expected);
        }
    }
    // No input at all, and a closed standard input.
    const RunResult empty = RunProgram({"-"});
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.err, "korvane-dump: -: Not a valid PE file! (shorter than a DOS header (0 bytes))\n");
    const RunResult closed = RunProgram({"-"}, -1);
    EXPECT_EQ(closed.code, 1);
    EXPECT_EQ(closed.err, "korvane-dump: -: Could not open file! (Bad file descriptor)\n");
}

TEST_F(DumpPipeline, StandardInputIsReadUpToItsLimitAndNoFurther) {
    const std::vector<std::uint8_t> bytes = test::DumpSampleImage();
    // The two sides of the boundary: a limit one byte short is refused, and a limit equal to the
    // input's size is accepted.
    for (const std::size_t limit : {bytes.size() - 1, bytes.size()}) {
        SCOPED_TRACE(limit);
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        // The whole image is written before anyone reads, so it has to fit in the pipe; a larger
        // sample would block here forever.
        ASSERT_EQ(::write(p[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(p[1]);
        std::string reason;
        const int fd = dump::ReadWhole(p[0], limit, reason);
        ::close(p[0]);
        if (limit < bytes.size()) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(reason, "more than the " + std::to_string(limit) + " bytes read from standard input");
            continue;
        }
        ASSERT_GE(fd, 0);
        // On success ReadWhole hands back a descriptor to the complete input, with a size fstat
        // can report, and the test closes it.
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), bytes.size());
        ::close(fd);
    }
    EXPECT_EQ(dump::kStdinLimit, std::size_t{1} << 30) << "the limit the help and the manual give";
}

// A slow producer: each read of standard input takes what one short write
// left, down to a byte at a time. The whole image is read all the same.
TEST_F(DumpPipeline, StandardInputDeliveredInShortReadsIsReadWhole) {
    const std::vector<std::uint8_t> bytes = test::DumpSampleImage();
    const std::string path = dir.write("a.exe", bytes);
    std::string expected = DumpOutput(path, false);
    expected.replace(expected.find(path), path.size(), "-");
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        bool written = false;
        const RunResult r = RunFed({"-"}, [&](int fd) { written = WriteInPieces(fd, bytes, piece); });
        EXPECT_TRUE(written) << "read to the end";
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, expected);
    }
}

// Standard input of exactly 1 GiB is shown; a byte more is refused, however
// small the pieces it comes in, and the refusal names it "-".
TEST_F(DumpPipeline, StandardInputOfOneGibibyteIsShownAndAByteMoreRefused) {
    ASSERT_EQ(dump::kStdinLimit, std::size_t{1} << 30);
    const std::vector<std::uint8_t> image = test::DumpSampleImage();
    // The same image at the end of the bound, read from a sparse file.
    const std::string path = dir.write("a.exe", image);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(dump::kStdinLimit)), 0);
    std::string shown = DumpOutput(path, true, dump::PartBit("headers"));
    shown.replace(shown.find(path), path.size(), "-");
    shown = shown.substr(1, shown.size() - 3) + "\n";  // one object on a line, as --ndjson writes it
    const std::string tooLong = "more than the 1073741824 bytes read from standard input";

    for (const std::size_t size : {dump::kStdinLimit, dump::kStdinLimit + 1}) {
        SCOPED_TRACE(size);
        const RunResult r = RunFed({"--ndjson", "--only=headers", "-"}, [&](int fd) {
            // The zeros are handed to the pipe by reference, not copied: the buffer never changes.
            static const std::vector<char> zeros(std::size_t{1} << 16);
            bool open = ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
            for (std::size_t at = image.size(); open && at < size;) {
                iovec piece{const_cast<char*>(zeros.data()), std::min(zeros.size(), size - at)};
                const ssize_t n = ::vmsplice(fd, &piece, 1, 0);
                open = n > 0;
                at += open ? static_cast<std::size_t>(n) : 0;
            }
        });
        if (size == dump::kStdinLimit) {
            EXPECT_EQ(r.code, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, shown);
            continue;
        }
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "korvane-dump: -: Could not open file! (" + tooLong + ")\n");
        const nlohmann::json line = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(line.is_discarded()) << r.out;
        EXPECT_EQ(line["fileName"], "-");
        EXPECT_EQ(line["error"], kCouldNotOpen);
        EXPECT_EQ(line["reason"], tooLong);
    }
}

// A refused standard input is named "-" in the message and in the JSON, and
// the files after it are shown.
TEST_F(DumpPipeline, ARefusedStandardInputIsNamedADash) {
    const std::string ok = dir.write("ok.exe", test::DumpSampleImage());
    const std::string okLine = RunProgram({"--ndjson", ok}).out;
    const std::vector<std::uint8_t> image = test::DumpSampleImage();
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* message;
        std::string reason;
    } cases[] = {
        {"shorter than a DOS header", std::vector<std::uint8_t>(image.begin(), image.begin() + 63), kNotValidPe,
         "shorter than a DOS header (63 bytes)"},
        {"no PE signature", std::vector<std::uint8_t>(image.begin(), image.begin() + 0x80), kNotValidPe,
         "the PE signature at e_lfanew 00000080 runs past the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = dir.write("in.bin", c.bytes);
        const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        const RunResult r = RunProgram({"--ndjson", "-", ok}, in);
        ::close(in);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "korvane-dump: -: " + std::string(c.message) + " (" + c.reason + ")\n");
        ASSERT_EQ(r.out.find('\n'), r.out.size() - okLine.size() - 1) << r.out;
        const nlohmann::json line = nlohmann::json::parse(r.out.substr(0, r.out.find('\n')));
        EXPECT_EQ(line["fileName"], "-");
        EXPECT_EQ(line["error"], c.message);
        EXPECT_EQ(line["reason"], c.reason);
        EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), okLine);
    }
}

// --- one file after another ------------------------------------------------

// What is done of each file reaches the pipe before the next file is read:
// with --ndjson each line, in every format what came before a refused file
// and the refusal. The next file here is standard input, which a slow
// producer has not begun to write.
TEST_F(DumpPipeline, EachFilesOutputReachesThePipeBeforeTheNextFileIsRead) {
    const std::vector<std::uint8_t> bytes = test::DumpSampleImage();
    const std::string ok = dir.write("ok.exe", bytes);
    const std::string missing = dir.file("missing.exe");
    const std::string missingLine = "korvane-dump: " + missing + ": Could not open file! (No such file or directory)\n";
    const struct {
        const char* what;
        std::vector<std::string> args;  // the files before standard input's
        std::string out, err;           // what they make, as when run alone
    } cases[] = {
        {"a line, --ndjson", {"--ndjson", ok}, RunProgram({"--ndjson", ok}).out, ""},
        {"a refusal's line, --ndjson", {"--ndjson", missing}, RunProgram({"--ndjson", missing}).out, missingLine},
        {"a file shown, then one refused, text", {ok, missing}, RunProgram({ok}).out, missingLine},
        {"a file shown, then one refused, JSON",
         {"--json", ok, missing},
         RunProgram({"--json", ok, missing}).out.substr(0, RunProgram({"--json", ok, missing}).out.size() - 2),
         missingLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.push_back("-");
        int in[2], out[2], err[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        const pid_t pid = Spawn(args, {in[0], out[1], err[1]});
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        std::string early, earlyErr;
        const bool arrived = ReadUntil(out[0], early, c.out.size()) && ReadUntil(err[0], earlyErr, c.err.size());
        // Then the producer writes standard input, and the run ends.
        EXPECT_EQ(::write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(in[1]);
        const std::string rest = ReadAll(out[0]), restErr = ReadAll(err[0]);
        ::close(out[0]);
        ::close(err[0]);
        const int code = Wait(pid);
        EXPECT_TRUE(arrived) << "while standard input was awaited only " << early.size() << " of " << c.out.size()
                             << " bytes came, and " << earlyErr.size() << " of " << c.err.size()
                             << " on standard error";
        EXPECT_TRUE(early.compare(0, c.out.size(), c.out) == 0) << "the files before, as alone";
        EXPECT_EQ(earlyErr, c.err);
        const int input = ::open(ok.c_str(), O_RDONLY | O_CLOEXEC);
        const RunResult whole = RunProgram(args, input);
        ::close(input);
        EXPECT_EQ(code, whole.code);
        EXPECT_EQ(early + rest, whole.out);
        EXPECT_EQ(earlyErr + restErr, whole.err);
    }
}

// What happens to the files after one that failed, for each way a file or
// the run fails: a refused file is told and the run goes on; once the output
// cannot be written no file more is read, so none is told of.
TEST_F(DumpPipeline, TheFilesAfterOneThatFailed) {
    const std::string ok = dir.write("ok.exe", test::DumpSampleImage());
    const std::string big = dir.write("big.exe", LargeImage(4, 1500));
    const std::string missing = dir.file("missing.exe"), missing2 = dir.file("missing2.exe");
    const auto refusal = [](const std::string& path) {
        return "korvane-dump: " + path + ": Could not open file! (No such file or directory)\n";
    };
    const FailingOutputs failing;
    ASSERT_GE(failing.full, 0);
    ASSERT_GE(failing.closedPipe, 0);
    const int full = failing.full, closedPipe = failing.closedPipe;
    const std::string& noSpace = kNoSpace;
    const struct {
        const char* what;
        std::vector<std::string> args;
        int out;  // or kOutputPipe
        int code;
        std::string shown, err;  // standard output when read from a pipe, standard error
    } cases[] = {
        {"a file refused, text",
         {missing, ok, missing2},
         kOutputPipe,
         1,
         RunProgram({ok}).out,
         refusal(missing) + refusal(missing2)},
        {"a file refused, --ndjson",
         {"--ndjson", missing, ok},
         kOutputPipe,
         1,
         RunProgram({"--ndjson", missing}).out + RunProgram({"--ndjson", ok}).out,
         refusal(missing)},
        {"a file refused, JSON",
         {"--json", missing, ok},
         kOutputPipe,
         1,
         RunProgram({"--json", missing}).out.substr(0, RunProgram({"--json", missing}).out.size() - 2) + "," +
             RunProgram({"--json", ok}).out.substr(1),
         refusal(missing)},
        {"a full device after a line, --ndjson", {"--ndjson", ok, missing}, full, 3, "", noSpace},
        {"a full device in the middle of a file, text", {big, missing}, full, 3, "", noSpace},
        {"a full device in the middle of a file, JSON", {"--json", big, missing}, full, 3, "", noSpace},
        {"a pipe with no reader, SIGPIPE ignored, --ndjson",
         {"--ndjson", ok, missing},
         closedPipe,
         3,
         "",
         "korvane-dump: cannot write the output: Broken pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = RunTo(c.args, c.out, /*ignoreSigpipe=*/true);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.shown);
    }
}

// --- exit codes and the output failing -------------------------------------

TEST_F(DumpPipeline, EachExitCodeAndTheLineThatGoesWithIt) {
    const std::string ok = dir.write("ok.exe", test::DumpSampleImage());
    const std::string missing = dir.file("missing.exe");
    const FailingOutputs failing;
    ASSERT_GE(failing.full, 0);
    ASSERT_GE(failing.closedPipe, 0);
    const int full = failing.full, closedPipe = failing.closedPipe;
    const std::string& noSpace = kNoSpace;
    const struct {
        const char* what;
        std::vector<std::string> args;
        int out;  // or kOutputPipe
        bool ignoreSigpipe;
        int code;
        std::string err;
    } cases[] = {
        {"every file shown", {ok}, kOutputPipe, false, 0, ""},
        {"a file refused",
         {missing, ok},
         kOutputPipe,
         false,
         1,
         "korvane-dump: " + missing + ": Could not open file! (No such file or directory)\n"},
        {"a usage error", {"--only", "headers,", ok}, kOutputPipe, false, 2, ""},
        {"a full device", {ok}, full, false, 3, noSpace},
        {"a full device, JSON", {"--json", ok}, full, false, 3, noSpace},
        {"a full device after a refused file",
         {missing, ok},
         full,
         false,
         3,
         "korvane-dump: " + missing + ": Could not open file! (No such file or directory)\n" + noSpace},
        {"a full device, the help", {"--help"}, full, false, 3, noSpace},
        {"a pipe with no reader, SIGPIPE ignored",
         {ok},
         closedPipe,
         true,
         3,
         "korvane-dump: cannot write the output: Broken pipe\n"},
        {"a pipe with no reader", {ok}, closedPipe, false, -SIGPIPE, ""},
        {"standard output closed", {ok}, -1, false, 3, "korvane-dump: cannot write the output: Bad file descriptor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = RunTo(c.args, c.out, c.ignoreSigpipe);
        EXPECT_EQ(r.code, c.code);
        if (c.code == 2) {
            EXPECT_NE(r.err.find("Usage: korvane-dump"), std::string::npos);
        } else {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// "korvane-dump diff" is the structural diff, with diff(1)'s exit status;
// an image alone is still dumped, a file named "diff" given after an option.
TEST(DumpDiff, TheProgramComparesTwoImagesWithDiffsExitStatus) {
    const std::string sample = std::string(KORVANE_SOURCE_DIR) + "/fuzz/corpus/sample.exe";
    const std::string sample64 = std::string(KORVANE_SOURCE_DIR) + "/fuzz/corpus/sample64.exe";
    const RunResult same = RunProgram({"diff", sample, sample});
    EXPECT_EQ(same.code, 0) << same.err;
    EXPECT_NE(same.out.find("No differences."), std::string::npos) << same.out;
    const RunResult different = RunProgram({"diff", "--json", sample, sample64});
    EXPECT_EQ(different.code, 1) << different.err;
    EXPECT_NE(different.out.find("fileHeader.Machine"), std::string::npos);
    const RunResult trouble = RunProgram({"diff", sample});
    EXPECT_EQ(trouble.code, 2);
    const RunResult dumped = RunProgram({"--only", "headers", sample});
    EXPECT_EQ(dumped.code, 0);
    EXPECT_NE(dumped.out.find("PE Info"), std::string::npos);
}

// The diff's own streams: what it could not write is trouble, told on
// standard error, whether the output is large or a help text.
TEST(DumpDiff, AnOutputThatCannotBeWrittenIsTrouble) {
    const std::string sample = std::string(KORVANE_SOURCE_DIR) + "/fuzz/corpus/sample.exe";
    const std::string sample64 = std::string(KORVANE_SOURCE_DIR) + "/fuzz/corpus/sample64.exe";
    const FailingOutputs outputs;
    ASSERT_GE(outputs.full, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"diff", sample, sample64}, std::vector<std::string>{"diff", "--help"}}) {
        SCOPED_TRACE(args[1]);
        const RunResult r = RunTo(args, outputs.full);
        EXPECT_EQ(r.code, 2) << r.err;
        if (args[1] != "--help") {
            EXPECT_NE(r.err.find("cannot write the output"), std::string::npos) << r.err;
        }
    }
    // And an error goes out whole on standard error.
    const RunResult trouble = RunProgram({"diff", sample, "/nonexistent/file.exe"});
    EXPECT_EQ(trouble.code, 2);
    EXPECT_NE(trouble.err.find("/nonexistent/file.exe"), std::string::npos) << trouble.err;
    EXPECT_EQ(trouble.err.back(), '\n');
}

}  // namespace
}  // namespace korvane
