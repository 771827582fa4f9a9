#include "sim/httprequest.h"

#include "platform/base/hexdigit.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tarnex::sim {

namespace {

bool isTokenChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F)
        return false;
    return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// True when a comma-separated header value lists the given token (any case).
bool listsToken(std::string_view value, std::string_view token)
{
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (lowerCase(trimmed(value.substr(0, comma))) == token)
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

std::optional<std::string> formDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = base::hexDigitValue(text[i + 1]);
            const int low = base::hexDigitValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

const std::string* HttpRequest::header(std::string_view lowerCaseName) const
{
    for (const auto& [name, value] : headers)
        if (name == lowerCaseName)
            return &value;
    return nullptr;
}

HttpRequestParser::State HttpRequestParser::feed(std::span<const std::uint8_t> bytes)
{
    if (m_state != State::NeedMore)
        return m_state;
    m_buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return m_state = parse();
}

HttpRequestParser::State HttpRequestParser::next()
{
    if (m_state == State::Failed)
        return m_state;
    m_request = HttpRequest{};
    m_searched = 0;
    m_state = State::NeedMore;
    return m_state = parse();
}

bool HttpRequestParser::takeContinueRequest()
{
    return std::exchange(m_continue, false);
}

HttpRequestParser::State HttpRequestParser::fail(int status)
{
    m_status = status;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_inBody = false;
    return State::Failed;
}

HttpRequestParser::State HttpRequestParser::parse()
{
    if (!m_inBody) {
        // Blank lines before a request are allowed (some clients end a body with an extra CRLF).
        const std::size_t firstText = m_buffer.find_first_not_of("\r\n");
        if (firstText == std::string::npos) {
            if (m_buffer.size() > 4)
                m_buffer.clear();
            return State::NeedMore;
        }
        if (firstText > 0) {
            m_buffer.erase(0, firstText);
            m_searched = 0;
        }

        // The head ends at the first empty line. Only the new bytes are searched, so a request that
        // comes one byte at a time costs no more than one that comes whole.
        std::size_t headEnd = std::string::npos;
        for (std::size_t i = m_searched; i < m_buffer.size(); ++i) {
            if (m_buffer[i] != '\n')
                continue;
            if (i >= 1 && m_buffer[i - 1] == '\n') {
                headEnd = i + 1;
                break;
            }
            if (i >= 2 && m_buffer[i - 1] == '\r' && m_buffer[i - 2] == '\n') {
                headEnd = i + 1;
                break;
            }
        }
        m_searched = m_buffer.size();
        const std::size_t lineEnd = m_buffer.find('\n');
        const std::size_t lineLength = lineEnd == std::string::npos ? m_buffer.size() : lineEnd;
        if (lineLength > m_limits.requestLine + 1)
            return fail(414);
        if (headEnd == std::string::npos) {
            if (m_buffer.size() > m_limits.headerBlock)
                return fail(431);
            return State::NeedMore;
        }
        if (headEnd > m_limits.headerBlock)
            return fail(431);
        if (const State s = parseHead(std::string_view(m_buffer).substr(0, headEnd)); s == State::Failed)
            return s;
        m_buffer.erase(0, headEnd);
        m_inBody = true;
    }
    if (m_buffer.size() < m_bodyLength)
        return State::NeedMore;
    m_request.body = m_buffer.substr(0, m_bodyLength);
    m_buffer.erase(0, m_bodyLength);
    m_inBody = false;
    m_bodyLength = 0;
    m_searched = 0;
    return State::Complete;
}

HttpRequestParser::State HttpRequestParser::parseHead(std::string_view head)
{
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        head.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.empty())
        return fail(400);

    // METHOD SP target SP HTTP/1.x
    const std::string_view requestLine = lines.front();
    const std::size_t sp1 = requestLine.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || requestLine.find(' ', sp2 + 1) != std::string_view::npos)
        return fail(400);
    const std::string_view method = requestLine.substr(0, sp1);
    const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = requestLine.substr(sp2 + 1);
    if (method.empty() || method.size() > 16 || !std::all_of(method.begin(), method.end(), isTokenChar))
        return fail(400);
    if (target.empty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7F; }))
        return fail(400);
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return fail(400);
    if (version[5] != '1')
        return fail(505);
    m_request.method = std::string(method);
    m_request.target = std::string(target);
    const std::size_t question = target.find('?');
    m_request.path = std::string(target.substr(0, question));
    m_request.query = question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
    m_request.minorVersion = version[7] - '0';

    if (lines.size() - 1 > m_limits.headerCount)
        return fail(431);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t colon = line.find(':');
        // A line folded onto the one before, a name with blanks or no name at all is refused.
        if (colon == std::string_view::npos || colon == 0)
            return fail(400);
        const std::string_view name = line.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(), isTokenChar))
            return fail(400);
        m_request.headers.emplace_back(lowerCase(name), std::string(trimmed(line.substr(colon + 1))));
    }

    std::optional<long long> length;
    bool close = false, keepAlive = false;
    for (const auto& [name, value] : m_request.headers) {
        if (name == "content-length") {
            const auto n = parseDecimal(value, 0, 999'999'999'999LL);
            if (!n || (length && *length != *n))
                return fail(400);
            length = n;
        } else if (name == "transfer-encoding") {
            // Chunked bodies are not taken: the forms send a length.
            return fail(501);
        } else if (name == "content-encoding") {
            // A compressed body is never unpacked: its size after unpacking is unbounded.
            if (lowerCase(value) != "identity")
                return fail(415);
        } else if (name == "connection") {
            close = close || listsToken(value, "close");
            keepAlive = keepAlive || listsToken(value, "keep-alive");
        } else if (name == "expect") {
            if (lowerCase(value) != "100-continue")
                return fail(417);
            m_continue = true;
        }
    }
    m_bodyLength = length.value_or(0);
    if (m_bodyLength > m_limits.body)
        return fail(413);
    if (m_bodyLength == 0)
        m_continue = false;
    m_request.keepAlive = m_request.minorVersion >= 1 ? !close : keepAlive && !close;
    return State::NeedMore;
}

std::string formatHttpResponse(const HttpResponse& response, bool keepAlive, bool head)
{
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(httpReason(response.status)) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!head)
        out += response.body;
    return out;
}

std::string_view httpReason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return status < 400 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

std::optional<long long> parseDecimal(std::string_view text, long long low, long long high)
{
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<std::string> formField(std::string_view form, std::string_view name)
{
    while (!form.empty()) {
        const std::size_t amp = form.find('&');
        const std::string_view pair = form.substr(0, amp);
        const std::size_t eq = pair.find('=');
        const auto key = formDecode(pair.substr(0, eq));
        if (key && *key == name)
            return eq == std::string_view::npos ? std::optional<std::string>("") : formDecode(pair.substr(eq + 1));
        if (amp == std::string_view::npos)
            break;
        form.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

} // namespace tarnex::sim
