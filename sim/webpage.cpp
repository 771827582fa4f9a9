/*
 * Builds the module's status page and its JSON twin from one ModuleSnapshot, and routes the web
 * server's requests to them. The page carries a script that polls /state.json each second and
 * rewrites cells by id, so the ids and classes written in HTML must match those the script looks
 * up. POST handlers read a form field from the body or the query and validate it. They change the
 * ModuleCore and answer 303 to /, so the browser reloads with GET.
 */
#include "sim/webpage.h"

#include "platform/base/jsontext.h"

#include "sim/simoptions.h"

#include <cstdio>

namespace tarnex::sim {

namespace {

// The alarm text comes from the network: it is escaped wherever it is shown.
std::string escapeHtml(const std::string& text)
{
    // Each of the five characters that matter in text or in a quoted attribute is replaced by its
    // entity. Example: <b>"x"</b> becomes &lt;b&gt;&quot;x&quot;&lt;/b&gt;.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Delegates to the shared JSON escaper so the alarm text cannot end the string early in
// state.json.
std::string escapeJson(const std::string& text)
{
    std::string out;
    base::appendJsonEscaped(out, text);
    return out;
}

// Any state other than Open reads as SHORT. The word doubles as the CSS class that colours the
// cell.
const char* stateWord(ContactState s)
{
    return s == ContactState::Open ? "OPEN" : "SHORT";
}

} // namespace

// The address fields come from toString and formatMac and go in unescaped. Only the alarm text,
// which comes from the network, is passed through escapeHtml.
std::string renderStatePage(const ModuleSnapshot& state)
{
    std::string page;
    // The width of a phone: the tables take the screen's width and long words wrap. The page asks for
    // state.json every second and shows it, so it follows the module without reloading; without
    // scripts it reloads itself every few seconds instead.
    page += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tarnex module</title>\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<noscript><meta http-equiv=\"refresh\" content=\"5\"></noscript>\n"
            "<style>body{font-family:sans-serif;margin:8px;max-width:40em}"
            "table{border-collapse:collapse;width:100%}"
            "td,th{border:1px solid #999;padding:4px 8px;text-align:left;overflow-wrap:anywhere}"
            "button{font-size:1em;padding:4px 12px}#alarm{overflow-wrap:anywhere}"
            ".OPEN{color:#070}.SHORT{color:#a00}</style>\n"
            "</head><body>\n<h1>Tarnex module</h1>\n<table>\n";
    page += "<tr><th>IP address</th><td id=\"ip\">" + state.ip.toString() + "</td></tr>\n";
    page += "<tr><th>Address block</th><td id=\"mask\">" + state.mask.toString() + "</td></tr>\n";
    page += "<tr><th>Gateway</th><td id=\"gateway\">" + state.gateway.toString() + "</td></tr>\n";
    page += "<tr><th>Hardware address</th><td id=\"mac\">" + formatMac(state.mac) + "</td></tr>\n";
    // The pending row is always emitted, hidden when there is no pending address, so the script
    // can reveal it later by toggling hidden.
    page += std::string("<tr id=\"pendingRow\"") + (state.pendingIp ? "" : " hidden") +
            "><th>After restart</th><td id=\"pending\">" + (state.pendingIp ? state.pendingIp->toString() : "") +
            "</td></tr>\n";
    page += "</table>\n<h2>Inputs</h2>\n<table>\n";
    // Points are numbered from 1 in ids and labels. Example: inputs[0] becomes row IN1 with cell
    // id "in1", and its form posts input=1.
    for (std::size_t n = 0; n < state.inputs.size(); ++n) {
        const std::string id = std::to_string(n + 1);
        const char* word = stateWord(state.inputs[n]);
        // Each input row has its own small form posting to /toggle, so a button press needs no
        // script.
        page += "<tr><th>IN" + id + "</th><td id=\"in" + id + "\" class=\"" + word + "\">" + word +
                "</td><td><form method=\"post\" action=\"/toggle\"><input type=\"hidden\" name=\"input\" value=\"" +
                id + "\"><button type=\"submit\">Toggle</button></form></td></tr>\n";
    }
    page += "</table>\n<h2>Outputs</h2>\n<table>\n";
    for (std::size_t n = 0; n < state.outputs.size(); ++n) {
        const std::string id = std::to_string(n + 1);
        const char* word = stateWord(state.outputs[n]);
        page += "<tr><th>OUT" + id + "</th><td id=\"out" + id + "\" class=\"" + word + "\">" + word + "</td></tr>\n";
    }
    // The alarm text is escaped here. The script later sets it through textContent, which is never
    // parsed as HTML.
    page += "</table>\n<h2>Alarm message</h2>\n<p id=\"alarm\">" + escapeHtml(state.alarmText) + "</p>\n";
    page += "<p><a href=\"/\">Refresh</a> &middot; <a href=\"/state.json\">state.json</a></p>\n";
    // The script's points() reads '1' as OPEN, the same encoding renderStateJson uses for inputs
    // and outputs. A failed fetch is swallowed, so the page keeps its last values until the next
    // tick.
    page += "<script>\n"
            "function points(prefix, states) {\n"
            "  for (let i = 0; i < states.length; i++) {\n"
            "    const cell = document.getElementById(prefix + (i + 1));\n"
            "    const word = states[i] === '1' ? 'OPEN' : 'SHORT';\n"
            "    cell.textContent = word; cell.className = word;\n"
            "  }\n"
            "}\n"
            "function show(s) {\n"
            "  for (const id of ['ip', 'mask', 'gateway', 'mac']) document.getElementById(id).textContent = s[id];\n"
            "  document.getElementById('pendingRow').hidden = !s.pendingIp;\n"
            "  document.getElementById('pending').textContent = s.pendingIp || '';\n"
            "  points('in', s.inputs); points('out', s.outputs);\n"
            "  document.getElementById('alarm').textContent = s.alarm;\n"
            "}\n"
            "setInterval(() => fetch('/state.json', {cache: 'no-store'}).then(r => r.json()).then(show).catch(() => {}), 1000);\n"
            "</script>\n</body></html>\n";
    return page;
}

// Dispatches on the exact path first and then checks the method. So a known path with the wrong
// method gets 405 and an Allow header, and an unknown path gets 404 whatever the method.
HttpResponse serveWebPage(ModuleCore& core, const HttpRequest& request)
{
    HttpResponse response;
    // HEAD is accepted wherever GET is, and the full body is still built here.
    const bool read = request.method == "GET" || request.method == "HEAD";
    // The helper lambdas fill the shared response and return a copy, so each branch can end with
    // return helper(...).
    const auto notAllowed = [&](const char* allow) {
        response.status = 405;
        response.body = "Method not allowed\n";
        response.headers.emplace_back("Allow", allow);
        return response;
    };
    const auto badRequest = [&](const char* why) {
        response.status = 400;
        response.body = why;
        return response;
    };
    // 303 makes the browser fetch / with GET after a POST, so reloading the page does not repeat
    // the change.
    const auto done = [&] {
        response.status = 303;
        response.headers.emplace_back("Location", "/");
        return response;
    };
    // A form field from the body, or from the query when the body has none.
    const auto field = [&](std::string_view name) {
        // The body wins. Example: body input=3 and query input=5 give 3, and the query is used
        // only when the body has no such field.
        auto value = formField(request.body, name);
        return value ? value : formField(request.query, name);
    };

    // Each read of / or /state.json takes a fresh core.snapshot(), so the page and its JSON
    // reflect the moment of the request.
    if (request.path == "/") {
        if (!read)
            return notAllowed("GET, HEAD");
        response.contentType = "text/html; charset=utf-8";
        response.body = renderStatePage(core.snapshot());
        return response;
    }
    if (request.path == "/state.json") {
        if (!read)
            return notAllowed("GET, HEAD");
        response.contentType = "application/json";
        response.body = renderStateJson(core.snapshot());
        return response;
    }
    if (request.path == "/toggle") {
        if (request.method != "POST")
            return notAllowed("POST");
        const auto text = field("input");
        // A missing field and an out-of-range number both end as nullopt and so as 400. Example:
        // input=13, or input=0, is refused, while input=12 toggles the last input.
        const auto n = text ? parseDecimal(*text, 1, static_cast<long long>(kInputCount)) : std::nullopt;
        if (!n)
            return badRequest("input must be 1 to 12\n");
        core.toggleInput(static_cast<int>(*n));
        return done();
    }
    if (request.path == "/inputs") {
        if (request.method != "POST")
            return notAllowed("POST");
        const auto text = field("inputs");
        // parseInputs must accept the whole string, or the request is refused with 400 and nothing
        // changes.
        const auto inputs = text ? parseInputs(*text) : std::nullopt;
        if (!inputs)
            return badRequest("inputs must be twelve characters 0 or 1\n");
        core.setInputs(*inputs);
        return done();
    }
    // The fallback for every other path, with any method.
    response.status = 404;
    response.body = "Not found\n";
    return response;
}

std::string renderStateJson(const ModuleSnapshot& state)
{
    std::string json = "{";
    json += "\"ip\":\"" + state.ip.toString() + "\",";
    json += "\"mask\":\"" + state.mask.toString() + "\",";
    json += "\"gateway\":\"" + state.gateway.toString() + "\",";
    json += "\"mac\":\"" + formatMac(state.mac) + "\",";
    json += "\"inputs\":\"" + formatStates(state.inputs) + "\",";
    json += "\"outputs\":\"" + formatStates(state.outputs) + "\",";
    json += "\"alarm\":\"" + escapeJson(state.alarmText) + "\",";
    // pendingIp is a quoted address when set, and the JSON literal null otherwise. The page script
    // relies on that difference to hide or show the pending row.
    json += "\"pendingIp\":" + (state.pendingIp ? "\"" + state.pendingIp->toString() + "\"" : std::string("null"));
    json += "}\n";
    return json;
}

} // namespace tarnex::sim
