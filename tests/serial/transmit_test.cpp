// Polled sends, the interrupt transmitter and the double buffer, against the
// UART model on a virtual clock.
#include "serial/transmit.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "serial_fixture.h"

namespace tarnwick::serial::testing {
namespace {

// Multiplying by the odd number 7 gives 256 different values before repeating, so a lost, doubled
// or swapped byte shows up. The offset makes blocks differ: pattern(n) starts with 1, pattern(n,
// 3) with 22.
std::vector<uint8_t> pattern(std::size_t n, int offset = 0) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i + offset) * 7 + 1);
    return v;
}

// What the sending side's hooks saw.
struct HookLog {
    int polls = 0;
    std::vector<bool> reports;
    TickTime reported_at = 0;
};
// Shared with the free functions installed as hooks, so SetUp() clears it for each test.
HookLog hook_log;
void count_poll() {
    ++hook_log.polls;
}
void record_report(bool held) {
    hook_log.reports.push_back(held);
    // Keeps the time of the hold report; the later report that the hold is over does not overwrite
    // it.
    if (held) hook_log.reported_at = tick_now();
}

// Adds the two transmit buffers and the recording hooks to the common fixture.
class TransmitTest : public SerialTest {
protected:
    void SetUp() override {
        // Must come first: it clears transmit_buffers, which would undo the txbuf_init() below.
        SerialTest::SetUp();
        hook_log = {};
        set_flush_poll(count_poll);
        set_flush_report(record_report);
        txbuf_init(first.data(), second.data());
    }
    bool wait_sent(std::size_t n) {
        // Waits for the transmitter to go idle as well, so surplus bytes would also be in the list
        // that a test compares.
        return run_until([&] { return m.line(1).sent().size() >= n && !tx_active(); }, 20000);
    }
    void put_all(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes)
            txbuf_put(b);
    }

    std::array<uint8_t, TRANSMIT_BUFFER_SIZE> first{};
    std::array<uint8_t, TRANSMIT_BUFFER_SIZE> second{};
};

TEST_F(TransmitTest, PolledSendWritesWhenTheHoldingRegisterIsEmpty) {
    open_com1(0);
    for (uint8_t b : {uint8_t{'o'}, uint8_t{'k'}})
        send_byte_polled(b);
    ASSERT_TRUE(wait_sent(2));
    EXPECT_EQ(m.line(1).sent(), (std::vector<uint8_t>{'o', 'k'}));
}

TEST_F(TransmitTest, PolledSendIgnoresXoffButWaitsForTheModemGate) {
    open_com1(FLOW_OBEY_XOFF | GATE_CTS);
    driver_state.transmit_hold = HOLD_XOFF;
    send_byte_polled('x');
    ASSERT_TRUE(wait_sent(1));

    // A modem hold, unlike an XOFF hold, makes the polled send wait, up to 100 tenths (10
    // seconds).
    driver_state.transmit_hold = HOLD_MODEM;
    TickTime t0 = tick_now();
    send_byte_polled('g');
    EXPECT_GT(tenths_between(t0, tick_now()), 100);  // gave up past the limit
    EXPECT_LT(tenths_between(t0, tick_now()), 103);
    EXPECT_EQ(transmit_state.gate_timed_out, 1);

    TickTime t1 = tick_now();
    send_byte_polled('h');  // flag set: returns at once
    EXPECT_EQ(tick_now() - t1, 0);
    // 'g' and 'h' were given up, not queued for later.
    EXPECT_EQ(m.line(1).take_sent(), std::vector<uint8_t>{'x'});

    driver_state.transmit_hold = 0;
    // An open gate clears the time-out flag, so a later hold gets its full wait again.
    send_byte_polled('i');
    EXPECT_EQ(transmit_state.gate_timed_out, 0);
}

