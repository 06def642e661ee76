#pragma once
// The real korvane-dump run through the shell, as a script runs it, for the
// tests whose point is its exit code, its streams or its command line.
// KORVANE_DUMP_BINARY names the program (the core and widget tests define it).

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/pe_builder.h"
#include "support/shell_run.h"

namespace korvane::test {

struct RunResult {
    int code = -1;
    std::string out, err;
};

// Standard input from the file `input` (the null device when empty);
// standard output and error gathered through files in `dir`.
inline RunResult RunDump(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
    std::string command = Quoted(KORVANE_DUMP_BINARY);
    for (const std::string& a : args) command += " " + Quoted(a);
    const std::string out = dir.file("stdout"), err = dir.file("stderr");
    command += " >" + Quoted(out) + " 2>" + Quoted(err) + " <" + Quoted(input.empty() ? "/dev/null" : input);
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
}

}  // namespace korvane::test
