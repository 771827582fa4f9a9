#include "sim/fleet.h"

#include "sim/framereassembler.h"
#include "sim/httprequest.h"
#include "sim/simsocket.h"
#include "sim/trafficlog.h"
#include "sim/webpage.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tarnex::sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxConnections = 8192;
constexpr std::size_t kMaxCommandConnectionsPerModule = 64;
constexpr std::size_t kMaxPendingOut = 64 * 1024;
constexpr auto kHttpIdle = std::chrono::seconds(10);
constexpr std::size_t kMaxQueuedDatagrams = 65536;
// The answers of many modules to one probe leave in small batches: real modules do not answer in
// the same microsecond, and a burst of hundreds would overrun the asker's receive buffer.
constexpr std::size_t kAnswersPerBatch = 32;
constexpr auto kBatchPause = std::chrono::milliseconds(1);
constexpr std::size_t kMaxControlLine = 256;

enum Tag : std::uint64_t { TagWake = 1, TagDiscovery, TagPanelUdp, TagConsole, TagPanelTcp, TagHttp, TagStdin, TagFirstConnection };

struct FleetModule {
    std::unique_ptr<ModuleCore> core;
    std::uint32_t ip = 0;  // what it answers at now (loop thread)
    int card = 0;          // interface index that holds the address, 0 when none does
    std::size_t commandConnections = 0;
};

struct Connection {
    SimSocket socket;
    bool http = false;
    std::size_t module = 0;
    std::string transport; // "tcp:10.1.0.10:50000"
    std::string peer;
    FrameReassembler reassembler;
    HttpRequestParser request{HttpLimits{}}; // http
    Bytes out;
    std::size_t outPos = 0;
    bool finishing = false; // close once everything is sent
    bool dead = false;
    bool wantWrite = false;
    Clock::time_point lastActivity{};
    std::size_t pending() const { return out.size() - outPos; }
};

struct QueuedDatagram {
    Clock::time_point at;
    int fd;
    sockaddr_in to;
    std::uint32_t from; // the module's address, as the source
    Bytes bytes;
    std::string transport;
};

} // namespace

std::optional<net::Ipv4Address> addressAfter(const net::Ipv4Address& first, std::size_t i)
{
    const std::uint64_t n = std::uint64_t(first.hostOrder()) + i;
    if (n > 0xFFFFFFFFull)
        return std::nullopt;
    return net::Ipv4Address::fromHostOrder(static_cast<std::uint32_t>(n));
}

