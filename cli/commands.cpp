/*
 * Runs the single-module commands (status, set, alarm) and the multi-module watch on Qt's event
 * loop, and writes point states as text, JSON or CSV. runOne builds a ModuleLink and queues the
 * operation to start once the loop runs. It then blocks in QCoreApplication::exec until the
 * operation's completion callback or a stop signal ends the loop, and returns the status last
 * stored. runWatch instead starts one ModulePoller per module and prints only changed points until
 * a signal or the duration ends the loop. resolveModule and parseOutputChange turn command-line
 * text into addresses and output changes before these run.
 */
#include "cli/commands.h"

#include "cli/stopsignals.h"
#include "cli/textformat.h"

#include "platform/net/hostlookup.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>

namespace tarnex::cli {

namespace {

// Flushing after every line lets a reader of piped output, such as the watch stream, see each line
// as soon as it is written.
void writeLine(std::FILE* out, const std::string& line)
{
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

// Diagnostics go to standard error with the "tarnex: " prefix, so standard output carries only
// results.
void error(const std::string& message)
{
    std::fprintf(stderr, "tarnex: %s\n", message.c_str());
}

// A network error gives 2; any other outcome gives 1. For example, runSet passes a Reply that
// carries a problem text, and that maps to 1.
int exitFor(const OpResult& r)
{
    return r.outcome == LinkOutcome::NetworkError ? kExitError : kExitNoAnswer;
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127, which are negative as
// plain char.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Runs one operation on a link to its end and gives the exit status the handler chose.
int runOne(const ModuleAddress& module, const CommonOptions& options,
           const std::function<void(ModuleLink&, std::function<void(int)>)>& operation)
{
    // Stays 2 unless the completion callback or the stop handler stores another value before the
    // loop ends.
    int status = kExitError;
    ModuleLink link(module.endpoint, options.transport);
    // The handler exists only for this call. An interruption ends the loop with status 2 even
    // while the operation is still waiting for an answer.
    StopSignals stop([&](int) {
        error("interrupted");
        status = kExitError;
        QCoreApplication::exit(0);
    });
    // Starting the operation from a zero-delay timer means it runs inside the loop started by
    // exec, so the exit call in its callback ends a loop that is running.
    QTimer::singleShot(0, [&] {
        operation(link, [&](int code) {
            status = code;
            QCoreApplication::exit(0);
        });
    });
    // link, stop and status outlive exec, so the lambdas that capture them by reference stay valid
    // for as long as the loop can call them.
    QCoreApplication::exec();
    return status;
}

// Builds one JSON member such as "outputs":[w1,w2,...], where each state word is quoted by
// jsonString and commas go only between elements.
std::string pointJson(const char* name, const std::uint8_t* bytes, std::size_t n)
{
    std::string s = std::string("\"") + name + "\":[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            s += ',';
        s += jsonString(stateWord(bytes[i]));
    }
    return s + "]";
}

} // namespace

std::optional<ModuleAddress> resolveModule(const std::string& host, std::uint16_t port)
{
    // A dotted IPv4 address is used as written, with no lookup.
    if (const auto dotted = net::Ipv4Address::parse(host))
        return ModuleAddress{host, {*dotted, port}};
    // A name, never a partial number such as "192.168.0": those are mistakes, not host names.
    if (host.empty() || host.find_first_not_of("0123456789.") == std::string::npos) {
        error("\"" + host + "\" is not an IPv4 address or host name");
        return std::nullopt;
    }
    // Only the first address of the lookup is used, and an empty address list counts as a failure.
    const net::Result<net::HostEntry> entry = net::lookupHost(host);
    if (!entry || entry.value.addresses.empty()) {
        error("cannot find the address of \"" + host + "\"");
        return std::nullopt;
    }
    return ModuleAddress{host, {entry.value.addresses.front(), port}};
}

// Example: "3=Short" splits at eq = 1 into number "3" and state "short" (lower-cased), which gives
// {3, Short}. "10=open" fails because the number has two characters, and "=open" fails because it
// has none. Only the state part ignores case.
std::optional<std::pair<int, ContactState>> parseOutputChange(const std::string& text, std::string* message)
{
    const auto eq = text.find('=');
    // The message is written only when the caller passed somewhere to put it.
    const auto fail = [&](const std::string& why) -> std::optional<std::pair<int, ContactState>> {
        if (message)
            *message = why;
        return std::nullopt;
    };
    if (eq == std::string::npos)
        return fail("\"" + text + "\" is not N=open or N=short");
    const std::string number = text.substr(0, eq);
    const std::string state = lower(text.substr(eq + 1));
    if (number.size() != 1 || number[0] < '1' || number[0] > '6')
        return fail("\"" + text + "\": outputs are numbered 1 to 6");
    if (state != "open" && state != "short")
        return fail("\"" + text + "\": the state is open or short");
    return std::pair{number[0] - '0', state == "open" ? ContactState::Open : ContactState::Short};
}

// One line per point, inputs IN1 to IN<kInputCount> first and then the outputs, each followed by
// its state word.
std::string statusText(const PointStates& states)
{
    std::string s;
    for (std::size_t n = 0; n < kInputCount; ++n)
        s += "IN" + std::to_string(n + 1) + " " + stateWord(states.inputs[n]) + "\n";
    for (std::size_t n = 0; n < kOutputCount; ++n)
        s += "OUT" + std::to_string(n + 1) + " " + stateWord(states.outputs[n]) + "\n";
    return s;
}

std::string statusJson(const std::string& host, const PointStates& states)
{
    return "{\"host\":" + jsonString(host) + "," + pointJson("inputs", states.inputs.data(), kInputCount) + "," +
           pointJson("outputs", states.outputs.data(), kOutputCount) + "}";
}

// The header and statusCsvRow must list the points in the same order, inputs then outputs, so that
// each value sits under its column name.
std::string statusCsvHeader()
{
    std::string s = "host";
    for (std::size_t n = 1; n <= kInputCount; ++n)
        s += ",in" + std::to_string(n);
    for (std::size_t n = 1; n <= kOutputCount; ++n)
        s += ",out" + std::to_string(n);
    return s;
}

std::string statusCsvRow(const std::string& host, const PointStates& states)
{
    std::string s = host;
    for (std::uint8_t b : states.inputs)
        s += std::string(",") + stateWord(b);
    for (std::uint8_t b : states.outputs)
        s += std::string(",") + stateWord(b);
    return s;
}

// On a reply the status is printed in the chosen format; CSV gives a header line and then one row.
// Any other outcome prints the failure description and returns exitFor's status.
int runStatus(const ModuleAddress& module, const CommonOptions& options, std::FILE* out)
{
    return runOne(module, options, [&](ModuleLink& link, std::function<void(int)> done) {
        // done is copied into the inner callback because the outer lambda's parameter is gone by
        // the time readStatus answers. The captures by reference point at runStatus's arguments,
        // which live until exec returns.
        readStatus(link, options.timeout, [&, done](const OpResult& r) {
            if (r.outcome != LinkOutcome::Reply) {
                error(describeFailure(link, r, options.timeout));
                done(exitFor(r));
                return;
            }
            switch (options.format) {
            case OutputFormat::Text: std::fputs(statusText(r.states).c_str(), out); break;
            case OutputFormat::Json: writeLine(out, statusJson(module.host, r.states)); break;
            case OutputFormat::Csv:
                writeLine(out, statusCsvHeader());
                writeLine(out, statusCsvRow(module.host, r.states));
                break;
            }
            std::fflush(out);
            done(kExitOk);
        });
    });
}

// A reply that carries a non-empty problem also counts as a failure. On success only the output
// states from the reply are printed.
int runSet(const ModuleAddress& module, const OutputChanges& changes, const CommonOptions& options, std::FILE* out)
{
    return runOne(module, options, [&](ModuleLink& link, std::function<void(int)> done) {
        setOutputs(link, changes, options.timeout, [&, done](const OpResult& r) {
            if (r.outcome != LinkOutcome::Reply || !r.problem.empty()) {
                error(describeFailure(link, r, options.timeout));
                done(exitFor(r));
                return;
            }
            switch (options.format) {
            case OutputFormat::Text:
                for (std::size_t n = 0; n < kOutputCount; ++n)
                    writeLine(out, "OUT" + std::to_string(n + 1) + " " + stateWord(r.states.outputs[n]));
                break;
            case OutputFormat::Json:
                writeLine(out, "{\"host\":" + jsonString(module.host) + "," +
                                   pointJson("outputs", r.states.outputs.data(), kOutputCount) + "}");
                break;
            case OutputFormat::Csv: {
                std::string header = "host", row = module.host;
                for (std::size_t n = 0; n < kOutputCount; ++n) {
                    header += ",out" + std::to_string(n + 1);
                    row += std::string(",") + stateWord(r.states.outputs[n]);
                }
                writeLine(out, header);
                writeLine(out, row);
                break;
            }
            }
            done(kExitOk);
        });
    });
}

int runAlarm(const ModuleAddress& module, const std::u32string& text, const CommonOptions& options, std::FILE* out)
{
    return runOne(module, options, [&](ModuleLink& link, std::function<void(int)> done) {
        setAlarm(link, text, options.timeout, [&, done](const OpResult& r) {
            if (r.outcome != LinkOutcome::Reply) {
                error(describeFailure(link, r, options.timeout));
                done(exitFor(r));
                return;
            }
            // The echo is built by converting each character to one Windows-1252 byte and back to
            // UTF-8. What is printed is therefore the text after that conversion, not the text as
            // given.
            std::string utf8;
            for (char32_t c : text) {
                const std::uint8_t b = toWindows1252(c);
                utf8 += windows1252ToUtf8(std::span<const std::uint8_t>(&b, 1));
            }
            switch (options.format) {
            case OutputFormat::Text: writeLine(out, "alarm message stored: " + utf8); break;
            case OutputFormat::Json:
                writeLine(out, "{\"host\":" + jsonString(module.host) + ",\"alarm\":" + jsonString(utf8) + "}");
                break;
            case OutputFormat::Csv:
                writeLine(out, "host,alarm");
                writeLine(out, module.host + "," + jsonString(utf8));
                break;
            }
            done(kExitOk);
        });
    });
}

// Lines carry the current time and follow the chosen format. The CSV header has five columns, and
// event rows leave point and state empty.
int runWatch(const std::vector<ModuleAddress>& modules, const WatchOptions& options, std::FILE* out)
{
    const auto now = [] { return isoTime(std::chrono::system_clock::now()); };
    const auto event = [&](const std::string& host, const std::string& what, const std::string& detail) {
        switch (options.common.format) {
        case OutputFormat::Text: writeLine(out, now() + " " + host + " " + what + (detail.empty() ? "" : " " + detail)); break;
        case OutputFormat::Json:
            writeLine(out, "{\"time\":" + jsonString(now()) + ",\"host\":" + jsonString(host) + ",\"event\":" +
                               jsonString(what) + (detail.empty() ? "" : ",\"reason\":" + jsonString(detail)) + "}");
            break;
        case OutputFormat::Csv: writeLine(out, now() + "," + host + "," + what + ",,"); break;
        }
    };
    const auto point = [&](const std::string& host, const std::string& name, std::uint8_t byte) {
        switch (options.common.format) {
        case OutputFormat::Text: writeLine(out, now() + " " + host + " " + name + " " + stateWord(byte)); break;
        case OutputFormat::Json:
            writeLine(out, "{\"time\":" + jsonString(now()) + ",\"host\":" + jsonString(host) +
                               ",\"event\":\"change\",\"point\":" + jsonString(lower(name)) +
                               ",\"state\":" + jsonString(stateWord(byte)) + "}");
            break;
        case OutputFormat::Csv: writeLine(out, now() + "," + host + ",change," + lower(name) + "," + stateWord(byte)); break;
        }
    };
    if (options.common.format == OutputFormat::Csv)
        writeLine(out, "time,host,event,point,state");

    PollerSettings settings;
    settings.interval = options.interval;
    settings.timeout = options.common.timeout;
    std::vector<std::unique_ptr<ModulePoller>> pollers;
    for (const ModuleAddress& m : modules) {
        const std::string host = m.host;
        ModulePoller::Listener listener;
        // before is empty for the first state, so every point is printed once. After that only
        // points whose byte differs from the previous state are printed; if only IN3 changes, one
        // line appears.
        listener.state = [&, host](const PointStates& now, const std::optional<PointStates>& before) {
            for (std::size_t n = 0; n < kInputCount; ++n)
                if (!before || before->inputs[n] != now.inputs[n])
                    point(host, "IN" + std::to_string(n + 1), now.inputs[n]);
            for (std::size_t n = 0; n < kOutputCount; ++n)
                if (!before || before->outputs[n] != now.outputs[n])
                    point(host, "OUT" + std::to_string(n + 1), now.outputs[n]);
        };
        listener.unreachable = [&, host](const std::string& reason) { event(host, "unreachable", reason); };
        listener.back = [&, host] { event(host, "reachable", {}); };
        // The listeners capture point and event by reference. Those lambdas stay alive until
        // runWatch returns, which happens after the pollers are stopped.
        pollers.push_back(std::make_unique<ModulePoller>(m.endpoint, options.common.transport, settings, listener));
    }
    // A signal only ends the loop, and watch still returns 0.
    StopSignals stop([](int) { QCoreApplication::exit(0); });
    for (auto& p : pollers)
        p->start();
    // A duration of 0 sets no timer, so only a signal ends the watch.
    if (options.duration.count() > 0)
        QTimer::singleShot(options.duration, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    // The pollers are stopped once the loop has ended and before the vector destroys them.
    for (auto& p : pollers)
        p->stop();
    return kExitOk;
}

} // namespace tarnex::cli
