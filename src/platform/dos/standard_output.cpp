// stdout through a glibc cookie stream: the bytes go to descriptor 1 (which
// may be redirected later, as the stdio line end does), and the stream notes
// whether the last of them was a newline.
#include "platform/dos/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform::dos {

namespace {

struct OutputState {
    bool taken = false;
    bool line_open = false;  // the last byte written was not a newline
};
OutputState output_state;

ssize_t write_out(void*, const char* bytes, size_t length) {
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
