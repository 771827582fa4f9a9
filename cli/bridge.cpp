/*
 * Bridges Ethernet I/O modules to an MQTT broker. Each admitted module gets a ModulePoller whose
 * state changes become retained messages under <prefix>/<key>. Commands arriving on .../out/N/set
 * and .../alarm/set are checked, queued to that module's poller, and answered with a result
 * message. runBridge parses the broker address, builds a Bridge and adds every module; start()
 * then connects, asks modules given without a hardware address for it over UDP, and admits the
 * modules of this shard, and the Qt event loop runs until shutdown(). Mosquitto's network thread
 * touches only atomic counters and posts all other work to the Qt thread. A module whose publish
 * is refused is marked dirty and republished whole by a 50 ms flush timer, bounded by the count of
 * unacknowledged messages.
 */
#include "cli/bridge.h"

#include "cli/poller.h"
#include "cli/stopsignals.h"
#include "cli/textformat.h"

#include "protocol/discovery.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

namespace tarnex::cli {

namespace {

// Bounds: messages handed to the broker connection and not yet acknowledged, and messages from the
// broker not yet handled. Past the first, a module's news waits (only its latest state is kept);
// past the second, commands are dropped with a note on standard error.
constexpr int kMaxOutstanding = 4096;
constexpr int kMaxIncoming = 1024;
// Passed to mosquitto_connect_async as the MQTT keep-alive interval, in seconds.
constexpr int kKeepAliveSeconds = 30;
// Longest time shutdown() waits for the broker to acknowledge the final offline messages before
// disconnecting anyway.
constexpr std::chrono::milliseconds kShutdownWait{3000};

// Each diagnostic goes to standard error with a "tarnex: " prefix and is flushed at once.
void note(const std::string& message)
{
    std::fprintf(stderr, "tarnex: %s\n", message.c_str());
    std::fflush(stderr);
}

// Used on command payloads, so " Short\n" and "SHORT" both become "short". isspace and tolower get
// unsigned char because a negative char value is undefined for them.
std::string lowerTrimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Splits on every slash and keeps empty pieces: "a//b" gives ["a","","b"], "a/" gives ["a",""] and
// "" gives one empty string. command() relies on this exact count of levels when it compares a
// topic with the prefix.
std::vector<std::string> split(const std::string& topic)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto slash = topic.find('/', start);
        parts.push_back(topic.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// Builds one JSON member from n state bytes, each turned into its word by stateWord, e.g.
// "inputs":["W1","W2"] for n = 2. The words go in as stateWord returns them.
std::string pointsJson(const char* name, const std::uint8_t* bytes, std::size_t n)
{
    std::string s = std::string("\"") + name + "\":[";
    for (std::size_t i = 0; i < n; ++i)
        s += (i ? ",\"" : "\"") + std::string(stateWord(bytes[i])) + "\"";
    return s + "]";
}

// Owned through unique_ptr in Bridge::m_modules, so its address stays fixed when the vector grows.
// The listener lambdas and m_byMac hold raw pointers to it.
struct BridgedModule {
    std::string host;
    net::Endpoint endpoint;
    std::optional<HardwareAddress> mac;
    std::string topic;                      // <prefix>/<mac>
    std::unique_ptr<ModulePoller> poller;
    bool dirty = false;                     // its whole state is to be published again
    bool configPublished = false;           // discovery messages, once per broker connection
    bool announcedOffline = false;
    // Pause before the next hardware-address probe. probeMacs doubles it after each probe, up to
    // 30 s.
    std::chrono::milliseconds macPause{1000};
    // Defaults to the clock's epoch, so the first probeMacs call probes the module at once.
    std::chrono::steady_clock::time_point nextProbe{};
};

// Owns the mosquitto client, the modules and the probe socket. All its methods except the
// mosquitto callbacks run on the Qt event-loop thread.
class Bridge : public QObject {
public:
    Bridge(const BridgeOptions& options, BrokerAddress broker)
        : m_options(options)
        , m_broker(std::move(broker))
    {
        // Sharded runs get their own default id, e.g. "tarnex-bridge-2-of-3" for shard 2 of 3, so
        // parallel bridges do not connect with the same client id.
        m_clientId = options.clientId;
        if (m_clientId.empty()) {
            m_clientId = "tarnex-bridge";
            if (options.shardCount > 1)
                m_clientId += "-" + std::to_string(options.shardIndex) + "-of-" + std::to_string(options.shardCount);
        }
        // The bridge's own availability topic, which is also the last-will topic set in start().
        // With prefix "tarnex" and the default id it is
        // "tarnex/bridge/tarnex-bridge/availability".
        m_bridgeTopic = options.prefix + "/bridge/" + m_clientId + "/availability";
        m_settings.interval = options.interval;
        m_settings.timeout = options.common.timeout;
        // Every 50 ms the dirty modules are republished. This is the retry path for every publish
        // that was refused.
        connect(&m_flushTimer, &QTimer::timeout, this, &Bridge::flushDirty);
        m_flushTimer.start(50);
        // Single-shot: each probeMacs run rearms it for the next due probe.
        m_probeTimer.setSingleShot(true);
        connect(&m_probeTimer, &QTimer::timeout, this, &Bridge::probeMacs);
    }

    ~Bridge() override
    {
        // loop_stop with force true ends the network thread before the client it uses is
        // destroyed.
        if (m_mosq) {
            mosquitto_loop_stop(m_mosq, true);
            mosquitto_destroy(m_mosq);
        }
    }

    // Only records the module. Polling starts in admit(), either from start() when the address is
    // given or once a probe answer supplies it.
    void addModule(const std::string& host, net::Endpoint endpoint, std::optional<HardwareAddress> mac)
    {
        auto m = std::make_unique<BridgedModule>();
        m->host = host;
        m->endpoint = endpoint;
        m->mac = mac;
        m_modules.push_back(std::move(m));
    }

    bool start(std::string* error)
    {
        // Clean session, with this Bridge as the user data handed to every callback below.
        m_mosq = mosquitto_new(m_clientId.c_str(), true, this);
        if (!m_mosq) {
            *error = "cannot make the MQTT client";
            return false;
        }
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // Pauses of 1, 2, 4 ... up to 30 seconds between tries to reach the broker.
        mosquitto_reconnect_delay_set(m_mosq, 1, 30, true);
        if (!configureCredentials(error) || !configureTls(error))
            return false;
        // Last will: if the connection drops without a proper disconnect, the broker publishes a
        // retained "offline" at QoS 1 on the bridge topic.
        const std::string offline = "offline";
        mosquitto_will_set(m_mosq, m_bridgeTopic.c_str(), static_cast<int>(offline.size()), offline.data(), 1, true);
        // The callbacks run on the network thread started by mosquitto_loop_start, so each one
        // posts its work to the Qt thread as a queued call.
        mosquitto_connect_callback_set(m_mosq, [](mosquitto*, void* self, int rc) {
            auto* b = static_cast<Bridge*>(self);
            QMetaObject::invokeMethod(b, [b, rc] { b->connected(rc); }, Qt::QueuedConnection);
        });
        mosquitto_disconnect_callback_set(m_mosq, [](mosquitto*, void* self, int rc) {
            auto* b = static_cast<Bridge*>(self);
            QMetaObject::invokeMethod(b, [b, rc] { b->disconnected(rc); }, Qt::QueuedConnection);
        });
        // Counts one acknowledged QoS 1 message. The clamp keeps the count from going negative
        // when an acknowledgement arrives after connected() has reset it to zero.
        mosquitto_publish_callback_set(m_mosq, [](mosquitto*, void* self, int) {
            auto* b = static_cast<Bridge*>(self);
            if (b->m_outstanding.fetch_sub(1) <= 0)
                b->m_outstanding = 0;
        });
        // Reserves a slot before posting. Past kMaxIncoming the message is dropped and counted for
        // printStats; the slot is freed when the queued handler runs.
        mosquitto_message_callback_set(m_mosq, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* b = static_cast<Bridge*>(self);
            if (b->m_incoming.fetch_add(1) >= kMaxIncoming) {
                b->m_incoming.fetch_sub(1);
                b->m_droppedIncoming.fetch_add(1);
                return;
            }
            std::string topic = message->topic ? message->topic : "";
            // Topic and payload are copied because the handler runs later on the Qt thread. A
            // negative length counts as an empty payload.
            std::string payload(static_cast<const char*>(message->payload), static_cast<std::size_t>(std::max(0, message->payloadlen)));
            QMetaObject::invokeMethod(
                b,
                [b, topic = std::move(topic), payload = std::move(payload)] {
                    b->m_incoming.fetch_sub(1);
                    b->command(topic, payload);
                },
                Qt::QueuedConnection);
        });
        // A broker that is not there yet is tried again by the client's own thread.
        const int rc = mosquitto_connect_async(m_mosq, m_broker.host.c_str(), m_broker.port, kKeepAliveSeconds);
        // ERRNO and NO_CONN mean the broker is not reachable yet and are only noted, because the
        // client keeps trying once its loop runs. Any other code fails start().
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO && rc != MOSQ_ERR_NO_CONN) {
            *error = std::string("cannot reach the broker: ") + mosquitto_strerror(rc);
            return false;
        }
        if (rc != MOSQ_ERR_SUCCESS)
            note("broker " + m_broker.host + ":" + std::to_string(m_broker.port) + " not reachable yet (" +
                 mosquitto_strerror(rc) + "); trying again");
        if (const int loop = mosquitto_loop_start(m_mosq); loop != MOSQ_ERR_SUCCESS) {
            *error = std::string("cannot start the MQTT client: ") + mosquitto_strerror(loop);
            return false;
        }
        // The socket must exist before probeMacs, which sends on it.
        if (!openProbeSocket(error))
            return false;
        // Modules given as MAC@host are admitted now. The rest wait for a probe answer.
        for (auto& m : m_modules)
            if (m->mac)
                admit(*m);
        probeMacs();
        if (m_options.statsEvery.count() > 0) {
            connect(&m_statsTimer, &QTimer::timeout, this, &Bridge::printStats);
            m_statsTimer.start(m_options.statsEvery);
        }
        return true;
    }