HardwareAddress hardwareAfter(const HardwareAddress& first, std::size_t i)
{
    std::uint64_t n = 0;
    for (std::uint8_t b : first)
        n = n << 8 | b;
    n = (n + i) & 0xFFFFFFFFFFFFull;
    HardwareAddress mac{};
    for (int k = 5; k >= 0; --k) {
        mac[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(n & 0xFF);
        n >>= 8;
    }
    return mac;
}

struct Fleet::Impl {
    FleetOptions options;
    std::vector<FleetModule> modules;
    std::unordered_map<std::uint32_t, std::size_t> byAddress; // loop thread
    std::set<std::size_t> restarting;                         // loop thread
    std::mutex restartMutex;                                  // guards restarting (the web page and stdin add too)
    SimPorts ports;

    SimSocket wake, discovery, panelUdp, consoleListener, panelListener, httpListener;
    int epoll = -1;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
    std::uint64_t nextTag = TagFirstConnection;
    std::deque<QueuedDatagram> datagrams;
    std::atomic<std::size_t> commandClients{0};
    std::string stdinLine;
    bool stdinOpen = false;

    std::atomic<bool> stopping{false};
    std::thread loop;
    std::mutex logMutex;

    // --- set-up ----------------------------------------------------------------------------

    bool fail(std::string* error, const std::string& what)
    {
        if (error)
            *error = what + ": " + std::strerror(errno);
        return false;
    }

    bool build(std::string* error)
    {
        if (options.modules == 0 || options.modules > 65536) {
            if (error)
                *error = "the number of modules must be 1 to 65536";
            return false;
        }
        if (!addressAfter(options.firstAddress, options.modules - 1)) {
            if (error)
                *error = "the addresses run past 255.255.255.255";
            return false;
        }
        modules.resize(options.modules);
        for (std::size_t i = 0; i < options.modules; ++i) {
            ModuleSettings s;
            s.ip = *addressAfter(options.firstAddress, i);
            s.mask = options.mask;
            s.mac = hardwareAfter(options.mac, i);
            s.inputs = options.inputs;
            s.rebootDelay = std::chrono::milliseconds(std::max(0, options.rebootMs));
            modules[i].core = std::make_unique<ModuleCore>(s);
            modules[i].ip = s.ip.hostOrder();
            if (!byAddress.emplace(modules[i].ip, i).second) {
                if (error)
                    *error = "two modules on one address";
                return false;
            }
        }
        refreshCards();
        return true;
    }

    // Which card holds each module's address: a broadcast is answered only by the modules on the
    // card it came in on, as on a real network.
    void refreshCards()
    {
        std::unordered_map<std::uint32_t, int> cards;
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) == 0) {
            for (ifaddrs* i = list; i; i = i->ifa_next)
                if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && i->ifa_name)
                    cards[ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr)] =
                        static_cast<int>(::if_nametoindex(i->ifa_name));
            ::freeifaddrs(list);
        }
        for (FleetModule& m : modules) {
            const auto it = cards.find(m.ip);
            m.card = it == cards.end() ? 0 : it->second;
        }
    }

    static bool openListener(SimSocket& listener, const sockaddr_in& address)
    {
        listener = SimSocket::open(SOCK_STREAM);
        return listener.valid() && listener.setOption(SOL_SOCKET, SO_REUSEADDR, 1) && listener.bind(address) &&
               listener.listen(1024);
    }

    bool openSockets(std::string* error)
    {
        // Hundreds of modules, each with a connection or two: more descriptors than the usual soft limit.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = options.listen.networkOrder();
        const auto bound = [&](std::uint16_t port) {
            sockaddr_in a = address;
            a.sin_port = htons(port);
            return a;
        };
        wake = SimSocket(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (!wake.valid() || epoll < 0)
            return fail(error, "epoll");

        discovery = SimSocket::open(SOCK_DGRAM);
        if (!discovery.valid() || !discovery.setOption(SOL_SOCKET, SO_BROADCAST, 1) ||
            !discovery.setOption(IPPROTO_IP, IP_PKTINFO, 1) || !discovery.bind(bound(options.discoveryPort)))
            return fail(error, "discovery port " + std::to_string(options.discoveryPort));
        ports.discovery = discovery.localPort();
        if (!openListener(consoleListener, bound(options.consolePort)))
            return fail(error, "console port " + std::to_string(options.consolePort));
        ports.console = consoleListener.localPort();
        const int attempts = options.panelPort == 0 ? 50 : 1;
        for (int i = 0; i < attempts; ++i) {
            panelUdp = SimSocket();
            if (!openListener(panelListener, bound(options.panelPort)))
                return fail(error, "panel port " + std::to_string(options.panelPort) + " (TCP)");
            panelUdp = SimSocket::open(SOCK_DGRAM);
            if (panelUdp.valid() && panelUdp.setOption(IPPROTO_IP, IP_PKTINFO, 1) &&
                panelUdp.bind(bound(panelListener.localPort())))
                break;
            if (i + 1 == attempts)
                return fail(error, "panel port " + std::to_string(options.panelPort) + " (UDP)");
        }
        ports.panel = panelListener.localPort();
        if (options.httpPort != SimOptions::kHttpOff) {
            const int port = options.httpPort == SimOptions::kAnyPort ? 0 : options.httpPort;
            if (port < 0 || port > 65535 || !openListener(httpListener, bound(static_cast<std::uint16_t>(port))))
                return fail(error, "web page port " + std::to_string(options.httpPort));
            ports.http = httpListener.localPort();
        }
        watch(wake.fd(), TagWake, EPOLLIN);
        watch(discovery.fd(), TagDiscovery, EPOLLIN);
        watch(panelUdp.fd(), TagPanelUdp, EPOLLIN);
        watch(consoleListener.fd(), TagConsole, EPOLLIN);
        watch(panelListener.fd(), TagPanelTcp, EPOLLIN);
        if (httpListener.valid())
            watch(httpListener.fd(), TagHttp, EPOLLIN);
        if (options.commandsOnStdin) {
            stdinOpen = watch(0, TagStdin, EPOLLIN);
        }
        return true;
    }

    bool watch(int fd, std::uint64_t tag, std::uint32_t events)
    {
        epoll_event e{};
        e.events = events;
        e.data.u64 = tag;
        return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e) == 0;
    }

    void rewatch(Connection& c, std::uint64_t tag)
    {
        const bool want = c.pending() > 0;
        const bool read = !c.finishing && c.pending() < kMaxPendingOut;
        epoll_event e{};
        e.events = (read ? EPOLLIN : 0u) | (want ? EPOLLOUT : 0u);
        e.data.u64 = tag;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, c.socket.fd(), &e);
        c.wantWrite = want;
    }

    void closeAll()
    {
        stopping = true;
        if (wake.valid()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake.fd(), &one, sizeof one);
        }
        if (loop.joinable())
            loop.join();
        connections.clear();
        commandClients = 0;
        datagrams.clear();
        discovery.close();
        panelUdp.close();
        consoleListener.close();
        panelListener.close();
        httpListener.close();
        wake.close();
        if (epoll >= 0)
            ::close(epoll);
        epoll = -1;
    }

    // --- logging ---------------------------------------------------------------------------

    void log(const char* direction, const std::string& transport, const std::string& peer,
             std::span<const std::uint8_t> bytes, const char* note = nullptr)
    {
        logTraffic(options, logMutex, direction, transport, peer, bytes, note);
    }

    std::string where(const char* kind, std::uint32_t ip, std::uint16_t port) const
    {
        return std::string(kind) + ":" + net::Ipv4Address::fromHostOrder(ip).toString() + ":" + std::to_string(port);
    }

    // --- datagrams -------------------------------------------------------------------------

    struct Received {
        ssize_t size = -1;
        sockaddr_in peer{};
        std::uint32_t destination = 0; // the address it was sent to
        int card = 0;
        bool truncated = false;
    };

    static Received receiveWithInfo(int fd, std::uint8_t* buffer, std::size_t size)
    {
        Received r;
        iovec iov{buffer, size};
        alignas(cmsghdr) char control[256];
        msghdr msg{};
        msg.msg_name = &r.peer;
        msg.msg_namelen = sizeof r.peer;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        do {
            r.size = ::recvmsg(fd, &msg, 0);
        } while (r.size < 0 && errno == EINTR);
        if (r.size < 0)
            return r;
        r.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                r.destination = ntohl(info.ipi_addr.s_addr);
                r.card = info.ipi_ifindex;
            }
        }
        return r;
    }

    static void sendFrom(int fd, std::uint32_t from, const sockaddr_in& to, std::span<const std::uint8_t> bytes)
    {
        iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
        msghdr msg{};
        msg.msg_name = const_cast<sockaddr_in*>(&to);
        msg.msg_namelen = sizeof to;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        // The answer leaves from the module's own address, whatever the socket is bound to.
        info.ipi_spec_dst.s_addr = htonl(from);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
        ssize_t n;
        do {
            n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        // A datagram the system cannot take now is lost, as on any network.
    }

    void queueDatagram(Clock::time_point at, int fd, const sockaddr_in& to, std::uint32_t from, Bytes bytes,
                       std::string transport)
    {
        if (options.silent)
            return;
        if (datagrams.size() >= kMaxQueuedDatagrams) {
            log("drop", transport, describePeer(to), bytes, "(too many answers waiting)");
            return;
        }
        const auto pos = std::upper_bound(datagrams.begin(), datagrams.end(), at,
                                          [](Clock::time_point t, const QueuedDatagram& d) { return t < d.at; });
        datagrams.insert(pos, QueuedDatagram{at, fd, to, from, std::move(bytes), std::move(transport)});
    }

    void sendDueDatagrams(Clock::time_point now)
    {
        while (!datagrams.empty() && datagrams.front().at <= now) {
            QueuedDatagram& d = datagrams.front();
            log("out", d.transport, describePeer(d.to), d.bytes);
            sendFrom(d.fd, d.from, d.to, d.bytes);
            datagrams.pop_front();
        }
    }

    bool isBroadcastFor(std::uint32_t destination, const FleetModule& m) const
    {
        if (destination == 0xFFFFFFFFu)
            return true;
        const std::uint32_t mask = m.core->snapshot().mask.hostOrder();
        return mask != 0xFFFFFFFFu && destination == (m.ip | ~mask);
    }

    void readDiscovery()
    {
        std::uint8_t buffer[kDiscoveryDatagramMax + 1];
        for (int round = 0; round < 64; ++round) {
            const Received r = receiveWithInfo(discovery.fd(), buffer, sizeof buffer);
            if (r.size < 0)
                return;
            const std::span<const std::uint8_t> datagram(buffer, static_cast<std::size_t>(r.size));
            const auto now = Clock::now();
            const auto first = now + std::chrono::milliseconds(options.delayMs);
            std::size_t answered = 0;
            const auto answer = [&](std::size_t index) {
                FleetModule& m = modules[index];
                const auto reply = m.core->handleDiscovery(datagram, now);
                const std::string transport = where("udp", m.ip, ports.discovery);
                log("in", transport, describePeer(r.peer), datagram, reply ? nullptr : "(no answer)");
                if (!reply)
                    return;
                if (isDiscoveryMessage(datagram, DiscoveryOp::AddressSet)) {
                    std::lock_guard lock(restartMutex);
                    restarting.insert(index);
                }
                queueDatagram(first + (answered / kAnswersPerBatch) * kBatchPause, discovery.fd(), r.peer, m.ip, *reply,
                              transport);
                ++answered;
            };
            if (const auto it = byAddress.find(r.destination); it != byAddress.end()) {
                answer(it->second);
                continue;
            }
            for (std::size_t i = 0; i < modules.size(); ++i) {
                const FleetModule& m = modules[i];
                // A module on no card of this machine (a loopback address) hears every broadcast.
                if (isBroadcastFor(r.destination, m) && (m.card == 0 || m.card == r.card))
                    answer(i);
            }
        }
    }

    void readPanelUdp()
    {
        std::uint8_t buffer[kFrameSize + 1];
        for (int round = 0; round < 64; ++round) {
            const Received r = receiveWithInfo(panelUdp.fd(), buffer, sizeof buffer);
            if (r.size < 0)
                return;
            const auto it = byAddress.find(r.destination);
            if (it == byAddress.end())
                continue; // no module at that address
            FleetModule& m = modules[it->second];
            const std::string transport = where("udp", m.ip, ports.panel);
            const std::span<const std::uint8_t> datagram(buffer, static_cast<std::size_t>(r.size));
            if (r.truncated || datagram.size() != kFrameSize) {
                m.core->noteIgnored();
                log("in", transport, describePeer(r.peer), datagram, "(ignored: not 71 bytes)");
                continue;
            }
            const auto reply = m.core->handleFrame(datagram);
            log("in", transport, describePeer(r.peer), datagram, reply ? nullptr : "(ignored)");
            if (reply)
                queueDatagram(Clock::now() + std::chrono::milliseconds(options.delayMs), panelUdp.fd(), r.peer, m.ip,
                              Bytes(reply->begin(), reply->end()), transport);
        }
        sendDueDatagrams(Clock::now());
    }

    // --- connections -----------------------------------------------------------------------

    void accept(SimSocket& listener, bool http, std::uint16_t port)
    {
        for (int round = 0; round < 256; ++round) {
            sockaddr_in peer{};
            SimSocket socket = listener.accept(peer);
            if (!socket.valid())
                return;
            sockaddr_in local{};
            socklen_t length = sizeof local;
            ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&local), &length);
            const auto it = byAddress.find(ntohl(local.sin_addr.s_addr));
            if (it == byAddress.end()) {
                log("refuse", "tcp:" + std::to_string(port), describePeer(peer), {}, "(no module at that address)");
                continue;
            }
            FleetModule& m = modules[it->second];
            if (connections.size() >= kMaxConnections || (!http && m.commandConnections >= kMaxCommandConnectionsPerModule)) {
                log("refuse", where("tcp", m.ip, port), describePeer(peer), {}, "(too many connections)");
                continue;
            }
            auto c = std::make_unique<Connection>();
            c->socket = std::move(socket);
            c->http = http;
            c->module = it->second;
            c->transport = where("tcp", m.ip, port);
            c->peer = describePeer(peer);
            c->lastActivity = Clock::now();
            if (!http) {
                c->socket.setOption(IPPROTO_TCP, TCP_NODELAY, 1);
                ++m.commandConnections;
                ++commandClients;
            }
            log("open", c->transport, c->peer, {});
            const std::uint64_t tag = nextTag++;
            if (!watch(c->socket.fd(), tag, EPOLLIN)) {
                if (!http) {
                    --m.commandConnections;
                    --commandClients;
                }
                continue;
            }
            connections.emplace(tag, std::move(c));
        }
    }

    void flush(Connection& c)
    {
        if (!c.socket.sendPending(c.out.data(), c.out.size(), c.outPos))
            c.dead = true;
        if (c.outPos < c.out.size())
            return;
        c.out.clear();
        c.outPos = 0;
        if (c.finishing)
            c.dead = true;
    }

    void queueOut(Connection& c, std::span<const std::uint8_t> bytes)
    {
        c.out.insert(c.out.end(), bytes.begin(), bytes.end());
        flush(c);
    }

    void readCommand(Connection& c)
    {
        std::uint8_t buffer[4096];
        const ssize_t n = c.socket.receive(buffer, sizeof buffer);
        if (n == 0) {
            c.finishing = true;
            if (c.pending() == 0)
                c.dead = true;
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                c.dead = true;
            return;
        }
        FleetModule& m = modules[c.module];
        c.reassembler.feed(
            std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)),
            [&](std::span<const std::uint8_t> frame) {
                const auto reply = m.core->handleFrame(frame);
                log("in", c.transport, c.peer, frame, reply ? nullptr : "(ignored)");
                if (reply && !options.silent) {
                    log("out", c.transport, c.peer, *reply);
                    queueOut(c, *reply);
                }
            },
            [&](std::span<const std::uint8_t> bytes) {
                m.core->noteIgnored();
                log("in", c.transport, c.peer, bytes, "(ignored: bad checksum or marks)");
            });
    }

    void respond(Connection& c, const HttpResponse& response, bool head)
    {
        // One request a connection: a plant's pages are looked at now and then, not kept open.
        const std::string all = formatHttpResponse(response, false, head);
        c.finishing = true;
        queueOut(c, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(all.data()), all.size()));
    }

    void readHttp(Connection& c)
    {
        char buffer[4096];
        const ssize_t n = c.socket.receive(buffer, sizeof buffer);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                c.dead = true;
            return;
        }
        c.lastActivity = Clock::now();
        if (c.finishing)
            return; // answered: what follows the request is not read
        switch (c.request.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        case HttpRequestParser::State::NeedMore:
            return;
        case HttpRequestParser::State::Failed: {
            HttpResponse response;
            response.status = c.request.status();
            response.body = std::string(httpReason(response.status)) + "\n";
            respond(c, response, false);
            return;
        }
        case HttpRequestParser::State::Complete: {
            const HttpRequest& request = c.request.request();
            respond(c, serveWebPage(*modules[c.module].core, request), request.method == "HEAD");
            return;
        }
        }
    }

    void closeConnection(std::uint64_t tag, Connection& c)
    {
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.socket.fd(), nullptr);
        log("close", c.transport, c.peer, {});
        if (!c.http) {
            --modules[c.module].commandConnections;
            --commandClients;
        }
        (void)tag;
    }

    // --- standard input --------------------------------------------------------------------

    void readStdin(Impl& self)
    {
        char buffer[1024];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::epoll_ctl(epoll, EPOLL_CTL_DEL, 0, nullptr);
                stdinOpen = false;
            }
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n') {
                const std::string answer = self.runCommand(stdinLine);
                std::lock_guard lock(logMutex);
                std::fputs((answer + "\n").c_str(), stdout);
                std::fflush(stdout);
                stdinLine.clear();
            } else if (stdinLine.size() <= kMaxControlLine) {
                stdinLine += buffer[i];
            }
        }
    }

    std::optional<std::size_t> findModule(const std::string& which)
    {
        if (!which.empty() && which[0] == '#') {
            const std::string digits = which.substr(1);
            if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            const std::size_t index = std::stoul(digits);
            return index < modules.size() ? std::optional(index) : std::nullopt;
        }
        const auto ip = net::Ipv4Address::parse(which);
        if (!ip)
            return std::nullopt;
        // Reads the modules' own state, so that it also works from outside the loop thread.
        for (std::size_t i = 0; i < modules.size(); ++i)
            if (modules[i].core->snapshot().ip == *ip)
                return i;
        return std::nullopt;
    }

    std::string runCommand(const std::string& line)
    {
        if (line.size() > kMaxControlLine)
            return "error: line too long";
        std::vector<std::string> words;
        std::size_t pos = 0;
        while (pos < line.size()) {
            const auto start = line.find_first_not_of(" \t\r", pos);
            if (start == std::string::npos)
                break;
            const auto end = line.find_first_of(" \t\r", start);
            words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
            pos = end == std::string::npos ? line.size() : end;
        }
        if (words.empty())
            return "error: empty line";
        if (words.size() < 3)
            return "error: inputs ADDRESS BITS, input ADDRESS N open|short, or toggle ADDRESS N";
        const auto index = findModule(words[1]);
        if (!index)
            return "error: no module " + words[1];
        ModuleCore& core = *modules[*index].core;
        const auto number = [&](const std::string& s) {
            return s.size() <= 2 && s.find_first_not_of("0123456789") == std::string::npos ? std::stoi(s) : 0;
        };
        if (words[0] == "inputs" && words.size() == 3) {
            const auto inputs = parseInputs(words[2]);
            if (!inputs)
                return "error: inputs are twelve characters 0 or 1";
            core.setInputs(*inputs);
            return "ok";
        }
        if (words[0] == "input" && words.size() == 4) {
            const int n = number(words[2]);
            if (n < 1 || n > 12 || (words[3] != "open" && words[3] != "short"))
                return "error: input ADDRESS N open|short, N = 1 to 12";
            core.setInput(n, words[3] == "open" ? ContactState::Open : ContactState::Short);
            return "ok";
        }
        if (words[0] == "toggle" && words.size() == 3) {
            const int n = number(words[2]);
            if (n < 1 || n > 12)
                return "error: toggle ADDRESS N, N = 1 to 12";
            core.toggleInput(n);
            return "ok";
        }
        return "error: inputs ADDRESS BITS, input ADDRESS N open|short, or toggle ADDRESS N";
    }

    // --- the loop --------------------------------------------------------------------------

    void restarts(Clock::time_point now)
    {
        std::vector<std::size_t> due;
        {
            std::lock_guard lock(restartMutex);
            for (std::size_t index : restarting)
                if (const auto at = modules[index].core->restartDue(); !at || *at <= now)
                    due.push_back(index);
        }
        if (due.empty())
            return;
        bool changed = false;
        for (std::size_t index : due) {
            FleetModule& m = modules[index];
            if (m.core->advance(now)) {
                byAddress.erase(m.ip);
                m.ip = m.core->snapshot().ip.hostOrder();
                byAddress[m.ip] = index;
                changed = true;
                // The module restarts with its new address: its connections end.
                for (auto& [tag, c] : connections)
                    if (c->module == index)
                        c->dead = true;
            }
            std::lock_guard lock(restartMutex);
            restarting.erase(index);
        }
        if (changed)
            refreshCards();
    }

    void run()
    {
        std::vector<epoll_event> events(256);
        auto lastSweep = Clock::now();
        while (!stopping) {
            auto now = Clock::now();
            restarts(now);
            sendDueDatagrams(now);
            if (now - lastSweep > std::chrono::seconds(1)) {
                lastSweep = now;
                for (auto& [tag, c] : connections)
                    if (c->http && now - c->lastActivity > kHttpIdle)
                        c->dead = true;
            }
            for (auto it = connections.begin(); it != connections.end();) {
                if (it->second->dead) {
                    closeConnection(it->first, *it->second);
                    it = connections.erase(it);
                } else {
                    ++it;
                }
            }

            int timeout = 1000;
            if (!datagrams.empty())
                timeout = static_cast<int>(std::clamp<long long>(
                    std::chrono::ceil<std::chrono::milliseconds>(datagrams.front().at - now).count(), 0, 1000));
            {
                std::lock_guard lock(restartMutex);
                for (std::size_t index : restarting)
                    if (const auto at = modules[index].core->restartDue())
                        timeout = static_cast<int>(std::clamp<long long>(
                            std::chrono::ceil<std::chrono::milliseconds>(*at - now).count(), 0, timeout));
            }
            const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), timeout);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < n; ++i) {
                const std::uint64_t tag = events[i].data.u64;
                switch (tag) {
                case TagWake: return;
                case TagDiscovery: readDiscovery(); break;
                case TagPanelUdp: readPanelUdp(); break;
                case TagConsole: accept(consoleListener, false, ports.console); break;
                case TagPanelTcp: accept(panelListener, false, ports.panel); break;
                case TagHttp: accept(httpListener, true, ports.http); break;
                case TagStdin: readStdin(*this); break;
                default: {
                    const auto it = connections.find(tag);
                    if (it == connections.end())
                        break;
                    Connection& c = *it->second;
                    if (events[i].events & EPOLLIN) {
                        if (c.http)
                            readHttp(c);
                        else
                            readCommand(c);
                    }
                    if (events[i].events & EPOLLOUT)
                        flush(c);
                    if (events[i].events & (EPOLLHUP | EPOLLERR))
                        c.dead = true;
                    if (!c.dead && (c.wantWrite != (c.pending() > 0) || c.pending() >= kMaxPendingOut || c.finishing))
                        rewatch(c, tag);
                }
                }
            }
        }
    }
};

