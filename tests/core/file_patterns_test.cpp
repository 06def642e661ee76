#include <gtest/gtest.h>

#include "platform/file_patterns.h"

namespace korvane::platform {
namespace {

struct Match {
    const char* patterns;
    const char* name;
    bool listed;
};

void PrintTo(const Match& m, std::ostream* os) { *os << '"' << m.patterns << "\" on \"" << m.name << '"'; }

class FilterPatterns : public ::testing::TestWithParam<Match> {};

TEST_P(FilterPatterns, ListANameAsTheDialogsTheFiltersWereWrittenForDo) {
    EXPECT_EQ(FilterMatches(GetParam().patterns, GetParam().name), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(TheFourFilters, FilterPatterns,
                         ::testing::Values(Match{"*.*", "noext", true}, Match{"*.*", "a.exe", true},
                                           Match{"*.*", ".hidden", true}, Match{"*.*", "a.b.c", true},
                                           Match{"*.*", "x", true}, Match{"*.exe", "a.exe", true},
                                           Match{"*.exe", "UPPER.EXE", true}, Match{"*.exe", "MiXeD.ExE", true},
                                           Match{"*.exe", ".exe", true}, Match{"*.exe", "a.exec", false},
                                           Match{"*.exe", "a.ex", false}, Match{"*.exe", "exe", false},
                                           Match{"*.exe", "a.exe.bak", false}, Match{"*.exe", "a_exe", false},
                                           Match{"*.dll", "B.DLL", true}, Match{"*.dll", "b.dl", false},
                                           Match{"*.dmp", "core.DMP", true}, Match{"*.dmp", "core.dmp2", false}));

INSTANTIATE_TEST_SUITE_P(TypedPatterns, FilterPatterns,
                         ::testing::Values(Match{"out.*", "out", true}, Match{"out.*", "OUT.TXT", true},
                                           Match{"out.*", "out.bin", true}, Match{"out.*", "outer", false},
                                           Match{"out.*", "other.bin", false}, Match{"?ther.bin", "other.bin", true},
                                           Match{"?ther.bin", "ther.bin", false},
                                           Match{"?ther.bin", "another.bin", false}, Match{"a*b*c", "aXXbYYc", true},
                                           Match{"a*b*c", "aXXbYY", false}, Match{"**", "", true}, Match{"*", "", true},
                                           Match{"?", "", false}, Match{"*.exe;*.dll", "x.DLL", true},
                                           Match{"*.exe;*.dll", "x.dmp", false}, Match{";*.exe;", "x.exe", true},
                                           Match{"", "x", false}, Match{"a.exe", "A.EXE", true},
                                           Match{"a.exe", "a.exe ", false},
                                           // Typed in upper case: the pattern's letters fold as the name's do.
                                           Match{"*.EXE", "a.exe", true}, Match{"*.EXE", "a.exec", false},
                                           Match{"OUT.*", "out", true}, Match{"OUT.*", "out.bin", true},
                                           Match{"?THER.BIN", "other.bin", true}, Match{"*.DLL;*.EXE", "x.dll", true}));

TEST(FilterPatterns, ALongNameAgainstManyStarsIsDecided) {
    // A naive backtracking match would take exponential time here.
    const std::string name(4000, 'a');
    EXPECT_FALSE(FilterMatches("*a*a*a*a*a*a*a*a*a*a*a*a*b", name));
    EXPECT_TRUE(FilterMatches("*a*a*a*a*a*a*a*a*a*a*a*a*", name));
}

TEST(TypedNames, AreFiltersExactlyWhenTheyHoldAWildcard) {
    EXPECT_TRUE(IsFilterPattern("out.*"));
    EXPECT_TRUE(IsFilterPattern("?ther.bin"));
    EXPECT_TRUE(IsFilterPattern("dir/a*"));
    EXPECT_FALSE(IsFilterPattern("out.bin"));
    EXPECT_FALSE(IsFilterPattern("[out].bin"));
    EXPECT_FALSE(IsFilterPattern(""));
}

}  // namespace
}  // namespace korvane::platform
