#include "platform/sys/processor.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace sys {

std::uint16_t architectureFromMachine(std::string_view machine) noexcept
{
    if (machine == "x86_64" || machine == "amd64")
        return ArchitectureX64;
    // i386 to i686 (and the odd i786) are all 32-bit x86.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86" && machine[1] >= '3' && machine[1] <= '7')
        return ArchitectureX86;
    if (machine == "x86")
        return ArchitectureX86;
    if (machine == "aarch64" || machine == "arm64" || machine == "aarch64_be")
        return ArchitectureArm64;
    if (machine.substr(0, 3) == "arm")
        return ArchitectureArm;
    if (machine == "ia64")
        return ArchitectureIa64;
    return ArchitectureUnknown;
}

namespace {

std::string_view trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The value of the first "key : value" line with this key, or nothing.
std::optional<std::string_view> cpuInfoValue(std::string_view cpuinfo, std::string_view key)
{
    while (!cpuinfo.empty()) {
        const std::size_t end = cpuinfo.find('\n');
        std::string_view line = cpuinfo.substr(0, end);
        cpuinfo = end == std::string_view::npos ? std::string_view{} : cpuinfo.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        if (trim(line.substr(0, colon)) == key)
            return trim(line.substr(colon + 1));
    }
    return std::nullopt;
}

} // namespace

std::uint16_t levelFromCpuInfo(std::string_view cpuinfo, std::uint16_t architecture) noexcept
{
    std::string_view key;
    if (architecture == ArchitectureX86 || architecture == ArchitectureX64)
        key = "cpu family";
    else if (architecture == ArchitectureArm || architecture == ArchitectureArm64)
        key = "CPU architecture";
    else
        return 0;
    const auto value = cpuInfoValue(cpuinfo, key);
    if (!value)
        return 0;
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), number);
    if (ec != std::errc() || end != value->data() + value->size() || number > 0xFFFF)
        return 0;
    return static_cast<std::uint16_t>(number);
}

ProcessorInfo processorInfo()
{
    ProcessorInfo info;
    utsname names{};
    if (::uname(&names) == 0)
        info.architecture = architectureFromMachine(names.machine);
    std::ifstream file("/proc/cpuinfo");
    const std::string cpuinfo{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    info.level = levelFromCpuInfo(cpuinfo, info.architecture);
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    info.count = online > 0 ? static_cast<std::uint32_t>(online) : 1u;
    return info;
}

} // namespace sys
