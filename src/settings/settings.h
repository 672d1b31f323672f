// Program-wide settings: written once during start-up, read by both sides and
// the display afterwards. Also the exit status and the fatal-error path,
// which every layer may take.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::settings {

inline constexpr uint8_t CHECK_CHECKSUM = 1;
inline constexpr uint8_t CHECK_CRC = 2;

struct ProgramSettings {
    uint8_t check_type = CHECK_CRC;
    uint8_t compress_enabled = 1;
    uint8_t timestamp_enabled = 1;
    uint8_t suspend_enabled = 0;
    // RESUME: a received file that fails is kept, hidden, to be finished by
    // a later transfer of the same file.
    uint8_t resume_enabled = 0;
    int16_t display = 1;  // DISPLAY: 1 full-screen panel, 0 line mode
    int16_t exit_status = 0;
    // Set by the RECEIVE hand-off.
    std::string receive_path;
    int16_t receive_path_is_file = 1;
    int16_t overwrite_enabled = 0;
};

// Run by fatal_error before the exit. The serial port is above this layer,
// so the shell installs its release here at start-up.
struct FatalErrorHook {
    void (*before_exit)() = nullptr;
};
extern FatalErrorHook fatal_error_hook;

extern ProgramSettings program_settings;

// The DISPLAY setting (1 = full-screen panel).
int16_t full_screen_display();

// Prints the formatted message to standard output as it stands (no newline
// added), runs fatal_error_hook (the port's release) and ends the process
// with status 1.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarnwick::settings
