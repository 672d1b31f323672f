// COM port to host line end, through TARNWK_COM1..TARNWK_COM4.
#include "platform/line/com_mapping.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/line/cable.h"
#include "platform/line/handed.h"
#include "platform/line/host_state.h"
#include "platform/line/pacing.h"
#include "platform/line/stdio.h"
#include "platform/line/tcp.h"
#include "platform/line/tty.h"

namespace platform::line {

namespace {

constexpr int COM_PORT_COUNT = 4;
constexpr std::string_view STDIO_VALUE = "stdio";

std::string variable_name(int com_number) {
    return "TARNWK_COM" + std::to_string(com_number);
}

// The mapping of a port: the variable's value, or the host's name for the
// same PC port when it is unset.
std::string line_name(int com_number) {
    // An empty value still counts as set: it is returned as it stands and open_named refuses it,
    // with no fallback to the device. Only an unset variable gives the default, where COM1 becomes
    // /dev/ttyS0 because host numbering starts at 0.
    const char* value = std::getenv(variable_name(com_number).c_str());
    if (value != nullptr) return value;
    return "/dev/ttyS" + std::to_string(com_number - 1);
}

bool starts_with(const std::string& text, std::string_view prefix) {
    // compare clamps the length to what text holds, so a text shorter than the prefix simply
    // compares unequal and needs no check of its own.
    return text.compare(0, prefix.size(), prefix) == 0;
}

struct SocketPrefix {
    std::string_view prefix;
    WireKind kind;
    bool listen;
};

// Longer prefixes first: "tcp-listen:" must not be read as "tcp:".
constexpr SocketPrefix SOCKET_PREFIXES[] = {
    {"tcp-listen:", WireKind::Raw, true},       {"tcp:", WireKind::Raw, false},
    {"dosbox-listen:", WireKind::Dosbox, true}, {"dosbox:", WireKind::Dosbox, false},
    {"telnet:", WireKind::Telnet, false},
};

std::unique_ptr<LineEnd> open_socket(const SocketPrefix& kind, const std::string& address,
                                     uint32_t factor, const std::string& label, std::string& why) {
    HostPort host_port;
    if (!split_host_port(address, host_port)) {
        why = "\"" + address + "\" is not HOST:PORT (a port 0..65535)";
        return nullptr;
    }
    if (kind.listen) return open_socket_listen(host_port, kind.kind, factor, why);
    return open_socket_connect(host_port, kind.kind, factor, label, why);
}

// Picks the opener by the form of the name. Exact and prefixed forms are tried first; whatever
// matches none of them is taken as a device path, so a mistyped prefix ends up at TtyEnd::open. On
// failure the result is null and why holds the text that open_com_line prints.
std::unique_ptr<LineEnd> open_named(const std::string& name, uint32_t factor,
                                    const std::string& label, std::string& why) {
    if (name.empty()) {
        why = "no line end given";
        return nullptr;
    }
    if (name == STDIO_VALUE) return open_stdio_line(factor, why);
    if (is_handed_line(name)) return open_handed_line(name, factor, why);
    for (const SocketPrefix& kind : SOCKET_PREFIXES)
        if (starts_with(name, kind.prefix))
            return open_socket(kind, name.substr(kind.prefix.size()), factor, label, why);
    // 6 is the length of "cable:", so "cable:/tmp/c" passes on "/tmp/c"; the two must change
    // together.
    if (starts_with(name, "cable:")) return CableEnd::open(name.substr(6), factor, why);
    return TtyEnd::open(name, factor, why);
}

}  // namespace

std::unique_ptr<LineEnd> open_com_line(int com_number) {
    if (com_number < 1 || com_number > COM_PORT_COUNT) {
        std::fprintf(stderr, "tarnwick: COM%d: no such port on this PC\n", com_number);
        return nullptr;
    }
    ignore_sigpipe();
    tighten_timer_slack();
    const std::string name = line_name(com_number);
    const std::string label =
        "COM" + std::to_string(com_number) + " (" + variable_name(com_number) + "=" + name + ")";
    std::string why;
    std::unique_ptr<LineEnd> end = open_named(name, clock_speed_factor(), label, why);
    if (!end) std::fprintf(stderr, "tarnwick: %s: %s\n", label.c_str(), why.c_str());
    return end;
}

// Before prepare_host_streams has run this scans the variables; afterwards it gives the stored
// answer, whatever happens to the environment since. Unset ports don't count.
bool stdio_is_line() {
    if (line_host.streams_prepared) return line_host.stdio_is_line;
    for (int n = 1; n <= COM_PORT_COUNT; ++n) {
        const char* value = std::getenv(variable_name(n).c_str());
        if (value != nullptr && value == STDIO_VALUE) return true;
    }
    return false;
}

// Unlike stdio_is_line, this reads the environment anew at each call.
bool connection_handed() {
    for (int n = 1; n <= COM_PORT_COUNT; ++n) {
        const char* value = std::getenv(variable_name(n).c_str());
        if (value != nullptr && is_handed_line(value)) return true;
    }
    return false;
}

void prepare_host_streams() {
    if (line_host.streams_prepared) return;
    // Must come before streams_prepared is set: with the flag up, stdio_is_line would return the
    // stored field, which has not been filled in yet.
    const bool is_line = stdio_is_line();
    // Set before the hand-overs, so one that fails is reported once and not tried again by a later
    // call.
    line_host.streams_prepared = true;
    line_host.stdio_is_line = is_line;
    std::string why;
    if (is_line && !hand_over_stdio(why)) std::fprintf(stderr, "tarnwick: %s\n", why.c_str());
    // A failure at one port is only reported; the remaining ports still get their turn.
    for (int n = 1; n <= COM_PORT_COUNT; ++n) {
        const char* value = std::getenv(variable_name(n).c_str());
        if (value != nullptr && !hand_over_connection(value, why))
            std::fprintf(stderr, "tarnwick: %s\n", why.c_str());
    }
}

}  // namespace platform::line
