// The list of file specifications given to SEND, in the order given, as typed.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace tarnwick::shell {

inline constexpr int MAX_SEND_SPECS = 1024;

struct FileSpecList {
    std::vector<std::string> send_specs;  // send_spec_count is send_specs.size()
    // The files each specification matched when they were counted.
    std::vector<std::vector<platform::dos::FindData>> counted;
};

extern FileSpecList file_spec_list;

struct Settings;

// Collects the file pattern in item_reader.item and every item after it,
// counting the files each matches into settings.send_file_count and their
// sizes into settings.send_total_bytes, and keeping what each matched. Fatal on a pattern that
// matches nothing, on a file of 4 GiB or more, and on the 1024th pattern.
void collect_send_specs(Settings& settings);

}  // namespace tarnwick::shell
