// The cable end. Outputs and format are announced at connection so that the
// cable knows the end's lines before the first byte.
#include "platform/line/cable.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform::line {

std::unique_ptr<CableEnd> CableEnd::open(const std::string& path, uint32_t speed_factor,
                                         std::string& why) {
    sockaddr_un address{};
    // A path as long as sun_path would leave no room for the NUL that the memcpy below copies with
    // it.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        why = "cable path \"" + path + "\" is empty or too long";
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        why = "cannot connect to the cable at " + path + ": " + errno_text();
        return nullptr;
    }
    // Made non-blocking only now, so that connect() above waits for its result.
    set_nonblocking(fd.get());
    auto end = std::make_unique<CableEnd>(std::move(fd), speed_factor);
    end->await_greeting(GREETING_TIMEOUT_MS);
    return end;
}

// The wait ends at the first modem frame, because the cable queues its rate ahead of it. Running
// out of time is no failure: the inputs then stay down until a later frame brings them, and
// without a rate the line starts at the unpaced speed.
void CableEnd::await_greeting(int timeout_ms) {
    m_inputs_held = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!m_greeted && !m_hung_up) {
        // Worked out anew each round, so that signals and frames that are not the greeting cannot
        // stretch the wait beyond timeout_ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return;
        pollfd entry{m_socket.get(), POLLIN, 0};
        const int rc = ::poll(&entry, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return;
        read_frames();
    }
}

ModemInputs CableEnd::inputs() const {
    return m_inputs_held ? ModemInputs{false, false, false, false} : m_inputs;
}

bool CableEnd::present_format(LineFormat& format) const {
    format = {m_cable_rate_bps ? m_cable_rate_bps : UNPACED_START_BPS, 8, Parity::None, 1};
    return true;
}

CableEnd::CableEnd(UniqueFd socket, uint32_t speed_factor)
    : m_socket(std::move(socket)), m_pacer(speed_factor) {
    // Both are sent even at their defaults: set_outputs and set_format later announce only changes
    // from these values, so the cable would not hear of lines that stay as they began.
    cable::append_modem(m_wire, m_outputs_sent);
    cable::append_format(m_wire, m_format);
    m_pacer.set_format(m_format);
    m_char_time_ns = char_time_ns(m_format, m_pacer.speed_factor());
    m_read_gate.set_char_time(m_char_time_ns);
    flush();
}

std::size_t CableEnd::receive(std::span<std::byte> into) {
    if (m_in.empty()) fill();
    const std::size_t count = std::min(into.size(), m_in.size());
    std::copy_n(m_in.begin(), count, into.begin());
    m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(count));
    m_unacked_in += count;
    if (count > 0) m_last_taken_ns = m_now_ns;
    // Acknowledging every byte would wake the cable once a character.
    if (m_unacked_in >= cable::ACK_BATCH_BYTES) acknowledge_taken();
    return count;
}

void CableEnd::acknowledge_taken() {
    if (m_hung_up || m_unacked_in == 0) return;
    cable::append_ack(m_wire, m_unacked_in);
    m_unacked_in = 0;
    flush();
}

std::size_t CableEnd::send(std::span<const std::byte> bytes) {
    // The inner min keeps the unsigned subtraction from wrapping when more is unacknowledged than
    // the window holds.
    const std::size_t room = cable::WINDOW_BYTES - std::min(cable::WINDOW_BYTES, m_unacked_bytes);
    const std::size_t count = std::min({bytes.size(), room, m_pacer.allowance()});
    m_pacer.spend(count);
    // After a hang-up the bytes are dropped but still count as sent at the line's pace. The
    // program then sees a UART sending into nothing, not one that is stuck; hang_up() clears
    // m_unacked_bytes so that the window cannot stop it.
    if (m_hung_up || count == 0) return count;
    queue_data(bytes.first(count));
    m_unacked_bytes += count;
    return count;
}

