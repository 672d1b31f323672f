// How a received file's local name is made from what the sender calls it.
// The sender's name is not trusted: only its last component is used, and it
// is made into a plain, printable name inside the destination directory.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::receive {

// Used when the sender's name leaves nothing usable ("", ".", "..").
inline constexpr std::string_view FALLBACK_FILE_NAME = "RECEIVED.DAT";

// How the receiver's own hidden files begin, its temporary and partial files.
inline constexpr std::string_view OWN_NAME_PREFIX = ".tarnwick";

// The last component of the sender's name (split at '\', '/' and ':'), with
// every byte outside printable ASCII and every wildcard character replaced by
// '_', and the leading '.' of a name that begins as the receiver's own hidden
// files do (in any case) too; FALLBACK_FILE_NAME when the component is empty,
// "." or "..".
std::string safe_file_name(std::string_view remote_name);

// The next numbered name after `previous` for attempt k (0, 1, 2, ...): the
// directory, the first (8 - digits of k) characters of the base name, k, the
// extension. REPORT.TXT gives REPORT0.TXT, then REPORT01.TXT, REPORT02.TXT.
std::string numbered_name(std::string_view previous, unsigned k);

// The directory part of a path, up to and including its last '/', or empty.
std::string_view directory_part(std::string_view path);

}  // namespace tarnwick::receive
