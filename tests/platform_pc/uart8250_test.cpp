// The 8250 model against an in-memory line end, register by register, with
// explicit machine times.
#include "platform/pc/uart8250.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/line/memory_line_end.h"

namespace platform::pc {
namespace {

using R = UartReg;

// One step of a scripted register test. The kind decides which of the other fields count; the
// helpers below fill in the rest with neutral values.
struct Op {
    enum Kind { Write, Read, Chars, Arrive, Error, Inputs, Irq, Sent } kind;
    R reg = R::Data;
    int value = 0;   // written value, arriving byte, chars to wait, inputs
    int expect = 0;  // read value, IRQ level, bytes sent
};

Op w(R r, int v) {
    return {Op::Write, r, v, 0};
}
Op rd(R r, int expect) {
    return {Op::Read, r, 0, expect};
}
// Waits in character times and not nanoseconds, so a script stays valid whatever the line speed.
Op chars(int n) {
    return {Op::Chars, R::Data, n, 0};
}
// Only puts the byte in the line end. The UART does not see it until a following chars step.
Op arrive(int byte) {
    return {Op::Arrive, R::Data, byte, 0};
}
// Comes before the arrive it is meant to mark, as the error goes with the next byte.
Op framing_error() {
    return {Op::Error, R::Data, 0, 0};
}
// Bits: 1 CTS, 2 DSR, 4 RI, 8 DCD.
Op inputs(int bits) {
    return {Op::Inputs, R::Data, bits, 0};
}
Op irq(bool level) {
    return {Op::Irq, R::Data, 0, level};
}
Op sent(int count) {
    return {Op::Sent, R::Data, 0, count};
}

struct RuleCase {
    const char* name;
    // The order is part of the rule, since many reads clear what they report. With all interrupts
    // enabled, IIR gives 0x06 until LSR is read, then 0x04 until the data is read, then 0x02,
    // which that same IIR read clears, then 0x00 until MSR is read, and at last 0x01 for none.
    std::vector<Op> ops;
};

// Start: 9600 8N1, MCR DTR|RTS|OUT2, IER 0, all modem inputs asserted but RI.
const RuleCase rule_cases[] = {
    {"dlab aliases data and ier to the divisor",
     {w(R::Lcr, 0x83), w(R::Data, 0x30), w(R::Ier, 0x01), rd(R::Data, 0x30), rd(R::Ier, 0x01),
      w(R::Lcr, 0x03), rd(R::Ier, 0x00), rd(R::Lcr, 0x03)}},
    {"iir priority: line status, data, thre, modem",
     {w(R::Ier, 0x0F), framing_error(), arrive('A'), inputs(0x0A), chars(1), rd(R::Iir, 0x06),
      rd(R::Lsr, 0x69), rd(R::Iir, 0x04), rd(R::Data, 'A'), rd(R::Iir, 0x02), rd(R::Iir, 0x00),
      rd(R::Msr, 0xA1), rd(R::Iir, 0x01)}},
    {"thre is cleared by the iir read that reports it and raised again by enabling it",
     {w(R::Ier, 0x02), rd(R::Iir, 0x02), rd(R::Iir, 0x01), w(R::Ier, 0x00), w(R::Ier, 0x02),
      rd(R::Iir, 0x02)}},
    {"a written character keeps thre clear for one character time",
     {w(R::Ier, 0x02), rd(R::Iir, 0x02), w(R::Data, 0x41), rd(R::Lsr, 0x00), rd(R::Iir, 0x01),
      sent(1), chars(1), rd(R::Lsr, 0x60), rd(R::Iir, 0x02)}},
    {"line status errors are cleared by reading lsr",
     {framing_error(), arrive(0x55), chars(1), rd(R::Lsr, 0x69), rd(R::Lsr, 0x61),
      rd(R::Data, 0x55), rd(R::Lsr, 0x60)}},
    {"msr deltas are cleared by reading msr; ri counts its trailing edge",
     {inputs(0x0A), chars(1), rd(R::Msr, 0xA1), rd(R::Msr, 0xA0), inputs(0x0F), chars(1),
      rd(R::Msr, 0xF1), inputs(0x0B), chars(1), rd(R::Msr, 0xB4)}},
    {"loopback feeds the receiver and maps outputs to inputs",
     {w(R::Mcr, 0x1F), rd(R::Msr, 0xF0), w(R::Mcr, 0x11), rd(R::Msr, 0x2D), w(R::Data, 0x5A),
      chars(2), rd(R::Lsr, 0x61), rd(R::Data, 0x5A), sent(0)}},
    {"the interrupt reaches the pic only while out2 is set and loopback is off",
     {w(R::Ier, 0x02), w(R::Mcr, 0x03), irq(false), w(R::Mcr, 0x0B), irq(true), w(R::Mcr, 0x1B),
      irq(false), w(R::Mcr, 0x0B), irq(true), rd(R::Iir, 0x02), irq(false)}},
    {"receive is pulled: a byte waits in the line end while rbr is full, no overrun",
     {arrive('x'), arrive('y'), chars(1), rd(R::Lsr, 0x61), chars(5), rd(R::Lsr, 0x61),
      rd(R::Data, 'x'), rd(R::Lsr, 0x60), chars(1), rd(R::Lsr, 0x61), rd(R::Data, 'y')}},
    {"ier and mcr read back only their defined bits",
     {w(R::Ier, 0xFF), rd(R::Ier, 0x0F), w(R::Ier, 0x00), w(R::Mcr, 0xFF), rd(R::Mcr, 0x1F)}},
};

// Joins a UART to a line end in memory and keeps the machine time. The callback captures this, so
// a fixture must stay where it was built.
class UartFixture {
public:
    UartFixture()
        : uart(
              line, [this](bool level) { callback_level = level; }, 1, 0) {}

