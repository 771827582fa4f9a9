#include "platform/ui/programinfo.h"

#include <cstdio>
#include <cstring>

namespace ui {

const char* toolsVersion() { return TARNEX_VERSION; }

std::optional<int> answerInfoOption(int argc, char** argv, const ProgramInfo& info)
{
    if (argc < 2 || !argv[1])
        return std::nullopt;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s (Tarnex tools) %s\n", info.name, toolsVersion());
    } else if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("Usage: %s [--help | --version]\n%s\n", info.name, info.summary);
        if (info.details)
            std::printf("\n%s\n", info.details);
        std::printf("\nEvery field starts from its built-in default and nothing is stored between runs.\n"
                    "Manual: man %s\n",
                    info.name);
    } else {
        return std::nullopt;
    }
    std::fflush(stdout);
    return 0;
}

} // namespace ui
