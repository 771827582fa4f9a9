#pragma once
// A text inside a JSON string: quotes and backslashes escaped, control characters as \u00XX, every
// other byte as it is (UTF-8 passes through whole).
#include <cstdio>
#include <string>
#include <string_view>

namespace base {

inline void appendJsonEscaped(std::string& out, std::string_view text)
{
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
}

} // namespace base
