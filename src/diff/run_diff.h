#pragma once
// korvane-dump diff: two images compared, written as text, JSON or NDJSON.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::diff {

// `args` are the words after "diff": [--json|--ndjson] [noise options] A B.
// Exit status as diff(1)'s: 0 the same once the chosen noise is hidden, 1
// different, 2 trouble (a usage error, a file refused or changed while it
// was read, output that could not be written).
int RunDiff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The usage text of --help.
std::string_view DiffHelpText();

}  // namespace korvane::diff
