// Bytes as lower-case hexadecimal, two digits a byte: how a partial file's
// name carries the sender's name, and how the self-check shows a digest.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::receive {

inline std::string hex_of(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 15];
    }
    return hex;
}

}  // namespace tarnwick::receive
