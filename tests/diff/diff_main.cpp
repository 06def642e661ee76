// korvane-dump diff on its own, for the tests' expected outputs and the
// benchmarks, until korvane-dump itself takes the word.

#include <iostream>
#include <string>
#include <vector>

#include "diff/run_diff.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return korvane::diff::RunDiff(std::vector<std::string>(argv + (argc > 0 ? 1 : argc), argv + argc), std::cout,
                                  std::cerr);
}
