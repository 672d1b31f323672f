// An 8250/16450 UART: the register file, the interrupt identification with its
// priority order, character timing, and the line end behind it. Receive is
// pulled: a byte stays in the line end until RBR is free and one character
// time has passed since the last, so scheduling never fakes an overrun; OE
// comes only from the line end (or a test). A character written to THR takes
// one character time on the wire; THRE comes back when it has gone.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "platform/line/line_end.h"
#include "platform/pc/io_bus.h"

namespace platform::pc {

enum class UartReg : uint8_t { Data, Ier, Iir, Lcr, Mcr, Lsr, Msr, Scratch };

namespace ier {  // Interrupt enable bits.
inline constexpr uint8_t RxData = 0x01, ThrEmpty = 0x02, LineStatus = 0x04, ModemStatus = 0x08;
}
namespace iir {  // Interrupt identification values.
inline constexpr uint8_t None = 0x01, ModemStatus = 0x00, ThrEmpty = 0x02, RxData = 0x04,
                         LineStatus = 0x06;
}
namespace lcr {  // Line control bits.
inline constexpr uint8_t WordLength = 0x03, TwoStop = 0x04, ParityOn = 0x08, EvenParity = 0x10,
                         StickParity = 0x20, Break = 0x40, Dlab = 0x80;
}
namespace mcr {  // Modem control bits.
inline constexpr uint8_t Dtr = 0x01, Rts = 0x02, Out1 = 0x04, Out2 = 0x08, Loopback = 0x10;
}
namespace lsr {  // Line status bits.
inline constexpr uint8_t DataReady = 0x01, Overrun = 0x02, Parity = 0x04, Framing = 0x08,
                         Break = 0x10, ThrEmpty = 0x20, TxIdle = 0x40;
inline constexpr uint8_t Errors = Overrun | Parity | Framing | Break;
}  // namespace lsr
namespace msr {  // Modem status bits.
inline constexpr uint8_t DeltaCts = 0x01, DeltaDsr = 0x02, TrailingRi = 0x04, DeltaDcd = 0x08,
                         Cts = 0x10, Dsr = 0x20, Ri = 0x40, Dcd = 0x80;
inline constexpr uint8_t Deltas = 0x0F;
}  // namespace msr

class Uart8250 : public IoDevice {
public:
    using IrqLine = std::function<void(bool level)>;
    // A byte written within this many character times of the last one's end
    // starts where that one ended: the machine may sleep through several
    // characters of a stream and catch up on waking without losing line time.
    int64_t tx_catch_up_chars() const { return line::catch_up_chars_for(m_char_time_ns); }

    // The UART starts as a terminal program would leave it: the line end's
    // present format if it has one (else 9600 8N1), DTR, RTS and OUT2 on.
    Uart8250(line::LineEnd& line, IrqLine irq, int speed_factor, int64_t now_ns);

    uint8_t read(UartReg reg);  // with the chip's read side effects
    void write(UartReg reg, uint8_t value);
    // Moves the UART to machine time now_ns: finishes the character on the
    // wire, takes one received byte, folds in modem input changes. True when
    // anything the module could see has changed.
    bool step(int64_t now_ns);
    // When step() next has something to do by itself, if ever.
    std::optional<int64_t> next_event_ns() const;

    int64_t char_time_ns() const { return m_char_time_ns; }
    // Nothing has been received since since_ns, and nothing waits to be.
    bool receive_quiet_since(int64_t since_ns) const {
        return !m_rx_next && m_loop.empty() && m_rx_taken_at < since_ns;
    }
    uint16_t divisor() const { return m_divisor; }
    bool irq_level() const { return m_irq_level; }

    uint8_t io_read(uint16_t offset) override;
    void io_write(uint16_t offset, uint8_t value) override;

private:
    void update_irq();  // the only writer of the IRQ line
    uint8_t compute_iir() const;
    void write_thr(uint8_t value);
    void write_ier(uint8_t value);
    void write_lcr(uint8_t value);
    void write_mcr(uint8_t value);
    void apply_format();
    void apply_outputs();
    void start_char(uint8_t value);
    bool finish_char();
    bool take_received();
    bool fold_modem_inputs();
    uint8_t modem_input_bits() const;
    bool loopback() const { return (m_mcr & mcr::Loopback) != 0; }

    line::LineEnd& m_line;
    IrqLine m_irq;
    int m_speed_factor;
    int64_t m_now_ns;

    uint8_t m_rbr = 0, m_ier = 0, m_lcr = 0x03, m_mcr = mcr::Dtr | mcr::Rts | mcr::Out2;
    uint8_t m_lsr = lsr::ThrEmpty | lsr::TxIdle, m_msr = 0, m_scratch = 0;
    uint16_t m_divisor = 12;
    int64_t m_char_time_ns = 0;
    // Reading IIR while it reports THRE clears the THRE interrupt but not
    // LSR.THRE, so the pending state needs its own latch.
    bool m_thre_pending = false;
    bool m_irq_level = false;
    // The character on the wire, whether the line end has taken it yet, and
    // when its last stop bit is done.
    std::optional<uint8_t> m_shift;
    bool m_shift_sent = false;
    int64_t m_shift_done_at = 0;
    // A byte written to THR while one was still on the wire.
    std::optional<uint8_t> m_thr;
    // One byte read ahead from the line end, so that its time can be known;
    // it still waits there until RBR is free.
    std::optional<uint8_t> m_rx_next;
    line::LineErrors m_rx_next_errors;
    int64_t m_last_rx_at;
    // When the last byte came into RBR, in the machine's time (the line's
    // time above may lag behind it while the UART catches up).
    int64_t m_rx_taken_at;
    // In loopback the transmitter feeds the receiver.
    std::deque<uint8_t> m_loop;
    line::LineFormat m_applied_format;
    std::optional<line::ModemOutputs> m_applied_outputs;
};

}  // namespace platform::pc
