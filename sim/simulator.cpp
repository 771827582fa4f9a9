/*
 * Runs the virtual module's network side on one loop thread. start opens an eventfd, two UDP
 * sockets, two TCP listeners and an optional web server, then run polls them together with the
 * clients. Datagrams and reassembled TCP frames go to the ModuleCore. Its answers are cut into
 * timed pieces, which are written at once or queued per client, or in one shared datagram queue,
 * until due. Each pass advances the core, removes clients marked dead and derives the poll timeout
 * from the earliest due time. stopAll wakes and joins the loop before closing anything, so the
 * loop never polls a closed descriptor.
 */
#include "sim/simulator.h"

#include "sim/framereassembler.h"
#include "sim/simsocket.h"
#include "sim/trafficlog.h"
#include "sim/webpage.h"
#include "sim/webserver.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <sys/time.h>
#include <thread>
#include <vector>

namespace tarnex::sim {

namespace {

// Counts live TCP connections over both command ports; an accept beyond this marks the connection
// idle longest as dead.
constexpr std::size_t kMaxClients = 64;
// Bytes read per wake; a client with more waiting stays readable and is read again on the next
// pass.
constexpr std::size_t kReadChunk = 4096;
// A client that sends requests without reading the answers is not read from while this much waits
// for it, so that memory stays flat.
constexpr std::size_t kMaxPendingPerClient = 64 * 1024;
// Caps the shared datagram queue; answers that arrive while it is full are logged as dropped.
constexpr std::size_t kMaxPendingDatagrams = 1024;
// Datagrams read per UDP socket per wake, so a flood on one port cannot starve the other sockets
// and the clients.
constexpr std::size_t kMaxDatagramsPerWake = 64;

using Bytes = std::vector<std::uint8_t>;

struct TimedBytes {
    Clock::time_point at;
    Bytes bytes;
};

// socket points at one of Impl's UDP sockets; stopAll clears this queue before closing them.
struct TimedDatagram {
    Clock::time_point at;
    SimSocket* socket;
    std::string transport;
    sockaddr_in peer;
    Bytes bytes;
};

// One accepted TCP connection. Answer bytes move from queue into out and from out to the socket,
// and outPos marks how much of out the socket has taken.
struct Client {
    SimSocket socket;
    std::string transport; // "tcp:50001"
    std::string peer;
    FrameReassembler reassembler;
    std::deque<TimedBytes> queue; // answers not yet due, in order
    Bytes out;                    // due bytes not yet taken by the socket
    std::size_t outPos = 0;
    // Frames taken so far, compared against options.closeAfter.
    unsigned frames = 0;
    Clock::time_point lastActive; // last byte in or out: the one idle longest makes room when all are taken
    bool finishing = false; // no more frames are taken; close once everything is sent
    // May be set anywhere during a pass; the connection is logged and erased at the start of the
    // next pass of run.
    bool dead = false;
    const char* closeNote = nullptr; // why the module closed it, for the log

    // Bytes still owed to the client: the untaken tail of out plus every queued piece. run stops
    // polling for input once this reaches kMaxPendingPerClient.
    std::size_t pending() const
    {
        std::size_t n = out.size() - outPos;
        for (const auto& t : queue)
            n += t.bytes.size();
        return n;
    }
};

} // namespace

struct Simulator::Impl {
    SimOptions options;
    ModuleCore core;
    SimPorts ports;

    SimSocket wake; // an eventfd that ends the loop's wait
    SimSocket discovery;
    SimSocket panelUdp;
    SimSocket consoleListener;
    SimSocket panelListener;
    std::string discoveryTransport, panelUdpTransport, consoleTransport, panelTcpTransport;

    std::vector<std::unique_ptr<Client>> clients; // loop thread only
    std::deque<TimedDatagram> datagrams;          // loop thread only
    // Mirrors clients.size() for readers on other threads; the loop thread updates it after every
    // add or erase.
    std::atomic<std::size_t> clientCount{0};

    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::thread loop;
    std::unique_ptr<WebServer> web; // run by the loop, beside the command ports
    std::string webTransport;
    std::mutex logMutex;

    explicit Impl(const SimOptions& o)
        : options(o)
        , core(settingsFrom(o))
    {
    }

