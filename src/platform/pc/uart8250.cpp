#include "platform/pc/uart8250.h"

#include <algorithm>
#include <array>

namespace platform::pc {

namespace {
constexpr int64_t UART_CLOCK_BPS = 115200;  // 1.8432 MHz / 16
constexpr int64_t NS_PER_S = 1'000'000'000;
constexpr int64_t RX_CATCH_UP_CHARS = 256;

line::Parity decode_parity(uint8_t lcr_value) {
    if (!(lcr_value & lcr::ParityOn)) return line::Parity::None;
    switch (lcr_value & (lcr::EvenParity | lcr::StickParity)) {
        case 0:
            return line::Parity::Odd;
        case lcr::EvenParity:
            return line::Parity::Even;
        case lcr::StickParity:
            return line::Parity::Mark;
        default:
            return line::Parity::Space;
    }
}

uint8_t encode_format(const line::LineFormat& f) {
    uint8_t v = static_cast<uint8_t>(std::clamp<int>(f.data_bits, 5, 8) - 5);
    if (f.stop_bits == 2) v |= lcr::TwoStop;
    constexpr std::array<uint8_t, 5> parity_bits{0x00, 0x08, 0x18, 0x28, 0x38};
    v |= parity_bits[static_cast<std::size_t>(f.parity)];
    return v;
}

// Reads one byte ahead from the line end (or the loopback path) into next.
bool fetch_received(line::LineEnd& line_end, bool in_loopback, std::deque<uint8_t>& loop,
                    std::optional<uint8_t>& next, line::LineErrors& errors) {
    if (in_loopback) {
        if (loop.empty()) return false;
        next = loop.front();
        loop.pop_front();
        errors = {};
        return true;
    }
    std::byte b{};
    if (line_end.receive({&b, 1}) != 1) return false;
    next = std::to_integer<uint8_t>(b);
    errors = line_end.take_errors();
    return true;
}
}  // namespace

Uart8250::Uart8250(line::LineEnd& line, IrqLine irq, int speed_factor, int64_t now_ns)
    : m_line(line),
      m_irq(std::move(irq)),
      m_speed_factor(speed_factor < 1 ? 1 : speed_factor),
      m_now_ns(now_ns),
      m_last_rx_at(now_ns),
      m_rx_taken_at(now_ns) {
    line::LineFormat present;
    if (m_line.present_format(present) && present.speed_bps > 0) {
        m_divisor = static_cast<uint16_t>(std::clamp<int64_t>(
            (UART_CLOCK_BPS + present.speed_bps / 2) / present.speed_bps, 1, 0xFFFF));
        m_lcr = encode_format(present);
    }
    m_applied_format.speed_bps = 0;  // forces the first apply
    apply_format();
    apply_outputs();
    m_msr = modem_input_bits();
}

uint8_t Uart8250::io_read(uint16_t offset) {
    return offset < 8 ? read(static_cast<UartReg>(offset)) : 0xFF;
}

void Uart8250::io_write(uint16_t offset, uint8_t value) {
    if (offset < 8) write(static_cast<UartReg>(offset), value);
}

uint8_t Uart8250::read(UartReg reg) {
    bool dlab = (m_lcr & lcr::Dlab) != 0;
    uint8_t value = 0;
    switch (reg) {
        case UartReg::Data:
            if (dlab) return static_cast<uint8_t>(m_divisor & 0xFF);
            value = m_rbr;
            m_lsr = static_cast<uint8_t>(m_lsr & ~lsr::DataReady);
            break;
        case UartReg::Ier:
            return dlab ? static_cast<uint8_t>(m_divisor >> 8) : m_ier;
        case UartReg::Iir:
            value = compute_iir();
            // The read that reports THRE is the one that clears it.
            if (value == iir::ThrEmpty) m_thre_pending = false;
            break;
        case UartReg::Lcr:
            return m_lcr;
        case UartReg::Mcr:
            return m_mcr;
        case UartReg::Lsr:
            value = m_lsr;
            m_lsr = static_cast<uint8_t>(m_lsr & ~lsr::Errors);
            break;
        case UartReg::Msr:
            value = m_msr;
            m_msr = static_cast<uint8_t>(m_msr & ~msr::Deltas);
            break;
        case UartReg::Scratch:
            return m_scratch;
    }
    update_irq();
    return value;
}

void Uart8250::write(UartReg reg, uint8_t value) {
    bool dlab = (m_lcr & lcr::Dlab) != 0;
    switch (reg) {
        case UartReg::Data:
            if (dlab) {
                m_divisor = static_cast<uint16_t>((m_divisor & 0xFF00) | value);
                apply_format();
            } else {
                write_thr(value);
            }
            break;
        case UartReg::Ier:
            if (dlab) {
                m_divisor = static_cast<uint16_t>((m_divisor & 0x00FF) | (value << 8));
                apply_format();
            } else {
                write_ier(value);
            }
            break;
        case UartReg::Lcr:
            write_lcr(value);
            break;
        case UartReg::Mcr:
            write_mcr(value);
            break;
        case UartReg::Scratch:
            m_scratch = value;
            break;
        case UartReg::Iir:  // FCR on a 16550; an 8250 has nothing there
        case UartReg::Lsr:  // factory test only
        case UartReg::Msr:
            break;
    }
    update_irq();
}

void Uart8250::write_thr(uint8_t value) {
    m_thre_pending = false;
    if (m_shift) {
        m_thr = value;  // overwrites a byte the program did not wait for
        m_lsr = static_cast<uint8_t>(m_lsr & ~lsr::ThrEmpty);
        return;
    }
    start_char(value);
}

void Uart8250::write_ier(uint8_t value) {
    uint8_t before = m_ier;
    m_ier = static_cast<uint8_t>(value & 0x0F);
    // Enabling the THRE interrupt with THR empty raises it at once.
    bool enabled = !(before & ier::ThrEmpty) && (m_ier & ier::ThrEmpty);
    if (enabled && (m_lsr & lsr::ThrEmpty)) m_thre_pending = true;
}

void Uart8250::write_lcr(uint8_t value) {
    m_lcr = value;
    apply_format();
    apply_outputs();
}

void Uart8250::write_mcr(uint8_t value) {
    m_mcr = static_cast<uint8_t>(value & 0x1F);
    apply_outputs();
    fold_modem_inputs();
}

void Uart8250::apply_format() {
    int data_bits = 5 + (m_lcr & lcr::WordLength);
    int parity_bits = (m_lcr & lcr::ParityOn) ? 1 : 0;
    // 1.5 stop bits with 5-bit words; counted in half bits.
    int stop_half_bits = !(m_lcr & lcr::TwoStop) ? 2 : (data_bits == 5 ? 3 : 4);
    int64_t half_bits = 2 * (1 + data_bits + parity_bits) + stop_half_bits;
    int64_t divisor = m_divisor == 0 ? 0x10000 : m_divisor;
    m_char_time_ns = half_bits * divisor * NS_PER_S / (2 * UART_CLOCK_BPS) / m_speed_factor;
    if (m_char_time_ns < 1) m_char_time_ns = 1;

    line::LineFormat f;
    f.speed_bps = static_cast<uint32_t>(std::max<int64_t>(1, UART_CLOCK_BPS / divisor));
    f.data_bits = static_cast<uint8_t>(data_bits);
    f.parity = decode_parity(m_lcr);
    f.stop_bits = (m_lcr & lcr::TwoStop) ? 2 : 1;
    if (f == m_applied_format) return;
    m_applied_format = f;
    m_line.set_format(f);
}

void Uart8250::apply_outputs() {
    // In loopback the outputs are cut off from the connector and read inactive.
    line::ModemOutputs out;
    if (!loopback()) {
        out.dtr = (m_mcr & mcr::Dtr) != 0;
        out.rts = (m_mcr & mcr::Rts) != 0;
        out.brk = (m_lcr & lcr::Break) != 0;
    }
    if (m_applied_outputs && m_applied_outputs->dtr == out.dtr &&
        m_applied_outputs->rts == out.rts && m_applied_outputs->brk == out.brk) {
        return;
    }
    m_applied_outputs = out;
    m_line.set_outputs(out);
}

void Uart8250::start_char(uint8_t value) {
    m_shift = value;
    // A byte that follows soon after the last one's end (the machine woke
    // late to its THRE) starts where that one ended, so the wake-up latency
    // of the host does not cost line time.
    const int64_t idle_ns = m_now_ns - m_shift_done_at;
    const bool following = idle_ns >= 0 && idle_ns <= tx_catch_up_chars() * m_char_time_ns;
    m_shift_done_at = (following ? m_shift_done_at : m_now_ns) + m_char_time_ns;
    m_shift_sent = loopback();
    if (!m_shift_sent) {
        std::byte b{value};
        m_shift_sent = m_line.send({&b, 1}) == 1;
    }
    m_lsr = static_cast<uint8_t>(m_lsr & ~(lsr::ThrEmpty | lsr::TxIdle));
}

bool Uart8250::finish_char() {
    if (!m_shift) return false;
    if (!m_shift_sent) {
        std::byte b{*m_shift};
        m_shift_sent = m_line.send({&b, 1}) == 1;
        // A line end that held the byte back gets it a full character late.
        if (m_shift_sent) m_shift_done_at = std::max(m_shift_done_at, m_now_ns + m_char_time_ns);
        return false;
    }
    if (m_now_ns < m_shift_done_at) return false;
    if (loopback()) m_loop.push_back(*m_shift);
    m_shift.reset();
    if (m_thr) {
        uint8_t next = *m_thr;
        m_thr.reset();
        start_char(next);
        m_lsr |= lsr::ThrEmpty;
    } else {
        m_lsr |= lsr::ThrEmpty | lsr::TxIdle;
    }
    m_thre_pending = true;
    return true;
}

bool Uart8250::take_received() {
    if (!m_rx_next && fetch_received(m_line, loopback(), m_loop, m_rx_next, m_rx_next_errors)) {
        // After a quiet line the bytes the host's pipes held back may come
        // at once, up to RX_CATCH_UP_CHARS of them: a stall of the cable or
        // of this machine is made up for instead of lost for good.
        const int64_t credit_ns = RX_CATCH_UP_CHARS * m_char_time_ns;
        if (!loopback() && m_now_ns - m_last_rx_at > credit_ns) {
            m_last_rx_at = m_now_ns - credit_ns;
        }
    }
    if (!m_rx_next || (m_lsr & lsr::DataReady)) return false;
    if (m_now_ns < m_last_rx_at + m_char_time_ns) return false;
    // Bytes that waited in the line end while the machine was late come one
    // character time after the last, however late that is: the line's rate
    // is kept on average and nothing piles up behind the UART.
    m_last_rx_at += m_char_time_ns;
    m_rx_taken_at = m_now_ns;
    m_rbr = *m_rx_next;
    m_rx_next.reset();
    m_lsr |= lsr::DataReady;
    if (m_rx_next_errors.overrun) m_lsr |= lsr::Overrun;
    if (m_rx_next_errors.parity) m_lsr |= lsr::Parity;
    if (m_rx_next_errors.framing) m_lsr |= lsr::Framing;
    if (m_rx_next_errors.brk) m_lsr |= lsr::Break;
    // A byte already waiting behind this one keeps its pace: looked for
    // now, it is not mistaken for the first after a quiet line when the
    // machine comes back late.
    fetch_received(m_line, loopback(), m_loop, m_rx_next, m_rx_next_errors);
    return true;
}

uint8_t Uart8250::modem_input_bits() const {
    if (loopback()) {
        uint8_t v = 0;
        if (m_mcr & mcr::Rts) v |= msr::Cts;
        if (m_mcr & mcr::Dtr) v |= msr::Dsr;
        if (m_mcr & mcr::Out1) v |= msr::Ri;
        if (m_mcr & mcr::Out2) v |= msr::Dcd;
        return v;
    }
    line::ModemInputs in = m_line.inputs();
    return static_cast<uint8_t>((in.cts ? msr::Cts : 0) | (in.dsr ? msr::Dsr : 0) |
                                (in.ri ? msr::Ri : 0) | (in.dcd ? msr::Dcd : 0));
}

bool Uart8250::fold_modem_inputs() {
    uint8_t now = modem_input_bits();
    uint8_t was = static_cast<uint8_t>(m_msr & 0xF0);
    if (now == was) return false;
    uint8_t changed = static_cast<uint8_t>(now ^ was);
    uint8_t deltas = 0;
    if (changed & msr::Cts) deltas |= msr::DeltaCts;
    if (changed & msr::Dsr) deltas |= msr::DeltaDsr;
    if ((was & msr::Ri) && !(now & msr::Ri)) deltas |= msr::TrailingRi;
    if (changed & msr::Dcd) deltas |= msr::DeltaDcd;
    m_msr = static_cast<uint8_t>(now | (m_msr & msr::Deltas) | deltas);
    return true;
}

bool Uart8250::step(int64_t now_ns) {
    m_now_ns = std::max(m_now_ns, now_ns);
    bool changed = finish_char();
    changed |= take_received();
    changed |= fold_modem_inputs();
    if (changed) update_irq();
    return changed;
}

std::optional<int64_t> Uart8250::next_event_ns() const {
    std::optional<int64_t> next;
    auto consider = [&](int64_t t) { next = next ? std::min(*next, t) : t; };
    if (m_shift) consider(m_shift_sent ? m_shift_done_at : m_now_ns + m_char_time_ns);
    if ((m_rx_next || !m_loop.empty()) && !(m_lsr & lsr::DataReady)) {
        consider(std::max(m_now_ns, m_last_rx_at + m_char_time_ns));
    }
    return next;
}

uint8_t Uart8250::compute_iir() const {
    if ((m_ier & ier::LineStatus) && (m_lsr & lsr::Errors)) return iir::LineStatus;
    if ((m_ier & ier::RxData) && (m_lsr & lsr::DataReady)) return iir::RxData;
    if ((m_ier & ier::ThrEmpty) && m_thre_pending) return iir::ThrEmpty;
    if ((m_ier & ier::ModemStatus) && (m_msr & msr::Deltas)) return iir::ModemStatus;
    return iir::None;
}

void Uart8250::update_irq() {
    // On a PC the INTR pin reaches the PIC through a gate that OUT2 opens;
    // in loopback OUT2 is cut off from the pin, so nothing reaches it.
    bool gated = (m_mcr & mcr::Out2) && !loopback();
    bool level = gated && compute_iir() != iir::None;
    if (level == m_irq_level) return;
    m_irq_level = level;
    if (m_irq) m_irq(level);
}

}  // namespace platform::pc
