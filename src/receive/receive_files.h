// The receiving side's entry.
#pragma once

#include <cstdint>

namespace tarnwick::receive {

// Runs one whole receive into settings::program_settings.receive_path; returns
// the receive result code (the exit status is set in the tear-down).
int16_t receive_files(int16_t receive_path_is_file);

// For the settle after a receive: whether the transfer ended with this side's
// final answer, after which the sender owes nothing (once the answer has left
// the UART, nothing more is due on the line).
bool final_answer_given();

}  // namespace tarnwick::receive
