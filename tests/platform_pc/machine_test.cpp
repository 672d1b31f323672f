// The whole machine through the free functions the module calls, on a
// virtual clock with memory line ends.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/pc.h"
#include "support/test_machine.h"

namespace platform::pc {
namespace {

// Handlers are plain function pointers; what they saw goes here.
struct HandlerLog {
    int calls = 0;
    // Starts as true, so a false seen later can only have been written by a handler that ran.
    bool flag_on_entry = true;
    std::vector<uint8_t> bytes;
};
HandlerLog handler_log;

// Reads until the line status shows no more data, so one call can take several bytes.
void com1_handler() {
    ++handler_log.calls;
    handler_log.flag_on_entry = interrupts_enabled();
    while (port_in(0x3FD) & 0x01)
        handler_log.bytes.push_back(port_in(0x3F8));
    // The end of interrupt; without it IRQ 4 would stay in service and block its own next request.
    port_out(0x20, 0x20);
}

class MachineTest : public testing::Test {
protected:
    // The log is global and outlives each fixture, so it must be emptied before every test.
    void SetUp() override { handler_log = {}; }

    // The module's usual set-up: handler on IRQ 4, line unmasked, RX
    // interrupt on, OUT2 set.
    void take_com1() {
        // IRQ 4 arrives at vector 0x0C, because the first controller's lines start at vector 8.
        set_vector(0x0C, {com1_handler, nullptr});
        // Clears bit 4 alone and leaves the other lines' masks as they were.
        port_out(0x21, static_cast<uint8_t>(port_in(0x21) & ~0x10));
        // DTR, RTS and OUT2; without OUT2 the UART's interrupt does not reach the controller.
        port_out(0x3FC, 0x0B);
        port_out(0x3F9, 0x01);
    }
    // The loop body is empty because polling the tick count itself moves the virtual clock, and
    // due interrupts are delivered meanwhile. The span must not cross midnight: the count would
    // return to 0 and never reach the target.
    void run_for_ticks(int ticks) {
        int32_t until = bios_tick_count() + ticks;
        while (bios_tick_count() < until) {
        }
    }

