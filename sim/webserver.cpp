/*
 * Serves HTTP from the owner's poll loop, with no threads of its own. addPollFds lists the
 * listener first and then each connection. handlePoll walks the same order, reading, parsing,
 * answering and writing, and expire ends what passed its deadline. Each Connection moves from
 * Reading to Writing and back for kept-alive requests, or from Writing to Lingering when it is to
 * close. Dead connections stay in m_connections, skipped, until the next addPollFds erases them,
 * so positions keep matching the pollfd array between the two calls. Requests that arrive early
 * wait inside the parser and are taken up one at a time, each after the previous answer is sent.
 */
#include "sim/webserver.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace tarnex::sim {

namespace {
// At most this many bytes are taken per readiness. poll reports the socket ready again while more
// is buffered.
constexpr std::size_t kReadChunk = 4096;
// Backlog handed to listen() for connections not yet accepted.
constexpr int kListenBacklog = 16;
} // namespace

// Per-client state: one parser, one outgoing answer and the times its deadlines are measured from.
struct WebServer::Connection {
    enum class Phase { Reading, Writing, Lingering };

    SimSocket socket;
    std::string peer;
    HttpRequestParser parser;
    Phase phase = Phase::Reading;
    std::string out;
    std::size_t outPos = 0;
    bool closeWhenSent = false;
    bool awaitingNext = false; // the last complete request was answered; the parser moves on when sent
    bool dead = false;
    // Counts only kept-alive requests, since it is incremented only when the request asked for
    // keep-alive.
    unsigned requests = 0;
    Clock::time_point since;                   // start of the current phase (or of the wait between requests)
    std::optional<Clock::time_point> requestStart; // first byte of the request being read

    explicit Connection(HttpLimits limits) : parser(limits) {}

    // Reading uses the request budget once a request has begun, and the idle budget otherwise.
    // Example with the default limits: first byte at t=2 s gives a deadline of 12 s, while a
    // connection idle since t=2 s ends at 7 s.
    Clock::time_point deadline(const WebServerLimits& limits) const
    {
        switch (phase) {
        case Phase::Reading:
            return requestStart ? *requestStart + limits.requestTime : since + limits.idleTime;
        case Phase::Writing:
            return since + limits.writeTime;
        case Phase::Lingering:
            return since + limits.lingerTime;
        }
        return since;
    }
    // Used to pick the connection to evict. A connection reading a request counts from that
    // request's first byte, and any other from the start of its phase.
    Clock::time_point busySince() const { return requestStart && phase == Phase::Reading ? *requestStart : since; }
};

WebServer::WebServer(Handler handler, WebServerLimits limits, Logger logger)
    : m_handler(std::move(handler))
    , m_limits(limits)
    , m_logger(std::move(logger))
{
}

WebServer::~WebServer() = default;

bool WebServer::listen(const sockaddr_in& address)
{
    // Each step runs only if the previous one succeeded. SO_REUSEADDR lets a restarted server bind
    // a port still held in TIME_WAIT.
    m_listener = SimSocket::open(SOCK_STREAM);
    return m_listener.valid() && m_listener.setOption(SOL_SOCKET, SO_REUSEADDR, 1) && m_listener.bind(address) &&
           m_listener.listen(kListenBacklog);
}

std::uint16_t WebServer::port() const
{
    return m_listener.localPort();
}

std::size_t WebServer::connectionCount() const
{
    // Dead connections wait in the vector until the next addPollFds, so they are left out of the
    // count here.
    return static_cast<std::size_t>(
        std::count_if(m_connections.begin(), m_connections.end(), [](const auto& c) { return !c->dead; }));
}

void WebServer::close()
{
    // Resetting m_polledConnections keeps a later handlePoll from indexing into the emptied
    // vector.
    m_connections.clear();
    m_polledConnections = 0;
    m_listener.close();
}

void WebServer::addPollFds(std::vector<pollfd>& fds)
{
    // Dead connections are erased only here, before the array is built, so index i in
    // m_connections matches fds[i + 1] until handlePoll.
    std::erase_if(m_connections, [](const auto& c) { return c->dead; });
    // The listener always takes fds[0]; handlePoll reads it from there.
    fds.push_back({m_listener.fd(), POLLIN, 0});
    for (const auto& c : m_connections) {
        short events = 0;
        switch (c->phase) {
        case Connection::Phase::Reading:
        case Connection::Phase::Lingering:
            events = POLLIN;
            break;
        case Connection::Phase::Writing:
            // Nothing more is read while an answer waits: a client that does not read its answers
            // cannot pile up requests.
            events = POLLOUT;
            break;
        }
        fds.push_back({c->socket.fd(), events, 0});
    }
    // Connections accepted during handlePoll are appended past this count, so they are not paired
    // with fds they were never given.
    m_polledConnections = m_connections.size();
}