    static ModuleSettings settingsFrom(const SimOptions& o)
    {
        ModuleSettings s;
        s.ip = o.ip;
        s.mask = o.mask;
        s.mac = o.mac;
        s.inputs = o.inputs;
        // A negative rebootMs becomes a zero delay, e.g. -5 gives 0 ms.
        s.rebootDelay = std::chrono::milliseconds(std::max(0, o.rebootMs));
        return s;
    }

    // --- logging ---------------------------------------------------------------------------

    void log(const char* direction, const std::string& transport, const std::string& peer,
             std::span<const std::uint8_t> bytes, const char* note = nullptr)
    {
        logTraffic(options, logMutex, direction, transport, peer, bytes, note);
    }

    // --- start and stop --------------------------------------------------------------------

    bool fail(std::string* error, const std::string& what)
    {
        if (error)
            *error = what + ": " + std::strerror(errno);
        return false;
    }

    bool openSockets(std::string* error)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = options.listen.networkOrder();
        // Copies the shared address with the given port. Port 0 lets the system choose, and
        // localPort reads the choice back.
        const auto bound = [&](std::uint16_t port) {
            sockaddr_in a = address;
            a.sin_port = htons(port);
            return a;
        };

        // The eventfd is held in a SimSocket only to own and close the descriptor.
        wake = SimSocket(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (!wake.valid())
            return fail(error, "eventfd");

        discovery = SimSocket::open(SOCK_DGRAM);
        // Probes are sent to the limited broadcast address.
        if (!discovery.valid() || !discovery.setOption(SOL_SOCKET, SO_BROADCAST, 1) ||
            !discovery.bind(bound(options.discoveryPort)))
            return fail(error, "discovery port " + std::to_string(options.discoveryPort));
        ports.discovery = discovery.localPort();

        if (!openListener(consoleListener, bound(options.consolePort)))
            return fail(error, "console port " + std::to_string(options.consolePort));
        ports.console = consoleListener.localPort();

        // The panel port serves TCP and UDP under one number; when any port will do, try a few until
        // one is free for both.
        const int attempts = options.panelPort == 0 ? 50 : 1;
        for (int i = 0; i < attempts; ++i) {
            // Resetting both closes the previous attempt's sockets before binding again.
            panelListener = SimSocket();
            panelUdp = SimSocket();
            if (!openListener(panelListener, bound(options.panelPort)))
                return fail(error, "panel port " + std::to_string(options.panelPort) + " (TCP)");
            panelUdp = SimSocket::open(SOCK_DGRAM);
            if (panelUdp.valid() && panelUdp.bind(bound(panelListener.localPort())))
                break;
            if (i + 1 == attempts)
                return fail(error, "panel port " + std::to_string(options.panelPort) + " (UDP)");
        }
        ports.panel = panelListener.localPort();

        discoveryTransport = "udp:" + std::to_string(ports.discovery);
        consoleTransport = "tcp:" + std::to_string(ports.console);
        panelTcpTransport = "tcp:" + std::to_string(ports.panel);
        panelUdpTransport = "udp:" + std::to_string(ports.panel);
        return true;
    }

    static bool openListener(SimSocket& listener, const sockaddr_in& address)
    {
        listener = SimSocket::open(SOCK_STREAM);
        // A restarted module must get its ports back while old connections linger in TIME_WAIT.
        return listener.valid() && listener.setOption(SOL_SOCKET, SO_REUSEADDR, 1) && listener.bind(address) &&
               listener.listen(16);
    }

    bool startHttp(std::string* error)
    {
        if (options.httpPort == SimOptions::kHttpOff)
            return true;
        // Apart from kHttpOff and kAnyPort, the value must lie in 0 to 65535. kAnyPort becomes
        // port 0 below, so the system picks.
        if (options.httpPort != SimOptions::kAnyPort && (options.httpPort < 0 || options.httpPort > 65535)) {
            if (error)
                *error = "web page port " + std::to_string(options.httpPort) + " is not a port number";
            return false;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = options.listen.networkOrder();
        address.sin_port = htons(options.httpPort == SimOptions::kAnyPort ? 0 : static_cast<std::uint16_t>(options.httpPort));
        WebServerLimits limits;
        limits.requestTime = options.webRequestTime;
        // Pages are served from core. Server events are logged under webTransport, which is filled
        // in only after listen succeeds.
        web = std::make_unique<WebServer>(
            [this](const HttpRequest& request) { return serveWebPage(core, request); }, limits,
            [this](const char* direction, const std::string& peer, const std::string& note) {
                log(direction, webTransport, peer, {}, note.c_str());
            });
        // On failure the server is discarded, so stopAll and run see no web server.
        if (!web->listen(address)) {
            web.reset();
            return fail(error, "web page port " + std::to_string(options.httpPort));
        }
        ports.http = web->port();
        webTransport = "http:" + std::to_string(ports.http);
        return true;
    }

    // After a failed start no loop thread exists, and the join is skipped. Otherwise the join must
    // precede every clear and close, because the loop thread still uses those members.
    void stopAll()
    {
        stopping = true;
        if (wake.valid()) {
            // The eventfd counter takes an 8-byte value. Writing one makes fds[0] readable, and
            // run then leaves its loop.
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake.fd(), &one, sizeof one);
        }
        if (loop.joinable())
            loop.join();
        web.reset();
        clients.clear();
        clientCount = 0;
        datagrams.clear();
        discovery.close();
        panelUdp.close();
        consoleListener.close();
        panelListener.close();
        wake.close();
        running = false;
    }

