// The options and the one command, from the TARNWK words and the command line,
// into the start-up Settings record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace tarnwick::shell {

enum class OptionId : uint8_t {
    End = 0,
    Baud = 1,
    CheckType = 2,
    Compress = 3,
    Handshake = 4,
    LogFile = 5,
    Overwrite = 6,
    Port = 7,
    Suspend = 8,
    Timestamp = 9,
    Display = 10,
    Resume = 11,
};

struct OptionEntry {
    const char* name;
    OptionId id;
};

// Searched in this order; a given name is compared with the next entry too.
inline constexpr OptionEntry option_table[] = {
    {"BAUD", OptionId::Baud},         {"CHECKTYPE", OptionId::CheckType},
    {"COMPRESS", OptionId::Compress}, {"HANDSHAKE", OptionId::Handshake},
    {"LOGFILE", OptionId::LogFile},   {"OVERWRITE", OptionId::Overwrite},
    {"PORT", OptionId::Port},         {"RESUME", OptionId::Resume},
    {"SUSPEND", OptionId::Suspend},   {"TIMESTAMP", OptionId::Timestamp},
    {"DISPLAY", OptionId::Display},   {"", OptionId::End},
};

inline constexpr int32_t MIN_BAUD = 50;
inline constexpr int32_t MAX_BAUD = 115200;

// What parsing fills; local to start-up.
struct Settings {
    uint16_t send_file_count = 0;
    int32_t send_total_bytes = 0;
    std::optional<std::string> receive_to;
    int16_t port = 1;
    int16_t irq = -1;   // -1: the port's own line
    int32_t baud = -1;  // -1: keep the rate in force
    int16_t rts_cts = 0;
    int16_t xon_xoff = 1;
    std::optional<std::string> log_file;
    int16_t overwrite = 0;
    int16_t timestamp = 1;
    int16_t check_type = settings::CHECK_CRC;
    int16_t compress = 1;
    int16_t suspend = 0;
    int16_t resume = 0;
    int16_t display = 1;
};

inline constexpr const char* PLACE_ENVIRONMENT = "environment string";
inline constexpr const char* PLACE_COMMAND_LINE = "command line";

// Reads every item of `items` (element 0 is never read) into `settings`.
// Every error ends the program.
void parse_items(Settings& settings, std::vector<std::string> items, bool commands_allowed,
                 const char* place);

// Prints "Error in <place> item: <item>" and ends the program with `message`.
[[noreturn]] void item_error(const char* place, const std::string& item, const char* message);

// Applies one option item; `upper` is the item upper-cased, `as_read` as given,
// `colon` the position of the first colon in both.
void apply_option(Settings& settings, const std::string& upper, const std::string& as_read,
                  std::size_t colon, const char* place);

}  // namespace tarnwick::shell
