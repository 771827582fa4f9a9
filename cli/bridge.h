#pragma once
// tarnex bridge: polls modules and publishes their points to an MQTT broker, and takes output and
// alarm commands from it.
//
// Topics (prefix "tarnex", <mac> as twelve lower-case hexadecimal digits), all retained but the result:
//   <prefix>/<mac>/in/<n>        OPEN or SHORT, n = 1 to 12
//   <prefix>/<mac>/out/<n>       OPEN or SHORT, n = 1 to 6
//   <prefix>/<mac>/state         {"mac","ip","inputs":[...],"outputs":[...],"time"}
//   <prefix>/<mac>/availability  online or offline (the bridge reaches the module or not)
//   <prefix>/bridge/<id>/availability  online, or offline (also the broker's last will for the bridge)
// Commands:
//   <prefix>/<mac>/out/<n>/set   OPEN or SHORT
//   <prefix>/<mac>/alarm/set     the alarm text
//   answered on <prefix>/<mac>/result: {"command","payload","ok","error","time"}

#include "cli/commands.h"

#include "protocol/discovery.h"

#include <string>
#include <vector>

namespace tarnex::cli {

struct BridgeOptions {
    std::string broker;                       // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    std::string prefix = "tarnex";
    std::string haPrefix = "homeassistant";
    bool haDiscovery = false;
    std::string clientId;                     // empty: tarnex-bridge[-K-of-N]
    std::string username;                     // or TARNEX_MQTT_USERNAME
    std::string passwordFile;                 // first line; or TARNEX_MQTT_PASSWORD
    std::string caFile, certFile, keyFile;    // mqtts
    CommonOptions common;                     // module port, transport, answer time-out
    std::chrono::milliseconds interval{200};
    int shardIndex = 1;                       // K of --shard K/N
    int shardCount = 1;
    std::chrono::milliseconds statsEvery{0};  // print poll figures on standard error this often (0: never)
};

bool parseShard(const std::string& text, int& index, int& count);
// Adds the file's modules (one per line, '#' starts a comment); false with a message when unreadable.
bool readModulesFile(const std::string& path, std::vector<std::string>& modules);

struct BrokerAddress {
    std::string host;
    int port = 1883;
    bool tls = false;
};
// Nothing and the reason when the text is no mqtt:// or mqtts:// address.
std::optional<BrokerAddress> parseBroker(const std::string& text, std::string* message);

// Which shard (0 to count-1) serves the module with this hardware address.
int shardOf(const HardwareAddress& mac, int count);

int runBridge(const std::vector<std::string>& modules, const BridgeOptions& options);

} // namespace tarnex::cli
