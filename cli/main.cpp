// tarnex: the Tarnex modules from the command line, and their bridge to an MQTT broker.
#include "cli/bridge.h"
#include "cli/commands.h"
#include "cli/discover.h"
#include "cli/stopsignals.h"
#include "cli/textformat.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

using namespace tarnex::cli;

namespace {

// The top-level help text; the exit statuses and the duration syntax it promises are what the
// commands below return and accept.
const char* const kDescription =
    "tarnex: lists, reads, switches and watches Tarnex digital-I/O modules, and bridges them to an\n"
    "MQTT broker.\n"
    "\n"
    "Exit status: 0 done; 1 the module (or every module) did not answer or refused; 2 a usage or\n"
    "network error, with the error in words on standard error.\n"
    "Durations take ms, s or m (200ms, 1.5s); a plain number is seconds.";

// CLI11 takes an empty string from this lambda as success and any other string as the error shown.
// Rejecting a bad duration here is what lets main dereference parseDuration's result later without
// a check. Defaults assigned in main are not passed through a check, so each default ("3s", "1s",
// "200ms", "0") must itself be a text parseDuration accepts.
CLI::Validator durationCheck()
{
    return CLI::Validator([](std::string& text) { return parseDuration(text) ? std::string() : "not a duration like 200ms or 3s"; },
                          "DURATION");
}

// JSON wins when both flags are set. addFormats makes --csv exclude --json, so in practice at most
// one is true; for example json=false and csv=true gives Csv, and neither set gives Text.
OutputFormat formatOf(bool json, bool csv)
{
    return json ? OutputFormat::Json : csv ? OutputFormat::Csv : OutputFormat::Text;
}

} // namespace

