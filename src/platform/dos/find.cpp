// Find-first / find-next over a host directory. The search takes a snapshot of
// the matching entries at find-first, sorted by name so that a search always
// yields the same order; find-next walks that snapshot. A name without
// wildcards is looked up by itself: listing a crowded directory for each
// candidate name would cost a full read of it every time.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/file_time.h"
#include "platform/dos/wildcard.h"

namespace platform::dos {

struct FindState {
    std::vector<FindData> entries;
    std::size_t next = 0;
};

namespace {

struct SpecParts {
    std::string directory;  // where to list; "." when the search path has no '/'
    std::string prefix;     // what to put before a name to reach it
    std::string pattern;
};

SpecParts split_spec(const std::string& spec) {
    const auto slash = spec.rfind('/');
    if (slash == std::string::npos) return {".", "", spec};
    std::string directory = slash == 0 ? "/" : spec.substr(0, slash);
    return {directory, spec.substr(0, slash + 1), spec.substr(slash + 1)};
}

// Fills the attribute bits, size and date words; false for entries that are
// neither files nor directories (devices, pipes, dangling links).
bool describe(const std::string& path, const std::string& name, FindData& entry) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    const bool is_directory = S_ISDIR(info.st_mode);
    if (!is_directory && !S_ISREG(info.st_mode)) return false;
    entry.name = name;
    entry.attributes = is_directory ? attr::Directory : attr::Archive;
    if (name[0] == '.' && name != "." && name != "..") entry.attributes |= attr::Hidden;
    if ((info.st_mode & S_IWUSR) == 0) entry.attributes |= attr::ReadOnly;
    entry.length_bytes = is_directory ? 0 : static_cast<uint64_t>(info.st_size);
    entry.size = static_cast<uint32_t>(entry.length_bytes);
    dos_date_time_of(info.st_mtime, entry.date, entry.time);
    return true;
}

// As on DOS: every special bit an entry has must have been asked for.
bool attributes_allowed(uint8_t entry_attributes, uint8_t asked) {
    constexpr uint8_t special = attr::Hidden | attr::System | attr::Directory;
    return (entry_attributes & special & ~asked) == 0;
}

bool has_wildcard(const std::string& pattern) {
    return pattern.find_first_of("*?") != std::string::npos;
}

std::vector<FindData> look_up(const SpecParts& parts, uint8_t attributes) {
    std::vector<FindData> matches;
    FindData entry;
    if (!parts.pattern.empty() && describe(parts.prefix + parts.pattern, parts.pattern, entry) &&
        attributes_allowed(entry.attributes, attributes)) {
        matches.push_back(std::move(entry));
    }
    return matches;
}

std::vector<FindData> list_matches(const SpecParts& parts, uint8_t attributes) {
    std::vector<FindData> matches;
    ++dos_state.directory_reads;
    DIR* directory = opendir(parts.directory.c_str());
    if (directory == nullptr) return matches;
    while (const dirent* item = readdir(directory)) {
        const std::string name = item->d_name;
        if (!wildcard_match(parts.pattern, name)) continue;
        FindData entry;
        if (!describe(parts.prefix + name, name, entry)) continue;
        if (attributes_allowed(entry.attributes, attributes)) matches.push_back(std::move(entry));
    }
    closedir(directory);
    std::sort(matches.begin(), matches.end(),
              [](const FindData& a, const FindData& b) { return a.name < b.name; });
    return matches;
}

}  // namespace

bool find_first(const std::string& spec, uint8_t attributes, FindData& found) {
    auto state = std::make_shared<FindState>();
    const SpecParts parts = split_spec(spec);
    state->entries =
        has_wildcard(parts.pattern) ? list_matches(parts, attributes) : look_up(parts, attributes);
    found.state = state;
    return find_next(found);
}

bool find_next(FindData& found) {
    const std::shared_ptr<FindState> state = found.state;
    if (!state || state->next >= state->entries.size()) return false;
    found = state->entries[state->next++];
    found.state = state;
    return true;
}

}  // namespace platform::dos