    void run(const Op& op, std::size_t index) {
        // All cases run through the same code, so the index is what tells which step failed.
        SCOPED_TRACE("op " + std::to_string(index));
        switch (op.kind) {
            case Op::Write:
                uart.write(op.reg, static_cast<uint8_t>(op.value));
                break;
            case Op::Read:
                EXPECT_EQ(uart.read(op.reg), op.expect);
                break;
            case Op::Chars:
                // Goes one character at a time, because the UART holds one received byte and has
                // to be stepped as time passes. The line end is pumped first so that a byte due
                // now is ready when the UART pulls.
                for (int i = 0; i < op.value; ++i) {
                    now += uart.char_time_ns();
                    line.pump(now);
                    uart.step(now);
                }
                break;
            case Op::Arrive:
                line.arrive_byte(static_cast<uint8_t>(op.value), 0);
                break;
            case Op::Error:
                line.inject_error({.framing = true});
                break;
            case Op::Inputs:
                // Each call sets all four inputs, so a bit left out drops its line. From the start
                // state, 0x0A keeps DSR and DCD and drops CTS, and MSR reads 0xA1: DCD 0x80, DSR
                // 0x20 and the CTS change 0x01. RI is marked when it falls, so 0x0F and then 0x0B
                // gives 0xB4.
                line.set_inputs({.cts = (op.value & 1) != 0,
                                 .dsr = (op.value & 2) != 0,
                                 .dcd = (op.value & 8) != 0,
                                 .ri = (op.value & 4) != 0});
                break;
            case Op::Irq:
                // The level asked for and the last level passed to the callback must agree, or the
                // interrupt controller would see something else than the UART reports.
                EXPECT_EQ(uart.irq_level(), op.expect != 0);
                EXPECT_EQ(callback_level, op.expect != 0);
                break;
            case Op::Sent:
                // Counts all bytes since the fixture was built, not those since the last check.
                EXPECT_EQ(line.sent().size(), static_cast<std::size_t>(op.expect));
                break;
        }
    }

