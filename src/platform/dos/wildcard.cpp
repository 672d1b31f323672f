/*
 * Matches the whole pattern first and, only if that fails, retries without a trailing ".*" for a
 * name that holds no dot. Letters compare with a-z folded to upper case; other characters must be
 * equal.
 */
#include "platform/dos/wildcard.h"

#include <cstddef>

namespace platform::dos {

namespace {

char fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Iterative glob with one back-tracking point: the last '*' seen.
bool glob_match(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
        } else if (star != std::string_view::npos) {
            // Lets the last '*' take one more character. For "*AB" against "AAB", B fails on the
            // second A, so n goes back to 1 and the rest fits.
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
    // Otherwise an empty pattern would match an empty name.
    if (pattern.empty()) return false;
    if (glob_match(pattern, name)) return true;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos) {
        return glob_match(pattern.substr(0, pattern.size() - 2), name);
    }
    return false;
}

}  // namespace platform::dos
