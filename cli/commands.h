#pragma once
// The commands of tarnex, each run on Qt's loop to its end; each gives the program's exit status:
// 0 done, 1 the module (or every module) did not answer or refused, 2 a usage or network error.

#include "cli/modulelink.h"
#include "cli/poller.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace tarnex::cli {

enum class OutputFormat { Text, Json, Csv };

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoAnswer = 1;
inline constexpr int kExitError = 2;

struct ModuleAddress {
    std::string host; // as the user wrote it
    net::Endpoint endpoint;
};

// A dotted address or a host name, and the port. Nothing (and a message on standard error) when
// it cannot be resolved.
std::optional<ModuleAddress> resolveModule(const std::string& host, std::uint16_t port);

struct CommonOptions {
    std::uint16_t port = 50000;
    Transport transport = Transport::Tcp;
    std::chrono::milliseconds timeout{3000};
    OutputFormat format = OutputFormat::Text;
};

int runStatus(const ModuleAddress& module, const CommonOptions& options, std::FILE* out);
int runSet(const ModuleAddress& module, const OutputChanges& changes, const CommonOptions& options, std::FILE* out);
int runAlarm(const ModuleAddress& module, const std::u32string& text, const CommonOptions& options, std::FILE* out);

struct WatchOptions {
    CommonOptions common;
    std::chrono::milliseconds interval{200};
    std::chrono::milliseconds duration{0}; // 0: until SIGINT or SIGTERM
};
int runWatch(const std::vector<ModuleAddress>& modules, const WatchOptions& options, std::FILE* out);

// "1=open", "6=SHORT": output number 1 to 6 and a state. The message says what is wrong.
std::optional<std::pair<int, ContactState>> parseOutputChange(const std::string& text, std::string* message);

// The text forms of one status (shared with the tests and the bridge).
std::string statusText(const PointStates& states);
std::string statusJson(const std::string& host, const PointStates& states);
std::string statusCsvHeader();
std::string statusCsvRow(const std::string& host, const PointStates& states);

} // namespace tarnex::cli
