// Option parsing for tarnwick-cable: --name VALUE or --name=VALUE, two ends.
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <vector>

namespace tarnwick::cable_tool {

// Turns the command line into a CableOptions by looking each --name up in a table of small
// functions that convert the text and store it in a field. The number converters at the bottom
// report failure by returning false, and parse_options alone turns that into the message in why.
// Help, version, quiet and the two end names are handled before the table is consulted, since they
// take no value. A new option with a value needs a table entry and a line in the usage text.
const char* const USAGE_TEXT =
    "usage: tarnwick-cable [options] END_A END_B\n"
    "\n"
    "Joins two ends like a null-modem cable: data crossed, each side's DTR to\n"
    "the other's DSR and DCD, RTS to the other's CTS.\n"
    "\n"
    "END is one of:\n"
    "  cable:PATH   listen on a Unix socket at PATH; a tarnwick with\n"
    "               TARNWK_COMn=cable:PATH joins there (it may leave and rejoin)\n"
    "  pty          make a pty and print \"A pty /dev/pts/N\" on standard output\n"
    "  pty:LINK     make a pty and make LINK a symbolic link to its slave\n"
    "               (any serial program can open the slave; a pty has no modem\n"
    "               lines: while open it counts as DTR and RTS raised)\n"
    "\n"
    "Options (times in line seconds: host seconds times the clock speed):\n"
    "  --speed BPS               pace each direction at BPS, 10 bits a character\n"
    "  --clock-speed N           the line runs N times faster, as TARNWK_CLOCK_SPEED\n"
    "                            (default: that variable, else 1)\n"
    "  --bit-error-rate P        flip each bit with probability P\n"
    "  --burst-rate P            start a burst of noise at each byte with probability P\n"
    "  --burst-length N          bytes a burst garbles (default 8)\n"
    "  --drop-rate P             lose each byte with probability P\n"
    "  --seed N                  seed of the noise (default: from the clock; reported)\n"
    "  --cut-at-bytes N          cut the data wires once one direction carried N bytes\n"
    "  --cut-at-time S           cut the data wires S line seconds after both joined\n"
    "  --carrier-drop-at-bytes N\n"
    "                            drop DCD on both sides once one direction carried N\n"
    "  --carrier-drop-at-time S  drop DCD on both sides S line seconds after both joined\n"
    "  --duration S              stop after S host seconds\n"
    "  --quiet                   no statistics at the end\n"
    "  --help                    this text\n"
    "  --version                 the version\n"
    "\n"
    "It stops by itself at the duration limit, or when both ends have gone after\n"
    "having joined, or on SIGINT/SIGTERM. Each noise direction has its own random\n"
    "stream, so a seed gives the same damage to the same bytes.\n"
    "\n"
    "Statistics (on standard error at the end: a line each way, then the run's):\n"
    "  bytes=N                   bytes carried that way\n"
    "  flipped_bits=N            bits the noise flipped\n"
    "  burst_bytes=N             bytes garbled by bursts\n"
    "  dropped=N                 bytes dropped\n"
    "  lost=N                    bytes lost to the cut\n"
    "  busy_s=S                  host seconds from the first byte carried to the last\n"
    "  seed=N                    the seed of the noise\n"
    "  cut=yes|no                whether the data wires were cut\n"
    "  carrier_dropped=yes|no    whether DCD was dropped\n";

namespace {

// The digit check comes first because strtoull itself accepts leading blanks and a sign, and would
// turn "-1" into a huge number. errno is cleared beforehand since a successful call leaves an old
// value in place; 18446744073709551616 is one too many and fails through it.
bool to_u64(const std::string& text, uint64_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

// Goes through 64 bits so that 4294967296 is refused instead of wrapping to 0. On failure out
// keeps its old value.
bool to_u32(const std::string& text, uint32_t& out) {
    uint64_t value = 0;
    if (!to_u64(text, value) || value > UINT32_MAX) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// The whole text must be used up, so "1e3" gives 1000 but "5s" fails at the s. "nan" fails too,
// because its comparisons are false. out is written even when the result is false.
bool to_double(const std::string& text, double& out, double max) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && out >= 0 && out <= max;
}

// One option that takes a value: its name without the dashes, and the function that stores the
// value or returns false to refuse it.
struct OptionEntry {
    std::string_view name;
    std::function<bool(CableOptions&, const std::string&)> take;
};

// u64, seconds and rate each build a converter for the field they are given. The inner lambda
// copies the member pointer, as the outer parameter is gone by the time the converter runs.
std::vector<OptionEntry> option_table() {
    auto u64 = [](std::optional<uint64_t> CableOptions::*field) {
        return [field](CableOptions& o, const std::string& v) {
            uint64_t value = 0;
            if (!to_u64(v, value)) return false;
            // Storing 0 still makes the optional hold a value, so --cut-at-bytes 0 is a real
            // request and cuts in the first step.
            o.*field = value;
            return true;
        };
    };
    auto seconds = [](std::optional<double> CableOptions::*field) {
        return [field](CableOptions& o, const std::string& v) {
            double value = 0;
            // The bound of 1e9 seconds is 1e18 ns, which still fits the signed 64-bit times used
            // by the run.
            if (!to_double(v, value, 1e9)) return false;
            o.*field = value;
            return true;
        };
    };
    auto rate = [](double CableOptions::*field) {
        // These are probabilities, so anything above 1 is refused.
        return [field](CableOptions& o, const std::string& v) { return to_double(v, o.*field, 1); };
    };
    return {
        {"speed", [](CableOptions& o, const std::string& v) { return to_u32(v, o.speed_bps); }},
        {"clock-speed",
         [](CableOptions& o, const std::string& v) {
             // A 0 is refused because in this field it means that the speed was not given.
             return to_u32(v, o.clock_speed) && o.clock_speed > 0;
         }},
        {"bit-error-rate", rate(&CableOptions::bit_error_rate)},
        {"burst-rate", rate(&CableOptions::burst_rate)},
        {"burst-length",
         [](CableOptions& o, const std::string& v) {
             return to_u32(v, o.burst_length_bytes) && o.burst_length_bytes > 0;
         }},
        {"drop-rate", rate(&CableOptions::drop_rate)},
        {"seed", u64(&CableOptions::seed)},
        {"cut-at-bytes", u64(&CableOptions::cut_at_bytes)},
        {"cut-at-time", seconds(&CableOptions::cut_at_seconds)},
        {"carrier-drop-at-bytes", u64(&CableOptions::carrier_drop_at_bytes)},
        {"carrier-drop-at-time", seconds(&CableOptions::carrier_drop_at_seconds)},
        {"duration", [](CableOptions& o,
                        const std::string& v) { return to_double(v, o.duration_seconds, 1e9); }},
    };
}

}  // namespace

// Reads left to right and stops at the first help, version or error, so --help wins over mistakes
// after it but not before it. An option given twice keeps the later value. On Error, options may
// already be partly filled.
ParseResult parse_options(int argc, char** argv, CableOptions& options, std::string& why) {
    const std::vector<OptionEntry> table = option_table();
    int ends = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return ParseResult::Help;
        if (arg == "--version") return ParseResult::Version;
        if (arg == "--quiet") {
            options.quiet = true;
            continue;
        }
        // Only a leading "--" marks an option here, so an argument such as "-x" is taken as an end
        // name.
        if (arg.rfind("--", 0) != 0) {
            if (ends == 2) {
                why = "more than two ends given";
                return ParseResult::Error;
            }
            options.end_names[ends++] = arg;
            continue;
        }
        std::string name = arg.substr(2);
        std::string value;
        const auto equals = name.find('=');
        // Splits at the first equals sign, so --seed=5 gives seed and 5. The value is copied out
        // before name is shortened, which would discard it.
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (i + 1 < argc) {
            // The next argument is taken whatever it looks like: --speed --quiet fails with
            // "--quiet" as a bad speed. When no argument follows, value stays empty, and every
            // converter in the table refuses that.
            value = argv[++i];
        }
        bool known = false;
        for (const OptionEntry& entry : table) {
            if (entry.name != name) continue;
            known = true;
            if (!entry.take(options, value)) {
                why = "bad value \"" + value + "\" for --" + name;
                return ParseResult::Error;
            }
        }
        if (!known) {
            why = "unknown option --" + name;
            return ParseResult::Error;
        }
    }
    // Checked after the loop because ends and options may come in any order.
    if (ends != 2) {
        why = "two ends are needed";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

}  // namespace tarnwick::cable_tool
