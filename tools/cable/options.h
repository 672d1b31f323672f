// Command line of tarnwick-cable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::cable_tool {

struct CableOptions {
    std::string end_names[2];
    uint32_t speed_bps = 0;    // 0: unpaced
    uint32_t clock_speed = 0;  // 0: from TARNWK_CLOCK_SPEED
    double bit_error_rate = 0;
    double burst_rate = 0;
    uint32_t burst_length_bytes = 8;
    double drop_rate = 0;
    std::optional<uint64_t> seed;
    std::optional<uint64_t> cut_at_bytes;
    std::optional<double> cut_at_seconds;
    std::optional<uint64_t> carrier_drop_at_bytes;
    std::optional<double> carrier_drop_at_seconds;
    double duration_seconds = 0;  // 0: no limit
    bool quiet = false;
};

enum class ParseResult { Run, Help, Version, Error };

// Fills options from argv; on Error, why says what was wrong.
ParseResult parse_options(int argc, char** argv, CableOptions& options, std::string& why);

extern const char* const USAGE_TEXT;

}  // namespace tarnwick::cable_tool