void WebServer::handlePoll(const pollfd* fds, std::size_t count, Clock::time_point now)
{
    // fds[0] is read below, so an empty array must stop here.
    if (count == 0)
        return;
    // Both bounds hold. Connections beyond the polled count get no fds entry, and a shorter array
    // than expected is never overrun.
    for (std::size_t i = 0; i < m_polledConnections && i + 1 < count; ++i) {
        Connection& c = *m_connections[i];
        const short revents = fds[i + 1].revents;
        // Connections marked dead earlier in this pass, for example evicted, keep their slot but
        // are skipped.
        if (c.dead || revents == 0)
            continue;
        // Writing comes first. If the answer completes, serveParsed answers any request already
        // waiting in the parser before new bytes are read.
        if (revents & POLLOUT) {
            write(c, now);
            serveParsed(c, now);
        }
        if (!c.dead && (revents & (POLLIN | POLLHUP | POLLERR)))
            read(c, now);
    }
    // New connections are accepted after the existing ones are served, so their appended slots
    // take no part in this pass.
    if (fds[0].revents & POLLIN)
        accept(now);
    // Deadlines are checked on every poll wakeup, whatever woke it.
    expire(now);
}

void WebServer::accept(Clock::time_point now)
{
    // Accepts until accept returns an invalid socket, so every queued connection is taken in one
    // wakeup.
    for (;;) {
        sockaddr_in peer{};
        SimSocket socket = m_listener.accept(peer);
        if (!socket.valid())
            return;
        // Eviction happens before the new connection is added, so the count stays at
        // maxConnections. Example: with 32 live connections, one is marked dead, and after the
        // push 32 remain live.
        if (connectionCount() >= m_limits.maxConnections) {
            // Every place is taken: the connection that has waited longest in what it is doing
            // (a slow or silent client, most likely) makes room.
            Connection* oldest = nullptr;
            for (const auto& c : m_connections)
                if (!c->dead && (!oldest || c->busySince() < oldest->busySince()))
                    oldest = c.get();
            if (oldest) {
                if (m_logger)
                    m_logger("close", oldest->peer, "(oldest connection; all taken)");
                oldest->dead = true;
                oldest->socket.close();
            }
        }
        // Answers are written whole, and TCP_NODELAY sends their last segment without waiting for
        // an acknowledgement.
        socket.setOption(IPPROTO_TCP, TCP_NODELAY, 1);
        auto c = std::make_unique<Connection>(m_limits.request);
        c->socket = std::move(socket);
        c->peer = describePeer(peer);
        c->since = now;
        m_connections.push_back(std::move(c));
    }
}

void WebServer::read(Connection& c, Clock::time_point now)
{
    char buffer[kReadChunk];
    // A negative result with EAGAIN or EWOULDBLOCK only means nothing is there yet, and the
    // connection is kept. Any other error ends it.
    const ssize_t n = c.socket.receive(buffer, sizeof buffer);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            c.dead = true;
        return;
    }
    if (n == 0) {
        // The client is done: a request cut short gets no answer.
        c.dead = true;
        return;
    }
    // Both early returns drop the bytes read. While Lingering that is the point, and in the other
    // non-Reading phases nothing is fed to the parser.
    if (c.phase == Connection::Phase::Lingering)
        return; // what comes after the last answer is read only to be dropped
    if (c.phase != Connection::Phase::Reading)
        return;
    // The request clock starts at the first byte after an answer, not when the connection opened.
    if (!c.requestStart)
        c.requestStart = now;
    c.parser.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    serveParsed(c, now);
}

