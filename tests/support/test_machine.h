// A fresh emulated PC for one test, installed for the guard's lifetime (the
// free functions of pc.h reach it) and removed again at its end.
//
// Its clock is virtual: each platform call moves time on by a small fixed
// step (1 us), and when the module only polls without anything changing,
// time jumps straight to the next scheduled event (a character finishing, a
// byte due to arrive, the next BIOS tick). Waits of hundreds of tenths thus
// end at once and always the same way. Nothing blocks.
//
// COM1..COM4 are backed by MemoryLineEnds that exist from the start; the
// machine "opens" one when the module first touches its UART, as it would a
// host line end. A scripted UART can stand in for a real one instead.
//
//     TestMachine m;
//     m.line(1).arrive("hello");                       // bytes from the peer
//     m.set_peer([](MemoryLineEnd& l) { ... });       // reacts at each step
//     ... module code: port_open(1, ...), ring_get(...) ...
//     EXPECT_EQ(m.line(1).take_sent(), expected) << m.trace();
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/line/memory_line_end.h"
#include "platform/pc/machine.h"
#include "support/scripted_uart.h"

namespace platform::pc {

struct TestMachineOptions {
    int clock_speed = 1;
    // Not 0 by default: callers keep 0 and -1 in tick variables as markers.
    int32_t start_ticks = 1000;
    int64_t step_ns = 1000;
    // COM ports (1..4) whose line end "cannot be opened": no UART there.
    std::vector<int> absent_coms{};
};

class TestMachine {
public:
    TestMachine() : TestMachine(TestMachineOptions{}) {}
    explicit TestMachine(TestMachineOptions options);
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    // The memory line end behind COM n (1..4), whether opened yet or not.
    line::MemoryLineEnd& line(int com);
    // True while the machine has COM n's line end open (touched, not released).
    bool line_open(int com);
    // Called at every machine step with COM com's line end, so that a
    // scripted peer can answer what the module sent. Replaces any earlier one.
    void set_peer(std::function<void(line::MemoryLineEnd&)> peer, int com = 1);

    // Puts a scripted UART on the bus at base..base+7 in place of whatever
    // UART would be there. Owned by the TestMachine.
    ScriptedUart& scripted_uart(uint16_t base);

    // Virtual time in nanoseconds, and moving it on (the machine steps).
    int64_t now_ns() const { return m_machine->now_ns(); }
    void advance_ns(int64_t delta_ns) { m_machine->advance_ns(delta_ns); }
    // The BIOS tick count: set it (it counts on from there) or read it.
    void set_ticks(int32_t ticks) { m_machine->set_ticks(ticks); }
    int32_t ticks() { return m_machine->bios_tick_count(); }

    // The last port accesses and CPU events, one per line, for failure
    // messages ("w 3FB 80", "cli", "setvec 0C").
    std::string trace() const { return m_machine->bus().trace_text(); }
    // Records every access from now on; take_log() returns and clears them.
    void start_log() { m_machine->bus().set_logging(true); }
    std::vector<TraceEntry> take_log() { return m_machine->bus().take_log(); }

    Machine& machine() { return *m_machine; }

private:
    std::array<std::unique_ptr<line::MemoryLineEnd>, 4> m_lines;
    std::array<std::function<void(line::MemoryLineEnd&)>, 4> m_peers;
    std::vector<std::unique_ptr<ScriptedUart>> m_scripted;
    std::unique_ptr<Machine> m_machine;
    Machine* m_previous = nullptr;
};

}  // namespace platform::pc
