// Processor facts in the Windows numbering: machine names, cpuinfo levels, this computer.
#include "platform/sys/processor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A uname machine string and the architecture number it must map to.
struct MachineCase {
    const char* machine;
    std::uint16_t architecture;
};

class MachineTable : public ::testing::TestWithParam<MachineCase> {};

TEST_P(MachineTable, MapsToTheWindowsArchitectureNumber)
{
    EXPECT_EQ(sys::architectureFromMachine(GetParam().machine), GetParam().architecture) << GetParam().machine;
}

// Names are grouped: x86_64 and amd64, i386 through i686, armv6l through armv8l, and aarch64 and
// arm64. Every name in the table outside these groups and ia64, including "i86" and the empty
// string, maps to 65535.
INSTANTIATE_TEST_SUITE_P(Uname, MachineTable,
                         ::testing::Values(MachineCase{"x86_64", 9}, MachineCase{"amd64", 9}, MachineCase{"i386", 0},
                                           MachineCase{"i486", 0}, MachineCase{"i586", 0}, MachineCase{"i686", 0},
                                           MachineCase{"armv7l", 5}, MachineCase{"armv6l", 5},
                                           MachineCase{"armv8l", 5}, MachineCase{"aarch64", 12},
                                           MachineCase{"arm64", 12}, MachineCase{"ia64", 6},
                                           MachineCase{"ppc64le", 65535}, MachineCase{"riscv64", 65535},
                                           MachineCase{"s390x", 65535}, MachineCase{"mips", 65535},
                                           MachineCase{"i86", 65535}, MachineCase{"", 65535}));

// Text in /proc/cpuinfo layout with a tab before the colon, holding two processor blocks. Both
// blocks give cpu family 6.
const char* const intelCpuInfo = "processor\t: 0\n"
                                 "vendor_id\t: GenuineIntel\n"
                                 "cpu family\t: 6\n"
                                 "model\t\t: 85\n"
                                 "model name\t: Intel(R) Xeon(R)\n"
                                 "\n"
                                 "processor\t: 1\n"
                                 "cpu family\t: 6\n";

const char* const amdCpuInfo = "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 1\n";

// The ARM layout has no cpu family line but does have a "CPU architecture" line, written without a
// tab before its colon.
const char* const armCpuInfo = "processor\t: 0\n"
                               "BogoMIPS\t: 48.00\n"
                               "CPU implementer\t: 0x41\n"
                               "CPU architecture: 8\n"
                               "CPU variant\t: 0x0\n";

// One case: cpuinfo text, the architecture to read it as, and the expected level.
struct LevelCase {
    const char* name;
    const char* cpuinfo;
    std::uint16_t architecture;
    std::uint16_t level;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class LevelTable : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTable, ReadsTheFamilyOrArchitectureLine)
{
    EXPECT_EQ(sys::levelFromCpuInfo(GetParam().cpuinfo, GetParam().architecture), GetParam().level);
}

// For the two x86 numbers the level is the cpu family value, and for the two ARM numbers it is the
// CPU architecture value. ARM text read as 9 gives 0 because it has no cpu family line, and 65535
// gives 0 even with one. "six" and 70000, which exceeds 16 bits, give 0. A missing final newline
// and a trailing \r are tolerated.
INSTANTIATE_TEST_SUITE_P(CpuInfo, LevelTable,
                         ::testing::Values(LevelCase{"intel x64", intelCpuInfo, 9, 6},
                                           LevelCase{"intel x86", intelCpuInfo, 0, 6},
                                           LevelCase{"amd", amdCpuInfo, 9, 25},
                                           LevelCase{"arm64", armCpuInfo, 12, 8},
                                           LevelCase{"arm", "CPU architecture: 7\n", 5, 7},
                                           LevelCase{"arm text on x64", armCpuInfo, 9, 0},
                                           LevelCase{"unknown architecture", intelCpuInfo, 65535, 0},
                                           LevelCase{"empty", "", 9, 0},
                                           LevelCase{"not a number", "cpu family\t: six\n", 9, 0},
                                           LevelCase{"too large", "cpu family\t: 70000\n", 9, 0},
                                           LevelCase{"no newline at end", "cpu family : 15", 9, 15},
                                           LevelCase{"crlf", "cpu family\t: 23\r\n", 9, 23}));

// Checks only what holds on any machine: at least one processor, plus the architecture, and on
// x86_64 a nonzero level, where the build targets one of those two.
TEST(ProcessorInfo, DescribesThisComputer)
{
    const sys::ProcessorInfo info = sys::processorInfo();
    EXPECT_GE(info.count, 1u);
#if defined(__x86_64__)
    EXPECT_EQ(info.architecture, sys::ArchitectureX64);
    EXPECT_GT(info.level, 0);
#elif defined(__aarch64__)
    EXPECT_EQ(info.architecture, sys::ArchitectureArm64);
#endif
}

} // namespace