    // --- answers ---------------------------------------------------------------------------

    // Cuts an answer into the pieces --split asks for and gives each its time.
    std::vector<TimedBytes> schedule(std::span<const std::uint8_t> answer, Clock::time_point earliest, bool splittable) const
    {
        std::vector<TimedBytes> pieces;
        const Clock::time_point first = std::max(earliest, Clock::now() + std::chrono::milliseconds(options.delayMs));
        const std::size_t size = splittable && options.split > 0 ? options.split : answer.size();
        for (std::size_t offset = 0, i = 0; offset < answer.size(); offset += size, ++i) {
            const std::size_t n = std::min(size, answer.size() - offset);
            pieces.push_back({first + i * std::chrono::milliseconds(options.splitPauseMs),
                              Bytes(answer.begin() + static_cast<std::ptrdiff_t>(offset),
                                    answer.begin() + static_cast<std::ptrdiff_t>(offset + n))});
        }
        return pieces;
    }

    // The immediate path also needs an empty queue, so an answer cannot overtake pieces still
    // waiting.
    void answerClient(Client& client, std::span<const std::uint8_t> answer)
    {
        if (options.silent)
            return;
        if (options.delayMs <= 0 && options.split == 0 && client.queue.empty()) {
            // The usual case: nothing to wait for, so the answer goes out at once without a timer.
            log("out", client.transport, client.peer, answer);
            // Reclaims out once the socket has taken all of it; partly sent bytes stay, and the
            // new answer goes behind them.
            if (client.outPos == client.out.size()) {
                client.out.clear();
                client.outPos = 0;
            }
            client.out.insert(client.out.end(), answer.begin(), answer.end());
            flush(client);
            return;
        }
        // New pieces start no earlier than the last queued one, so a later answer never leaves
        // before an earlier answer's pieces.
        const Clock::time_point after = client.queue.empty() ? Clock::time_point{} : client.queue.back().at;
        for (auto& piece : schedule(answer, after, true))
            client.queue.push_back(std::move(piece));
        moveDue(client, Clock::now());
    }

    void answerDatagram(SimSocket& socket, const std::string& transport, const sockaddr_in& peer,
                        std::span<const std::uint8_t> answer, bool splittable)
    {
        if (options.silent)
            return;
        if (datagrams.size() >= kMaxPendingDatagrams) {
            log("drop", transport, describePeer(peer), answer, "(too many answers waiting)");
            return;
        }
        // One queue serves both UDP sockets and every peer, so its times stay ordered across all
        // of them.
        const Clock::time_point after = datagrams.empty() ? Clock::time_point{} : datagrams.back().at;
        for (auto& piece : schedule(answer, after, splittable))
            datagrams.push_back({piece.at, &socket, transport, peer, std::move(piece.bytes)});
        sendDueDatagrams(Clock::now());
    }

    // Moves due pieces into out one at a time, logging each as it leaves the queue. It stops after
    // a piece the socket could not take in full; run then waits on POLLOUT rather than on the
    // queue's times.
    void moveDue(Client& client, Clock::time_point now)
    {
        while (!client.queue.empty() && client.queue.front().at <= now) {
            TimedBytes& piece = client.queue.front();
            log("out", client.transport, client.peer, piece.bytes);
            if (client.outPos == client.out.size()) {
                client.out.clear();
                client.outPos = 0;
            }
            client.out.insert(client.out.end(), piece.bytes.begin(), piece.bytes.end());
            client.queue.pop_front();
            // Each piece leaves as its own segment, so the pause between pieces is kept on the wire.
            flush(client);
            if (client.dead || client.outPos != client.out.size())
                break;
        }
    }