TEST_F(TransmitTest, CtsGateHoldsAndReleasesInterruptTransmission) {
    open_com1(GATE_CTS);
    std::vector<uint8_t> data = pattern(40);
    m.line(1).set_inputs({.cts = false, .dsr = true, .dcd = true, .ri = false});
    // The handler must have seen CTS drop before the send starts, or bytes would go out before the
    // hold.
    ASSERT_TRUE(run_until([] { return driver_state.transmit_hold == HOLD_MODEM; }));
    ASSERT_EQ(tx_start(data.data(), 40), 1);
    // Runs the machine for 50 ticks, about 2.7 seconds, where 40 bytes at 9600 baud need about 42
    // ms. One byte may still slip out.
    run_until([] { return false; }, 50);
    EXPECT_LE(m.line(1).sent().size(), 1u);
    m.line(1).set_inputs({.cts = true, .dsr = true, .dcd = true, .ri = false});
    ASSERT_TRUE(wait_sent(40)) << m.trace();
    EXPECT_EQ(m.line(1).sent(), data);
}

TEST_F(TransmitTest, TxStartRefusedWhileBusy) {
    open_com1(0);
    std::vector<uint8_t> a = pattern(10), b = pattern(5, 3);
    ASSERT_EQ(tx_start(a.data(), 10), 1);
    // Taken between the two calls, to show that the refused one leaves the running transmission as
    // it was.
    const uint8_t* pointer = transmit_state.tx_pointer;
    uint16_t count = transmit_state.tx_count;
    EXPECT_EQ(tx_start(b.data(), 5), 0);
    EXPECT_EQ(transmit_state.tx_pointer, pointer);
    EXPECT_EQ(transmit_state.tx_count, count);
    ASSERT_TRUE(wait_sent(10));
    EXPECT_EQ(m.line(1).sent(), a);
}

TEST_F(TransmitTest, AbortDropsWhatIsLeft) {
    open_com1(0);
    std::vector<uint8_t> a = pattern(100);
    ASSERT_EQ(tx_start(a.data(), 100), 1);
    // Lets a few bytes out first, so the abort hits a transmission in progress.
    run_until([&] { return m.line(1).sent().size() >= 3; });
    tx_abort();
    EXPECT_FALSE(tx_active());
    std::size_t sent = m.line(1).sent().size();
    run_until([] { return false; }, 50);
    EXPECT_EQ(m.line(1).sent().size(), sent);
    // Bit 1 of the interrupt enable register is the transmitter-empty interrupt, which must be off
    // once nothing is left to send.
    EXPECT_EQ(platform::pc::port_in(0x3F9) & 0x02, 0);
}

TEST_F(TransmitTest, SeventyFifthByteStartsTransmissionWhenIdle) {
    open_com1(0);
    std::vector<uint8_t> data = pattern(76);
    for (int i = 0; i < 74; ++i)
        txbuf_put(data[static_cast<std::size_t>(i)]);
    EXPECT_FALSE(tx_active());
    txbuf_put(data[74]);
    EXPECT_TRUE(tx_active());
    // Bytes may already have left, so those still to go and those sent are added up to the 75
    // handed over.
    EXPECT_EQ(transmit_state.tx_count + m.line(1).sent().size(), 75u);
    txbuf_put(data[75]);
    // The buffer being sent must not be written to, so filling moves to the second one and byte 76
    // is its first.
    EXPECT_EQ(transmit_buffers.fill_buffer, second.data());
    EXPECT_EQ(second[0], data[75]);
    ASSERT_TRUE(wait_sent(75));
    EXPECT_EQ(m.line(1).sent(), std::vector<uint8_t>(data.begin(), data.begin() + 75));
}

TEST_F(TransmitTest, FullBufferWaitsForTheOtherToGoOut) {
    open_com1(0);
    std::vector<uint8_t> head = pattern(75), body = pattern(TRANSMIT_BUFFER_SIZE, 5);
    put_all(head);  // on the line now
    put_all(body);  // fills the other buffer; the last byte must wait
    EXPECT_GT(hook_log.polls, 0);
    // The last put returns only when the first block is out, or all but one byte of it.
    EXPECT_GE(m.line(1).sent().size(), 74u);
    EXPECT_TRUE(tx_active());
    EXPECT_TRUE(hook_log.reports.empty());  // busy but not held: silent
    ASSERT_TRUE(wait_sent(75 + TRANSMIT_BUFFER_SIZE));
    std::vector<uint8_t> all = head;
    all.insert(all.end(), body.begin(), body.end());
    EXPECT_EQ(m.line(1).sent(), all);
}

