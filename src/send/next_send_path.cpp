// The walk over the file specifications. The search of one specification
// persists between calls; matching ignores case, but the specifications keep
// the case they were typed in, since the host's file names are case-sensitive.
#include "send/sender.h"

#include <array>
#include <cctype>

#include "send/send_files.h"

namespace tarnwick::send {

namespace {

// Normal files only: no hidden, system or directory entries.
constexpr uint8_t NORMAL_FILES = 0;

std::string directory_part(const std::string& file_spec) {
    const std::size_t slash = file_spec.rfind('/');
    return slash == std::string::npos ? std::string{} : file_spec.substr(0, slash + 1);
}

bool start_next_file_spec() {
    SendPathCursor& c = sender_state.paths;
    while (++c.spec_index < static_cast<int32_t>(c.specs.size())) {
        const std::string& file_spec = c.specs[c.spec_index];
        c.found = {};
        if (platform::dos::find_first(file_spec, NORMAL_FILES, c.found)) {
            c.directory = directory_part(file_spec);
            c.searching = true;
            return true;
        }
    }
    c.searching = false;
    return false;
}

}  // namespace

void send_paths_begin(const std::vector<std::string>& specs) {
    sender_state.paths = {};
    sender_state.paths.specs = specs;
}

int16_t next_send_path(std::string& path) {
    SendPathCursor& c = sender_state.paths;
    const bool more = (c.searching && platform::dos::find_next(c.found)) || start_next_file_spec();
    if (!more) return 0;
    path = c.directory + c.found.name;
    return 1;
}

std::string wire_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void is_precompressed_name(FileTableEntry& entry) {
    static constexpr std::array<std::string_view, 5> archive_extensions = {"ARC", "LZH", "PAK",
                                                                           "ZIP", "ZOO"};
    const std::string& path = entry.path;
    if (path.size() < 5 || path[path.size() - 4] != '.') return;
    std::string extension = path.substr(path.size() - 3);
    for (char& ch : extension)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (std::string_view archive : archive_extensions) {
        if (extension == archive) entry.flags |= ENTRY_PRECOMPRESSED;
    }
}

}  // namespace tarnwick::send
