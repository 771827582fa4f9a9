#pragma once
// tarnex discover and tarnex set-ip: the discovery probe and the address-setting request on UDP
// port 5050, sent out of every card that can broadcast.

#include "cli/commands.h"

#include "protocol/discovery.h"

namespace tarnex::cli {

struct DiscoverOptions {
    std::chrono::milliseconds timeout{1000};
    std::vector<std::string> interfaces; // empty: every card
    OutputFormat format = OutputFormat::Text;
    std::uint16_t localPort = 50000; // the console's discovery port: modules answer to it
};

struct FoundModule {
    net::Ipv4Address ip{};
    net::Ipv4Address mask{};
    HardwareAddress mac{};
    std::string card;
    net::Ipv4Address local;
    std::vector<std::uint8_t> reply; // as received, for an address-setting request
};

int runDiscover(const DiscoverOptions& options, std::FILE* out);
int runSetIp(const HardwareAddress& mac, const net::Ipv4Address& address, const DiscoverOptions& options, std::FILE* out);

} // namespace tarnex::cli