    // SIGTERM: every module and the bridge itself are published "offline", then the connection ends.
    void shutdown()
    {
        // A second stop signal while already stopping does nothing.
        if (m_stopping)
            return;
        m_stopping = true;
        // Pollers stop first, so no new state change queues publishes behind the final messages.
        for (auto& m : m_modules)
            if (m->poller)
                m->poller->stop();
        // Uses publishRaw because publish refuses once m_stopping is set. Only modules with a
        // poller, that is those this shard serves, are published offline.
        if (m_connected) {
            for (auto& m : m_modules)
                if (m->poller)
                    publishRaw(m->topic + "/availability", "offline", true);
            publishRaw(m_bridgeTopic, "offline", true);
        }
        // Checks every 10 ms until every message is acknowledged, the connection is gone, or 3 s
        // have passed. It then disconnects and exits the event loop, which makes exec in runBridge
        // return.
        const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
        auto* wait = new QTimer(this);
        connect(wait, &QTimer::timeout, this, [this, deadline] {
            if (m_connected && m_outstanding > 0 && std::chrono::steady_clock::now() < deadline)
                return;
            mosquitto_disconnect(m_mosq);
            QCoreApplication::exit(0);
        });
        wait->start(10);
    }

private:
    bool configureCredentials(std::string* error)
    {
        // The user name comes from the option, or else from the TARNEX_MQTT_USERNAME variable.
        std::string user = m_options.username;
        if (user.empty())
            if (const char* env = std::getenv("TARNEX_MQTT_USERNAME"))
                user = env;
        std::optional<std::string> password;
        // Only the first line of the password file is used, with a trailing CR dropped; an empty
        // or unreadable file is an error. Without a file, TARNEX_MQTT_PASSWORD is used if set.
        if (!m_options.passwordFile.empty()) {
            std::ifstream file(m_options.passwordFile);
            std::string line;
            if (!file || !std::getline(file, line)) {
                *error = "cannot read the password file " + m_options.passwordFile;
                return false;
            }
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            password = line;
        } else if (const char* env = std::getenv("TARNEX_MQTT_PASSWORD")) {
            password = env;
        }
        if (password && user.empty()) {
            *error = "a password needs a user name (--username or TARNEX_MQTT_USERNAME)";
            return false;
        }
        // With no user name at all, the client connects without credentials.
        if (user.empty())
            return true;
        const int rc = mosquitto_username_pw_set(m_mosq, user.c_str(), password ? password->c_str() : nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = std::string("cannot use the user name: ") + mosquitto_strerror(rc);
            return false;
        }
        return true;
    }