    // sendPending returning false marks the client dead. lastActive moves only when bytes were
    // really taken, so a client that never reads ages toward eviction.
    void flush(Client& client)
    {
        const std::size_t before = client.outPos;
        if (!client.socket.sendPending(client.out.data(), client.out.size(), client.outPos))
            client.dead = true;
        if (client.outPos != before)
            client.lastActive = Clock::now();
    }

    void sendDueDatagrams(Clock::time_point now)
    {
        while (!datagrams.empty() && datagrams.front().at <= now) {
            TimedDatagram& d = datagrams.front();
            log("out", d.transport, describePeer(d.peer), d.bytes);
            // A datagram the system cannot take now is lost, as on any network.
            [[maybe_unused]] const ssize_t n = d.socket->sendTo(d.bytes.data(), d.bytes.size(), d.peer);
            datagrams.pop_front();
        }
    }

    // --- arrivals --------------------------------------------------------------------------

    void readDiscovery()
    {
        std::uint8_t buffer[kDiscoveryDatagramMax + 1];
        // Reads until receiveFrom fails, with EAGAIN once the socket is empty, or until the
        // per-wake cap; what remains is read on the next wake.
        for (std::size_t i = 0; i < kMaxDatagramsPerWake; ++i) {
            sockaddr_in peer{};
            bool truncated = false;
            const ssize_t n = discovery.receiveFrom(buffer, sizeof buffer, peer, truncated);
            if (n < 0)
                return;
            const std::span<const std::uint8_t> datagram(buffer, static_cast<std::size_t>(n));
            const auto answer = core.handleDiscovery(datagram, Clock::now());
            log("in", discoveryTransport, describePeer(peer), datagram, answer ? nullptr : "(no answer)");
            if (answer)
                answerDatagram(discovery, discoveryTransport, peer, *answer, false);
        }
    }

    void readPanelUdp()
    {
        // One byte past a frame, so a longer datagram shows as truncated or as kFrameSize + 1
        // bytes; both are rejected below.
        std::uint8_t buffer[kFrameSize + 1];
        for (std::size_t i = 0; i < kMaxDatagramsPerWake; ++i) {
            sockaddr_in peer{};
            bool truncated = false;
            const ssize_t n = panelUdp.receiveFrom(buffer, sizeof buffer, peer, truncated);
            if (n < 0)
                return;
            const std::span<const std::uint8_t> datagram(buffer, static_cast<std::size_t>(n));
            // One datagram is one frame: any other length (a longer one shows as truncated) is ignored.
            if (truncated || datagram.size() != kFrameSize) {
                // Ignored input is counted in the core as well as logged.
                core.noteIgnored();
                log("in", panelUdpTransport, describePeer(peer), datagram, "(ignored: not 71 bytes)");
                continue;
            }
            const auto answer = core.handleFrame(datagram);
            log("in", panelUdpTransport, describePeer(peer), datagram, answer ? nullptr : ignoredNote(datagram));
            if (answer)
                answerDatagram(panelUdp, panelUdpTransport, peer, *answer, true);
        }
    }

    static const char* ignoredNote(std::span<const std::uint8_t> frame)
    {
        return isWellFormedFrame(frame) ? "(ignored: not a command)" : "(ignored: bad checksum or marks)";
    }

    // Dead clients stay in clients until the next pass, so only those not yet marked count; room
    // made for one newcomer is not counted twice.
    std::size_t liveClients() const
    {
        return static_cast<std::size_t>(std::count_if(clients.begin(), clients.end(), [](const auto& c) { return !c->dead; }));
    }

    void acceptClients(SimSocket& listener, const std::string& transport)
    {
        // Accepts until the listener has nothing waiting.
        for (;;) {
            sockaddr_in peer{};
            SimSocket socket = listener.accept(peer);
            if (!socket.valid())
                return;
            if (liveClients() >= kMaxClients) {
                // All places are taken: the connection idle longest makes room, so that clients that
                // connect and say nothing cannot lock everyone else out.
                Client* idlest = nullptr;
                // Only live clients are candidates, so two accepts in one wake evict two different
                // connections.
                for (auto& c : clients)
                    if (!c->dead && (!idlest || c->lastActive < idlest->lastActive))
                        idlest = c.get();
                if (idlest) {
                    idlest->closeNote = "(idle longest; all connections taken)";
                    idlest->dead = true;
                }
            }
            // Replies are small and --split pieces must not be merged on the way.
            socket.setOption(IPPROTO_TCP, TCP_NODELAY, 1);
            auto client = std::make_unique<Client>();
            client->socket = std::move(socket);
            client->transport = transport;
            client->peer = describePeer(peer);
            client->lastActive = Clock::now();
            log("open", transport, client->peer, {});
            clients.push_back(std::move(client));
            clientCount = clients.size();
        }
    }

