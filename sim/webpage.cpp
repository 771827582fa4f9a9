#include "webpage.h"

#include "simoptions.h"

#include <cstdio>

namespace tarnex::sim {

namespace {

// The alarm text comes from the network: it is escaped wherever it is shown.
std::string escapeHtml(const std::string& text)
{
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

std::string escapeJson(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

const char* stateWord(ContactState s)
{
    return s == ContactState::Open ? "OPEN" : "SHORT";
}

} // namespace

std::string renderStatePage(const ModuleSnapshot& state)
{
    std::string page;
    page += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tarnex module</title>\n"
            "<style>body{font-family:sans-serif}table{border-collapse:collapse}"
            "td,th{border:1px solid #999;padding:2px 8px}.OPEN{color:#070}.SHORT{color:#a00}</style>\n"
            "</head><body>\n<h1>Tarnex module</h1>\n<table>\n";
    page += "<tr><th>IP address</th><td id=\"ip\">" + formatIpv4(state.ip) + "</td></tr>\n";
    page += "<tr><th>Address block</th><td id=\"mask\">" + formatIpv4(state.mask) + "</td></tr>\n";
    page += "<tr><th>Gateway</th><td id=\"gateway\">" + formatIpv4(state.gateway) + "</td></tr>\n";
    page += "<tr><th>Hardware address</th><td id=\"mac\">" + formatMac(state.mac) + "</td></tr>\n";
    if (state.pendingIp)
        page += "<tr><th>After restart</th><td id=\"pending\">" + formatIpv4(*state.pendingIp) + "</td></tr>\n";
    page += "</table>\n<h2>Inputs</h2>\n<table>\n";
    for (std::size_t n = 0; n < state.inputs.size(); ++n) {
        const std::string id = std::to_string(n + 1);
        const char* word = stateWord(state.inputs[n]);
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
    page += "</table>\n<h2>Alarm message</h2>\n<p id=\"alarm\">" + escapeHtml(state.alarmText) + "</p>\n";
    page += "<p><a href=\"/\">Refresh</a> &middot; <a href=\"/state.json\">state.json</a></p>\n</body></html>\n";
    return page;
}

std::string renderStateJson(const ModuleSnapshot& state)
{
    std::string json = "{";
    json += "\"ip\":\"" + formatIpv4(state.ip) + "\",";
    json += "\"mask\":\"" + formatIpv4(state.mask) + "\",";
    json += "\"gateway\":\"" + formatIpv4(state.gateway) + "\",";
    json += "\"mac\":\"" + formatMac(state.mac) + "\",";
    json += "\"inputs\":\"" + formatStates(state.inputs) + "\",";
    json += "\"outputs\":\"" + formatStates(state.outputs) + "\",";
    json += "\"alarm\":\"" + escapeJson(state.alarmText) + "\",";
    json += "\"pendingIp\":" + (state.pendingIp ? "\"" + formatIpv4(*state.pendingIp) + "\"" : std::string("null"));
    json += "}\n";
    return json;
}

} // namespace tarnex::sim
