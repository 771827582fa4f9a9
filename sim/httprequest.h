#pragma once
// The module's web page speaks a small, bounded part of HTTP/1.1: a request line, headers and an
// optional body of known length, each with a size limit. Anything past a limit, a body that is
// compressed or sent in chunks, and anything malformed ends the request with its 4xx/5xx status as
// soon as it shows, without waiting for (or keeping) the rest. No socket here, so it can be tested
// and fuzzed on its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnex::sim {

struct HttpLimits {
    std::size_t requestLine = 2048; // method, target and version
    std::size_t headerBlock = 8192; // request line and headers, with their line ends
    std::size_t headerCount = 64;
    std::size_t body = 4096; // the page's forms send a few dozen bytes
};

struct HttpRequest {
    std::string method;
    std::string target; // as sent: path and query
    std::string path;   // before '?', not decoded
    std::string query;  // after '?'
    int minorVersion = 1; // HTTP/1.x
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, values trimmed
    std::string body;
    bool keepAlive = true;

    const std::string* header(std::string_view lowerCaseName) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // extra ones: Location, Allow...
};

// Reads one request after another from a connection's bytes.
class HttpRequestParser {
public:
    enum class State { NeedMore, Complete, Failed };

    explicit HttpRequestParser(HttpLimits limits = {}) : m_limits(limits) {}

    // Takes the next bytes. Complete: request() holds a request, and the bytes after it are kept for
    // the next one (take it, then call next()). Failed: status() says which error to answer; the
    // connection cannot be read any further.
    State feed(std::span<const std::uint8_t> bytes);
    State feed(std::string_view text)
    {
        return feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    const HttpRequest& request() const { return m_request; }
    int status() const { return m_status; }
    // The client asked to be told to go on before sending its body ("Expect: 100-continue"); true once.
    bool takeContinueRequest();
    // Starts the next request with the bytes that came after the last one; its state, like feed's.
    State next();
    // Bytes of the current request received so far (none: the connection is between requests).
    bool started() const { return !m_buffer.empty() || m_inBody; }
    std::size_t buffered() const { return m_buffer.size(); }

private:
    State parse();
    State fail(int status);
    State parseHead(std::string_view head);

    HttpLimits m_limits;
    std::string m_buffer;
    std::size_t m_searched = 0; // where the search for the end of the headers goes on
    bool m_inBody = false;
    std::size_t m_bodyLength = 0;
    bool m_continue = false;
    State m_state = State::NeedMore;
    int m_status = 0;
    HttpRequest m_request;
};

// The bytes of an answer: status line, headers (with its length, and whether the connection stays),
// and the body unless the request was a HEAD.
std::string formatHttpResponse(const HttpResponse& response, bool keepAlive, bool head);

// "200 OK", "404 Not Found"...: the reason phrase of a status this server sends.
std::string_view httpReason(int status);

// A whole decimal number with no sign, blank or other character, within [low, high].
std::optional<long long> parseDecimal(std::string_view text, long long low, long long high);

// The value of one field of a form body or query ("a=1&b=2"), '+' and %XX decoded; empty when the
// field is missing or its encoding is broken.
std::optional<std::string> formField(std::string_view form, std::string_view name);

} // namespace tarnex::sim
