// Code page 437, the screen's character set, as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace platform::console {

// Code page 437 byte to Unicode code point, and to UTF-8.
char32_t cp437_to_unicode(uint8_t byte);
std::string cp437_to_utf8(uint8_t byte);

}  // namespace platform::console
