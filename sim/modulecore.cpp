#include "sim/modulecore.h"

#include <algorithm>
#include <string_view>

namespace tarnex::sim {

ModuleCore::ModuleCore(const ModuleSettings& settings)
    : m_settings(settings)
{
    refreshGateway();
}

void ModuleCore::refreshGateway()
{
    // A module on a small network normally has its router at the first host of its block.
    m_gateway = net::Ipv4Address::fromHostOrder((m_settings.ip.hostOrder() & m_settings.mask.hostOrder()) | 1);
}

ModuleFrame ModuleCore::statusReport() const
{
    std::array<std::uint8_t, kPayloadSize> payload{};
    for (std::size_t n = 0; n < kInputCount; ++n)
        payload[kInputsOffset - kPayloadOffset + n] = static_cast<std::uint8_t>(m_settings.inputs[n]);
    for (std::size_t n = 0; n < kOutputCount; ++n)
        payload[kOutputsOffset - kPayloadOffset + n] = static_cast<std::uint8_t>(m_settings.outputs[n]);
    return buildFrame(StatusReport, payload);
}

std::optional<ModuleFrame> ModuleCore::handleFrame(std::span<const std::uint8_t> frame)
{
    std::lock_guard lock(m_mutex);
    if (!isWellFormedFrame(frame)) {
        ++m_ignored;
        return std::nullopt;
    }
    const std::span<const std::uint8_t> payload = frame.subspan(kPayloadOffset, kPayloadSize);
    switch (replyCode(frame)) {
    case StatusRequest:
        ++m_answered;
        return statusReport();
    case OutputSetting: {
        // A byte other than the two states leaves its output as it is.
        for (std::size_t k = 0; k < kOutputCount; ++k)
            if (const auto state = contactStateFromByte(payload[k]))
                m_settings.outputs[k] = *state;
        std::array<std::uint8_t, kOutputCount> echo{};
        for (std::size_t k = 0; k < kOutputCount; ++k)
            echo[k] = static_cast<std::uint8_t>(m_settings.outputs[k]);
        ++m_answered;
        return buildFrame(OutputAck, echo);
    }
    case AlarmMessage:
        std::copy(payload.begin(), payload.end(), m_alarm.begin());
        ++m_answered;
        return buildFrame(AlarmAck);
    default:
        ++m_ignored;
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> ModuleCore::handleDiscovery(std::span<const std::uint8_t> datagram,
                                                                     Clock::time_point now)
{
    advance(now);
    std::lock_guard lock(m_mutex);
    if (isDiscoveryMessage(datagram, DiscoveryOp::Probe)) {
        ModuleIdentity identity;
        identity.ip = m_settings.ip;
        identity.addressBlock = m_settings.mask;
        identity.gateway = m_gateway;
        identity.hardware = m_settings.mac;
        identity.text = kModuleDescription;
        const DiscoveryReply reply = buildDiscoveryReply(identity);
        return std::vector<std::uint8_t>(reply.begin(), reply.end());
    }
    if (const auto request = parseAddressSetRequest(datagram)) {
        // A request for another module is none of this one's business: no answer at all.
        if (request->hardware != m_settings.mac)
            return std::nullopt;
        m_pendingIp = request->newAddress;
        m_pendingMask = request->addressBlock;
        m_restartAt = now + m_settings.rebootDelay;
        const auto ack = buildAddressSetAck();
        return std::vector<std::uint8_t>(ack.begin(), ack.end());
    }
    return std::nullopt;
}

void ModuleCore::noteIgnored()
{
    std::lock_guard lock(m_mutex);
    ++m_ignored;
}

bool ModuleCore::advance(Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (!m_pendingIp || now < m_restartAt)
        return false;
    m_settings.ip = *m_pendingIp;
    if (m_pendingMask)
        m_settings.mask = *m_pendingMask;
    m_pendingIp.reset();
    m_pendingMask.reset();
    refreshGateway();
    ++m_restarts;
    return true;
}

std::uint64_t ModuleCore::restartCount() const
{
    std::lock_guard lock(m_mutex);
    return m_restarts;
}

std::optional<Clock::time_point> ModuleCore::restartDue() const
{
    std::lock_guard lock(m_mutex);
    if (!m_pendingIp)
        return std::nullopt;
    return m_restartAt;
}

ModuleSnapshot ModuleCore::snapshot() const
{
    std::lock_guard lock(m_mutex);
    ModuleSnapshot s;
    s.ip = m_settings.ip;
    s.mask = m_settings.mask;
    s.gateway = m_gateway;
    s.mac = m_settings.mac;
    s.inputs = m_settings.inputs;
    s.outputs = m_settings.outputs;
    s.alarmPayload = m_alarm;
    // The text ends at its 0x00; the blanks that fill it out are not part of it.
    std::span<const std::uint8_t> text(m_alarm.data(), kAlarmTextBytes);
    const auto zero = std::find(text.begin(), text.end(), std::uint8_t{0});
    std::size_t length = static_cast<std::size_t>(zero - text.begin());
    while (length > 0 && text[length - 1] == 0x20)
        --length;
    s.alarmText = windows1252ToUtf8(text.first(length));
    s.pendingIp = m_pendingIp;
    s.commandsAnswered = m_answered;
    s.framesIgnored = m_ignored;
    s.restarts = m_restarts;
    return s;
}

void ModuleCore::setInputs(const InputStates& inputs)
{
    std::lock_guard lock(m_mutex);
    m_settings.inputs = inputs;
}

void ModuleCore::setInput(int n, ContactState state)
{
    if (n < 1 || n > static_cast<int>(kInputCount))
        return;
    std::lock_guard lock(m_mutex);
    m_settings.inputs[static_cast<std::size_t>(n - 1)] = state;
}

void ModuleCore::toggleInput(int n)
{
    if (n < 1 || n > static_cast<int>(kInputCount))
        return;
    std::lock_guard lock(m_mutex);
    auto& input = m_settings.inputs[static_cast<std::size_t>(n - 1)];
    input = input == ContactState::Open ? ContactState::Short : ContactState::Open;
}

} // namespace tarnex::sim
