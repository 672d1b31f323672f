// Local names of received files. Wildcards are replaced as well as control
// bytes because the existence test is a directory search that would read
// them as patterns and match other files.
#include "receive/local_names.h"

#include <string>

#include "link/protocol_items.h"

namespace tarnwick::receive {

namespace {

bool is_safe_name_byte(unsigned char c) {
    return link::is_printable(c) && c != '*' && c != '?';
}

// Without regard to case: the directory search that finds the receiver's own
// files matches names so.
bool looks_own(std::string_view name) {
    if (name.size() < OWN_NAME_PREFIX.size()) return false;
    for (std::size_t i = 0; i < OWN_NAME_PREFIX.size(); ++i) {
        const char c = name[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != OWN_NAME_PREFIX[i]) return false;
    }
    return true;
}

std::size_t digit_count(unsigned k) {
    std::size_t digits = 1;
    for (; k >= 10; k /= 10)
        ++digits;
    return digits;
}

}  // namespace

std::string safe_file_name(std::string_view remote_name) {
    const std::size_t cut = remote_name.find_last_of("\\/:");
    const std::string_view last =
        cut == std::string_view::npos ? remote_name : remote_name.substr(cut + 1);
    if (last.empty() || last == "." || last == "..") return std::string(FALLBACK_FILE_NAME);
    std::string name(last);
    for (char& c : name) {
        if (!is_safe_name_byte(static_cast<unsigned char>(c))) c = '_';
    }
    // A sender's file under such a name would be taken for the receiver's own.
    if (looks_own(name)) name[0] = '_';
    return name;
}

std::string_view directory_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string numbered_name(std::string_view previous, unsigned k) {
    const std::string_view directory = directory_part(previous);
    const std::string_view file = previous.substr(directory.size());
    const std::size_t dot = file.rfind('.');
    const std::string_view base = dot == std::string_view::npos ? file : file.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : file.substr(dot);
    const std::size_t keep = 8 - digit_count(k);
    std::string name(directory);
    name += base.substr(0, keep);
    name += std::to_string(k);
    name += extension;
    return name;
}

}  // namespace tarnwick::receive