    bool configureTls(std::string* error)
    {
        if (!m_broker.tls) {
            if (!m_options.caFile.empty() || !m_options.certFile.empty() || !m_options.keyFile.empty()) {
                *error = "--cafile, --certfile and --keyfile need an mqtts:// broker";
                return false;
            }
            return true;
        }
        // The client certificate and its key must both be set or both be empty.
        if (m_options.certFile.empty() != m_options.keyFile.empty()) {
            *error = "--certfile and --keyfile go together";
            return false;
        }
        int rc = MOSQ_ERR_SUCCESS;
        // Without --cafile, the operating system's trust store is enabled, with /etc/ssl/certs as
        // the CA directory.
        if (m_options.caFile.empty()) {
            rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs",
                                       m_options.certFile.empty() ? nullptr : m_options.certFile.c_str(),
                                       m_options.keyFile.empty() ? nullptr : m_options.keyFile.c_str(), nullptr);
        } else {
            rc = mosquitto_tls_set(m_mosq, m_options.caFile.c_str(), nullptr,
                                   m_options.certFile.empty() ? nullptr : m_options.certFile.c_str(),
                                   m_options.keyFile.empty() ? nullptr : m_options.keyFile.c_str(), nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = std::string("cannot set up TLS: ") + mosquitto_strerror(rc);
            return false;
        }
        return true;
    }

    // --- hardware addresses of modules given without one ------------------------------------

    bool openProbeSocket(std::string* error)
    {
        // Non-blocking, so probeAnswers can drain it until WouldBlock.
        auto created = net::Socket::create(net::SocketType::Datagram);
        if (!created || !created.value.setBlocking(false)) {
            *error = "cannot make a UDP socket to ask the modules for their hardware addresses";
            return false;
        }
        m_probe = std::move(created.value);
        // Hundreds of modules answer the first round at once.
        const int buffer = 2 << 20;
        if (!m_probe.setRawOption(SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer))
            [[maybe_unused]] const auto s = m_probe.setOption(net::SocketOption::ReceiveBuffer, buffer);
        // The notifier calls probeAnswers on the Qt thread whenever a datagram is waiting.
        m_probeNotifier = std::make_unique<QSocketNotifier>(m_probe.handle(), QSocketNotifier::Read);
        connect(m_probeNotifier.get(), &QSocketNotifier::activated, this, &Bridge::probeAnswers);
        return true;
    }

