// Asking whether memory can still be had, before work whose allocations
// cannot fail gracefully.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/memory.h"

namespace korvane {
namespace {

TEST(MemoryToSpare, SaysYesForWhatTheAddressSpaceHoldsAndNoBeyondIt) {
    EXPECT_TRUE(platform::MemoryToSpare(platform::kPaintRoom));
    EXPECT_FALSE(platform::MemoryToSpare(std::size_t{1} << 62)) << "more than any address space";
}

// Asked again and again for most of what a limit leaves, it keeps saying yes:
// nothing it asked for stays taken.
TEST(MemoryToSpare, KeepsNothingItAskedFor) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under a limit on the address space";
#endif
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        char line[128];
        unsigned long long kib = 0;
        while (status && std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmSize: %llu kB", &kib) == 1) break;
        const rlim_t limit = kib * 1024 + (rlim_t{384} << 20);
        const rlimit as{limit, limit};
        if (kib == 0 || ::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(2);
        for (int i = 0; i < 16; ++i)
            if (!platform::MemoryToSpare(std::size_t{256} << 20)) ::_exit(1);
        ::_exit(platform::MemoryToSpare(std::size_t{512} << 20) ? 3 : 0);  // and no more than the limit
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace korvane
