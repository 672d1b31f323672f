// "cable:PATH": one end of the virtual null-modem cable, a Unix stream
// socket to tarnwick-cable carrying data and modem lines (cable_protocol.h).
// Until the cable has reported them, and after it has gone, the modem inputs
// are all down: a missing cable shows as carrier loss. A paced cable tells
// its rate when the end connects, and the UART starts at it; an unpaced one
// has none, and the line starts at 115200.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/line/cable_protocol.h"
#include "platform/line/fd_io.h"
#include "platform/line/line_end.h"
#include "platform/line/pacing.h"
#include "platform/line/read_gate.h"

namespace platform::line {

class CableEnd final : public LineEnd {
public:
    // Connects to the cable listening at path. Null and why when it cannot.
    static std::unique_ptr<CableEnd> open(const std::string& path, uint32_t speed_factor,
                                          std::string& why);
    // Takes an already connected socket (tests use a socket pair).
    CableEnd(UniqueFd socket, uint32_t speed_factor);

    std::size_t receive(std::span<std::byte> into) override;
    std::size_t send(std::span<const std::byte> bytes) override;
    void set_format(const LineFormat& format) override;
    void set_outputs(ModemOutputs outputs) override;
    ModemInputs inputs() const override;
    bool present_format(LineFormat& format) const override;
    int wait_fd() const override;
    void pump(int64_t now_ns) override;
    void note_readable() override { m_read_gate.ready(); }
    void before_wait() override { flush(); }
    int64_t catch_up_chars() const override { return static_cast<int64_t>(m_pacer.credit_chars()); }
    // Acknowledgements come in all along a stream; they need no wake-up.
    bool readable_ends_sleep() override;

    bool hung_up() const { return m_hung_up; }
    // Reads what the cable sends a new end (its rate, the modem inputs) for
    // at most timeout_ms. The inputs it brings count from the first pump on,
    // so the UART sees the carrier come as a change.
    void await_greeting(int timeout_ms);

    static constexpr uint32_t UNPACED_START_BPS = 115200;
    static constexpr int GREETING_TIMEOUT_MS = 2000;

private:
    static constexpr std::size_t READ_AHEAD_BYTES = 64;
    static constexpr std::size_t NO_FRAME = ~std::size_t{0};

    void flush();
    void fill();
    // One read from the socket; every whole frame in it is taken.
    void read_frames();
    void acknowledge_taken();
    void queue_data(std::span<const std::byte> bytes);
    void take_frame(const cable::Frame& frame);
    void hang_up();

    UniqueFd m_socket;
    Pacer m_pacer;
    ReadGate m_read_gate;
    int64_t m_now_ns = 0;
    int64_t m_char_time_ns = 0;
    std::vector<std::byte> m_wire;  // frames not yet written
    // The data frame at the end of m_wire that more bytes may join, and when
    // its first byte came.
    std::size_t m_open_data_at = NO_FRAME;
    int64_t m_data_since_ns = 0;
    std::size_t m_unacked_bytes = 0;  // sent, not yet taken off the cable
    std::size_t m_unacked_in = 0;     // taken by the UART, not yet acknowledged
    int64_t m_last_taken_ns = 0;
    cable::FrameReader m_reader;
    std::deque<std::byte> m_in;
    ModemInputs m_inputs{false, false, false, false};
    uint8_t m_outputs_sent = 0;
    LineFormat m_format{};
    bool m_hung_up = false;
    bool m_greeted = false;         // the cable's first 'M' has come
    bool m_inputs_held = false;     // inputs read as down until the first pump
    uint32_t m_cable_rate_bps = 0;  // 0: the cable did not say
};

}  // namespace platform::line
