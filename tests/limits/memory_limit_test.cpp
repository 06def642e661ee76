// Large images under a limit on the address space, as `ulimit -v` sets it:
// the viewer (a process of its own, tests/limits/open_child.cpp) and
// korvane-dump must open each image or refuse it with a message, and never
// abort, crash or hang, whatever the limit. The limits are spread from what
// the viewer needs for a small image to a little more than the large one
// needs, so that memory runs out at every step of an open on the way.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_images.h"
#include "support/pe_builder.h"

namespace {

constexpr char kNotEnoughMemory[] = "Not enough memory to show this image.";
constexpr char kCouldNotMap[] = "Could not map file into memory!";
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct ChildRun {
    bool finished = false;  // within the time allowed
    bool exited = false;
    int code = -1;
    int signal = 0;
    std::string out, err;
    std::size_t outSize = 0;  // of which `out` may keep only the first bytes
    std::string outTail;      // the last 64 KiB of standard output
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs `args` with the address space limited to `limit` bytes (none for 0),
// killed when it has not ended within `seconds`. Of standard output the
// first `keep` bytes are kept, and how many there were in all; with `keep`
// 0 it goes to the null device.
ChildRun RunLimited(const korvane::test::TempDir& dir, const std::vector<std::string>& args, std::uint64_t limit,
                    std::size_t keep = SIZE_MAX, int seconds = 120) {
    const std::string err = dir.file("stderr");
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int o = keep == 0 ? ::open("/dev/null", O_WRONLY) : out[1];
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (limit) {
            const rlimit as{limit, limit};
            if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(126);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ChildRun run;
    if (pid < 0) {
        ::close(out[0]);
        return run;
    }
    std::thread reader([&run, fd = out[0], keep] {
        char buffer[1 << 16];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            const std::size_t got = static_cast<std::size_t>(n);
            run.out.append(buffer, std::min(got, keep - std::min(keep, run.out.size())));
            run.outSize += got;
            run.outTail.append(buffer, got);
            if (run.outTail.size() > sizeof buffer) run.outTail.erase(0, run.outTail.size() - sizeof buffer);
        }
    });
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            reader.join();
            ::close(out[0]);
            run.err = Slurp(err);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    ::close(out[0]);
    run.finished = true;
    run.exited = WIFEXITED(status);
    run.code = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.err = Slurp(err);
    return run;
}

// What the child showed of one image: the messages told, "open" or
// "closed" once the open was done and what the views held then, and the
// same at the end.
struct Shown {
    std::vector<std::string> messages, openMessages;
    std::string opened, views, state;
};

std::vector<Shown> ShownImages(const std::string& out) {
    std::vector<Shown> shown(1);
    for (const std::string& line : Lines(out)) {
        Shown& s = shown.back();
        if (line.rfind("message: ", 0) == 0) {
            s.messages.push_back(line.substr(9));
            if (s.opened.empty()) s.openMessages.push_back(s.messages.back());
        } else if (line.rfind("opened: ", 0) == 0) {
            s.opened = line.substr(8);
        } else if (line.rfind("views:", 0) == 0) {
            s.views = line;
        } else if (line == "open" || line == "closed") {
            s.state = line;
            shown.emplace_back();
        }
    }
    shown.pop_back();
    return shown;
}

// The views of a window that has shown no image yet.
std::string FreshViews(const std::string& out) {
    for (const std::string& line : Lines(out))
        if (line.rfind("fresh ", 0) == 0) return line.substr(6);
    return "(none told)";
}

// The views with the edits of File Info left out.
std::string WithoutFileInfo(std::string views) {
    for (const char* id : {" 1123", " 1124"})
        if (const std::size_t at = views.find(id); at != std::string::npos) views.erase(at, 5);
    return views;
}

std::uint64_t PeakBytes(const std::string& out) {
    for (const std::string& line : Lines(out)) {
        unsigned long long kib = 0;
        if (std::sscanf(line.c_str(), "peak: %llu kB", &kib) == 1) return kib * 1024;
    }
    return 0;
}

std::string Describe(const ChildRun& r) {
    std::ostringstream s;
    s << (r.finished ? "" : "did not end in time; ") << "exit " << r.code << ", signal " << r.signal << "\n--- stdout\n"
      << r.out << "--- stderr (end)\n"
      << r.err.substr(r.err.size() > 600 ? r.err.size() - 600 : 0);
    return s.str();
}

struct Family {
    const char* name;
    const char* id;  // in a test's name
    std::vector<std::uint8_t> (*build)();
};

const Family kFamilies[] = {
    {"1,000,000 functions in 1,000 DLLs", "ManyImports", [] { return korvane::bench::ManyImports(1000, 1'000'000); }},
    {"50,000 descriptors sharing a table of 200,000", "Amplifier",
     [] { return korvane::bench::Amplifier(50'000, 200'000); }},
    {"65,535 sections", "ManySections", [] { return korvane::bench::ManySections(65535); }},
    // Its export list shown is what ran out first once.
    {"1,900,000 exports", "ManyExports", [] { return korvane::bench::ManyExports(1'900'000); }},
};

class MemoryLimit : public ::testing::Test {
protected:
    void SetUp() override {
        if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
        small = dir.write("small.exe", korvane::bench::ManyImports(3, 40));
    }
    korvane::test::TempDir dir;
    std::string small;
};

// Each of the large images in a test of its own, so that they run at once.
class LargeImage : public MemoryLimit, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Families, LargeImage, ::testing::Range(0, static_cast<int>(std::size(kFamilies))),
                         [](const auto& info) { return std::string(kFamilies[info.param].id); });

TEST_P(LargeImage, TheViewerOpensItOrRefusesItWithAMessageAndGoesOn) {
    const ChildRun alone = RunLimited(dir, {KORVANE_OPEN_CHILD, small}, 0);
    ASSERT_TRUE(alone.exited && alone.code == 0) << Describe(alone);
    const std::uint64_t least = PeakBytes(alone.out);
    ASSERT_GT(least, 0u);

    int refusedForMemory = 0, fillsRefused = 0;
    const Family& family = kFamilies[GetParam()];
    const std::string image = dir.write("large.exe", family.build());
    const ChildRun whole = RunLimited(dir, {KORVANE_OPEN_CHILD, image}, 0);
    ASSERT_TRUE(whole.exited && whole.code == 0) << Describe(whole);
    const std::uint64_t peak = std::max(PeakBytes(whole.out), least);

    // Five steps from the small image's need to the large one's, three
    // more a little above the small one's, where the map of a large image
    // fits and filling its views runs out, and one with room to spare,
    // where the image must open.
    std::vector<std::uint64_t> limits;
    for (int step = 0; step < 5; ++step) limits.push_back(least + (peak - least) * step / 4);
    for (int step = 1; step <= 3; ++step) limits.push_back(least + step * 12 * kMiB);
    limits.push_back(peak + 32 * kMiB);
    for (const std::uint64_t limit : limits) {
        SCOPED_TRACE("limit " + std::to_string(limit / kMiB) + " MiB");
        const ChildRun r = RunLimited(dir, {KORVANE_OPEN_CHILD, image, small}, limit);
        ASSERT_TRUE(r.finished && r.exited && r.code == 0) << Describe(r);
        const std::vector<Shown> shown = ShownImages(r.out);
        ASSERT_EQ(shown.size(), 2u) << Describe(r);
        const std::string fresh = FreshViews(r.out);
        for (const Shown& s : shown) {
            for (const std::string& m : s.messages) {
                EXPECT_TRUE(m == kNotEnoughMemory || m == kCouldNotMap) << m;
                refusedForMemory += m == kNotEnoughMemory;
            }
            if (s.state == "closed") {
                EXPECT_FALSE(s.messages.empty()) << "refused without a word";
            }
            // Memory running out while the views are filled closes the
            // image and empties every view, File Info too; a file that
            // cannot be mapped still shows its path and size.
            const auto toldOutOfMemory =
                std::count(s.openMessages.begin(), s.openMessages.end(), std::string(kNotEnoughMemory));
            const bool outOfMemory = toldOutOfMemory > 0;
            if (outOfMemory) {
                EXPECT_EQ(toldOutOfMemory, 1) << "told once " << Describe(r);
                EXPECT_EQ(s.opened, "closed") << Describe(r);
                EXPECT_EQ(s.views, fresh) << Describe(r);
            } else if (s.opened == "closed") {
                EXPECT_EQ(WithoutFileInfo(s.views), fresh) << Describe(r);
            }
            fillsRefused += outOfMemory;
        }
        if (limit == limits.back()) {
            EXPECT_EQ(shown[0].state, "open") << Describe(r);
        }
    }
    EXPECT_GT(refusedForMemory, 0) << "no limit made the viewer run out of memory";
    EXPECT_GT(fillsRefused, 0) << "no limit made the viewer run out of memory while it opened the image";
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A large image and then a small one, under limits from too little to map the
// large one to room to spare, in each format. A file that cannot be mapped, or
// whose open runs out of memory, is refused with a message, and the run goes
// on: the small image is shown whole, as when it is dumped alone (exit 1).
// Memory running out while a file's output is made ends the run there
// (exit 4): nothing of the small image is shown.
TEST_F(MemoryLimit, KorvaneDumpRefusesAFileAndGoesOnOrEndsTheRunAndSaysWhich) {
    int goneOn = 0, ended = 0;
    for (const char* format : {"--only=headers,sections,imports", "--json", "--ndjson"}) {
        const ChildRun alone = RunLimited(dir, {KORVANE_DUMP_BINARY, format, small}, 0);
        ASSERT_TRUE(alone.exited && alone.code == 0) << Describe(alone);
        const bool text = format[2] == 'o', array = std::string(format) == "--json";
        // What of the small image's output a run over both ends with.
        const std::string smallPart = array ? alone.out.substr(1) : alone.out;
        for (const Family& family : kFamilies) {
            SCOPED_TRACE(family.name);
            const std::string image = dir.write("large.exe", family.build());
            const std::string tellsMemory = "korvane-dump: " + image + ": " + kNotEnoughMemory;
            for (const std::uint64_t mib : {16, 32, 48, 1024}) {
                // With room to spare the hundreds of MiB of output are not read
                // (nor made again for the second JSON framing).
                const bool roomToSpare = mib == 1024;
                if (roomToSpare && std::string(format) == "--ndjson") continue;
                SCOPED_TRACE(std::string(format) + ", limit " + std::to_string(mib) + " MiB");
                const ChildRun r = RunLimited(dir, {KORVANE_DUMP_BINARY, format, image, small}, mib * kMiB,
                                              roomToSpare ? 0 : std::size_t{1} << 20);
                ASSERT_TRUE(r.finished && r.exited) << Describe(r);
                if (roomToSpare) {
                    EXPECT_EQ(r.code, 0) << Describe(r);
                }
                const std::vector<std::string> told = Lines(r.err);
                if (r.code == 0) {
                    EXPECT_TRUE(told.empty()) << Describe(r);
                    if (!roomToSpare) {
                        EXPECT_TRUE(EndsWith(r.outTail, smallPart)) << Describe(r);
                    }
                } else if (r.code == 1) {
                    ASSERT_EQ(told.size(), 1u) << Describe(r);
                    const bool forMemory = told[0] == tellsMemory;
                    EXPECT_TRUE(forMemory ||
                                told[0].rfind("korvane-dump: " + image + ": " + kCouldNotMap + " (", 0) == 0)
                        << Describe(r);
                    goneOn += forMemory;
                    // Nothing of the refused image but its refusal, then the small one whole.
                    ASSERT_EQ(r.outSize, r.out.size());
                    if (text) {
                        EXPECT_EQ(r.out, alone.out);
                        continue;
                    }
                    ASSERT_TRUE(EndsWith(r.out, smallPart)) << Describe(r);
                    std::string refusal = r.out.substr(0, r.out.size() - smallPart.size());
                    refusal = refusal.substr(array ? 1 : 0, refusal.size() - (array ? 2 : 1));  // "[" and "," or "\n"
                    const nlohmann::json doc = nlohmann::json::parse(refusal, nullptr, false);
                    ASSERT_FALSE(doc.is_discarded()) << refusal;
                    EXPECT_EQ(doc["fileName"], image);
                    EXPECT_EQ(doc["error"], forMemory ? kNotEnoughMemory : kCouldNotMap);
                } else if (r.code == 4) {
                    EXPECT_EQ(told, std::vector<std::string>{tellsMemory}) << Describe(r);
                    EXPECT_EQ(r.outTail.find(small), std::string::npos) << "the run went on " << Describe(r);
                    ++ended;
                } else {
                    ADD_FAILURE() << Describe(r);
                }
            }
        }
    }
    EXPECT_GT(goneOn, 0) << "no limit made korvane-dump refuse a file for memory and go on";
    // The printers spill their rows as they go, so at these limits memory
    // runs out while a file is opened or decided, not while its output is
    // made; where it does run out there (exit 4), the checks above hold.
    (void)ended;
}

// A cgroup's memory limit is met by the kernel reclaiming and at last
// killing, not by a failed allocation; what can be asked is that the viewer
// is never aborted nor hangs. Only where systemd can make such a scope.
TEST_F(MemoryLimit, UnderACgroupMemoryLimitTheViewerIsNeverAbortedNorHangs) {
    if (std::system("systemd-run --user --scope --quiet -p MemoryMax=1G true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd cannot make a scope with a memory limit here";
    const std::string image = dir.write("large.exe", kFamilies[0].build());
    for (const char* max : {"MemoryMax=96M", "MemoryMax=192M"}) {
        SCOPED_TRACE(max);
        const ChildRun r = RunLimited(dir,
                                      {"/usr/bin/env", "systemd-run", "--user", "--scope", "--quiet", "-p", max, "-p",
                                       "MemorySwapMax=0", KORVANE_OPEN_CHILD, image, small},
                                      0);
        ASSERT_TRUE(r.finished) << Describe(r);
        EXPECT_TRUE(r.exited || r.signal == SIGKILL) << Describe(r);
        EXPECT_NE(r.signal, SIGABRT);
        EXPECT_NE(r.signal, SIGSEGV);
    }
}

}  // namespace
