// --help and --version of the window programs: answered from the first argument only, nothing else read.
#include "platform/ui/programinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Program name, one-line summary and further text, as printed by --help.
const ui::ProgramInfo kInfo{"demo", "Tarnex device console.", "More words."};

struct Answer {
    std::optional<int> code;
    std::string out;
};

// Prepends the program name, builds a null-terminated argv as main would receive it, and captures
// what answerInfoOption prints. The code is set only when an option was answered.
Answer ask(std::vector<const char*> args)
{
    args.insert(args.begin(), "demo");
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    const auto code = ui::answerInfoOption(int(args.size()), argv.data(), kInfo);
    return {code, testing::internal::GetCapturedStdout()};
}

TEST(ProgramInfo, VersionPrintsTheNameAndTheToolsRelease)
{
    const Answer a = ask({"--version"});
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.out, std::string("demo (Tarnex tools) ") + ui::toolsVersion() + "\n");
    EXPECT_STREQ(ui::toolsVersion(), "1.0");
}

TEST(ProgramInfo, HelpPrintsUsageSummaryAndManualPage)
{
    const Answer a = ask({"--help"});
    EXPECT_EQ(a.code, 0);
    // rfind from position 0 tests that the output starts with the usage lines.
    EXPECT_EQ(a.out.rfind("Usage: demo [--help | --version]\nTarnex device console.\n\nMore words.\n", 0), 0u) << a.out;
    EXPECT_NE(a.out.find("man demo"), std::string::npos) << a.out;
}

TEST(ProgramInfo, AnyOtherCommandLineIsLeftAlone)
{
    // Only an exact, case-sensitive --help or --version as the first argument is answered. A later
    // one, a short form, a longer word or no argument at all is ignored.
    const std::vector<std::vector<const char*>> others = {
        {}, {"--helpme"}, {"-h"}, {"-v"}, {"--foo"}, {"x", "--help"}, {"-platform", "offscreen"}, {"--Version"},
    };
    for (const auto& args : others) {
        const Answer a = ask(args);
        EXPECT_FALSE(a.code.has_value()) << (args.empty() ? "(none)" : args[0]);
        EXPECT_TRUE(a.out.empty()) << a.out;
    }
}

} // namespace
