#pragma once
// Processor facts of the running computer in the Windows numbering, as GetSystemInfo gave them.
#include <cstdint>
#include <string_view>

namespace sys {

inline constexpr std::uint16_t ArchitectureX86 = 0;
inline constexpr std::uint16_t ArchitectureArm = 5;
inline constexpr std::uint16_t ArchitectureIa64 = 6;
inline constexpr std::uint16_t ArchitectureX64 = 9;
inline constexpr std::uint16_t ArchitectureArm64 = 12;
inline constexpr std::uint16_t ArchitectureUnknown = 65535;

struct ProcessorInfo {
    std::uint16_t architecture = ArchitectureUnknown;
    std::uint16_t level = 0;  // the CPU family; on ARM the architecture version
    std::uint32_t count = 0;  // online processors
};

// The architecture number of a uname machine text ("x86_64" 9, "i686" 0, "aarch64" 12, "armv7l" 5,
// "ia64" 6; anything else 65535).
std::uint16_t architectureFromMachine(std::string_view machine) noexcept;

// The level from the text of /proc/cpuinfo: the first "cpu family" for x86 and x64, the first
// "CPU architecture" for ARM, 0 when the line is missing or not a number (or for other architectures).
std::uint16_t levelFromCpuInfo(std::string_view cpuinfo, std::uint16_t architecture) noexcept;

// The facts of this computer (uname, /proc/cpuinfo, the online processor count).
ProcessorInfo processorInfo();

} // namespace sys
