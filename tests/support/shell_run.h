#pragma once
// What the tests that run a program through the shell share: quoting, a
// file read whole, and a JSON output checked against its published schema.
// KORVANE_SOURCE_DIR names the source tree (the test programs define it).

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <utility>

#include "support/pe_builder.h"

namespace korvane::test {

// `s` quoted for the shell.
inline std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// tests/schema/validate.py's exit code and report for `file` (a .json
// document or NDJSON lines) against docs/`schema`.
inline std::pair<int, std::string> CheckAgainstSchema(const TempDir& dir, const std::string& schema,
                                                      const std::string& file) {
    const std::string source(KORVANE_SOURCE_DIR);
    const std::string report = dir.file("schema-report");
    const std::string command = "/usr/bin/python3 " + Quoted(source + "/tests/schema/validate.py") + " " +
                                Quoted(source + "/docs/" + schema) + " " + Quoted(file) + " >" + Quoted(report) +
                                " 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(report)};
}

}  // namespace korvane::test
