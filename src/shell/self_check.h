// The integrity self-check of the program's own executable file. The build
// appends a trailer holding the SHA-256 of everything before it; a copy whose
// bytes no longer hash to that value has been damaged or altered.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::shell {

// "\n" + marker + 64 hex digits + "\n", the last bytes of the file.
inline constexpr std::string_view SELF_CHECK_MARKER = "TARNWICK-SELF-CHECK SHA256 ";
inline constexpr std::size_t SELF_CHECK_DIGEST_CHARS = 64;
inline constexpr std::size_t SELF_CHECK_TRAILER_BYTES =
    1 + SELF_CHECK_MARKER.size() + SELF_CHECK_DIGEST_CHARS + 1;

// Empty when the file at `path` carries a trailer that matches its contents;
// otherwise the reason it does not.
std::string self_check_problem(const std::string& path);

// Runs the check on the running program; on failure warns on standard error
// and ends the process with status 1.
void self_check();

}  // namespace tarnwick::shell