// Data waits for the machine's next wait (or a character time) and goes in
// as few frames as it can: one write and one wake-up of the cable for the
// characters of a whole catch-up.
void CableEnd::queue_data(std::span<const std::byte> bytes) {
    if (m_open_data_at == NO_FRAME) {
        m_data_since_ns = m_now_ns;
    } else {
        // The length is the frame's second byte, so a frame grows by appending to m_wire and
        // rewriting that byte. This works only while the frame is the last in m_wire, which holds
        // because each other append is followed by flush(), and that closes it. If two bytes still
        // fit and five come, two join here and three start a new frame below.
        std::byte& length = m_wire[m_open_data_at + 1];
        const std::size_t had = std::to_integer<std::size_t>(length);
        const std::size_t joining = std::min(bytes.size(), cable::MAX_PAYLOAD_BYTES - had);
        m_wire.insert(m_wire.end(), bytes.begin(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(joining));
        m_wire[m_open_data_at + 1] = static_cast<std::byte>(had + joining);
        bytes = bytes.subspan(joining);
        if (bytes.empty()) return;
    }
    // A run longer than one payload leaves no frame open, as the start of its last frame is not
    // known here; the next pump then flushes without waiting.
    m_open_data_at = bytes.size() <= cable::MAX_PAYLOAD_BYTES ? m_wire.size() : NO_FRAME;
    cable::append_data(m_wire, bytes);
}

void CableEnd::set_format(const LineFormat& format) {
    m_pacer.set_format(format);
    m_char_time_ns = char_time_ns(format, m_pacer.speed_factor());
    m_read_gate.set_char_time(m_char_time_ns);
    // Pacing is set above in any case; only the announcement is left out for an unchanged format
    // or a lost cable.
    if (format == m_format) return;
    m_format = format;
    if (m_hung_up) return;
    cable::append_format(m_wire, format);
    flush();
}

void CableEnd::set_outputs(ModemOutputs outputs) {
    const uint8_t bits = cable::encode_outputs(outputs);
    if (bits == m_outputs_sent || m_hung_up) return;
    m_outputs_sent = bits;
    cable::append_modem(m_wire, bits);
    flush();
}

int CableEnd::wait_fd() const {
    // While m_in holds bytes, pump() and receive() do not read the socket, so waiting on it could
    // end every wait at once.
    return (m_hung_up || !m_in.empty()) ? -1 : m_socket.get();
}

// The clocks move first, since the flush, the read gate and the late acknowledgement below all
// judge by now_ns.
void CableEnd::pump(int64_t now_ns) {
    m_inputs_held = false;
    m_now_ns = now_ns;
    m_pacer.advance(now_ns);
    m_read_gate.advance(now_ns);
    // Without an open frame this retries what an earlier write left over. An open one waits up to
    // a character time for more bytes to join.
    if (m_open_data_at == NO_FRAME || now_ns - m_data_since_ns >= m_char_time_ns) flush();
    if (m_in.empty()) fill();
    // The rest of a batch goes once the line has been quiet for a character.
    if (m_in.empty() && now_ns - m_last_taken_ns >= m_char_time_ns) acknowledge_taken();
}

// Reads past the gate and without regard to m_in. An acknowledgement is taken here and reopens the
// send window, yet the sleep goes on.
bool CableEnd::readable_ends_sleep() {
    const ModemInputs before = m_inputs;
    read_frames();
    return m_hung_up || !m_in.empty() || !(m_inputs == before);
}

void CableEnd::flush() {
    // Must be reset even if the write takes only part: the length byte may be gone already and
    // positions in m_wire may have moved.
    m_open_data_at = NO_FRAME;  // frames after this one come later
    if (m_hung_up || m_wire.empty()) return;
    if (write_front(m_socket.get(), m_wire).closed) hang_up();
}

void CableEnd::fill() {
    if (m_hung_up || !m_read_gate.open()) return;
    m_read_gate.looked();
    read_frames();
}

void CableEnd::read_frames() {
    std::array<std::byte, READ_AHEAD_BYTES> chunk{};
    const IoResult result = read_fd(m_socket.get(), chunk);
    m_reader.feed(std::span(chunk.data(), result.count));
    while (const auto frame = m_reader.next())
        take_frame(*frame);
    // Comes after the frames, so data that arrived together with the close still reaches m_in;
    // hang_up() leaves m_in alone for the UART to empty.
    if (result.closed) hang_up();
}

void CableEnd::take_frame(const cable::Frame& frame) {
    if (frame.type == cable::FrameType::Data) {
        m_in.insert(m_in.end(), frame.payload.begin(), frame.payload.end());
    } else if (frame.type == cable::FrameType::Modem && frame.payload.size() == 1) {
        m_inputs = cable::decode_inputs(static_cast<uint8_t>(frame.payload[0]));
        m_greeted = true;
    } else if (frame.type == cable::FrameType::Ack) {
        // Capped, so that a count larger than what is outstanding gives zero and does not wrap.
        m_unacked_bytes -= std::min(m_unacked_bytes, cable::ack_count(frame.payload));
    } else if (frame.type == cable::FrameType::Format) {
        // Only the speed is kept; present_format offers it with 8 data bits, no parity and 1 stop
        // bit.
        if (const auto format = cable::decode_format(frame.payload))
            m_cable_rate_bps = format->speed_bps;
    }
}

void CableEnd::hang_up() {
    m_hung_up = true;
    m_wire.clear();
    m_open_data_at = NO_FRAME;
    m_unacked_bytes = 0;
    m_unacked_in = 0;
    m_inputs = {false, false, false, false};
}

}  // namespace platform::line