    // Asks each module without a known hardware address for it, directly at its address; a silent
    // one is asked again after a growing pause.
    void probeMacs()
    {
        if (m_stopping)
            return;
        const auto now = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> next;
        const auto probe = buildDiscoveryProbe();
        for (auto& m : m_modules) {
            if (m->mac)
                continue;
            // Worked schedule: a module is probed at once, then after pauses of 1, 2, 4, 8 and 16
            // s, then every 30 s, since macPause doubles from 1000 ms and is capped at 30000.
            if (m->nextProbe <= now) {
                [[maybe_unused]] const auto sent =
                    m_probe.sendTo(probe.data(), probe.size(), {m->endpoint.address, kDiscoveryPort});
                m->nextProbe = now + m->macPause;
                m->macPause = std::min(m->macPause * 2, std::chrono::milliseconds(30'000));
            }
            // next ends up as the earliest due time among modules still lacking an address. When
            // every module has one, next stays empty and the timer is not rearmed.
            next = next ? std::min(*next, m->nextProbe) : m->nextProbe;
        }
        // Rounded up so the timer does not fire just before the due time, and never set below 1
        // ms.
        if (next)
            m_probeTimer.start(std::max<std::chrono::milliseconds>(
                std::chrono::ceil<std::chrono::milliseconds>(*next - now), std::chrono::milliseconds(1)));
    }

    void probeAnswers()
    {
        // Reads at most 256 datagrams per notification so a flood of replies cannot hold the event
        // loop. The notifier fires again for the rest.
        for (int i = 0; i < 256; ++i) {
            std::uint8_t buffer[1500];
            net::Endpoint from;
            const auto got = m_probe.recvFrom(buffer, sizeof buffer, &from);
            if (!got) {
                // WouldBlock means the queue is empty. Any other error skips to the next datagram.
                if (got.error == net::WsaError::WouldBlock)
                    return;
                continue;
            }
            const std::span<const std::uint8_t> reply(buffer, got.value);
            // The reply must be longer than kReplyHardwareOffset + 5, so the six bytes from that
            // offset are all present.
            if (reply.size() <= kReplyHardwareOffset + 5 || !isDiscoveryMessage(reply, DiscoveryOp::Reply))
                continue;
            // Replies are matched by sender address. Every module at that address that still lacks
            // an address takes this one.
            for (auto& m : m_modules) {
                if (!m->mac && m->endpoint.address == from.address) {
                    m->mac = replyHardwareAddress(reply);
                    admit(*m);
                }
            }
        }
    }

    // --- modules --------------------------------------------------------------------------

    // A module whose hardware address is known: served if it belongs to this shard.
    void admit(BridgedModule& m)
    {
        // Runs once per module: a module that already has a poller is left alone, and nothing is
        // admitted after shutdown starts.
        if (m_stopping || m.poller)
            return;
        // shardOf is 0-based while shardIndex is 1-based. With count 3, shard 2 serves the
        // addresses whose value mod 3 is 1.
        if (shardOf(*m.mac, m_options.shardCount) != m_options.shardIndex - 1)
            return;
        // The first module admitted with an address keeps it. A later host with the same address
        // is not polled.
        for (const auto& other : m_modules) {
            if (other.get() != &m && other->poller && other->mac == m.mac) {
                note(m.host + " has the same hardware address as " + other->host + "; it is left out");
                return;
            }
        }
        m.topic = m_options.prefix + "/" + macTopic(*m.mac);
        BridgedModule* module = &m;
        ModulePoller::Listener listener;
        // The listeners capture a raw pointer to the module, and only the poller owned by that
        // module calls them.
        listener.state = [this, module](const PointStates& now, const std::optional<PointStates>& before) {
            publishChange(*module, now, before);
        };
        listener.unreachable = [this, module](const std::string& reason) {
            note(module->host + " unreachable: " + reason);
            // If "offline" cannot be handed over, dirty makes flushOne send the availability
            // later.
            if (!publish(module->topic + "/availability", "offline", true))
                module->dirty = true;
        };
        listener.back = [this, module] {
            note(module->host + " reachable again");
            module->dirty = true;
        };
        // Success needs a reply and no problem text. Otherwise the error is the problem text, or,
        // when that is empty, a description of the link failure built from the timeout.
        listener.commandDone = [this, module](const PollCommand& command, const OpResult& r) {
            const bool ok = r.outcome == LinkOutcome::Reply && r.problem.empty();
            std::string error;
            if (!ok)
                error = r.problem.empty() ? describeFailure(module->endpoint, r, m_settings.timeout) : r.problem;
            publishResult(*module, ok, error, command);
        };
        m.poller = std::make_unique<ModulePoller>(m.endpoint, m_options.common.transport, m_settings, listener);
        m.poller->start();
        // Dirty, so the next flush sends discovery configs. Availability and points wait until the
        // poller has settled.
        m.dirty = true;
        // command() finds the module by this key, the same text that forms its topic level.
        m_byMac[macTopic(*m.mac)] = &m;
    }

    // --- publishing -----------------------------------------------------------------------

    bool publishRaw(const std::string& topic, const std::string& payload, bool retain)
    {
        // QoS 1. Each accepted message is counted until the publish callback sees its
        // acknowledgement. There is no connection or stopping check here, so shutdown can use it.
        const int rc = mosquitto_publish(m_mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
        if (rc != MOSQ_ERR_SUCCESS)
            return false;
        m_outstanding.fetch_add(1);
        return true;
    }

    // False when it was not handed over (no connection, or too much waiting): the caller keeps the
    // module dirty, and its whole state goes out later.
    bool publish(const std::string& topic, const std::string& payload, bool retain)
    {
        // Gate for every ordinary publish; kMaxOutstanding bounds the messages in flight.
        if (!m_connected || m_stopping || m_outstanding >= kMaxOutstanding)
            return false;
        return publishRaw(topic, payload, retain);
    }

    // One JSON object with mac, ip, the inputs and outputs arrays from pointsJson, and the current
    // wall-clock time as ISO text.
    std::string stateJson(const BridgedModule& m, const PointStates& s) const
    {
        return "{\"mac\":" + jsonString(macText(*m.mac)) + ",\"ip\":" + jsonString(m.endpoint.address.toString()) + "," +
               pointsJson("inputs", s.inputs.data(), kInputCount) + "," + pointsJson("outputs", s.outputs.data(), kOutputCount) +
               ",\"time\":" + jsonString(isoTime(std::chrono::system_clock::now())) + "}";
    }

    void publishChange(BridgedModule& m, const PointStates& now, const std::optional<PointStates>& before)
    {
        // A module that is already dirty, or has no earlier state, gets its full state instead, so
        // a partial update does not go out ahead of a pending flush.
        if (m.dirty || !before) {
            m.dirty = true;
            flushOne(m);
            return;
        }
        // Only changed points go out, then the combined state. For example, a change on input 3
        // publishes <topic>/in/3 and then <topic>/state. The first refused publish stops the rest
        // and marks the module dirty, and a later flush resends everything.
        bool ok = true;
        for (std::size_t n = 0; n < kInputCount && ok; ++n)
            if (before->inputs[n] != now.inputs[n])
                ok = publish(m.topic + "/in/" + std::to_string(n + 1), stateWord(now.inputs[n]), true);
        for (std::size_t n = 0; n < kOutputCount && ok; ++n)
            if (before->outputs[n] != now.outputs[n])
                ok = publish(m.topic + "/out/" + std::to_string(n + 1), stateWord(now.outputs[n]), true);
        if (ok)
            ok = publish(m.topic + "/state", stateJson(m, now), true);
        if (!ok)
            m.dirty = true;
    }

    // Everything of one module: its discovery messages (once per connection), availability and,
    // when it has answered, every point and the state.
    void flushOne(BridgedModule& m)
    {
        if (!m.poller || !m_connected || m_stopping)
            return;
        // Discovery configs go before any state. If one is refused, the method returns with
        // configPublished still false, so the next flush starts again from the first config.
        if (m_options.haDiscovery && !m.configPublished) {
            if (!publishDiscovery(m))
                return;
            m.configPublished = true;
        }
        if (!m.poller->settled()) {
            m.dirty = true; // nothing known yet: published with the first answer or outage
            return;
        }
        // An unreachable module, or one with no state yet, gets only its availability.
        const bool reachable = m.poller->reachable();
        const auto& last = m.poller->lastState();
        bool ok = publish(m.topic + "/availability", reachable ? "online" : "offline", true);
        if (ok && reachable && last) {
            for (std::size_t n = 0; n < kInputCount && ok; ++n)
                ok = publish(m.topic + "/in/" + std::to_string(n + 1), stateWord(last->inputs[n]), true);
            for (std::size_t n = 0; n < kOutputCount && ok; ++n)
                ok = publish(m.topic + "/out/" + std::to_string(n + 1), stateWord(last->outputs[n]), true);
            if (ok)
                ok = publish(m.topic + "/state", stateJson(m, *last), true);
        }
        // dirty is cleared only when every message was handed over.
        m.dirty = !ok;
    }

    // Stops at half of kMaxOutstanding (2048), leaving room for live changes. Remaining dirty
    // modules wait for a later tick, which again walks the list from the front.
    void flushDirty()
    {
        for (auto& m : m_modules) {
            if (m_outstanding >= kMaxOutstanding / 2)
                return;
            if (m->dirty)
                flushOne(*m);
        }
    }

    // Publishes a retained binary_sensor config for each input and a switch config for each output
    // under haPrefix. Each config lists the module's and the bridge's availability topics with
    // mode "all", so an entity counts as available only while both say online. Outputs name
    // <topic>/out/N/set as their command topic, which command() parses.
    bool publishDiscovery(BridgedModule& m)
    {
        const std::string id = "tarnex_" + macTopic(*m.mac);
        const std::string device = "\"device\":{\"identifiers\":[" + jsonString(id) + "],\"name\":" +
                                   jsonString("Tarnex " + macText(*m.mac)) +
                                   ",\"manufacturer\":\"Tarnex\",\"model\":\"12DI/6DO Ethernet I/O module\"}";
        const std::string availability = "\"availability\":[{\"topic\":" + jsonString(m.topic + "/availability") +
                                          "},{\"topic\":" + jsonString(m_bridgeTopic) + "}],\"availability_mode\":\"all\"";
        for (std::size_t n = 1; n <= kInputCount; ++n) {
            const std::string object = id + "_in" + std::to_string(n);
            // An input reads "on" when its contact is closed (SHORT).
            const std::string config = "{\"name\":" + jsonString("Input " + std::to_string(n)) + ",\"unique_id\":" +
                                       jsonString(object) + ",\"state_topic\":" +
                                       jsonString(m.topic + "/in/" + std::to_string(n)) +
                                       ",\"payload_on\":\"SHORT\",\"payload_off\":\"OPEN\"," + availability + "," + device + "}";
            if (!publish(m_options.haPrefix + "/binary_sensor/" + object + "/config", config, true))
                return false;
        }
        for (std::size_t n = 1; n <= kOutputCount; ++n) {
            const std::string object = id + "_out" + std::to_string(n);
            // An output is "on" when its relay closes the contact (SHORT).
            const std::string config =
                "{\"name\":" + jsonString("Output " + std::to_string(n)) + ",\"unique_id\":" + jsonString(object) +
                ",\"state_topic\":" + jsonString(m.topic + "/out/" + std::to_string(n)) + ",\"command_topic\":" +
                jsonString(m.topic + "/out/" + std::to_string(n) + "/set") +
                ",\"payload_on\":\"SHORT\",\"payload_off\":\"OPEN\",\"state_on\":\"SHORT\",\"state_off\":\"OPEN\"," +
                availability + "," + device + "}";
            if (!publish(m_options.haPrefix + "/switch/" + object + "/config", config, true))
                return false;
        }
        return true;
    }

    // The result echoes the command. Alarm text goes through toWindows1252 and back to UTF-8 one
    // character at a time. For outputs the payload is the word of the set output; command() sets
    // only one.
    void publishResult(BridgedModule& m, bool ok, const std::string& error, const PollCommand& command)
    {
        std::string payload;
        if (command.kind == PollCommand::Kind::Alarm) {
            for (char32_t c : command.alarm) {
                const std::uint8_t b = toWindows1252(c);
                payload += windows1252ToUtf8(std::span<const std::uint8_t>(&b, 1));
            }
        } else {
            for (std::size_t k = 0; k < kOutputCount; ++k)
                if (command.outputs[k])
                    payload = *command.outputs[k] == ContactState::Open ? "OPEN" : "SHORT";
        }
        resultMessage(m.topic, command.tag, payload, ok, error);
    }

    void resultMessage(const std::string& moduleTopic, const std::string& commandTopic, const std::string& payload, bool ok,
                       const std::string& error)
    {
        // Not retained, unlike state messages. Example:
        // {"command":"tarnex/<key>/out/2/set","payload":"SHORT","ok":true,"time":"…"}; an "error"
        // member appears only when the text is non-empty.
        std::string json = "{\"command\":" + jsonString(commandTopic) + ",\"payload\":" + jsonString(payload) +
                           ",\"ok\":" + (ok ? "true" : "false");
        if (!error.empty())
            json += ",\"error\":" + jsonString(error);
        json += ",\"time\":" + jsonString(isoTime(std::chrono::system_clock::now())) + "}";
        if (!publish(moduleTopic + "/result", json, false))
            note("result of " + commandTopic + " not published (no broker connection or too much waiting)");
    }

    // --- the broker -----------------------------------------------------------------------

    void connected(int rc)
    {
        // rc is the broker's CONNACK code. A refusal is only noted and leaves m_connected false.
        if (rc != 0) {
            note(std::string("the broker refused the connection: ") + mosquitto_connack_string(rc));
            return;
        }
        note("connected to " + m_broker.host + ":" + std::to_string(m_broker.port));
        m_connected = true;
        // Acknowledgements from an earlier session will not come, so the in-flight count starts
        // over.
        m_outstanding = 0;
        if (m_stopping)
            return;
        // One wildcard subscription per command kind covers every module; command() ignores keys
        // of other shards. Subscribing happens on every connection because the session is clean.
        const std::string outputs = m_options.prefix + "/+/out/+/set";
        const std::string alarm = m_options.prefix + "/+/alarm/set";
        mosquitto_subscribe(m_mosq, nullptr, outputs.c_str(), 1);
        mosquitto_subscribe(m_mosq, nullptr, alarm.c_str(), 1);
        publish(m_bridgeTopic, "online", true);
        // After every connection, each polled module resends its discovery configs and its whole
        // state.
        for (auto& m : m_modules) {
            m->configPublished = false;
            m->dirty = m->poller != nullptr;
        }
        flushDirty();
    }

    void disconnected(int rc)
    {
        // Only the first loss after a connection is noted. Failed retries while disconnected stay
        // quiet.
        if (m_connected && !m_stopping)
            note(std::string("lost the broker (") + mosquitto_strerror(rc) + "); trying again");
        m_connected = false;
    }

    void command(const std::string& topic, const std::string& payload)
    {
        if (m_stopping)
            return;
        // Example with prefix "tarnex": "tarnex/<key>/out/3/set" splits into 5 parts. at is 1,
        // parts[1] is the module key, and output 3 becomes index 2.
        const auto parts = split(topic);
        const auto prefixParts = split(m_options.prefix);
        // At least three levels must follow the prefix, and every prefix level must match exactly.
        if (parts.size() < prefixParts.size() + 3 || !std::equal(prefixParts.begin(), prefixParts.end(), parts.begin()))
            return;
        const std::size_t at = prefixParts.size();
        const auto it = m_byMac.find(parts[at]);
        if (it == m_byMac.end())
            return; // another shard's module, or none
        BridgedModule& m = *it->second;
        PollCommand command;
        command.tag = topic;
        if (parts.size() == at + 4 && parts[at + 1] == "out" && parts[at + 3] == "set") {
            const std::string& n = parts[at + 2];
            const std::string state = lowerTrimmed(payload);
            // The output number must be exactly one digit from 1 to 6, so "03" or "7" is answered
            // with a failure result.
            if (n.size() != 1 || n[0] < '1' || n[0] > '6') {
                resultMessage(m.topic, topic, payload, false, "outputs are numbered 1 to 6");
                return;
            }
            // Case and surrounding spaces are ignored, so " Short " is accepted.
            if (state != "open" && state != "short") {
                resultMessage(m.topic, topic, payload, false, "the payload is OPEN or SHORT");
                return;
            }
            command.kind = PollCommand::Kind::Outputs;
            command.outputs[static_cast<std::size_t>(n[0] - '1')] = state == "open" ? ContactState::Open : ContactState::Short;
        } else if (parts.size() == at + 3 && parts[at + 1] == "alarm" && parts[at + 2] == "set") {
            const AlarmCheck check = checkAlarmText(payload);
            if (!check.error.empty()) {
                resultMessage(m.topic, topic, payload, false, check.error);
                return;
            }
            command.kind = PollCommand::Kind::Alarm;
            command.alarm = check.text;
        } else {
            // Any other topic under a module key is ignored, with no result message.
            return;
        }
        // enqueue refuses when the poller cannot take another command, and the sender then gets a
        // failure result.
        if (!m.poller->enqueue(std::move(command)))
            resultMessage(m.topic, topic, payload, false, "too many commands waiting for this module");
    }

    void printStats()
    {
        // Sums only the modules this shard polls. dropped_commands counts broker messages dropped
        // at the kMaxIncoming bound since start.
        PollStats total;
        std::size_t served = 0, reachable = 0;
        for (const auto& m : m_modules) {
            if (!m->poller)
                continue;
            ++served;
            reachable += m->poller->reachable();
            total.polls += m->poller->stats().polls;
            total.answered += m->poller->stats().answered;
            total.onTime += m->poller->stats().onTime;
            total.prompt += m->poller->stats().prompt;
        }
        std::fprintf(stderr,
                     "tarnex: stats modules=%zu reachable=%zu polls=%llu answered=%llu on_time=%llu prompt=%llu "
                     "dropped_commands=%d\n",
                     served, reachable, static_cast<unsigned long long>(total.polls),
                     static_cast<unsigned long long>(total.answered), static_cast<unsigned long long>(total.onTime),
                     static_cast<unsigned long long>(total.prompt), m_droppedIncoming.load());
        std::fflush(stderr);
    }

    BridgeOptions m_options;
    BrokerAddress m_broker;
    std::string m_clientId;
    std::string m_bridgeTopic;
    PollerSettings m_settings;
    mosquitto* m_mosq = nullptr;
    std::vector<std::unique_ptr<BridgedModule>> m_modules;
    // Keyed by macTopic text and filled by admit; the values point into m_modules.
    std::map<std::string, BridgedModule*> m_byMac;
    net::Socket m_probe;
    std::unique_ptr<QSocketNotifier> m_probeNotifier;
    QTimer m_probeTimer;
    QTimer m_flushTimer;
    QTimer m_statsTimer;
    bool m_connected = false;
    bool m_stopping = false;
    // m_outstanding, m_incoming and m_droppedIncoming are atomic because mosquitto's network
    // thread changes them. The other fields are used only on the Qt thread.
    std::atomic<int> m_outstanding{0};
    std::atomic<int> m_incoming{0};
    std::atomic<int> m_droppedIncoming{0};
};

} // namespace

// Parses "K/N" made of decimal digits only. "2/3" sets index 2 and count 3 and returns true;
// "0/3", "4/3", "/3", "3/" and "2/x" return false. Text longer than 12 characters is refused
// before any conversion.
bool parseShard(const std::string& text, int& index, int& count)
{
    const auto slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size() || text.size() > 12)
        return false;
    const std::string k = text.substr(0, slash), n = text.substr(slash + 1);
    if (k.find_first_not_of("0123456789") != std::string::npos || n.find_first_not_of("0123456789") != std::string::npos)
        return false;
    index = std::stoi(k);
    count = std::stoi(n);
    return count >= 1 && index >= 1 && index <= count;
}

bool readModulesFile(const std::string& path, std::vector<std::string>& modules)
{
    std::ifstream file(path);
    if (!file) {
        note("cannot read the modules file " + path);
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        const auto last = line.find_last_not_of(" \t\r");
        modules.push_back(line.substr(first, last - first + 1));
    }
    return true;
}

std::optional<BrokerAddress> parseBroker(const std::string& text, std::string* message)
{
    const auto fail = [&](const std::string& why) -> std::optional<BrokerAddress> {
        if (message)
            *message = why;
        return std::nullopt;
    };
    BrokerAddress broker;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        rest = text.substr(8);
        broker.tls = true;
        broker.port = 8883;
    } else {
        return fail("the broker is mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    }
    if (rest.find('@') != std::string::npos)
        return fail("no credentials in the broker address: use --username with --password-file or TARNEX_MQTT_PASSWORD");
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    // The last colon splits off the port, which must be 1 to 5 digits with a value from 1 to
    // 65535.
    const auto colon = rest.rfind(':');
    if (colon != std::string::npos) {
        const std::string port = rest.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(port) < 1 || std::stoi(port) > 65535)
            return fail("\"" + port + "\" is not a port number");
        broker.port = std::stoi(port);
        rest.erase(colon);
    }
    // An empty host, or one still holding a slash such as a path, is refused.
    if (rest.empty() || rest.find('/') != std::string::npos)
        return fail("the broker address has no host");
    broker.host = rest;
    return broker;
}

// Folds the address bytes big-endian into one integer and takes it modulo count, with a count
// below 1 treated as 1. For example, bytes 00:00:00:00:01:05 give 261, and 261 mod 3 is 0.
int shardOf(const HardwareAddress& mac, int count)
{
    std::uint64_t value = 0;
    for (std::uint8_t b : mac)
        value = value << 8 | b;
    return static_cast<int>(value % static_cast<std::uint64_t>(std::max(1, count)));
}

int runBridge(const std::vector<std::string>& modules, const BridgeOptions& options)
{
    std::string message;
    const auto broker = parseBroker(options.broker, &message);
    if (!broker) {
        note(message);
        return kExitError;
    }
    // A connection per module: a plant needs more descriptors than the usual soft limit.
    rlimit files{};
    // Raises the soft open-file limit to the hard limit; a failure here is ignored.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Initialises the library before any client exists. The normal path and each early return call
    // mosquitto_lib_cleanup.
    mosquitto_lib_init();
    int status = kExitOk;
    {
        // Bridge lives in this block, so on the normal path it and its client are destroyed before
        // the final mosquitto_lib_cleanup.
        Bridge bridge(options, *broker);
        for (const std::string& spec : modules) {
            std::optional<HardwareAddress> mac;
            std::string host = spec;
            // A spec is either host or MAC@host. A bad MAC or an unresolvable host ends the run
            // with an error before anything connects.
            if (const auto at = spec.find('@'); at != std::string::npos) {
                mac = parseMac(spec.substr(0, at));
                if (!mac) {
                    note("\"" + spec + "\": the part before @ is not a hardware address");
                    mosquitto_lib_cleanup();
                    return kExitError;
                }
                host = spec.substr(at + 1);
            }
            const auto address = resolveModule(host, options.common.port);
            if (!address) {
                mosquitto_lib_cleanup();
                return kExitError;
            }
            bridge.addModule(host, address->endpoint, mac);
        }
        // Stop signals call shutdown, which ends exec once the final messages are out or the wait
        // runs out.
        StopSignals stop([&bridge](int) { bridge.shutdown(); });
        std::string error;
        if (!bridge.start(&error)) {
            note(error);
            status = kExitError;
        } else {
            // Runs until shutdown calls QCoreApplication::exit.
            QCoreApplication::exec();
        }
    }
    mosquitto_lib_cleanup();
    return status;
}

} // namespace tarnex::cli