TEST_F(TransmitTest, HeldFullPipelineIsReportedOnceAndResumes) {
    open_com1(FLOW_OBEY_XOFF);
    std::vector<uint8_t> head = pattern(75), body = pattern(TRANSMIT_BUFFER_SIZE, 9);
    put_all(head);
    m.line(1).arrive_byte(XOFF, m.now_ns());
    // The peer sends XON two seconds after the report.
    m.set_peer([](platform::line::MemoryLineEnd& line) {
        // 36 ticks are about two seconds. The pending check stops a second XON while the first is
        // on its way, and the report that the hold is over makes the list longer than 1, which
        // ends the condition.
        if (hook_log.reports.size() == 1 && tick_now() - hook_log.reported_at > 36 &&
            line.pending() == 0) {
            line.arrive_byte(XON, line.now_ns());
        }
    });
    TickTime t0 = tick_now();
    put_all(body);
    // One report for the start of the hold and one for its end, however often the wait polled.
    ASSERT_EQ(hook_log.reports, (std::vector<bool>{true, false}));
    tenths until_report = tenths_between(t0, hook_log.reported_at);
    // The report comes between one and two seconds after filling began, so a short hold stays
    // silent.
    EXPECT_GT(until_report, 10);
    EXPECT_LT(until_report, 20);
    m.set_peer(nullptr);
    ASSERT_TRUE(wait_sent(75 + TRANSMIT_BUFFER_SIZE));
    std::vector<uint8_t> all = head;
    all.insert(all.end(), body.begin(), body.end());
    EXPECT_EQ(m.line(1).sent(), all);
}

TEST_F(TransmitTest, ResetDropsTheFillBufferAndStopsTheLine) {
    open_com1(0);
    put_all(pattern(75));
    // These 30 bytes are below a chunk and sit in the other buffer while the first block is being
    // sent.
    put_all(pattern(30));
    txbuf_reset();
    EXPECT_FALSE(tx_active());
    EXPECT_EQ(transmit_buffers.fill_pos, transmit_buffers.fill_buffer);
    EXPECT_EQ(transmit_buffers.chunk_left, TX_CHUNK);
    // Free space is counted in two parts, the current chunk and the rest, so together they make a
    // whole empty buffer.
    EXPECT_EQ(transmit_buffers.remaining, TRANSMIT_BUFFER_SIZE - TX_CHUNK);
    txbuf_flush();  // nothing to hand over
    EXPECT_FALSE(tx_active());
}

TEST_F(TransmitTest, FlushHandsOverAPartialChunk) {
    open_com1(0);
    put_all(pattern(10));
    EXPECT_FALSE(tx_active());
    // Ten bytes do not reach the 75 that start transmission by themselves, so without the flush
    // they would stay in the buffer.
    txbuf_flush();
    ASSERT_TRUE(wait_sent(10));
    EXPECT_EQ(m.line(1).sent(), pattern(10));
}

}  // namespace
}  // namespace tarnwick::serial::testing

namespace tarnwick::serial::testing {
namespace {

// The interrupt transmitter must keep the line full: each byte leaves one
// character time after the last, however long the module has been polling.
TEST_F(TransmitTest, InterruptTransmissionKeepsTheLineFull) {
    open_com1(0, 115200);
    constexpr std::size_t count = 3000;
    // Start bit, 8 data bits and stop bit make 10 bits, about 86.8 microseconds at 115200 baud.
    constexpr int64_t char_time_ns = 10 * 1'000'000'000LL / 115200;
    int64_t t0 = m.now_ns();
    put_all(pattern(count));
    txbuf_flush();
    ASSERT_TRUE(wait_sent(count));
    int64_t took_ns = m.now_ns() - t0;
    // 3000 characters take about 260 ms; the limit allows 5 percent more, about 273 ms, for gaps
    // between bytes and at buffer changes. The lower bound shows that the model did not send
    // faster than the line can.
    EXPECT_LT(took_ns, count * char_time_ns * 105 / 100);
    EXPECT_GE(took_ns, (count - 1) * char_time_ns);
}

}  // namespace
}  // namespace tarnwick::serial::testing
