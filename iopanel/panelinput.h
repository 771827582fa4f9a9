#pragma once
// The panel's small text rules, kept apart from the form so that they can be checked directly.
#include <QString>

#include <cstdint>
#include <optional>

namespace iopanel {

// The number test of the address boxes: what a user of the C locale calls a number. Blanks around
// it, a sign, digits with a decimal point, an exponent; no thousands separators, no hexadecimal,
// no "inf" or "nan". No range is tested: 300, -1 and 1.5 are numbers.
bool isNumber(const QString& text);

// The remote port: a whole number from 1 to 65535, blanks around it allowed; nothing otherwise.
std::optional<std::uint16_t> parsePort(const QString& text);

// What a display box shows for one state byte of a status report: "OPEN" for 0x01, "SHORT" for
// 0x00, nothing (the box keeps its text) for any other byte.
std::optional<QString> contactText(std::uint8_t stateByte);

} // namespace iopanel
