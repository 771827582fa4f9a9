#pragma once
// The web page's server: event-driven, run by the module's own poll loop, so that no client, slow
// or silent, holds anything but its own connection. Every request is bounded in size (HttpLimits)
// and in time; a connection that runs out of time is answered 408 (or just closed when it sent
// nothing) and the oldest connection makes room when all are taken.

#include "sim/httprequest.h"
#include "sim/modulecore.h"
#include "sim/simsocket.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace tarnex::sim {

struct WebServerLimits {
    HttpLimits request;
    std::chrono::milliseconds requestTime{10'000}; // from a request's first byte to its last
    std::chrono::milliseconds idleTime{5'000};      // a kept-alive connection waiting for the next one
    std::chrono::milliseconds writeTime{10'000};    // for the client to take one answer
    std::chrono::milliseconds lingerTime{1'000};    // reading what is left after a last answer
    std::size_t maxConnections = 32;
    unsigned maxRequestsPerConnection = 100;
};

class WebServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    using Logger = std::function<void(const char* direction, const std::string& peer, const std::string& note)>;

    WebServer(Handler handler, WebServerLimits limits = {}, Logger logger = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds and listens; false with errno set on failure. Port 0 takes a free port.
    bool listen(const sockaddr_in& address);
    std::uint16_t port() const;

    // The owner's poll loop: addPollFds appends this server's descriptors, handlePoll takes them back
    // (the same ones, in the same order, with their revents), expire ends what ran out of time.
    void addPollFds(std::vector<pollfd>& fds);
    void handlePoll(const pollfd* fds, std::size_t count, Clock::time_point now);
    void expire(Clock::time_point now);
    std::optional<Clock::time_point> nextDeadline() const;

    std::size_t connectionCount() const;
    void close();

private:
    struct Connection;
    void accept(Clock::time_point now);
    void read(Connection& c, Clock::time_point now);
    void write(Connection& c, Clock::time_point now);
    void serveParsed(Connection& c, Clock::time_point now);
    void respond(Connection& c, const HttpResponse& response, bool keepAlive, bool head, Clock::time_point now);
    void finish(Connection& c, Clock::time_point now);

    Handler m_handler;
    WebServerLimits m_limits;
    Logger m_logger;
    SimSocket m_listener;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::size_t m_polledConnections = 0; // how many connections the last addPollFds listed
};

} // namespace tarnex::sim