void WebServer::serveParsed(Connection& c, Clock::time_point now)
{
    // The loop serves pipelined requests one after another. It stops when the parser needs more
    // bytes, when an answer cannot be sent at once, or when the connection closes.
    while (!c.dead && c.phase == Connection::Phase::Reading) {
        HttpRequestParser::State state;
        // The parser still holds the answered request until next() is called, because the handler
        // read it by reference. requestStart restarts only if bytes of the next request are
        // already buffered.
        if (c.awaitingNext) {
            c.awaitingNext = false;
            state = c.parser.next();
            c.requestStart.reset();
            c.since = now;
            if (c.parser.started())
                c.requestStart = now;
        } else {
            // Feeding an empty view makes the parser report its state without adding bytes.
            state = c.parser.feed(std::string_view());
        }
        switch (state) {
        case HttpRequestParser::State::NeedMore:
            // The 100 Continue goes out once per request, straight on the socket and outside the
            // answer buffer; a short send is not retried.
            if (c.parser.takeContinueRequest()) {
                const std::string go = "HTTP/1.1 100 Continue\r\n\r\n";
                // Nothing is done with the count the send reports.
                [[maybe_unused]] const ssize_t sent = c.socket.send(go.data(), go.size());
            }
            return;
        case HttpRequestParser::State::Failed: {
            const int status = c.parser.status();
            if (m_logger)
                m_logger("refuse", c.peer, "(" + std::to_string(status) + " " + std::string(httpReason(status)) + ")");
            HttpResponse response;
            response.status = status;
            response.body = std::string(httpReason(status)) + "\n";
            respond(c, response, false, false, now);
            return;
        }
        case HttpRequestParser::State::Complete: {
            const HttpRequest& request = c.parser.request();
            // The short-circuit increments only for keep-alive requests. With the default limit of
            // 100, the 100th such request gets 100 < 100 false and the connection closes after its
            // answer.
            const bool keepAlive = request.keepAlive && ++c.requests < m_limits.maxRequestsPerConnection;
            c.awaitingNext = true;
            // awaitingNext is set before respond, so once this answer is fully sent, the next loop
            // turn advances the parser.
            respond(c, m_handler(request), keepAlive, request.method == "HEAD", now);
            break;
        }
        }
    }
}

void WebServer::respond(Connection& c, const HttpResponse& response, bool keepAlive, bool head, Clock::time_point now)
{
    // The whole answer is formatted at once. With head set, the body is left out of the bytes
    // sent.
    c.out = formatHttpResponse(response, keepAlive, head);
    c.outPos = 0;
    c.closeWhenSent = !keepAlive;
    c.phase = Connection::Phase::Writing;
    c.since = now;
    // Tries to send at once. If it all goes and the connection is kept, finish returns to Reading
    // and the caller's loop takes the next request.
    write(c, now);
}

void WebServer::write(Connection& c, Clock::time_point now)
{
    if (c.phase != Connection::Phase::Writing)
        return;
    // sendPending advances outPos by what was sent. A failure marks the connection dead, but the
    // checks below still run.
    if (!c.socket.sendPending(c.out.data(), c.out.size(), c.outPos))
        c.dead = true;
    if (c.outPos < c.out.size())
        return;
    c.out.clear();
    // shrink_to_fit frees the buffer, so an idle connection holds no copy of its last answer.
    c.out.shrink_to_fit();
    c.outPos = 0;
    finish(c, now);
}

void WebServer::finish(Connection& c, Clock::time_point now)
{
    // since restarts here, so the idle or linger deadline counts from the end of the answer.
    c.since = now;
    if (c.closeWhenSent) {
        // Closing with unread bytes would reset the connection and could lose the answer on its way;
        // the rest is read and dropped for a moment first.
        ::shutdown(c.socket.fd(), SHUT_WR);
        c.phase = Connection::Phase::Lingering;
        return;
    }
    // The next request (maybe already here) is taken up by the caller.
    c.phase = Connection::Phase::Reading;
}

void WebServer::expire(Clock::time_point now)
{
    // Past-deadline connections that were only reading a partial request get a 408 answer. Every
    // other case is closed outright.
    for (const auto& p : m_connections) {
        Connection& c = *p;
        if (c.dead || now < c.deadline(m_limits))
            continue;
        // requestStart together with parser.started() means part of a request arrived. An idle
        // kept-alive connection fails this test and is just closed.
        if (c.phase == Connection::Phase::Reading && c.requestStart && c.parser.started()) {
            // Too slow: the request is answered and the connection ends.
            if (m_logger)
                m_logger("refuse", c.peer, "(408 request too slow)");
            HttpResponse response;
            response.status = 408;
            response.body = "Request Timeout\n";
            respond(c, response, false, false, now);
            continue;
        }
        // Only a stalled answer is logged. Idle and lingering ends are routine.
        if (m_logger && c.phase == Connection::Phase::Writing)
            m_logger("close", c.peer, "(answer not taken in time)");
        c.dead = true;
        c.socket.close();
    }
}

std::optional<Clock::time_point> WebServer::nextDeadline() const
{
    std::optional<Clock::time_point> next;
    for (const auto& c : m_connections)
        if (!c->dead) {
            const Clock::time_point d = c->deadline(m_limits);
            // The earliest deadline of any live connection, or none when there are no connections.
            // The owner can use it as its poll timeout.
            next = next ? std::min(*next, d) : d;
        }
    return next;
}

} // namespace tarnex::sim