    // One read per wake; the data goes through the reassembler, which calls back per frame or per
    // rejected run of bytes.
    void readClient(Client& client)
    {
        std::uint8_t buffer[kReadChunk];
        const ssize_t n = client.socket.receive(buffer, sizeof buffer);
        // Once finishing is set, run stops polling for input, and the connection closes when queue
        // and out are empty.
        if (n == 0) {
            // The peer has finished sending; what it asked for is still answered before closing.
            client.finishing = true;
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                client.dead = true;
            return;
        }
        client.lastActive = Clock::now();
        client.reassembler.feed(
            std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)),
            [&](std::span<const std::uint8_t> frame) {
                // Frames after finishing is set are dropped unanswered and unlogged, including
                // later frames from the same read.
                if (client.finishing)
                    return;
                const auto answer = core.handleFrame(frame);
                log("in", client.transport, client.peer, frame, answer ? nullptr : ignoredNote(frame));
                if (answer)
                    answerClient(client, *answer);
                // Example: with closeAfter 2, the second frame sets finishing, and a third frame
                // in the same chunk is dropped.
                if (options.closeAfter > 0 && ++client.frames >= options.closeAfter)
                    client.finishing = true;
            },
            [&](std::span<const std::uint8_t> bytes) {
                core.noteIgnored();
                log("in", client.transport, client.peer, bytes, "(ignored: bad checksum or marks)");
            });
    }

    // --- the loop --------------------------------------------------------------------------

    void run()
    {
        std::vector<pollfd> fds;
        std::vector<Client*> polled;
        // A change in the core's restart count between passes marks a module restart.
        std::uint64_t seenRestarts = core.restartCount();
        while (!stopping) {
            const Clock::time_point now = Clock::now();
            core.advance(now);
            if (const std::uint64_t restarts = core.restartCount(); restarts != seenRestarts) {
                seenRestarts = restarts;
                // The module restarts with its new address: every connection ends.
                for (auto& client : clients) {
                    client->closeNote = "(restart)";
                    client->dead = true;
                }
            }
            sendDueDatagrams(now);
            // An idleTimeout of zero or less turns idle closing off.
            const bool idleLimit = options.idleTimeout.count() > 0;
            for (auto& client : clients) {
                if (idleLimit && !client->dead && now - client->lastActive >= options.idleTimeout) {
                    client->closeNote = "(idle timeout)";
                    client->dead = true;
                }
                moveDue(*client, now);
                // A finishing client closes only after every queued and buffered byte has gone
                // out.
                if (client->finishing && client->queue.empty() && client->outPos == client->out.size())
                    client->dead = true;
            }
            for (auto& client : clients)
                if (client->dead)
                    log("close", client->transport, client->peer, {}, client->closeNote);
            std::erase_if(clients, [](const auto& c) { return c->dead; });
            clientCount = clients.size();

            fds.clear();
            polled.clear();
            // The five fixed sockets take indices 0 to 4, which the checks after poll rely on;
            // client entries follow at 5 onward.
            fds.push_back({wake.fd(), POLLIN, 0});
            fds.push_back({discovery.fd(), POLLIN, 0});
            fds.push_back({panelUdp.fd(), POLLIN, 0});
            fds.push_back({consoleListener.fd(), POLLIN, 0});
            fds.push_back({panelListener.fd(), POLLIN, 0});
            for (auto& client : clients) {
                short events = 0;
                // Reading pauses while the client is finishing or owes too much, and resumes once
                // it reads enough.
                if (!client->finishing && client->pending() < kMaxPendingPerClient)
                    events |= POLLIN;
                // Write readiness is asked for only while out holds untaken bytes.
                if (client->outPos < client->out.size())
                    events |= POLLOUT;
                fds.push_back({client->socket.fd(), events, 0});
                polled.push_back(client.get());
            }
            // Web server entries follow the clients and are handed back as one slice.
            const std::size_t webFirst = fds.size();
            if (web)
                web->addPollFds(fds);

            std::optional<Clock::time_point> next = core.restartDue();
            const auto earlier = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
            if (!datagrams.empty())
                earlier(datagrams.front().at);
            for (auto& client : clients) {
                // A queue's time counts only once out is drained; until then the socket's write
                // readiness wakes the loop.
                if (!client->queue.empty() && client->outPos == client->out.size())
                    earlier(client->queue.front().at);
                if (idleLimit)
                    earlier(client->lastActive + options.idleTimeout);
            }
            if (web)
                if (const auto due = web->nextDeadline())
                    earlier(*due);
            // With nothing due, poll waits without limit. Otherwise the wait is rounded up and
            // clamped: 12.3 ms ahead gives 13, a past time gives 0 and anything past a minute
            // gives 60000.
            int timeout = -1;
            if (next) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
                timeout = static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
            }

            // A signal just restarts the pass; any other poll failure ends the loop.
            if (::poll(fds.data(), fds.size(), timeout) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[0].revents)
                break;
            if (fds[1].revents)
                readDiscovery();
            if (fds[2].revents)
                readPanelUdp();
            if (fds[3].revents)
                acceptClients(consoleListener, consoleTransport);
            if (fds[4].revents)
                acceptClients(panelListener, panelTcpTransport);
            // polled[i] pairs with fds[5 + i]. Clients accepted in this pass are not in polled,
            // and they join the poll set on the next pass.
            for (std::size_t i = 0; i < polled.size(); ++i) {
                const short revents = fds[5 + i].revents;
                Client& client = *polled[i];
                if (client.dead)
                    continue; // made room for a newer one just now
                if (revents & POLLIN)
                    readClient(client);
                if (revents & POLLOUT)
                    flush(client);
                // Reset, or closed both ways: nothing more can be sent or received.
                if (revents & (POLLHUP | POLLERR))
                    client.dead = true;
            }
            if (web)
                web->handlePoll(fds.data() + webFirst, fds.size() - webFirst, Clock::now());
        }
    }
};

