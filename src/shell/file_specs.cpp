// The SEND command's specifications: each must match at least one file now;
// the files and their sizes are counted for the sender and its display.
#include "shell/file_specs.h"

#include <new>

#include "platform/dos/dos.h"
#include "shell/item_reader.h"
#include "shell/options.h"

namespace tarnwick::shell {

// Takes over the item reader once SEND has its first pattern and drains it, storing each
// specification, searching for its matches and adding them to the settings' count and total. The
// matches go into a list parallel to send_specs, so one index serves both when run_send passes
// them on. A failed check ends the program, so the sender is not given a partly checked list.
FileSpecList file_spec_list;

namespace {

// The protocol carries sizes in 32 bits.
constexpr uint64_t FIRST_UNSENDABLE_LENGTH = uint64_t{1} << 32;

// Keeps the slash so that a found name can be appended: a/b*.txt gives a/, and a pattern without a
// slash gives an empty string.
std::string directory_part(const std::string& spec) {
    const auto slash = spec.rfind('/');
    return slash == std::string::npos ? std::string() : spec.substr(0, slash + 1);
}

void count_file(Settings& settings, const std::string& spec, const platform::dos::FindData& found) {
    if (found.length_bytes >= FIRST_UNSENDABLE_LENGTH) {
        settings::fatal_error("Cannot send %s: files of 4 GiB or more cannot be transferred",
                              (directory_part(spec) + found.name).c_str());
    }
    // Counted as the 16- and 32-bit figures they are; unsigned, so they wrap.
    settings.send_file_count = static_cast<uint16_t>(settings.send_file_count + 1);
    // Signed overflow would be undefined, so the sum is made unsigned: 3 GiB plus 2 GiB leaves 1
    // GiB, and a sum of 3 GiB is held as a negative number.
    settings.send_total_bytes =
        static_cast<int32_t>(static_cast<uint32_t>(settings.send_total_bytes) + found.size);
}

// A specification that matches nothing but names something says what it is.
[[noreturn]] void no_match(const std::string& spec) {
    namespace dos = platform::dos;
    if (spec.find_first_of("*?") == std::string::npos) {
        const dos::PathKind kind = dos::path_kind(spec);
        if (kind == dos::PathKind::Directory) {
            const auto last = spec.find_last_not_of('/');
            const std::string directory = last == std::string::npos ? "" : spec.substr(0, last + 1);
            settings::fatal_error(
                "Cannot send %s: it is a directory; to send the files in it, give %s/*",
                spec.c_str(), directory.c_str());
        }
        if (kind == dos::PathKind::Other) {
            settings::fatal_error("Cannot send %s: not a regular file", spec.c_str());
        }
    }
    settings::fatal_error("No files match %s", spec.c_str());
}

void count_matches(Settings& settings, const std::string& spec) {
    platform::dos::FindData found;
    if (!platform::dos::find_first(spec, 0, found)) no_match(spec);
    std::vector<platform::dos::FindData> matched;
    do {
        count_file(settings, spec, found);
        // Only the copy drops its search state; found must keep its own, because find_next goes on
        // from it.
        platform::dos::FindData kept = found;
        kept.state.reset();
        matched.push_back(std::move(kept));
    } while (platform::dos::find_next(found));
    file_spec_list.counted.push_back(std::move(matched));
}

void store_spec(std::vector<std::string>& specs, const std::string& spec) {
    try {
        specs.push_back(spec);
    } catch (const std::bad_alloc&) {
        settings::fatal_error("Not enough memory to build file list");
    }
}

}  // namespace

void collect_send_specs(Settings& settings) {
    std::vector<std::string>& specs = file_spec_list.send_specs;
    specs.clear();
    file_spec_list.counted.clear();
    try {
        specs.reserve(MAX_SEND_SPECS + 1);
    } catch (const std::bad_alloc&) {
        settings::fatal_error("Not enough memory to build file list");
    }
    int spec_count = 0;
    do {
        // Copied because next_item overwrites item_reader.item.
        const std::string spec = item_reader.item;
        store_spec(specs, spec);
        try {
            count_matches(settings, spec);
        } catch (const std::bad_alloc&) {
            settings::fatal_error("Not enough memory to build file list");
        }
        // Tested after the pattern is stored and matched, so 1023 are accepted, and a 1024th that
        // matches nothing reports that instead.
        if (++spec_count == MAX_SEND_SPECS) {
            settings::fatal_error("Transfers must be of less than %d file specifications",
                                  MAX_SEND_SPECS);
        }
    } while (next_item() != 0);
    specs.shrink_to_fit();
}

}  // namespace tarnwick::shell