Fleet::Fleet()
    : m_impl(std::make_unique<Impl>())
{
}

Fleet::~Fleet()
{
    stop();
}

std::optional<SimPorts> Fleet::start(const FleetOptions& options, std::string* error)
{
    stop();
    m_impl = std::make_unique<Impl>();
    Impl& impl = *m_impl;
    impl.options = options;
    if (options.split > 0 || options.closeAfter > 0) {
        if (error)
            *error = "--split and --close-after are for a single module, not with --modules";
        return std::nullopt;
    }
    if (!impl.build(error) || !impl.openSockets(error)) {
        impl.closeAll();
        return std::nullopt;
    }
    impl.loop = std::thread([&impl] { impl.run(); });
    return impl.ports;
}

void Fleet::stop()
{
    if (m_impl)
        m_impl->closeAll();
}

std::size_t Fleet::size() const
{
    return m_impl->modules.size();
}

ModuleSnapshot Fleet::snapshot(std::size_t index) const
{
    return m_impl->modules.at(index).core->snapshot();
}

void Fleet::setInputs(std::size_t index, const InputStates& inputs)
{
    m_impl->modules.at(index).core->setInputs(inputs);
}

void Fleet::setInput(std::size_t index, int n, ContactState state)
{
    m_impl->modules.at(index).core->setInput(n, state);
}

std::size_t Fleet::clientCount() const
{
    return m_impl->commandClients;
}

std::string Fleet::command(const std::string& line)
{
    return m_impl->runCommand(line);
}

int runFleetProgram(const FleetOptions& options)
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Fleet fleet;
    std::string error;
    const auto ports = fleet.start(options, &error);
    if (!ports) {
        std::fprintf(stderr, "tarnex-sim: %s\n", error.c_str());
        return 1;
    }
    const auto last = *addressAfter(options.firstAddress, options.modules - 1);
    std::printf("tarnex-sim: ready discovery=%u console=%u panel=%u http=%u modules=%zu first=%s last=%s\n",
                ports->discovery, ports->console, ports->panel, ports->http, options.modules,
                options.firstAddress.toString().c_str(), last.toString().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    fleet.stop();
    std::printf("tarnex-sim: stopped\n");
    std::fflush(stdout);
    return 0;
}

} // namespace tarnex::sim
