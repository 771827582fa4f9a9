#pragma once
// The console's logic that needs no widget: hexadecimal digits and frame texts, the receive display's
// texts with their thresholds, and the address texts of discovery and the web setup launcher.
#include "platform/base/ipv4.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace console {

// The four fixed command frames as the console keeps them: 142 hexadecimal digits each.
extern const char* const kReadStatusText; // StatusRequest
extern const char* const kWriteIo1Text;   // OutputSetting, OUT1 Open
extern const char* const kWriteIo2Text;   // OutputSetting, OUT2 Open
extern const char* const kWriteIo3Text;   // OutputSetting, OUT3 Open

// Position of the first character that is not a hexadecimal digit, or -1 when there is none.
qsizetype firstInvalidHexChar(const QString& text);

// Half as many bytes as characters (a last unpaired digit is dropped); byte i is digit 2i shifted
// left by four bits OR digit 2i + 1, kept to 8 bits. Characters that are not digits count as -1,
// as the check before every send keeps them out.
std::vector<std::uint8_t> frameTextToBytes(const QString& text);

// Limits of the receive display.
inline constexpr std::size_t kReceiveChunkSize = 3000;  // one read
inline constexpr qsizetype kReceiveTextKeep = 2048;     // receiveText is emptied above this
inline constexpr std::size_t kHexByteThreshold = 1400;  // hexText starts afresh above this
inline constexpr int kCommandTextLimit = 1500;
inline constexpr int kReceiveTextLimit = 65536;

// The texts that one arrival changes. The owner guards them; this is the plain rule.
struct ReceiveTexts {
    QString receiveText;           // arrivals as text, up to each chunk's first zero byte
    QString hexText;               // three characters per byte: "%02X" and a blank
    std::size_t hexByteCount = 0;  // bytes added to hexText since its last threshold reset
};

// Appends every byte as two upper-case hexadecimal digits and one blank.
void appendHexPairs(QString& text, std::span<const std::uint8_t> bytes);

// Takes one arrival into the texts and gives the text the display shows for it. hexTextStarted at 0
// asks for a fresh hexText; it is set to 1 here.
QString takeArrival(ReceiveTexts& texts, std::atomic<int>& hexTextStarted, std::span<const std::uint8_t> chunk);

// Bytes as the desktop's single-byte code page shows them, up to the first zero byte.
QString chunkAsText(std::span<const std::uint8_t> chunk);

// The four numbers of an address's edit fields, as the dialog exchanges them. They are what was
// typed, not yet an address: a number above 255 stays until the range check refuses it.
using OctetFields = std::array<unsigned, 4>;

// The address of the low 8 bits of each number, as the console sends it.
net::Ipv4Address addressOf(const OctetFields& fields);
// The module's page: "http://" and the four numbers as signed decimals ("%d") joined by ".", no
// port and no path. The numbers are taken as they are, so this is not an address's dotted form.
QString webAddressText(const OctetFields& fields);
// Six bytes as "%02X" joined by "."; "00.1A.2B.3C.4D.5E".
QString hardwareAddressText(std::span<const std::uint8_t, 6> bytes);

} // namespace console
