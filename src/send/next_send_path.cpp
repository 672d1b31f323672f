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
        c.directory = directory_part(file_spec);
        c.found_again.clear();
        c.next_counted = 0;
        if (platform::dos::find_first(file_spec, NORMAL_FILES, c.found)) {
            c.searching = true;
            return true;
        }
        if (c.spec_index < static_cast<int32_t>(c.counted.size()) &&
            !c.counted[c.spec_index].empty()) {
            return false;
        }
    }
    c.searching = false;
    return false;
}

// A file counted at the start that its specification's search no longer
// finds is handed out all the same: it fails to open, and so is announced,
// abandoned and logged like any file that cannot be read. The directory
// search's figures are then the count's.
bool take_unseen_file() {
    SendPathCursor& c = sender_state.paths;
    if (c.spec_index < 0 || c.spec_index >= static_cast<int32_t>(c.counted.size())) return false;
    const auto& counted = c.counted[c.spec_index];
    while (c.next_counted < counted.size()) {
        const platform::dos::FindData& file = counted[c.next_counted++];
        if (!c.found_again.contains(file.name)) {
            c.found = file;
            return true;
        }
    }
    return false;
}

bool next_found_file() {
    SendPathCursor& c = sender_state.paths;
    if (c.searching && platform::dos::find_next(c.found)) return true;
    c.searching = false;
    if (take_unseen_file()) return true;
    return start_next_file_spec() || take_unseen_file();
}

}  // namespace

void send_paths_begin(const std::vector<std::string>& specs,
                      std::vector<std::vector<platform::dos::FindData>> counted) {
    sender_state.paths = {};
    sender_state.paths.specs = specs;
    sender_state.paths.counted = std::move(counted);
}

int16_t next_send_path(std::string& path) {
    SendPathCursor& c = sender_state.paths;
    if (c.held) {
        path = std::move(*c.held);
        c.held.reset();
        return 1;
    }
    if (!next_found_file()) return 0;
    if (c.searching) c.found_again.insert(c.found.name);
    path = c.directory + c.found.name;
    return 1;
}

void hold_send_path(std::string path) {
    sender_state.paths.held = std::move(path);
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
