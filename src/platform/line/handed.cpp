// Handed connections: parsing the names, checking the descriptor, and
// keeping the program's own output off the connection.
#include "platform/line/handed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "platform/line/host_state.h"
#include "platform/line/socket_end.h"
#include "platform/line/stdio.h"
#include "platform/line/telnet_codec.h"

namespace platform::line {

namespace {

constexpr std::string_view RAW_FD = "fd:";
constexpr std::string_view TELNET_FD = "telnet-fd:";
constexpr std::string_view TELNET_STDIO = "telnet-stdio";

struct HandedName {
    bool telnet = false;
    bool stdio = false;
    int fd = -1;
};

// The whole text must be a decimal number: "7x" leaves a rest, "" has no digits and an overflowing
// value sets error. from_chars accepts a minus sign, hence the check that fd is not negative.
bool parse_fd(std::string_view text, int& fd) {
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    return !text.empty() && error == std::errc() && rest == text.data() + text.size() && fd >= 0;
}

// False when name is no handed line end; fd -1 when its number is bad.
bool parse_name(std::string_view name, HandedName& out) {
    if (name == TELNET_STDIO) {
        out = {true, true, -1};
        return true;
    }
    // "telnet-fd:7" does not start with "fd:", so the order of the two prefixes does not matter.
    for (const auto& [prefix, telnet] : {std::pair{RAW_FD, false}, std::pair{TELNET_FD, true}}) {
        if (!name.starts_with(prefix)) continue;
        out = {telnet, false, -1};
        if (!parse_fd(name.substr(prefix.size()), out.fd)) out.fd = -1;
        return true;
    }
    return false;
}

// Compares device and inode, so two descriptor numbers for one socket count as the same file. A
// descriptor that cannot be examined matches nothing.
bool same_file(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Where output that must not reach the connection goes: the controlling
// terminal, else nowhere.
int elsewhere() {
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return tty >= 0 ? tty : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
}

}  // namespace

bool is_handed_line(std::string_view name) {
    HandedName parsed;
    return parse_name(name, parsed);
}

// A name that is not handed, or a descriptor that is bad, closed or a standard stream, returns
// true with nothing changed; open_handed_line() turns such descriptors down with the reason.
bool hand_over_connection(const std::string& name, std::string& why) {
    HandedName parsed;
    if (!parse_name(name, parsed)) return true;
    if (!parsed.stdio && (parsed.fd <= STDERR_FILENO || ::fcntl(parsed.fd, F_GETFD) < 0))
        return true;
    const int target = elsewhere();
    if (target < 0) {
        why = "cannot keep the program's output off the connection: " + errno_text();
        return false;
    }
    // Comes before the two lines below, which read the line's descriptors from line_host. On
    // failure the loop redirects nothing, but target is still closed.
    bool ok = !parsed.stdio || hand_over_stdio(why, target);
    const int connection = parsed.stdio ? line_host.stdio_out_fd : parsed.fd;
    const int connection_in = parsed.stdio ? line_host.stdio_in_fd : parsed.fd;
    // Input and output may be different files, so each stream is compared with both. With "fd:5"
    // and the same socket on 1 and 2, both are pointed at target; if 2 is a log file, it stays as
    // it is.
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        if (ok && (same_file(fd, connection) || same_file(fd, connection_in)) &&
            ::dup2(target, fd) < 0) {
            why = "cannot keep the program's output off the connection: " + errno_text();
            ok = false;
        }
    }
    ::close(target);
    return ok;
}

std::unique_ptr<LineEnd> open_handed_line(const std::string& name, uint32_t speed_factor,
                                          std::string& why) {
    HandedName parsed;
    parse_name(name, parsed);
    HandedConnection handed;
    if (parsed.stdio) {
        // Without kept copies in line_host, descriptors 0 and 1 themselves serve as the line.
        const bool kept = line_host.stdio_in_fd >= 0;
        handed.in_fd = kept ? line_host.stdio_in_fd : STDIN_FILENO;
        handed.out_fd = kept ? line_host.stdio_out_fd : STDOUT_FILENO;
    } else if (parsed.fd < 0) {
        why = "\"" + name + "\" does not name a descriptor (a number 0 or more)";
        return nullptr;
    } else if (parsed.fd <= STDERR_FILENO) {
        why = "descriptor " + std::to_string(parsed.fd) +
              " is a standard stream: use stdio or telnet-stdio for standard input and output";
        return nullptr;
    } else if (::fcntl(parsed.fd, F_GETFD) < 0) {
        why = "descriptor " + std::to_string(parsed.fd) + " is not open";
        return nullptr;
    } else {
        handed.in_fd = handed.out_fd = parsed.fd;
    }
    // Only the input side is tested for a terminal. The object returned goes along in handed, so
    // it lives as long as the line end.
    if (::isatty(handed.in_fd)) {
        handed.terminal = take_terminal_raw(handed.in_fd, why);
        if (!handed.terminal) return nullptr;
    }
    std::unique_ptr<WireCodec> codec = std::make_unique<RawCodec>();
    if (parsed.telnet) codec = std::make_unique<TelnetCodec>(TelnetStart::Handed);
    // SocketEnd gets bare descriptor numbers here and leaves them open when destroyed.
    return std::make_unique<SocketEnd>(std::move(codec), std::move(handed), speed_factor);
}

}  // namespace platform::line