// Parses the command line with CLI11, then dispatches on whichever subcommand was given. The
// option variables are shared across subcommands, which works because exactly one subcommand is
// parsed per run.
int main(int argc, char** argv)
{
    // Before any thread starts (the bridge's broker thread among them), so that only the loop
    // takes the stop signals.
    blockStopSignals();
    // With SIGPIPE ignored, writing to a closed pipe or connection returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App app{kDescription, "tarnex"};
    // Exactly one subcommand is required, so the dispatch chain after parsing can treat the bridge
    // as the case left over.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("tarnex (Tarnex tools) ") + TARNEX_VERSION);
    app.get_formatter()->column_width(34);

    // --- options shared by the module commands
    std::string port = "50000", timeout = "3s";
    // These flags are bound by every module command through the two lambdas below. Only the chosen
    // subcommand fills them, so one set of variables serves all of them.
    bool udp = false, json = false, csv = false;
    // withTimeout is false for the bridge because it defines its own --timeout bound to
    // bridgeTimeout; a second option of that name on the same subcommand would clash.
    const auto addModuleOptions = [&](CLI::App* cmd, bool withTimeout) {
        cmd->add_flag("--udp", udp, "use UDP datagrams instead of a TCP connection");
        // The 1 to 65535 range is what keeps the later std::stoi and the narrowing cast to a
        // 16-bit port exact.
        cmd->add_option("--port", port, "the module's command port")->capture_default_str()->check(CLI::Range(1, 65535));
        if (withTimeout)
            cmd->add_option("--timeout", timeout, "how long to wait for each answer")->capture_default_str()->check(durationCheck());
    };
    const auto addFormats = [&](CLI::App* cmd) {
        auto* j = cmd->add_flag("--json", json, "one JSON object per line");
        // With excludes, the two flags are mutually exclusive at parse time, so formatOf never
        // sees both set.
        cmd->add_flag("--csv", csv, "comma-separated values with a header line")->excludes(j);
    };

    // --- discover
    auto* discover = app.add_subcommand("discover", "list every module that answers the discovery probe on any network card");
    // Shared by discover and set-ip. Its default of 1s is shorter than the module commands' 3s.
    std::string discoverTimeout = "1s";
    std::vector<std::string> interfaces;
    discover->add_option("--timeout", discoverTimeout, "how long to collect answers")->capture_default_str()->check(durationCheck());
    discover->add_option("--interface", interfaces, "only this card (repeatable); default: every card that can broadcast");
    addFormats(discover);

    // --- status
    auto* status = app.add_subcommand("status", "the 12 inputs and 6 outputs of a module, as OPEN or SHORT");
    // One host variable serves status, set and alarm; only the chosen subcommand fills it.
    std::string host;
    status->add_option("HOST", host, "the module's address or name")->required();
    addModuleOptions(status, true);
    addFormats(status);

    // --- set
    auto* set = app.add_subcommand("set", "change outputs: reads the six, changes those named, writes all six, waits for the acknowledgement");
    std::vector<std::string> changes;
    set->add_option("HOST", host, "the module's address or name")->required();
    // Takes one or more values, such as "1=open 3=short". Each value is checked only after
    // parsing, by parseOutputChange.
    set->add_option("CHANGE", changes, "N=open or N=short, N = 1 to 6")->required();
    addModuleOptions(set, true);
    addFormats(set);

    // --- alarm
    auto* alarm = app.add_subcommand("alarm", "store the alarm message text (at most 63 characters of Windows-1252)");
    std::string alarmText;
    alarm->add_option("HOST", host, "the module's address or name")->required();
    alarm->add_option("TEXT", alarmText, "the text; an empty text clears the message")->required();
    addModuleOptions(alarm, true);
    addFormats(alarm);

    // --- set-ip
    auto* setIp = app.add_subcommand("set-ip", "give the module with this hardware address a new IP address; it then restarts");
    std::string mac, newAddress;
    setIp->add_option("MAC", mac, "the module's hardware address, 00:1A:2B:3C:4D:5E")->required();
    setIp->add_option("ADDRESS", newAddress, "the new IPv4 address")->required();
    // set-ip reuses discover's timeout and interface list, because it first has to find the module
    // through the same probe.
    setIp->add_option("--timeout", discoverTimeout, "how long to wait for each answer")->capture_default_str()->check(durationCheck());
    setIp->add_option("--interface", interfaces, "only look on this card (repeatable)");
    addFormats(setIp);

    // --- watch
    auto* watch = app.add_subcommand("watch", "poll modules and print every change with its time; SIGINT or SIGTERM ends it");
    std::vector<std::string> hosts;
    // A duration of "0" is the default and means run until a stop signal.
    std::string interval = "200ms", duration = "0";
    watch->add_option("HOST", hosts, "the modules' addresses or names")->required();
    watch->add_option("--interval", interval, "time between two polls of a module")->capture_default_str()->check(durationCheck());
    watch->add_option("--for", duration, "stop after this long (0: run until stopped)")->capture_default_str()->check(durationCheck());
    addModuleOptions(watch, true);
    addFormats(watch);

    // --- bridge
    auto* bridge = app.add_subcommand("bridge", "publish modules to an MQTT broker and take commands from it");
    BridgeOptions bridgeOptions;
    // The bridge's answer timeout defaults to 1s. It replaces the module commands' timeout in
    // bridgeOptions.common after parsing.
    std::string broker, bridgeInterval = "200ms", bridgeTimeout = "1s", shard;
    std::vector<std::string> modules;
    std::string modulesFile;
    bridge->add_option("--broker", broker, "mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883)")->required();
    bridge->add_option("--prefix", bridgeOptions.prefix, "the first level of every topic")->capture_default_str();
    bridge->add_option("--interval", bridgeInterval, "time between two polls of a module")->capture_default_str()->check(durationCheck());
    bridge->add_option("--timeout", bridgeTimeout, "how long to wait for each answer")->capture_default_str()->check(durationCheck());
    bridge->add_flag("--ha-discovery", bridgeOptions.haDiscovery, "publish home-automation discovery messages (a binary sensor per input, a switch per output)");
    bridge->add_option("--ha-prefix", bridgeOptions.haPrefix, "the discovery topics' first level")->capture_default_str();
    // Only stored as text here; it is parsed and range-checked after parsing, by parseShard.
    bridge->add_option("--shard", shard, "K/N: serve only the modules whose hardware address modulo N is K-1");
    bridge->add_option("--id", bridgeOptions.clientId, "this bridge's MQTT client id (default tarnex-bridge, -K-of-N with --shard)");
    bridge->add_option("--username", bridgeOptions.username, "MQTT user name (or TARNEX_MQTT_USERNAME)");
    bridge->add_option("--password-file", bridgeOptions.passwordFile, "file whose first line is the MQTT password (or TARNEX_MQTT_PASSWORD)");
    bridge->add_option("--cafile", bridgeOptions.caFile, "mqtts: the certificate authorities to trust (default: the system's)");
    bridge->add_option("--certfile", bridgeOptions.certFile, "mqtts: this client's certificate");
    bridge->add_option("--keyfile", bridgeOptions.keyFile, "mqtts: this client's private key");
    std::string statsEvery = "0";
    bridge->add_option("--stats-every", statsEvery, "print poll figures on standard error this often (0: never)")->check(durationCheck());
    bridge->add_option("--modules-file", modulesFile, "one MODULE per line (# starts a comment)");
    // Positional modules and --modules-file both feed the same list; the file is read into it
    // after parsing.
    bridge->add_option("MODULE", modules, "[MAC@]HOST; without MAC the bridge asks the module for it");
    addModuleOptions(bridge, false);

    // CLI11 reports --help and --version as ParseErrors too. app.exit prints the message and
    // returns 0 for those, which maps to kExitOk; any real usage error maps to kExitError.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitError;
    }

    // Created only once parsing has succeeded, so help output and usage errors never start Qt. The
    // run functions below use Qt's timers and socket notifiers.
    QCoreApplication qapp(argc, argv);
    CommonOptions common;
    // This cannot throw or truncate, because the Range check already limited the text to 1 to
    // 65535.
    common.port = static_cast<std::uint16_t>(std::stoi(port));
    common.transport = udp ? Transport::Udp : Transport::Tcp;
    // The timeout is either the "3s" default or a text durationCheck accepted, so the dereference
    // always has a value.
    common.timeout = *parseDuration(timeout);
    common.format = formatOf(json, csv);

    // status, set and alarm all talk to one resolved host. A host that cannot be resolved ends the
    // command with kExitError before anything is sent.
    if (*status || *set || *alarm) {
        const auto module = resolveModule(host, common.port);
        if (!module)
            return kExitError;
        if (*status)
            return runStatus(*module, common, stdout);
        if (*alarm) {
            // The alarm text is validated before any request. A non-empty error stops the command,
            // and check.text is what gets sent.
            const AlarmCheck check = checkAlarmText(alarmText);
            if (!check.error.empty()) {
                std::fprintf(stderr, "tarnex: %s\n", check.error.c_str());
                return kExitError;
            }
            return runAlarm(*module, check.text, common, stdout);
        }
        // One optional slot per output. Outputs left empty are not named on the command line, and
        // runSet is left to keep them as it reads them.
        OutputChanges wanted{};
        for (const std::string& c : changes) {
            std::string message;
            const auto change = parseOutputChange(c, &message);
            if (!change) {
                std::fprintf(stderr, "tarnex: %s\n", message.c_str());
                return kExitError;
            }
            // parseOutputChange is relied on to give N from 1 to 6. For example, "3=short" fills
            // index 2 with the short state.
            auto& slot = wanted[static_cast<std::size_t>(change->first - 1)];
            // Naming an output twice is accepted when both states agree ("2=open 2=open") and
            // rejected when they differ ("2=open 2=short").
            if (slot && *slot != change->second) {
                std::fprintf(stderr, "tarnex: output %d is named twice with different states\n", change->first);
                return kExitError;
            }
            slot = change->second;
        }
        return runSet(*module, wanted, common, stdout);
    }
    if (*watch) {
        WatchOptions options;
        options.common = common;
        options.interval = *parseDuration(interval);
        options.duration = *parseDuration(duration);
        // A "0ms" interval passes the duration check but is refused here. A --for of 0 stays
        // allowed because it means "no limit".
        if (options.interval.count() <= 0) {
            std::fprintf(stderr, "tarnex: the interval must be longer than 0\n");
            return kExitError;
        }
        std::vector<ModuleAddress> resolved;
        // Every host is resolved before watching starts. One failure ends the whole command, and
        // nothing is polled.
        for (const std::string& h : hosts) {
            const auto module = resolveModule(h, common.port);
            if (!module)
                return kExitError;
            resolved.push_back(*module);
        }
        return runWatch(resolved, options, stdout);
    }
    if (*discover || *setIp) {
        DiscoverOptions options;
        // The local discovery port keeps its DiscoverOptions default; no option on the command
        // line changes it.
        options.timeout = *parseDuration(discoverTimeout);
        options.interfaces = interfaces;
        options.format = formatOf(json, csv);
        if (*discover)
            return runDiscover(options, stdout);
        // MAC and ADDRESS are plain strings to CLI11, so they are validated here, after parsing,
        // each with its own message.
        const auto target = parseMac(mac);
        if (!target) {
            std::fprintf(stderr, "tarnex: \"%s\" is not a hardware address like 00:1A:2B:3C:4D:5E\n", mac.c_str());
            return kExitError;
        }
        const auto address = net::Ipv4Address::parse(newAddress);
        if (!address) {
            std::fprintf(stderr, "tarnex: \"%s\" is not an IPv4 address\n", newAddress.c_str());
            return kExitError;
        }
        return runSetIp(*target, *address, options, stdout);
    }
    // bridge
    bridgeOptions.broker = broker;
    bridgeOptions.common = common;
    bridgeOptions.interval = *parseDuration(bridgeInterval);
    // This overrides the common timeout copied just above, so --timeout on the bridge uses
    // bridgeTimeout rather than the unused "3s" default.
    bridgeOptions.common.timeout = *parseDuration(bridgeTimeout);
    bridgeOptions.statsEvery = *parseDuration(statsEvery);
    // When --shard is absent, the shard fields keep their BridgeOptions defaults. "2/4" is an
    // example of accepted text.
    if (!shard.empty() && !parseShard(shard, bridgeOptions.shardIndex, bridgeOptions.shardCount)) {
        std::fprintf(stderr, "tarnex: --shard takes K/N with 1 <= K <= N, like 2/4\n");
        return kExitError;
    }
    // A file that cannot be read ends the command with kExitError.
    if (!modulesFile.empty() && !readModulesFile(modulesFile, modules))
        return kExitError;
    // Checked only after the file has been merged, so modules given only in the file are enough.
    if (modules.empty()) {
        std::fprintf(stderr, "tarnex: the bridge needs at least one MODULE\n");
        return kExitError;
    }
    // As with watch, a zero interval is refused even though the duration check accepts "0".
    if (bridgeOptions.interval.count() <= 0) {
        std::fprintf(stderr, "tarnex: the interval must be longer than 0\n");
        return kExitError;
    }
    return runBridge(modules, bridgeOptions);
}
