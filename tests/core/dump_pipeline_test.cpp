// korvane-dump as pipelines run it: no lock and no watch, many at once on
// one file, files that change while they are read, output streamed through
// slow pipes and failing devices, standard input, and each exit code. The
// real program runs here wherever its streams are the point.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
    bool ignoreSigpipe = false;
};

pid_t Spawn(const std::vector<std::string>& args, const Streams& s) {
    std::vector<std::string> argv = {KORVANE_DUMP_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int null = ::open("/dev/null", O_RDWR);
    const int fds[3] = {s.in, s.out, s.err};
    int copies[3];
    for (int i = 0; i < 3; ++i) copies[i] = fds[i] >= 0 ? ::dup(fds[i]) : fds[i];
    for (int i = 0; i < 3; ++i) {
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
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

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
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t pid = Spawn(args, {inFd, out[1], err[1]});
    ::close(out[1]);
    ::close(err[1]);
    RunResult r;
    std::thread errors([&] { r.err = ReadAll(err[0]); });
    r.out = ReadAll(out[0]);
    errors.join();
    ::close(out[0]);
    ::close(err[0]);
    r.code = Wait(pid);
    return r;
}

// An image whose output is larger than a pipe holds: `dlls` DLLs of `functions` each.
std::vector<std::uint8_t> LargeImage(int dlls, int functions) {
    std::vector<test::DllSpec> specs;
    for (int d = 0; d < dlls; ++d) {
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
    for (int i = 0; i < 6000; ++i) {
        int ready = 0;
        if (::ioctl(fd, FIONREAD, &ready) == 0 && ready >= bytes) return true;
        ::usleep(10'000);
    }
    return false;
}

class DumpPipeline : public ::testing::Test {
protected:
    test::TempDir dir;
};

// --- no lock, no watch -----------------------------------------------------

TEST_F(DumpPipeline, AFileTheViewerOrAnotherReaderHasOpenIsDumpedAndTheyNoticeNothing) {
    const std::string path = dir.write("a.exe", test::DumpSampleImage());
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
        ASSERT_FALSE(platform::File::OpenExclusiveForReading(path).isOpen()) << "the viewer holds its lock";
        dumpsAsAlone();
        EXPECT_FALSE(BytesChangedSinceOpen(viewer.image)) << "a reader changes nothing the viewer watches";
    }
    {
        SCOPED_TRACE("another reader's shared lock (flock -s)");
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
        if (i == 0) ASSERT_TRUE(WaitForPipe(p[0], 60000)) << "the first dump holds the file, its pipe full";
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
        // The dump reads the file it opened, whole and unchanged, but taking
        // its name away moves its change time: told all the same.
        {"replaced by another file under its name",
         [&] {
             dir.write("other.exe", PeBuilder().build());
             ASSERT_EQ(::rename(dir.file("other.exe").c_str(), path.c_str()), 0);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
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
        EXPECT_TRUE(platform::File::OpenExclusiveForReading(path).isOpen()) << "released all the same";
    }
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
    EXPECT_EQ(errors, "korvane-dump: " + path + ": " + dump::kChangedWhileRead + " (what was shown for it may be wrong)\n");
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
    EXPECT_LT(peak, 40 * kMiB) << "peak " << peak / kMiB << " MiB for " << output.size() / kMiB << " MiB written";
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
    for (const std::size_t limit : {bytes.size() - 1, bytes.size()}) {
        SCOPED_TRACE(limit);
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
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
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(static_cast<std::size_t>(st.st_size), bytes.size());
        ::close(fd);
    }
    EXPECT_EQ(dump::kStdinLimit, std::size_t{1} << 30) << "the limit the help and the manual give";
}

// --- exit codes and the output failing -------------------------------------

TEST_F(DumpPipeline, EachExitCodeAndTheLineThatGoesWithIt) {
    const std::string ok = dir.write("ok.exe", test::DumpSampleImage());
    const std::string missing = dir.file("missing.exe");
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    int closedPipe[2];
    ASSERT_EQ(::pipe2(closedPipe, O_CLOEXEC), 0);
    ::close(closedPipe[0]);
    const std::string noSpace = "korvane-dump: cannot write the output: No space left on device\n";
    const struct {
        const char* what;
        std::vector<std::string> args;
        int out;  // -3: a pipe read to its end
        bool ignoreSigpipe;
        int code;
        std::string err;
    } cases[] = {
        {"every file shown", {ok}, -3, false, 0, ""},
        {"a file refused", {missing, ok}, -3, false, 1,
         "korvane-dump: " + missing + ": Could not open file! (No such file or directory)\n"},
        {"a usage error", {"--only", "headers,", ok}, -3, false, 2, ""},
        {"a full device", {ok}, full, false, 3, noSpace},
        {"a full device, JSON", {"--json", ok}, full, false, 3, noSpace},
        {"a full device after a refused file", {missing, ok}, full, false, 3,
         "korvane-dump: " + missing + ": Could not open file! (No such file or directory)\n" + noSpace},
        {"a full device, the help", {"--help"}, full, false, 3, noSpace},
        {"a pipe with no reader, SIGPIPE ignored", {ok}, closedPipe[1], true, 3,
         "korvane-dump: cannot write the output: Broken pipe\n"},
        {"a pipe with no reader", {ok}, closedPipe[1], false, -SIGPIPE, ""},
        {"standard output closed", {ok}, -1, false, 3, "korvane-dump: cannot write the output: Bad file descriptor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int out[2] = {-1, -1}, err[2];
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        if (c.out == -3) ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const pid_t pid = Spawn(c.args, {-2, c.out == -3 ? out[1] : c.out, err[1], c.ignoreSigpipe});
        ::close(err[1]);
        if (c.out == -3) {
            ::close(out[1]);
            ReadAll(out[0]);
            ::close(out[0]);
        }
        std::string errors = ReadAll(err[0]);
        ::close(err[0]);
        EXPECT_EQ(Wait(pid), c.code);
        if (c.code == 2) EXPECT_NE(errors.find("Usage: korvane-dump"), std::string::npos);
        else EXPECT_EQ(errors, c.err);
    }
    ::close(full);
    ::close(closedPipe[1]);
}

}  // namespace
}  // namespace korvane
