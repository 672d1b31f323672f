// The receiving side's entry.
#pragma once

#include <cstdint>

namespace tarnwick::receive {

// Runs one whole receive into settings::program_settings.receive_path; returns
// the receive result code (the exit status is set in the tear-down).
int16_t receive_files(int16_t receive_path_is_file);

}  // namespace tarnwick::receive
