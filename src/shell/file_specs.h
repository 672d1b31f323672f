// The list of file specifications given to SEND, in the order given, as typed.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::shell {

inline constexpr int MAX_SEND_SPECS = 1024;

struct FileSpecList {
    std::vector<std::string> send_specs;  // send_spec_count is send_specs.size()
};

extern FileSpecList file_spec_list;

}  // namespace tarnwick::shell
