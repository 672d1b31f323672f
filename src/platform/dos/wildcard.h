// DOS wildcard matching of one name, without regard to case.
#pragma once

#include <string_view>

namespace platform::dos {

// '*' stands for any run of characters, '?' for any one character. As on DOS,
// a pattern ending in ".*" also matches the name without an extension, so
// "*.*" matches every name and "REPORT.*" matches REPORT.
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace platform::dos
