#include "sim/commandline.h"

#include <CLI/CLI.hpp>

namespace tarnex::sim {

namespace {

CLI::Validator textCheck(bool (*valid)(const std::string&), const char* name, const char* problem)
{
    return CLI::Validator([valid, problem](std::string& text) { return valid(text) ? std::string() : std::string(problem); },
                          name);
}

} // namespace

std::optional<int> parseCommandLine(int argc, const char* const* argv, SimOptions& options, FleetChoice* fleet)
{
    CLI::App app{"tarnex-sim: a virtual Tarnex module. It answers discovery and address setting on UDP,\n"
                 "the 71-byte command frames on TCP (console and panel ports) and UDP (panel port), and\n"
                 "serves the module's web page. Port 0 binds a free port; the ports in use are printed\n"
                 "at start in one line: \"tarnex-sim: ready discovery=N console=N panel=N http=N\".\n"
                 "SIGINT or SIGTERM stops it.",
                 "tarnex-sim"};
    app.get_formatter()->column_width(30);
    app.set_version_flag("--version", std::string("tarnex-sim (Tarnex tools) ") + TARNEX_VERSION);

    std::string ip = "192.168.0.125", mac = "00:1A:2B:3C:4D:5E", mask = "255.255.255.0", listen = "0.0.0.0";
    std::string inputs = "111111111111", http = "80";
    app.add_option("--ip", ip, "the IP address the module reports")
        ->capture_default_str()
        ->check(textCheck([](const std::string& s) { return net::Ipv4Address::parse(s).has_value(); }, "IPV4", "not an IPv4 address"));
    app.add_option("--mac", mac, "the hardware address, six hexadecimal pairs")
        ->capture_default_str()
        ->check(textCheck([](const std::string& s) { return parseMac(s).has_value(); }, "MAC",
                          "not a hardware address like 00:1A:2B:3C:4D:5E"));
    app.add_option("--mask", mask, "the address block it reports")
        ->capture_default_str()
        ->check(textCheck([](const std::string& s) { return net::Ipv4Address::parse(s).has_value(); }, "IPV4", "not an IPv4 address"));
    app.add_option("--listen", listen, "local address of every socket")
        ->capture_default_str()
        ->check(textCheck([](const std::string& s) { return net::Ipv4Address::parse(s).has_value(); }, "IPV4", "not an IPv4 address"));
    app.add_option("--discovery-port", options.discoveryPort, "UDP port of discovery and address setting")
        ->capture_default_str();
    app.add_option("--console-port", options.consolePort, "TCP port of the command channel for the console")
        ->capture_default_str();
    app.add_option("--panel-port", options.panelPort, "TCP and UDP port of the command channel for the panel")
        ->capture_default_str();
    app.add_option("--http-port", http, "port of the web page; 0 turns it off, \"any\" binds a free port")
        ->capture_default_str()
        ->check(textCheck(
            [](const std::string& s) {
                if (s == "any")
                    return true;
                if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
                    return false;
                return std::stoi(s) <= 65535;
            },
            "PORT", "not a port number or \"any\""));
    app.add_option("--inputs", inputs, "the twelve inputs as 0/1, input 1 first, 1 = Open")
        ->capture_default_str()
        ->check(textCheck([](const std::string& s) { return parseInputs(s).has_value(); }, "INPUTS",
                          "not twelve characters 0 or 1"));
    app.add_option("--split", options.split, "send each reply in pieces of N bytes, a few ms apart (0: whole)")
        ->capture_default_str();
    app.add_option("--split-pause-ms", options.splitPauseMs, "the pause between two pieces of --split")
        ->capture_default_str()
        ->check(CLI::Range(0, 10'000));
    app.add_option("--delay-ms", options.delayMs, "answer everything N ms late")
        ->capture_default_str()
        ->check(CLI::Range(0, 600'000));
    app.add_option("--close-after", options.closeAfter, "close a TCP connection after N frames (0: never)")
        ->capture_default_str();
    app.add_option("--reboot-ms", options.rebootMs, "restart delay after an accepted address set")
        ->capture_default_str()
        ->check(CLI::Range(0, 600'000));
    unsigned idleSeconds = static_cast<unsigned>(options.idleTimeout.count() / 1000);
    app.add_option("--idle-timeout", idleSeconds,
                   "close a TCP command connection idle for S seconds (0: never); when all 64\n"
                   "places are taken, the one idle longest is closed for the newcomer")
        ->capture_default_str()
        ->check(CLI::Range(0u, 86'400u));
    app.add_flag("--silent", options.silent, "take every command but answer nothing");
    app.add_flag("--log", options.log,
                 "one line per datagram or frame in and out on standard output:\n"
                 "time, direction, transport:port, peer, hexadecimal bytes");

    FleetChoice ignored;
    FleetChoice& plant = fleet ? *fleet : ignored;
    std::string firstAddress;
    app.add_option("--modules", plant.modules,
                   "serve N modules on N consecutive addresses (and hardware addresses) from --first-address on;\n"
                   "every address must be on a card of this machine")
        ->capture_default_str()
        ->check(CLI::Range(1, 65536));
    app.add_option("--first-address", firstAddress, "the address of the first module of --modules (default: --ip)")
        ->check(textCheck([](const std::string& s) { return net::Ipv4Address::parse(s).has_value(); }, "IPV4", "not an IPv4 address"));
    app.add_flag("--commands", plant.commandsOnStdin,
                 "change inputs from standard input, one line each, answered \"ok\" or \"error: ...\":\n"
                 "inputs ADDRESS BITS | input ADDRESS N open|short | toggle ADDRESS N (ADDRESS or #INDEX)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    options.ip = *net::Ipv4Address::parse(ip);
    options.mac = *parseMac(mac);
    options.mask = *net::Ipv4Address::parse(mask);
    options.listen = *net::Ipv4Address::parse(listen);
    options.inputs = *parseInputs(inputs);
    options.idleTimeout = std::chrono::seconds(idleSeconds);
    options.httpPort = http == "any" ? SimOptions::kAnyPort : std::stoi(http);
    if (!firstAddress.empty())
        plant.firstAddress = net::Ipv4Address::parse(firstAddress);
    return std::nullopt;
}

} // namespace tarnex::sim
