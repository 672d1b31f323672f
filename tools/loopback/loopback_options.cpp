// Option parsing for tarnwick-loopback.
#include "loopback_options.h"

#include <cstdlib>

namespace tarnwick::loopback {

// Reads the role from the first word and then name and value pairs into LoopbackOptions, whose
// defaults stand for whatever is not given. take_option checks one pair at a time, and parsing
// stops at the first one refused, with the reason in why.
const char* const LOOPBACK_USAGE =
    "usage: tarnwick-loopback send|receive [options]\n"
    "  --port N            COM port (default 1; its line end from TARNWK_COMn)\n"
    "  --baud B            line speed (default 115200)\n"
    "  --bytes N           bytes to move (default 1048576)\n"
    "  --handshake H       xoff (default) or rtscts\n"
    "  --pause-every N     receiver: stop reading after every N bytes (default 16384)\n"
    "  --pause-tenths T    receiver: for T tenths of a second (default 5)\n"
    "  --wait-tenths T     give up after T tenths without the other side (default 3000)\n"
    "The sender waits for the receiver's start byte, streams the bytes through the\n"
    "driver's transmit buffers and waits for its done byte. The receiver checks every\n"
    "byte and prints the rate, the flow-control stops and the ring overflows.\n";

namespace {

bool to_number(const std::string& text, long long min, long long max, long long& out) {
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    // strtoll clamps an overflowing number to the ends of its range, which lie outside the limits
    // passed here, so errno need not be checked.
    return !text.empty() && *end == '\0' && out >= min && out <= max;
}

bool take_option(const std::string& name, const std::string& value, LoopbackOptions& o) {
    long long n = 0;
    // Handled before the number conversion because its value is a word.
    if (name == "--handshake") {
        if (value != "xoff" && value != "rtscts") return false;
        o.handshake = value == "xoff" ? Handshake::Xoff : Handshake::RtsCts;
        return true;
    }
    // This wide limit only bounds the conversion; the branches below narrow it before they cast.
    // "--bytes 4294967296" passes here but fails the 0xFFFFFFFF test instead of wrapping to 0.
    if (!to_number(value, 0, 1ll << 32, n)) return false;
    // A number out of range falls through to the last else just like an unknown name. The minimum
    // of 1 for --pause-every matters to the receiver, which divides by it.
    if (name == "--port" && n >= 1 && n <= 4)
        o.port = static_cast<int>(n);
    else if (name == "--baud" && n >= 50 && n <= 115200)
        o.baud = static_cast<int32_t>(n);
    else if (name == "--bytes" && n <= 0xFFFFFFFF)
        o.length_bytes = static_cast<uint32_t>(n);
    else if (name == "--pause-every" && n >= 1 && n <= 0xFFFFFFFF)
        o.pause_every_bytes = static_cast<uint32_t>(n);
    else if (name == "--pause-tenths" && n <= 10000)
        o.pause_tenths = static_cast<int32_t>(n);
    else if (name == "--wait-tenths" && n >= 1 && n <= 1000000)
        o.wait_tenths = static_cast<int32_t>(n);
    else
        return false;
    return true;
}

}  // namespace

bool parse_loopback_options(int argc, char** argv, LoopbackOptions& options, std::string& why) {
    if (argc < 2) {
        why = "send or receive?";
        return false;
    }
    const std::string role = argv[1];
    if (role != "send" && role != "receive") {
        why = "the first word is send or receive";
        return false;
    }
    options.role = role == "send" ? Role::Send : Role::Receive;
    for (int i = 2; i < argc; i += 2) {
        const std::string name = argv[i];
        // Values are separate words, hence the step of two; a name without one gets an empty
        // value, which take_option refuses.
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (!take_option(name, value, options)) {
            why = "bad option " + name + " " + value;
            return false;
        }
    }
    return true;
}

}  // namespace tarnwick::loopback
