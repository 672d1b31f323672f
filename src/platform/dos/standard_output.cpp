// stdout through a glibc cookie stream: the bytes go to descriptor 1 (which
// may be redirected later, as the stdio line end does), and the stream notes
// whether the last of them was a newline.
#include "platform/dos/standard_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform::dos {

namespace {

struct OutputState {
    bool taken = false;
    bool line_open = false;  // the last byte written was not a newline
    // On a terminal: the columns a carriage return went back over, and those
    // written since on the same row.
    size_t returned_over = 0;
    size_t column = 0;
};
OutputState output_state;

bool write_all(const char* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A status line ends in a carriage return so that the next one overwrites
// it; a shorter message that then ends its line would keep the tail of the
// status line on screen, so on a terminal that tail is blanked first.
bool write_to_terminal(const char* bytes, size_t length) {
    static constexpr char BLANKS[] = "                                ";
    auto& o = output_state;
    size_t from = 0;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] == '\r') {
            o.returned_over = std::max(o.returned_over, o.column);
            o.column = 0;
        } else if (bytes[i] == '\n') {
            if (o.column > 0 && o.returned_over > o.column) {
                if (!write_all(bytes + from, i - from)) return false;
                from = i;
                for (size_t left = o.returned_over - o.column; left > 0;) {
                    const size_t n = std::min(left, sizeof BLANKS - 1);
                    if (!write_all(BLANKS, n)) return false;
                    left -= n;
                }
            }
            o.returned_over = 0;
            o.column = 0;
        } else {
            ++o.column;
        }
    }
    return write_all(bytes + from, length - from);
}

ssize_t write_out(void*, const char* bytes, size_t length) {
    if (length > 0 && ::isatty(STDOUT_FILENO) != 0) {
        if (!write_to_terminal(bytes, length)) return -1;
        output_state.line_open = bytes[length - 1] != '\n';
        return static_cast<ssize_t>(length);
    }
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (done > 0) output_state.line_open = bytes[done - 1] != '\n';
    return done > 0 || length == 0 ? static_cast<ssize_t>(done) : -1;
}

extern "C" void end_open_line() {
    std::fflush(stdout);
    if (!output_state.line_open || ::isatty(STDOUT_FILENO) == 0) return;
    const ssize_t ignored = ::write(STDOUT_FILENO, "\n", 1);
    (void)ignored;
    output_state.line_open = false;
}

}  // namespace

void take_standard_output() {
    if (output_state.taken) return;
    std::FILE* stream = fopencookie(nullptr, "w", {nullptr, write_out, nullptr, nullptr});
    if (stream == nullptr) return;
    std::setvbuf(stream, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    std::fflush(stdout);
    // glibc's stdout is an ordinary variable, meant to be replaced like this.
    stdout = stream;
    output_state.taken = true;
    std::atexit(end_open_line);
}

}  // namespace platform::dos
