#pragma once
// The module's command and reply frame: 71 bytes, F0 F0 00 <code> <64-byte payload> F0 F0 <checksum>.
// The unit keeps no state and none of its operations fails; the reading operations look at fixed
// offsets of whatever bytes they are given and do not verify them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnex {

inline constexpr std::size_t kFrameSize = 71;
inline constexpr std::size_t kPayloadSize = 64;
inline constexpr std::size_t kFrameTextLength = 2 * kFrameSize; // 142 hexadecimal digits
inline constexpr std::size_t kAlarmTextBytes = 63;
inline constexpr std::size_t kInputCount = 12;
inline constexpr std::size_t kOutputCount = 6;

inline constexpr std::uint8_t kFrameMark = 0xF0;
inline constexpr std::size_t kCodeOffset = 3;
inline constexpr std::size_t kPayloadOffset = 4;
inline constexpr std::size_t kInputsOffset = 4;   // inputs 1 to 12 of a status report
inline constexpr std::size_t kOutputsOffset = 36; // outputs 1 to 6 of a status report
inline constexpr std::size_t kChecksumOffset = 70;

using ModuleFrame = std::array<std::uint8_t, kFrameSize>;

// One input or output point. A command frame carries only these two values; any other byte in a
// status report means "no state".
enum class ContactState : std::uint8_t { Short = 0x00, Open = 0x01 };

// The code byte at offset 3. Unscoped so that a code compares directly with replyCode().
enum FrameCode : std::uint8_t {
    StatusRequest = 0x01,
    StatusReport = 0x02,
    OutputSetting = 0x03,
    OutputAck = 0x04,
    AlarmMessage = 0x05,
    AlarmAck = 0x06,
};

// The twelve input bytes and six output bytes of a status report, exactly as received.
struct PointStates {
    std::array<std::uint8_t, kInputCount> inputs{};
    std::array<std::uint8_t, kOutputCount> outputs{};
};

// Checksum of bytes 0 to 69: the two's complement of the low byte of their sum, so that all 71
// bytes add up to zero. Bytes beyond offset 69 are not counted; a shorter span counts what it has.
std::uint8_t frameChecksum(std::span<const std::uint8_t> bytes) noexcept;

// A complete frame: marks, code, the payload from offset 4 on (at most 64 bytes are used; the rest
// of offsets 4 to 67 stays 0x00) and the checksum.
ModuleFrame buildFrame(std::uint8_t code, std::span<const std::uint8_t> payload = {}) noexcept;

// The 6-byte payload of an OutputSetting, output 1 first.
std::array<std::uint8_t, kOutputCount> encodeOutputSetting(const std::array<ContactState, kOutputCount>& outputs) noexcept;

// The 64-byte payload of an AlarmMessage: the first 63 characters of the text, filled out with
// spaces, each as its Windows-1252 byte ('?' for a character that has none), then 0x00.
// The UTF-8 form treats each byte of a malformed sequence as one character without a code.
std::array<std::uint8_t, kPayloadSize> encodeAlarmMessage(std::string_view utf8Text) noexcept;
std::array<std::uint8_t, kPayloadSize> encodeAlarmMessage(std::u32string_view text) noexcept;

// The byte at offset 3, or 0 when fewer than four bytes are given.
std::uint8_t replyCode(std::span<const std::uint8_t> bytes) noexcept;

// Inputs from offsets 4 to 15 and outputs from offsets 36 to 41, as received. A point whose offset
// lies beyond the given bytes reads as 0xFF, which is no state.
PointStates decodeStatusReport(std::span<const std::uint8_t> bytes) noexcept;

// The state a status-report byte stands for; empty for "no state".
std::optional<ContactState> contactStateFromByte(std::uint8_t byte) noexcept;

// True when the bytes are exactly 71, both marks are in place and all bytes add up to zero (byte 2
// is not examined). The module uses it to refuse damaged commands; the panel and console do not check.
bool isWellFormedFrame(std::span<const std::uint8_t> bytes) noexcept;

// The text form: 142 upper-case hexadecimal digits, high digit first, no separators.
std::string frameToText(const ModuleFrame& frame);
// Reads the text form; upper- and lower-case digits are accepted, anything else (a wrong length,
// a blank, a non-digit) gives nothing.
std::optional<ModuleFrame> frameFromText(std::string_view text) noexcept;

// Windows-1252, the desktop's single-byte code page: the byte of one character, or '?' if it has none.
std::uint8_t toWindows1252(char32_t c) noexcept;
// The character of one Windows-1252 byte. The five bytes without a character map to U+0081,
// U+008D, U+008F, U+0090 and U+009D, as the platform's own table does.
char32_t fromWindows1252(std::uint8_t byte) noexcept;
// Windows-1252 bytes as UTF-8 text.
std::string windows1252ToUtf8(std::span<const std::uint8_t> bytes);

} // namespace tarnex
