// Non-blocking reads and writes on host descriptors with the host's quirks
// folded in: EINTR is retried, EAGAIN is "nothing now", EOF and hang-up
// (EIO from a pty whose other side closed, ECONNRESET, EPIPE) are "closed".
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace platform::line {

struct IoResult {
    std::size_t count = 0;
    bool closed = false;  // the other side has gone; nothing more will come
};

IoResult read_fd(int fd, std::span<std::byte> into);
IoResult write_fd(int fd, std::span<const std::byte> bytes);
// write_fd() of a queue: what the host took leaves its front.
IoResult write_front(int fd, std::vector<std::byte>& queue);

// True when poll() reports the events on fd now (without waiting).
bool fd_ready(int fd, short events);

bool set_nonblocking(int fd);

// Writing to a peer that has gone must be an error value, not a signal that
// ends the program.
void ignore_sigpipe();

// strerror(errno) as a string.
std::string errno_text();

// Owns one descriptor; closes it when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

}  // namespace platform::line