// The default Impl gives the getters a core before start; no socket is opened.
Simulator::Simulator()
    : m_impl(std::make_unique<Impl>(SimOptions{}))
{
}

Simulator::~Simulator()
{
    stop();
}

std::optional<SimPorts> Simulator::start(const SimOptions& options, std::string* error)
{
    // The old module is stopped, and its thread joined, before its Impl is replaced.
    stop();
    m_impl = std::make_unique<Impl>(options);
    Impl& impl = *m_impl;
    if (options.split > 0 && options.splitPauseMs < 0) {
        if (error)
            *error = "the pause between pieces cannot be negative";
        return std::nullopt;
    }
    // stopAll also closes whatever sockets were opened before the failure.
    if (!impl.openSockets(error) || !impl.startHttp(error)) {
        impl.stopAll();
        return std::nullopt;
    }
    impl.running = true;
    // The thread holds a reference to impl, which stays owned by m_impl until the next stop or
    // start joins the thread.
    impl.loop = std::thread([&impl] { impl.run(); });
    return impl.ports;
}

void Simulator::stop()
{
    if (m_impl)
        m_impl->stopAll();
}

bool Simulator::isRunning() const
{
    return m_impl->running;
}

SimPorts Simulator::ports() const
{
    return m_impl->ports;
}

ModuleSnapshot Simulator::snapshot() const
{
    return m_impl->core.snapshot();
}

InputStates Simulator::inputs() const
{
    return snapshot().inputs;
}

OutputStates Simulator::outputs() const
{
    return snapshot().outputs;
}

std::string Simulator::alarmText() const
{
    return snapshot().alarmText;
}

std::array<std::uint8_t, kPayloadSize> Simulator::alarmPayload() const
{
    return snapshot().alarmPayload;
}

net::Ipv4Address Simulator::currentIp() const
{
    // Advancing first lets a restart that is already due show its new address.
    m_impl->core.advance(Clock::now());
    return snapshot().ip;
}

void Simulator::setInputs(const InputStates& inputs)
{
    m_impl->core.setInputs(inputs);
}

void Simulator::setInput(int n, ContactState state)
{
    m_impl->core.setInput(n, state);
}

std::size_t Simulator::clientCount() const
{
    // Reads the atomic count the loop thread keeps.
    return m_impl->clientCount;
}

} // namespace tarnex::sim
