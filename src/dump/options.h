#pragma once
// korvane-dump's command line.

#include <string>
#include <vector>

namespace korvane::dump {

struct Options {
    bool json = false;
    unsigned parts = 0;  // dump::Part bits
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
    std::string error;   // a usage error, told with the usage line
};

// Reads the arguments after the program name. `--` ends the options, so a
// file may be called "--json".
Options ParseOptions(const std::vector<std::string>& args);

// The usage line, and the whole --help text.
extern const char kUsage[];
std::string HelpText();

}  // namespace korvane::dump
