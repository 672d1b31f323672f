// Host descriptor helpers shared by every line end and the cable tool.
#include "platform/line/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line/host_state.h"

namespace platform::line {

namespace {

bool is_nothing_now(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

IoResult read_fd(int fd, std::span<std::byte> into) {
    // A read of zero bytes returns 0, which the code below would take for end of file.
    if (into.empty()) return {};
    for (;;) {
        const ssize_t n = ::read(fd, into.data(), into.size());
        if (n > 0) return {static_cast<std::size_t>(n), false};
        if (n == 0) return {0, true};
        if (errno == EINTR) continue;
        if (is_nothing_now(errno)) return {};
        return {0, true};
    }
}

IoResult write_fd(int fd, std::span<const std::byte> bytes) {
    if (bytes.empty()) return {};
    for (;;) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A count of 0 from write() is not a hang-up, unlike a 0 from read().
        if (n >= 0) return {static_cast<std::size_t>(n), false};
        if (errno == EINTR) continue;
        if (is_nothing_now(errno)) return {};
        return {0, true};
    }
}

IoResult write_front(int fd, std::vector<std::byte>& queue) {
    const IoResult result = write_fd(fd, queue);
    // A partial write leaves the rest in order: of 10 queued bytes with 4 taken, the last 6 stay.
    // When the host takes nothing now, the count is 0 and nothing is erased; on a hang-up the
    // queue is left as it was.
    if (!result.closed)
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(result.count));
    return result;
}

bool fd_ready(int fd, short events) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, 0);
        // poll() reports POLLHUP and POLLERR without being asked. They count as ready so that the
        // caller goes on to read or write and learns of the hang-up there.
        if (n >= 0) return n > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
        if (errno != EINTR) return false;
    }
}

bool set_nonblocking(int fd) {
    // F_SETFL replaces the status flags, so the present ones are read first and kept.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void ignore_sigpipe() {
    if (line_host.sigpipe_ignored) return;
    line_host.sigpipe_ignored = true;
    ::signal(SIGPIPE, SIG_IGN);
}

std::string errno_text() {
    // Call this straight after the failure, as a later library call may change errno.
    return std::strerror(errno);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // release() empties the source, so only one object is left to close the descriptor.
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

}  // namespace platform::line