    TestMachine m;
};

TEST_F(MachineTest, UnclaimedAndAbsentPortsReadFF) {
    // Built while the fixture's machine is alive; the port functions now reach this one.
    TestMachine absent({.absent_coms = {2}});
    EXPECT_EQ(port_in(0x300), 0xFF);
    EXPECT_EQ(port_in(0x2FA), 0xFF);
    EXPECT_FALSE(absent.line_open(2));
    // 0x01 is the interrupt identification with nothing pending.
    EXPECT_EQ(port_in(0x3FA), 0x01);  // COM1 is there
}

TEST_F(MachineTest, LineEndOpensAtFirstTouchAndClosesWhenTheVectorIsPutBack) {
    EXPECT_FALSE(m.line_open(1));
    // Saved before anything is installed, since putting back this very vector is what closes the
    // line.
    InterruptVector original = get_vector(0x0C);
    port_in(0x3FD);
    EXPECT_TRUE(m.line_open(1));
    EXPECT_FALSE(m.line_open(2));
    set_vector(0x0C, {com1_handler, nullptr});
    EXPECT_TRUE(m.line_open(1));
    set_vector(0x0C, original);
    EXPECT_FALSE(m.line_open(1));
    port_in(0x3FD);  // a later selection opens it again
    EXPECT_TRUE(m.line_open(1));
}

TEST_F(MachineTest, DeliversWithTheFlagClearAndOnlyWhileEnabled) {
    take_com1();
    disable();
    m.line(1).arrive("ab");
    // Time passes and the bytes arrive, but the request has to wait for the flag.
    run_for_ticks(2);
    EXPECT_EQ(handler_log.calls, 0) << m.trace();
    enable();
    run_for_ticks(2);
    // The bytes may come in one call or two, so the test fixes their order and not the number of
    // calls.
    EXPECT_GE(handler_log.calls, 1);
    EXPECT_FALSE(handler_log.flag_on_entry);
    EXPECT_TRUE(interrupts_enabled());
    EXPECT_EQ(handler_log.bytes, (std::vector<uint8_t>{'a', 'b'})) << m.trace();
}

TEST_F(MachineTest, MaskedLineAndOtherVectorNeverRun) {
    set_vector(0x0B, {com1_handler, nullptr});  // IRQ 3: not COM1's line
    // 0xE7 has bits 3 and 4 clear, so IRQ 4 is open and only the vector is wrong.
    port_out(0x21, 0xE7);
    port_out(0x3FC, 0x0B);
    port_out(0x3F9, 0x01);
    m.line(1).arrive("x");
    run_for_ticks(2);
    EXPECT_EQ(handler_log.calls, 0);
    set_vector(0x0C, {com1_handler, nullptr});
    port_out(0x21, 0xFF);  // IRQ 4 masked
    m.line(1).arrive("y");
    run_for_ticks(2);
    EXPECT_EQ(handler_log.calls, 0);
}

TEST_F(MachineTest, IdlePollsJumpStraightToTheNextTick) {
    // At about 18.2 ticks a second, 1820 ticks are 100 seconds. The lower bound allows 0.1 second
    // for a first tick already under way, and the call limit allows fewer than 100 polls per tick
    // on average.
    m.set_ticks(5000);
    int64_t start_ns = m.now_ns();
    int calls = 0;
    while (bios_tick_count() < 5000 + 1820)
        ++calls;  // 100 seconds of ticks
    EXPECT_GE(m.now_ns() - start_ns, 99'900'000'000);
    EXPECT_LT(calls, 1820 * 100);
}

TEST_F(MachineTest, TickCountWrapsAtMidnight) {
    // The last tick of the day: the BIOS count runs from 0 to 1573039.
    m.set_ticks(1573039);
    EXPECT_EQ(bios_tick_count(), 1573039);
    while (bios_tick_count() == 1573039) {
    }
    EXPECT_EQ(bios_tick_count(), 0);
}

TEST(MachineSpeed, SpeedFactorRunsTicksAndCharactersFaster) {
    for (int speed : {1, 10}) {
        SCOPED_TRACE(speed);
        TestMachine m({.clock_speed = speed});
        EXPECT_EQ(clock_speed(), speed);
        m.set_ticks(100);
        int64_t start = m.now_ns();
        // The tolerance below is 60 ms of PC time, slightly more than one tick of about 55 ms,
        // because the start may fall inside a tick.
        while (bios_tick_count() < 100 + 182) {
        }
        // 182 ticks are ten seconds of PC time.
        EXPECT_NEAR(static_cast<double>(m.now_ns() - start), 1e10 / speed, 6e7 / speed);
        // Touches the port first, so that COM1's model is up when its character time is asked for.
        port_in(0x3F8);
        EXPECT_EQ(m.machine().uart(1)->char_time_ns(), 1'041'666 / speed);
    }
}

TEST(MachineConfiguration, IsNotMicroChannel) {
    TestMachine m;
    SystemConfiguration c = system_configuration();
    ASSERT_FALSE(c.carry);
    EXPECT_EQ(c.status, 0);
    // Must hold before the table is indexed, so it stops the test on failure.
    ASSERT_NE(c.table, nullptr);
    EXPECT_EQ(c.table[5] & 0x02, 0);
}

TEST(ScriptedUartOnBus, RecordsWritesAndAnswersFromTheScript) {
    TestMachine m;
    ScriptedUart& u = m.scripted_uart(0x3F8);
    u.set_register(5, 0x61);
    // Scripted values are used up in order; the third read below finds none left and gets 0x01.
    u.script_reads(2, {0xC1, 0x02});
    // Bit 0x80 turns the data port into the divisor, so the 0x0C that follows is recorded as a
    // write but not as a sent character. After 0x03 the 'A' counts as both.
    port_out(0x3FB, 0x83);
    port_out(0x3F8, 0x0C);
    port_out(0x3FB, 0x03);
    port_out(0x3F8, 'A');
    EXPECT_EQ(port_in(0x3FA), 0xC1);
    EXPECT_EQ(port_in(0x3FA), 0x02);
    EXPECT_EQ(port_in(0x3FA), 0x01);
    EXPECT_EQ(port_in(0x3FD), 0x61);
    EXPECT_EQ(port_in(0x3FB), 0x03);
    EXPECT_EQ(u.writes(),
              (std::vector<PortWrite>{{0x3FB, 0x83}, {0x3F8, 0x0C}, {0x3FB, 0x03}, {0x3F8, 'A'}}));
    EXPECT_EQ(u.sent(), std::vector<uint8_t>{'A'});
    EXPECT_FALSE(m.line_open(1));  // the model never came up
    EXPECT_NE(m.trace().find("w 3FB 83"), std::string::npos);
}

}  // namespace
}  // namespace platform::pc
