#include "discover.h"

#include "netsearch.h"
#include "textformat.h"

#include <algorithm>
#include <map>

namespace tarnex::cli {

namespace {

void error(const std::string& message)
{
    std::fprintf(stderr, "tarnex: %s\n", message.c_str());
}

struct Search {
    std::optional<NetSearch> socket;
    std::vector<NetCard> cards;
};

// The cards asked for (all that can broadcast when none is named) and the socket; nothing and a
// message when either is missing.
std::optional<Search> prepare(const DiscoverOptions& options)
{
    Search search;
    const std::vector<NetCard> all = broadcastCards();
    if (options.interfaces.empty()) {
        search.cards = all;
    } else {
        for (const std::string& name : options.interfaces) {
            const auto it = std::find_if(all.begin(), all.end(), [&](const NetCard& c) { return c.name == name; });
            if (it == all.end()) {
                std::string known;
                for (const NetCard& c : all)
                    known += (known.empty() ? "" : ", ") + c.name;
                error("no network card \"" + name + "\" that can broadcast" +
                      (known.empty() ? std::string(" (there is none)") : " (cards: " + known + ")"));
                return std::nullopt;
            }
            search.cards.push_back(*it);
        }
    }
    if (search.cards.empty()) {
        error("no network card that can broadcast is up");
        return std::nullopt;
    }
    std::string problem;
    search.socket = NetSearch::open(options.localPort, &problem);
    if (!search.socket) {
        error(problem);
        return std::nullopt;
    }
    return search;
}

// Sends the bytes out of every card; false (with a message) when no card could send them.
bool sendEverywhere(Search& search, std::span<const std::uint8_t> bytes)
{
    std::size_t sent = 0;
    for (const NetCard& card : search.cards) {
        const net::WsaError e = search.socket->sendOn(card, bytes, kDiscoveryPort);
        if (e == net::WsaError::None)
            ++sent;
        else
            error("cannot send on " + card.name + ": " + describeError(e));
    }
    return sent > 0;
}

std::string cardName(const Search& search, int index)
{
    for (const NetCard& c : search.cards)
        if (c.index == index)
            return c.name;
    return "?";
}

bool isOurCard(const Search& search, int index)
{
    return std::any_of(search.cards.begin(), search.cards.end(), [&](const NetCard& c) { return c.index == index; });
}

// Collects discovery replies until the deadline (or until stopWhen says enough), once per hardware address.
std::vector<FoundModule> collect(Search& search, std::chrono::steady_clock::time_point deadline,
                                 const std::function<bool(const FoundModule&)>& stopWhen = {})
{
    std::vector<FoundModule> found;
    while (const auto arrival = search.socket->receive(deadline)) {
        // A datagram of ours that a card hears back, or anything that is no reply, is not a module.
        if (arrival->bytes.size() <= kReplyHardwareOffset + 5 || !isDiscoveryMessage(arrival->bytes, DiscoveryOp::Reply))
            continue;
        if (!isOurCard(search, arrival->cardIndex))
            continue;
        FoundModule m;
        m.ip = replyIpAddress(arrival->bytes);
        m.mask = replyAddressBlock(arrival->bytes);
        m.mac = replyHardwareAddress(arrival->bytes);
        m.card = cardName(search, arrival->cardIndex);
        m.local = arrival->local;
        m.reply = arrival->bytes;
        if (std::any_of(found.begin(), found.end(), [&](const FoundModule& f) { return f.mac == m.mac; }))
            continue;
        found.push_back(std::move(m));
        if (stopWhen && stopWhen(found.back()))
            break;
    }
    return found;
}

std::string jsonModule(const FoundModule& m)
{
    return "{\"ip\":" + jsonString(ipText(m.ip)) + ",\"mask\":" + jsonString(ipText(m.mask)) + ",\"mac\":" +
           jsonString(macText(m.mac)) + ",\"interface\":" + jsonString(m.card) + ",\"local\":" +
           jsonString(m.local.toString()) + "}";
}

} // namespace

int runDiscover(const DiscoverOptions& options, std::FILE* out)
{
    auto search = prepare(options);
    if (!search)
        return kExitError;
    if (!sendEverywhere(*search, buildDiscoveryProbe()))
        return kExitError;
    auto found = collect(*search, std::chrono::steady_clock::now() + options.timeout);
    std::sort(found.begin(), found.end(), [](const FoundModule& a, const FoundModule& b) {
        return std::tie(a.card, a.ip, a.mac) < std::tie(b.card, b.ip, b.mac);
    });
    switch (options.format) {
    case OutputFormat::Text:
        if (!found.empty())
            std::fprintf(out, "%-15s  %-15s  %-17s  %-10s  %s\n", "ADDRESS", "MASK", "MAC", "INTERFACE", "LOCAL");
        for (const FoundModule& m : found)
            std::fprintf(out, "%-15s  %-15s  %-17s  %-10s  %s\n", ipText(m.ip).c_str(), ipText(m.mask).c_str(),
                         macText(m.mac).c_str(), m.card.c_str(), m.local.toString().c_str());
        break;
    case OutputFormat::Json: {
        std::string s = "[";
        for (std::size_t i = 0; i < found.size(); ++i)
            s += (i ? ",\n " : "") + jsonModule(found[i]);
        std::fprintf(out, "%s]\n", s.c_str());
        break;
    }
    case OutputFormat::Csv:
        std::fprintf(out, "ip,mask,mac,interface,local\n");
        for (const FoundModule& m : found)
            std::fprintf(out, "%s,%s,%s,%s,%s\n", ipText(m.ip).c_str(), ipText(m.mask).c_str(), macText(m.mac).c_str(),
                         m.card.c_str(), m.local.toString().c_str());
        break;
    }
    std::fflush(out);
    if (found.empty()) {
        error("no module answered within " + std::to_string(options.timeout.count()) + " ms");
        return kExitNoAnswer;
    }
    return kExitOk;
}

int runSetIp(const HardwareAddress& mac, const net::Ipv4Address& address, const DiscoverOptions& options, std::FILE* out)
{
    auto search = prepare(options);
    if (!search)
        return kExitError;
    // The module is found first: its answer names the card it is on and carries the address block
    // that the request must return unchanged.
    if (!sendEverywhere(*search, buildDiscoveryProbe()))
        return kExitError;
    auto found = collect(*search, std::chrono::steady_clock::now() + options.timeout,
                         [&](const FoundModule& m) { return m.mac == mac; });
    const auto it = std::find_if(found.begin(), found.end(), [&](const FoundModule& m) { return m.mac == mac; });
    if (it == found.end()) {
        error("no module with the hardware address " + macText(mac) + " answered within " +
              std::to_string(options.timeout.count()) + " ms");
        return kExitNoAnswer;
    }
    const FoundModule module = *it;
    const NetCard card = *std::find_if(search->cards.begin(), search->cards.end(),
                                       [&](const NetCard& c) { return c.name == module.card; });
    const auto request = buildAddressSetRequest(module.reply, address.octets);
    if (const net::WsaError e = search->socket->sendOn(card, request, kDiscoveryPort); e != net::WsaError::None) {
        error("cannot send on " + card.name + ": " + describeError(e));
        return kExitError;
    }
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    while (const auto arrival = search->socket->receive(deadline)) {
        // Late discovery answers of other modules may still come in; only the acknowledgement counts.
        if (!std::equal(kDiscoverySignature.begin(), kDiscoverySignature.end(), arrival->bytes.begin(),
                        arrival->bytes.begin() + static_cast<std::ptrdiff_t>(std::min(arrival->bytes.size(), kDiscoverySignatureSize))) ||
            arrival->bytes.size() <= kOperationOffset)
            continue;
        if (isDiscoveryMessage(arrival->bytes, DiscoveryOp::Reply) || isDiscoveryMessage(arrival->bytes, DiscoveryOp::Probe) ||
            isDiscoveryMessage(arrival->bytes, DiscoveryOp::AddressSet))
            continue;
        if (!isAddressSetAccepted(arrival->bytes)) {
            error("the module " + macText(mac) + " refused the address " + address.toString());
            return kExitNoAnswer;
        }
        switch (options.format) {
        case OutputFormat::Text:
            std::fprintf(out, "%s accepted %s; the module is restarting and answers there in 5 to 10 seconds\n",
                         macText(mac).c_str(), address.toString().c_str());
            break;
        case OutputFormat::Json:
            std::fprintf(out, "{\"mac\":%s,\"ip\":%s,\"previous\":%s,\"interface\":%s,\"restarting\":true}\n",
                         jsonString(macText(mac)).c_str(), jsonString(address.toString()).c_str(),
                         jsonString(ipText(module.ip)).c_str(), jsonString(module.card).c_str());
            break;
        case OutputFormat::Csv:
            std::fprintf(out, "mac,ip,previous,interface,restarting\n%s,%s,%s,%s,true\n", macText(mac).c_str(),
                         address.toString().c_str(), ipText(module.ip).c_str(), module.card.c_str());
            break;
        }
        std::fflush(out);
        return kExitOk;
    }
    error("the module " + macText(mac) + " did not acknowledge the address " + address.toString() + " within " +
          std::to_string(options.timeout.count()) + " ms");
    return kExitNoAnswer;
}

} // namespace tarnex::cli
