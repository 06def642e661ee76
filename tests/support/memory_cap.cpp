// A cap on the memory of every test process, linked into each test program:
// a fault that makes a test grow without bound fails that test, fast and
// alone, long before the machine runs short and the kernel picks what to kill.
//
// The cap is on the address space (RLIMIT_AS), which the programs a test
// starts inherit: an allocation past it fails. It is set as the soft limit, so
// a test that means to go further may raise it. Under AddressSanitizer, which
// reserves terabytes of address space at start, the sanitizer's own limit on
// resident memory stands in for it: it ends the process once crossed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_ASAN 1
#endif
#endif

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// Room for the largest test (a sparse file of over 4 GiB mapped whole, with Qt).
constexpr std::uint64_t kCapGiB = 6;

}  // namespace

#ifdef KORVANE_ASAN

#define KORVANE_RSS_LIMIT "hard_rss_limit_mb=6144"  // kCapGiB

// Read by the sanitizer as it starts; ASAN_OPTIONS given to the run adds to it.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return KORVANE_RSS_LIMIT;
}

namespace {

// The programs a test starts are sanitized too: they get the limit through
// their environment, before what the run gave (which wins where both say).
const bool kCapped = [] {
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(KORVANE_RSS_LIMIT) + (given && *given ? std::string(":") + given : "");
    return ::setenv("ASAN_OPTIONS", options.c_str(), 1) == 0;
}();

}  // namespace

#else

namespace {

const bool kCapped = [] {
    rlimit as{};
    if (::getrlimit(RLIMIT_AS, &as) != 0) return false;
    if (as.rlim_cur != RLIM_INFINITY && as.rlim_cur <= kCapGiB * kGiB) return true;  // already lower
    as.rlim_cur = kCapGiB * kGiB;
    if (as.rlim_max != RLIM_INFINITY && as.rlim_max < as.rlim_cur) as.rlim_cur = as.rlim_max;
    return ::setrlimit(RLIMIT_AS, &as) == 0;
}();

}  // namespace

#endif

namespace {

// In a child, so that nothing of it stays: address space asked for a GiB at
// a time, never touched, as a runaway table would ask for it. KORVANE_TEST_PROGRAM
// names the test program this is built into.
TEST(KORVANE_TEST_PROGRAM, TheMemoryCapStopsATestThatGrowsWithoutBound) {
#ifdef KORVANE_ASAN
    ASSERT_TRUE(kCapped);
    GTEST_SKIP() << "under AddressSanitizer the sanitizer's limit on resident memory caps the test";
#else
    ASSERT_TRUE(kCapped);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int got = 0;
        while (got < 64 && ::mmap(nullptr, kGiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                                  -1, 0) != MAP_FAILED)
            ++got;
        ::_exit(got);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_LT(WEXITSTATUS(status), static_cast<int>(kCapGiB)) << "GiB had before the cap stopped it";
#endif
}

}  // namespace
