#pragma once
// The two questions a desktop program answers from a terminal, --help and --version. The programs take
// no other command line; Qt's own options stay Qt's.

#include <optional>

namespace ui {

struct ProgramInfo {
    const char* name;    // "demo"
    const char* summary; // one line: what the program is
    const char* details; // a few lines for --help, or nullptr
};

// When the first argument is --help or --version: prints the answer on standard output and gives the
// exit code (0). Nothing for every other command line, which is left alone.
std::optional<int> answerInfoOption(int argc, char** argv, const ProgramInfo& info);

// The tools' release, as the package and the manual pages give it.
const char* toolsVersion();

} // namespace ui
