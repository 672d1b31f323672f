// Helpers for line end tests: bounded reads from a peer descriptor, a
// driver that pumps an end with explicit times, and standard error caught.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/line/line_end.h"

namespace platform::line::testing {

// Reads from fd until want bytes came or timeout_ms passed without any.
inline std::vector<std::byte> read_peer(int fd, std::size_t want, int timeout_ms = 2000) {
    std::vector<std::byte> got;
    while (got.size() < want) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, timeout_ms) <= 0) break;
        std::byte chunk[256];
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, want - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

inline bool write_peer(int fd, const std::vector<std::byte>& bytes) {
    return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

inline std::vector<std::byte> bytes_of(const std::string& text) {
    std::vector<std::byte> out;
    for (char c : text)
        out.push_back(static_cast<std::byte>(c));
    return out;
}

// Pumps the end (time moving on by step_ns each round) until want bytes were
// received or rounds ran out; waits on the end's descriptor between rounds.
inline std::vector<std::byte> receive_all(LineEnd& end, std::size_t want, int64_t& now_ns,
                                          int rounds = 2000, int64_t step_ns = 1'000'000) {
    std::vector<std::byte> got;
    for (int i = 0; i < rounds && got.size() < want; ++i) {
        end.pump(now_ns += step_ns);
        std::byte b{};
        while (got.size() < want && end.receive({&b, 1}) == 1)
            got.push_back(b);
        if (got.size() < want && end.wait_fd() >= 0) {
            pollfd entry{end.wait_fd(), POLLIN, 0};
            ::poll(&entry, 1, 10);
        }
    }
    return got;
}

// Offers all bytes to the end, one at a time as a UART would, moving time on.
inline std::size_t send_all(LineEnd& end, const std::vector<std::byte>& bytes, int64_t& now_ns,
                            int rounds = 100000, int64_t step_ns = 1'000'000) {
    std::size_t sent = 0;
    for (int i = 0; i < rounds && sent < bytes.size(); ++i) {
        end.pump(now_ns += step_ns);
        sent += end.send({&bytes[sent], 1});
    }
    for (int i = 0; i < 20; ++i)
        end.pump(now_ns += step_ns);  // let the last ones go
    return sent;
}

// Runs f with standard error going to a temporary file; returns what it wrote.
template <typename F>
std::string capture_stderr(F f) {
    std::fflush(stderr);
    FILE* file = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    f();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(file);
    return text;
}

}  // namespace platform::line::testing
