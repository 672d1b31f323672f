// The interrupt handler against the UART model: the receive ring, flow
// control both ways, error counts and the carrier test.
#include "serial/receive_ring.h"

#include <gtest/gtest.h>

#include <vector>

#include "serial_fixture.h"

namespace tarnwick::serial::testing {
namespace {

// 'a' is neither XON nor XOFF, with or without bit 7, so flow control does not swallow it and n
// bytes sent are n bytes stored.
std::vector<uint8_t> filler(std::size_t n) {
    return std::vector<uint8_t>(n, 'a');
}

using ReceiveRingTest = SerialTest;

TEST_F(ReceiveRingTest, StoresBytesInOrderAndPeekDoesNotRemove) {
    open_com1(0);
    receive_bytes({0xFF, 0x00, 0x41});
    // The ring hands bytes out as int, so 0xFF comes back as 255 while -1 is left to mean empty.
    EXPECT_EQ(ring_peek(receive_ring), 255);  // distinct from "empty"
    EXPECT_EQ(ring_peek(receive_ring), 255);
    EXPECT_EQ(ring_get(receive_ring), 255);
    EXPECT_EQ(ring_get(receive_ring), 0x00);
    EXPECT_EQ(ring_get(receive_ring), 0x41);
    EXPECT_EQ(ring_get(receive_ring), -1);
    EXPECT_EQ(ring_peek(receive_ring), -1);
    EXPECT_EQ(receive_ring.free_count, RECEIVE_RING_SIZE - 1);
}

TEST_F(ReceiveRingTest, WrapsAroundTheStorageEnd) {
    open_com1(0);
    std::vector<uint8_t> got;
    // Three rounds make 4500 bytes, more than the ring's 3000 bytes of storage, so positions must
    // return to the start.
    for (int round = 0; round < 3; ++round) {
        std::vector<uint8_t> block(1500);
        // Adding the round shifts the contents, so a stale byte from an earlier round does not
        // pass for a new one.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(i + round);
        receive_bytes(block);
        for (int b; (b = ring_get(receive_ring)) != -1;)
            got.push_back(static_cast<uint8_t>(b));
        ASSERT_EQ(got, block) << "round " << round;
        got.clear();
    }
}

TEST_F(ReceiveRingTest, FullRingDropsAndCountsOne) {
    open_com1(0);
    // One slot less than the storage is usable, so this fills the ring exactly and nothing is lost
    // yet.
    receive_bytes(filler(RECEIVE_RING_SIZE - 1));
    EXPECT_EQ(receive_ring.free_count, 0);
    EXPECT_EQ(port_settings.ring_overflows, 0);
    receive_bytes({'z'});
    EXPECT_EQ(port_settings.ring_overflows, 1);
    // The arriving byte is the one dropped; the oldest stored byte stays in place.
    EXPECT_EQ(ring_get(receive_ring), 'a');
}

struct XoffCase {
    PortFlags flags;
    uint8_t byte;
    uint8_t hold;
    int stored;  // -1: dropped
};
// XON (0x11) and XOFF (0x13) are recognised with bit 7 set too, so 0x93 holds like 0x13. Without
// FLOW_OBEY_XOFF, and also with FLOW_SEND_XOFF alone, they are plain data and go to the ring
// unchanged.
const XoffCase xoff_cases[] = {{FLOW_OBEY_XOFF, 0x13, HOLD_XOFF, -1},
                               {FLOW_OBEY_XOFF, 0x93, HOLD_XOFF, -1},
                               {FLOW_OBEY_XOFF, 0x11, 0, -1},
                               {0, 0x13, 0, 0x13},
                               {0, 0x93, 0, 0x93},
                               {FLOW_SEND_XOFF, 0x13, 0, 0x13}};

TEST_F(ReceiveRingTest, ObeyXoffHoldsOnlyWhenSet) {
    for (const auto& c : xoff_cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << int{c.flags} << " byte " << int{c.byte});
        platform::pc::TestMachine machine;
        reset_driver_state();
        ASSERT_EQ(port_open(1, -1, 9600, 0, 8, 1, c.flags), PORT_OK);
        machine.line(1).arrive_byte(c.byte, machine.now_ns());
        // The byte has been handled once the line has nothing queued, the UART requests no
        // interrupt and it has no event scheduled. Checking earlier could see the state before the
        // handler ran.
        ASSERT_TRUE(run_until([&] {
            return machine.line(1).pending() == 0 && !machine.machine().uart(1)->irq_level() &&
                   !machine.machine().uart(1)->next_event_ns();
        }));
        EXPECT_EQ(driver_state.transmit_hold, c.hold);
        // A dropped byte leaves the ring empty, so the expected -1 is simply what ring_get()
        // returns then.
        EXPECT_EQ(ring_get(receive_ring), c.stored);
        EXPECT_EQ(transmit_state.tx_state, 0);  // XON with nothing to send only clears
        port_open(0, 0, 0, 0, 0, 0, 0);
    }
}

TEST_F(ReceiveRingTest, XonLiftsTheHold) {
    open_com1(FLOW_OBEY_XOFF);
    receive_bytes({0x13});
    EXPECT_EQ(driver_state.transmit_hold, HOLD_XOFF);
    // 0x91 is XON with bit 7 set, which must release a hold set by plain 0x13.
    receive_bytes({0x91});
    EXPECT_EQ(driver_state.transmit_hold, 0);
}

TEST_F(ReceiveRingTest, XoffThrottlesOnceAndXonResumesPastTheThreshold) {
    open_com1(FLOW_SEND_XOFF);
    // An empty ring has 2999 free, so 2498 bytes leave 501, one above the level that stops the
    // remote.
    receive_bytes(filler(2498));
    EXPECT_EQ(driver_state.flow_stopped, 0);
    EXPECT_TRUE(m.line(1).sent().empty());
    receive_bytes(filler(1));  // the 2499th leaves 500 free
    ASSERT_TRUE(run_until([&] { return !m.line(1).sent().empty(); })) << m.trace();
    // Bytes still on their way after XOFF are stored, but must not cause a second XOFF.
    receive_bytes(filler(300));
    EXPECT_EQ(m.line(1).take_sent(), std::vector<uint8_t>{XOFF});
    EXPECT_EQ(driver_state.flow_stopped, 1);
    EXPECT_EQ(driver_state.xoff_sent, 1);

    // Stops at exactly the resume level; the check must want more than that, so one further byte
    // has to be taken out.
    while (receive_ring.free_count < FLOW_RESUME_FREE)
        ring_get(receive_ring);
    flow_resume_check();  // exactly 2500 free: not yet
    EXPECT_EQ(driver_state.flow_stopped, 1);
    ring_get(receive_ring);
    flow_resume_check();
    EXPECT_EQ(driver_state.flow_stopped, 0);
    EXPECT_EQ(driver_state.xoff_sent, 0);
    ASSERT_TRUE(run_until([&] { return !m.line(1).sent().empty(); }));
    EXPECT_EQ(m.line(1).take_sent(), std::vector<uint8_t>{XON});
    // With the throttle lifted, another check has nothing to resume and must not send a second
    // XON.
    flow_resume_check();
    EXPECT_TRUE(m.line(1).sent().empty());
}

// XON again for a remote that noise may hold, but only where this side sends
// XOFF at all, and never while it throttles the remote.
TEST_F(ReceiveRingTest, RepeatedXonOnlyWhileNotThrottling) {
    const auto sent_something = [&] {
        // Some of these waits expect silence, so the limit is short: 20 ticks are about 1.1
        // seconds, far longer than one character takes at 9600 baud.
        return run_until([&] { return !m.line(1).sent().empty(); }, 20);
    };
    open_com1(0);
    flow_resume_repeat();
    EXPECT_FALSE(sent_something());
    ASSERT_EQ(port_open(0, 0, 0, 0, 0, 0, 0), PORT_OK);

    open_com1(FLOW_SEND_XOFF);
    flow_resume_repeat();
    ASSERT_TRUE(sent_something());
    EXPECT_EQ(m.line(1).take_sent(), std::vector<uint8_t>{XON});

    // Reaches the stop level, after which a repeated XON would contradict the XOFF just sent.
    receive_bytes(filler(2499));
    ASSERT_TRUE(sent_something());
    EXPECT_EQ(m.line(1).take_sent(), std::vector<uint8_t>{XOFF});
    flow_resume_repeat();
    EXPECT_FALSE(sent_something());
    EXPECT_EQ(driver_state.xoff_sent, 1);
}

TEST_F(ReceiveRingTest, RtsDropsAtTheThresholdAndRisesOnResume) {
    open_com1(RAISE_RTS | GATE_CTS);
    EXPECT_TRUE(m.line(1).outputs().rts);
    receive_bytes(filler(2499));
    EXPECT_EQ(driver_state.lines_dropped, 1);
    EXPECT_FALSE(m.line(1).outputs().rts);
    EXPECT_TRUE(m.line(1).outputs().dtr);   // only the raise lines fall
    EXPECT_TRUE(m.line(1).sent().empty());  // no XOFF without send XOFF
    // Unlike a loop that stops at the resume level, this one goes one byte past it, so the check
    // below resumes at once.
    while (receive_ring.free_count <= FLOW_RESUME_FREE)
        ring_get(receive_ring);
    flow_resume_check();
    EXPECT_EQ(driver_state.lines_dropped, 0);
    EXPECT_TRUE(m.line(1).outputs().rts);
}

TEST_F(ReceiveRingTest, LineErrorsAreCountedAndTheByteKept) {
    open_com1(0);
    // Both errors belong to one byte, and each has its own counter, so a single 'p' raises two of
    // them.
    m.line(1).inject_error({.parity = true, .framing = true});
    receive_bytes({'p'});
    m.line(1).inject_error({.overrun = true});
    receive_bytes({'o'});
    EXPECT_EQ(port_settings.parity_errors, 1);
    EXPECT_EQ(port_settings.framing_errors, 1);
    EXPECT_EQ(port_settings.overrun_errors, 1);
    EXPECT_EQ(ring_get(receive_ring), 'p');
    EXPECT_EQ(ring_get(receive_ring), 'o');
}

// Drives the carrier input and waits until the driver has noticed it, since carrier_lost() works
// from what the interrupt handler recorded.
class CarrierTest : public SerialTest {
protected:
    void set_dcd(bool on) {
        // The other inputs stay constant, so DCD is the one that changes between calls.
        m.line(1).set_inputs({.cts = true, .dsr = true, .dcd = on, .ri = false});
        // Bit 7 of the modem status register is the state of DCD.
        ASSERT_TRUE(run_until([&] { return ((driver_state.modem_status & 0x80) != 0) == on; }));
    }
};

TEST_F(CarrierTest, LostAfterMoreThanHundredTenthsOnceSeen) {
    open_com1(0);
    // Starting from off makes the next step a real change, which is what arms the test.
    set_dcd(false);
    set_dcd(true);  // a change that shows the carrier arms the test
    EXPECT_FALSE(carrier_lost());
    set_dcd(false);
    // The first call after the loss reports nothing yet; the time of the loss is on record from
    // here on.
    EXPECT_FALSE(carrier_lost());
    TickTime since = driver_state.carrier_lost_since;
    ASSERT_GT(since, 0);
    // At 18.2 ticks a second, 182 ticks are exactly 100 tenths, still within the limit; 184 ticks
    // are 101.
    m.set_ticks(since + 182);  // 100 tenths
    EXPECT_FALSE(carrier_lost());
    m.set_ticks(since + 184);  // 101 tenths
    EXPECT_TRUE(carrier_lost());
}

TEST_F(CarrierTest, CarrierBackRestartsTheTimer) {
    open_com1(0);
    set_dcd(false);
    set_dcd(true);
    carrier_lost();
    set_dcd(false);
    carrier_lost();
    TickTime first = driver_state.carrier_lost_since;
    // 150 ticks are about 82 tenths, so the carrier returns before the limit.
    m.set_ticks(first + 150);
    set_dcd(true);
    EXPECT_FALSE(carrier_lost());
    set_dcd(false);
    EXPECT_FALSE(carrier_lost());
    // 300 ticks after the first loss are about 164 tenths, but only some 82 have passed since the
    // second.
    m.set_ticks(first + 300);  // over 100 tenths since the first loss, not the second
    EXPECT_FALSE(carrier_lost());
}

TEST_F(CarrierTest, NeverSeenStaysUnarmed) {
    open_com1(0);
    set_dcd(false);  // DCD never shown asserted by a modem-status change
    for (TickTime t : {1000, 5000, 100000}) {
        m.set_ticks(t);
        EXPECT_FALSE(carrier_lost());
    }
    // -1 means no loss is being timed, however late the clock is.
    EXPECT_EQ(driver_state.carrier_lost_since, -1);
}

}  // namespace
}  // namespace tarnwick::serial::testing