    // The line end and the level come before the UART, because members are built in this order and
    // the UART is given both, one directly and one through the callback.
    line::MemoryLineEnd line;
    bool callback_level = false;
    Uart8250 uart;
    int64_t now = 0;
};

TEST(Uart8250, RegisterRules) {
    for (const RuleCase& c : rule_cases) {
        SCOPED_TRACE(c.name);
        UartFixture f;
        // Applied and stepped at time 0 so that later changes are measured from here; otherwise
        // the first MSR read could show more than the change the script made.
        f.line.set_inputs({.cts = true, .dsr = true, .dcd = true, .ri = false});
        f.uart.step(0);
        for (std::size_t i = 0; i < c.ops.size(); ++i)
            f.run(c.ops[i], i);
    }
}

struct CharTimeCase {
    uint8_t lcr;
    uint16_t divisor;
    int speed_factor;
    int64_t char_time_ns;
};

// The time is the bits per character times the divisor over 115200. For 7E1 that is 1 start, 7
// data, 1 parity and 1 stop bit, so 10 * 12 / 115200 s, or about 1.0417 ms. The 2 ns tolerance
// takes up the rounding.
const CharTimeCase char_time_cases[] = {
    {0x03, 12, 1, 1'041'666},     // 9600 8N1: 10 bits
    {0x1A, 12, 1, 1'041'666},     // 9600 7E1: 10 bits
    {0x1F, 12, 1, 1'249'999},     // 9600 8E2: 12 bits
    {0x04, 12, 1, 781'249},       // 9600 5 bits, 1.5 stop: 7.5 bits
    {0x03, 1, 1, 86'805},         // 115200 8N1
    {0x03, 1, 10, 8'680},         // the speed factor divides it
    {0x03, 1047, 1, 90'885'416},  // 110 baud
};

TEST(Uart8250, CharacterTimeFollowsDivisorFormatAndSpeed) {
    for (const auto& c : char_time_cases) {
        SCOPED_TRACE(testing::Message() << "lcr " << int{c.lcr} << " divisor " << c.divisor);
        line::MemoryLineEnd line;
        Uart8250 uart(line, nullptr, c.speed_factor, 0);
        // Bit 0x80 opens the divisor behind the data and IER registers, low byte first: 1047 is
        // 0x0417, so 0x17 and then 0x04. The last LCR write closes it again and leaves the format.
        uart.write(R::Lcr, static_cast<uint8_t>(0x80 | c.lcr));
        uart.write(R::Data, static_cast<uint8_t>(c.divisor & 0xFF));
        uart.write(R::Ier, static_cast<uint8_t>(c.divisor >> 8));
        uart.write(R::Lcr, c.lcr);
        EXPECT_NEAR(static_cast<double>(uart.char_time_ns()), static_cast<double>(c.char_time_ns),
                    2.0);
    }
}

TEST(Uart8250, MirrorsFormatAndOutputsToTheLineEnd) {
    line::MemoryLineEnd line;
    Uart8250 uart(line, nullptr, 1, 0);
    uart.write(R::Lcr, 0x80);
    // Divisor 0x30 is 48, and 115200 / 48 is 2400 bps.
    uart.write(R::Data, 0x30);
    uart.write(R::Ier, 0x00);
    uart.write(R::Lcr, 0x1A);
    EXPECT_EQ(line.format().speed_bps, 2400u);
    EXPECT_EQ(line.format().data_bits, 7);
    EXPECT_EQ(line.format().parity, line::Parity::Even);
    EXPECT_EQ(line.format().stop_bits, 1);
    // 0x09 is DTR and OUT2 with the RTS bit clear, so the two outputs can be told apart.
    uart.write(R::Mcr, 0x09);
    EXPECT_TRUE(line.outputs().dtr);
    EXPECT_FALSE(line.outputs().rts);
    // The same format with bit 0x40 added, which starts a break.
    uart.write(R::Lcr, 0x5A);
    EXPECT_TRUE(line.outputs().brk);
}

TEST(Uart8250, StartsWithTheLinesPresentFormat) {
    line::MemoryLineEnd line;
    // Must be set before the UART is built, since it takes the format over as it starts. 2400 bps
    // gives divisor 48, and 0x1E stands for 7 data bits (2), two stop bits (4), parity on (8) and
    // even (0x10).
    line.set_present_format(line::LineFormat{2400, 7, line::Parity::Even, 2});
    Uart8250 uart(line, nullptr, 1, 0);
    EXPECT_EQ(uart.divisor(), 48);
    EXPECT_EQ(uart.read(R::Lcr), 0x1E);
}

TEST(Uart8250, LineEndLossBecomesOverrun) {
    line::MemoryLineEnd line;
    Uart8250 uart(line, nullptr, 1, 0);
    line.inject_error({.overrun = true});
    line.arrive_byte(1);
    line.pump(uart.char_time_ns());
    uart.step(uart.char_time_ns());
    // 0x60 for the empty transmitter, 0x02 for the overrun and 0x01 for data ready: the loss is
    // reported together with the byte that did arrive.
    EXPECT_EQ(uart.read(R::Lsr), 0x63);
}

TEST(Uart8250, HeldBackByTheLineEndThreStaysClear) {
    line::MemoryLineEnd line;
    // With no room in the line end the character cannot leave, so the three character times below
    // must not set THRE.
    line.set_send_capacity(0);
    Uart8250 uart(line, nullptr, 1, 0);
    uart.write(R::Data, 'a');
    int64_t t = 0;
    for (int i = 0; i < 3; ++i)
        uart.step(t += uart.char_time_ns());
    EXPECT_EQ(uart.read(R::Lsr) & 0x20, 0);
    line.set_send_capacity(1);
    // Room has just appeared, so this step hands the byte over. A whole character time has to
    // follow before the transmitter is empty.
    uart.step(t += 1);
    uart.step(t += uart.char_time_ns());
    EXPECT_EQ(uart.read(R::Lsr) & 0x60, 0x60);
    EXPECT_EQ(line.sent(), std::vector<uint8_t>{'a'});
}

// A stream whose machine wakes late catches up: a byte written after its
// THRE within the catch-up (several milliseconds at 115200) starts where
// the last one ended, so the characters keep the line's time; after a
// longer pause the line was idle and the next byte starts at once.
TEST(Uart8250, LateWakeUpWithinTheCatchUpKeepsTheLinesTime) {
    struct LateCase {
        int64_t late_ns;
        bool keeps_time;
    };
    constexpr LateCase late_cases[] = {{2'000'000, true}, {8'000'000, true}, {30'000'000, false}};
    for (const auto& c : late_cases) {
        SCOPED_TRACE(c.late_ns);
        line::MemoryLineEnd line;
        Uart8250 uart(line, nullptr, 1, 0);
        uart.write(R::Lcr, 0x83);
        uart.write(R::Data, 1);  // 115200 bps
        uart.write(R::Ier, 0);
        uart.write(R::Lcr, 0x03);
        const int64_t char_ns = uart.char_time_ns();
        uart.write(R::Data, 'a');
        int64_t t = c.late_ns;
        uart.step(t);  // 'a' has long gone
        int sent = 0;
        // The module fills THR at each THRE; the line's time says when.
        while (uart.read(R::Lsr) & 0x20) {
            uart.write(R::Data, 'b');
            ++sent;
            // The time stays at t, so THRE returns only for characters that would already have
            // ended by then, and the loop stops once the line has caught up.
            uart.step(t);
        }
        // The first character time belongs to 'a'. At 86,805 ns each, a delay of 2 ms leaves 22
        // more characters and 8 ms leaves 91; one either way is allowed for the character at the
        // edge.
        const int64_t owed = (c.late_ns - char_ns) / char_ns;
        if (c.keeps_time) {
            EXPECT_NEAR(double(sent), double(owed), 1.0);
        } else {
            // After the long pause 'b' starts at t itself, so THRE stays clear and the loop ends
            // after one byte.
            EXPECT_EQ(sent, 1);
        }
    }
}

}  // namespace
}  // namespace platform::pc
