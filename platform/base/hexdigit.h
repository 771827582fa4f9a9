#pragma once
// Hexadecimal digits, read and written the one way every part does: '0'-'9', 'A'-'F' and 'a'-'f'
// read as 0 to 15, and digits are written in upper case. Any character type goes in (char, a QChar's
// unicode(), char32_t); a char above 0x7F is never a digit.
#include <type_traits>

namespace base {

template <class Char>
constexpr int hexDigitValue(Char c) noexcept
{
    // Through the unsigned type, so that a negative char cannot alias a digit.
    const auto u = static_cast<std::make_unsigned_t<Char>>(c);
    if (u >= '0' && u <= '9')
        return static_cast<int>(u - '0');
    if (u >= 'A' && u <= 'F')
        return static_cast<int>(u - 'A' + 10);
    if (u >= 'a' && u <= 'f')
        return static_cast<int>(u - 'a' + 10);
    return -1;
}

// The upper-case digit of the low four bits of the value.
constexpr char hexDigitChar(unsigned value) noexcept
{
    return "0123456789ABCDEF"[value & 0xF];
}

} // namespace base
