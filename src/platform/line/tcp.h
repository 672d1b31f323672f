// TCP line ends, raw byte streams with no modem lines: "tcp:HOST:PORT"
// connects at open; "tcp-listen:HOST:PORT" listens at open and takes the
// first connection that arrives (one only). Until then the line is silent
// and what the UART sends is paced and dropped, as on an unplugged cable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/line/fd_io.h"
#include "platform/line/line_end.h"
#include "platform/line/pacing.h"
#include "platform/line/stream_end.h"

namespace platform::line {

struct HostPort {
    std::string host;
    std::string port;
};
// Splits "HOST:PORT" (a bracketed IPv6 host allowed); false when malformed.
bool split_host_port(const std::string& text, HostPort& out);

std::unique_ptr<StreamEnd> open_tcp_connect(const HostPort& address, uint32_t speed_factor,
                                            std::string& why);

class TcpListenEnd final : public LineEnd {
public:
    static std::unique_ptr<TcpListenEnd> open(const HostPort& address, uint32_t speed_factor,
                                              std::string& why);

    std::size_t receive(std::span<std::byte> into) override;
    std::size_t send(std::span<const std::byte> bytes) override;
    void set_format(const LineFormat& format) override;
    int wait_fd() const override;
    void pump(int64_t now_ns) override;
    void note_readable() override {
        if (m_stream) m_stream->note_readable();
    }

    // The port the listener is bound to (useful when 0 was asked for).
    uint16_t local_port() const { return m_local_port; }
    bool connected() const { return m_stream != nullptr; }

private:
    TcpListenEnd(UniqueFd listener, uint16_t port, uint32_t speed_factor);
    void try_accept();

    UniqueFd m_listener;
    uint16_t m_local_port;
    uint32_t m_speed_factor;
    LineFormat m_format{};
    Pacer m_unplugged_pacer;
    std::unique_ptr<StreamEnd> m_stream;
};

}  // namespace platform::line
