// Arbitrary datagrams on the discovery port and the panel's UDP port: the module answers only with
// a 128-byte DiscoveryReply or a 20-byte AddressSetAck, and the console's readers of a reply never
// read outside it.
#include "protocol/discovery.h"
#include "sim/modulecore.h"

#include <cstdlib>

using namespace tarnex;
using namespace tarnex::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> datagram(data, size);
    ModuleSettings settings;
    settings.rebootDelay = std::chrono::milliseconds(0);
    static ModuleCore core(settings);
    // Requests for this module need its hardware address; the fuzzer finds it from the seeds.
    const auto answer = core.handleDiscovery(datagram, Clock::now());
    if (answer) {
        const bool reply = answer->size() == kDiscoveryReplySize && isDiscoveryMessage(*answer, DiscoveryOp::Reply);
        const bool ack = answer->size() == kDiscoveryProbeSize && isAddressSetAccepted(*answer);
        if (!reply && !ack)
            std::abort();
    }

    // What the console does with whatever comes back.
    const AddressSetRequest request = buildAddressSetRequest(datagram, replyIpAddress(datagram));
    if (!isDiscoveryMessage(request, DiscoveryOp::AddressSet))
        std::abort();
    (void)replyHardwareAddress(datagram);
    (void)replyGateway(datagram);
    (void)isAddressSetAccepted(datagram);
    (void)parseAddressSetRequest(datagram);

    // The same bytes as one datagram on the panel's UDP port.
    if (const auto reply = core.handleFrame(datagram); reply && !isWellFormedFrame(*reply))
        std::abort();
    return 0;
}
