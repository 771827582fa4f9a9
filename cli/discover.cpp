/*
 * Finds modules by broadcasting a discovery probe and collecting the replies, and changes a
 * module's IPv4 address through the same broadcast exchange. prepare checks any named cards
 * against the cards that are up and can broadcast, then opens the NetSearch socket. sendEverywhere
 * broadcasts to the discovery port. collect reads until a deadline and drops non-replies, answers
 * on cards that were not asked for, and repeated hardware addresses. runDiscover prints what it
 * found in sorted order; runSetIp must find the module first, because the address request is built
 * from its reply, and then waits for the acknowledgement.
 */
#include "cli/discover.h"

#include "cli/netsearch.h"
#include "cli/textformat.h"

#include <algorithm>
#include <map>

namespace tarnex::cli {

namespace {

void error(const std::string& message)
{
    std::fprintf(stderr, "tarnex: %s\n", message.c_str());
}

// The socket is optional because prepare opens it only after every named card has passed its
// check.
struct Search {
    std::optional<NetSearch> socket;
    std::vector<net::NetworkCard> cards; // every card that is up, to name the card of an answer
    std::vector<std::string> only;       // the cards asked for; empty: all
};

// The socket, after checking the cards named; nothing and a message when either is wrong.
std::optional<Search> prepare(const DiscoverOptions& options)
{
    Search search;
    search.cards = net::networkCards();
    // Each named card must exist, be up and be able to broadcast. The first one that fails ends
    // preparation with a message listing the cards that can broadcast.
    for (const std::string& name : options.interfaces) {
        const bool usable = std::any_of(search.cards.begin(), search.cards.end(),
                                        [&](const net::NetworkCard& c) { return c.name == name && c.canBroadcast; });
        if (!usable) {
            std::string known;
            for (const net::NetworkCard& c : search.cards)
                if (c.canBroadcast && known.find(c.name) == std::string::npos)
                    known += (known.empty() ? "" : ", ") + c.name;
            error("no network card \"" + name + "\" that is up and can broadcast" +
                  (known.empty() ? std::string(" (there is none)") : " (cards: " + known + ")"));
            return std::nullopt;
        }
    }
    search.only = options.interfaces;
    std::string problem;
    search.socket = NetSearch::open(options.localPort, &problem);
    if (!search.socket) {
        error(problem);
        return std::nullopt;
    }
    return search;
}

// Sends the bytes out of every card (or those named); false with a message when no card took them.
bool sendEverywhere(Search& search, std::span<const std::uint8_t> bytes, const std::vector<std::string>& only)
{
    // The only list limits which cards the bytes leave through; an empty list means all of them.
    const auto sent = search.socket->broadcast(bytes, kDiscoveryPort, only);
    if (!sent) {
        error("cannot send the broadcast: " + describeError(sent.error));
        return false;
    }
    return true;
}

// Gives "?" when the index matches none of the cards listed in prepare.
std::string cardName(const Search& search, unsigned index)
{
    for (const net::NetworkCard& c : search.cards)
        if (c.index == index)
            return c.name;
    return "?";
}

// When cards were named, a reply whose card name is "?" is dropped unless "?" itself was named.
bool isAskedCard(const Search& search, unsigned index)
{
    if (search.only.empty())
        return true;
    const std::string name = cardName(search, index);
    return std::find(search.only.begin(), search.only.end(), name) != search.only.end();
}

// Collects discovery replies until the deadline (or until stopWhen says enough), once per hardware address.
std::vector<FoundModule> collect(Search& search, std::chrono::steady_clock::time_point deadline,
                                 const std::function<bool(const FoundModule&)>& stopWhen = {})
{
    std::vector<FoundModule> found;
    // receive gives nothing once the deadline passes, which ends the loop.
    while (const auto arrival = search.socket->receive(deadline)) {
        // Anything that is no discovery reply is not a module.
        if (arrival->bytes.size() <= kReplyHardwareOffset + 5 || !isDiscoveryMessage(arrival->bytes, DiscoveryOp::Reply))
            continue;
        if (!isAskedCard(search, arrival->cardIndex))
            continue;
        FoundModule m;
        m.ip = replyIpAddress(arrival->bytes);
        m.mask = replyAddressBlock(arrival->bytes);
        m.mac = replyHardwareAddress(arrival->bytes);
        m.card = cardName(search, arrival->cardIndex);
        m.local = arrival->local;
        m.reply = arrival->bytes;
        // A module that answers on two cards is kept once, with the card whose reply arrived
        // first.
        if (std::any_of(found.begin(), found.end(), [&](const FoundModule& f) { return f.mac == m.mac; }))
            continue;
        found.push_back(std::move(m));
        // stopWhen sees only newly added modules, so a repeated answer never stops the collection.
        if (stopWhen && stopWhen(found.back()))
            break;
    }
    return found;
}

std::string jsonModule(const FoundModule& m)
{
    return "{\"ip\":" + jsonString(m.ip.toString()) + ",\"mask\":" + jsonString(m.mask.toString()) + ",\"mac\":" +
           jsonString(macText(m.mac)) + ",\"interface\":" + jsonString(m.card) + ",\"local\":" +
           jsonString(m.local.toString()) + "}";
}

} // namespace

int runDiscover(const DiscoverOptions& options, std::FILE* out)
{
    auto search = prepare(options);
    if (!search)
        return kExitError;
    if (!sendEverywhere(*search, buildDiscoveryProbe(), search->only))
        return kExitError;
    // Without stopWhen, collect always waits the full time-out so that slow modules are included.
    auto found = collect(*search, std::chrono::steady_clock::now() + options.timeout);
    // Sorting by card, then address, then hardware address makes the order independent of the
    // order in which answers arrived.
    std::sort(found.begin(), found.end(), [](const FoundModule& a, const FoundModule& b) {
        return std::tie(a.card, a.ip, a.mac) < std::tie(b.card, b.ip, b.mac);
    });
    switch (options.format) {
    case OutputFormat::Text:
        // The text header is printed only when something was found; JSON still prints [] and CSV
        // always prints its header.
        if (!found.empty())
            std::fprintf(out, "%-15s  %-15s  %-17s  %-10s  %s\n", "ADDRESS", "MASK", "MAC", "INTERFACE", "LOCAL");
        for (const FoundModule& m : found)
            std::fprintf(out, "%-15s  %-15s  %-17s  %-10s  %s\n", m.ip.toString().c_str(), m.mask.toString().c_str(),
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
            std::fprintf(out, "%s,%s,%s,%s,%s\n", m.ip.toString().c_str(), m.mask.toString().c_str(), macText(m.mac).c_str(),
                         m.card.c_str(), m.local.toString().c_str());
        break;
    }
    std::fflush(out);
    // An empty result returns 1, after the empty table or list has been printed.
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
    if (!sendEverywhere(*search, buildDiscoveryProbe(), search->only))
        return kExitError;
    // Collection stops as soon as the wanted module answers instead of waiting out the full
    // time-out.
    auto found = collect(*search, std::chrono::steady_clock::now() + options.timeout,
                         [&](const FoundModule& m) { return m.mac == mac; });
    const auto it = std::find_if(found.begin(), found.end(), [&](const FoundModule& m) { return m.mac == mac; });
    if (it == found.end()) {
        error("no module with the hardware address " + macText(mac) + " answered within " +
              std::to_string(options.timeout.count()) + " ms");
        return kExitNoAnswer;
    }
    const FoundModule module = *it;
    const auto request = buildAddressSetRequest(module.reply, address);
    // Out of the card the module answered on only: another network may hold a module of the same
    // hardware address, and it must not take the new address too.
    std::vector<std::string> card;
    // When the card is unknown ("?"), the list stays empty and the request goes out of every card.
    if (module.card != "?")
        card.push_back(module.card);
    if (!sendEverywhere(*search, request, card))
        return kExitError;
    // The acknowledgement gets a fresh time-out, counted from when the request was sent.
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    while (const auto arrival = search->socket->receive(deadline)) {
        // Late discovery answers of other modules may still come in; only the acknowledgement counts.
        if (!std::equal(kDiscoverySignature.begin(), kDiscoverySignature.end(), arrival->bytes.begin(),
                        arrival->bytes.begin() + static_cast<std::ptrdiff_t>(std::min(arrival->bytes.size(), kDiscoverySignatureSize))) ||
            arrival->bytes.size() <= kOperationOffset)
            continue;
        // Probes, replies and address requests, including this program's own request when it is
        // received back, are skipped. Any other signed message is taken as the answer to the
        // request.
        if (isDiscoveryMessage(arrival->bytes, DiscoveryOp::Reply) || isDiscoveryMessage(arrival->bytes, DiscoveryOp::Probe) ||
            isDiscoveryMessage(arrival->bytes, DiscoveryOp::AddressSet))
            continue;
        // A refusal gives 1 with no output on standard output.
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
                         jsonString(module.ip.toString()).c_str(), jsonString(module.card).c_str());
            break;
        case OutputFormat::Csv:
            std::fprintf(out, "mac,ip,previous,interface,restarting\n%s,%s,%s,%s,true\n", macText(mac).c_str(),
                         address.toString().c_str(), module.ip.toString().c_str(), module.card.c_str());
            break;
        }
        std::fflush(out);
        return kExitOk;
    }
    // If the deadline passes without an acknowledgement, the command returns 1. The module may
    // still have taken the address.
    error("the module " + macText(mac) + " did not acknowledge the address " + address.toString() + " within " +
          std::to_string(options.timeout.count()) + " ms");
    return kExitNoAnswer;
}

} // namespace tarnex::cli
