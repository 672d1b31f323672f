// The whole emulated PC: I/O bus, four COM UARTs, the master PIC, the CPU's
// interrupt flag and vectors, the BIOS tick count. It runs only when the
// module calls in (service()), so interrupts are delivered at those calls and
// nowhere else. A COM port's line end is opened the first time the module
// touches that UART's addresses and closed when the module puts the UART's
// interrupt vector back to what it was when the line end was opened (the
// port's release), or when the machine goes away.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/line/line_end.h"
#include "platform/pc/bios.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io_bus.h"
#include "platform/pc/pc.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/uart8250.h"

namespace platform::pc {

struct MachineConfig {
    int clock_speed = 1;
    // A virtual clock advances by virtual_step_ns at each service() and
    // jumps to the next scheduled event when the module is idle; it never
    // blocks. The real clock is the host's monotonic clock.
    bool virtual_clock = false;
    int64_t virtual_step_ns = 1000;
    // The tick count at start; none: ticks since local midnight.
    std::optional<int32_t> start_ticks;
    // Opens COM n's line end (1..4); null: no UART there. Unset: the host
    // mapping of TARNWK_COM1..4.
    std::function<std::unique_ptr<line::LineEnd>(int com)> open_line;
    // Called at every service(), before the devices step (a scripted peer).
    std::function<void()> on_service;
    // The next time something outside the machine is scheduled to happen
    // (bytes arriving at a memory line end), for the virtual clock's jumps.
    std::function<std::optional<int64_t>()> next_external_event;
};

// The machine's configuration from the environment (TARNWK_CLOCK_SPEED).
MachineConfig host_machine_config();

class Machine {
public:
    explicit Machine(MachineConfig config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void service();
    // Only polls (port reads, tick reads, key tests) count towards the idle
    // wait; masking interrupts, writes and vector calls are work.
    void service(bool poll);
    uint8_t port_in(uint16_t address);
    void port_out(uint16_t address, uint8_t value);
    void disable();
    void enable();
    bool interrupts_enabled() const { return m_cpu.interrupt_flag(); }
    InterruptVector get_vector(int number);
    void set_vector(int number, InterruptVector vector);
    int32_t bios_tick_count();
    SystemConfiguration system_configuration();
    int clock_speed() const { return m_config.clock_speed; }

    void add_wake_fd(int fd);
    void remove_wake_fd(int fd);

    int64_t now_ns() const { return m_now_ns; }
    // Virtual clock only: moves time on by delta_ns and lets the machine step.
    void advance_ns(int64_t delta_ns);
    void set_ticks(int32_t ticks) { m_bios.set_ticks(ticks, m_now_ns); }

    IoBus& bus() { return m_bus; }
    Pic8259& pic() { return m_pic; }
    // The UART of COM n (1..4) while its line end is open, else null.
    Uart8250* uart(int com);
    line::LineEnd* line_end(int com);
    // Opens COM n now, as a first touch of its addresses would.
    bool open_com(int com);

    static constexpr std::array<uint16_t, 4> COM_BASES{0x3F8, 0x2F8, 0x3E8, 0x2E8};
    static constexpr std::array<int, 4> COM_IRQS{4, 3, 3, 3};

private:
    struct ComPort;
    void open_com_for(uint16_t address);
    void close_com(ComPort& com);
    void deliver_interrupts();
    bool step_devices();
    void note_progress(bool progress, int64_t entry_ns);
    void idle_wait();
    int64_t wake_quantum_ns() const;
    void virtual_jump();
    std::optional<int64_t> next_event_ns() const;
    int64_t read_clock() const;

    MachineConfig m_config;
    IoBus m_bus;
    Pic8259 m_pic;
    Cpu m_cpu;
    Bios m_bios;
    std::vector<std::unique_ptr<ComPort>> m_coms;
    std::vector<int> m_wake_fds;
    int64_t m_now_ns = 0;
    int64_t m_last_exit_ns = 0;
    int32_t m_last_ticks = -1;
    int m_idle_calls = 0;
    int64_t m_idle_since_ns = 0;  // entry of the first poll of the idle spell
    bool m_in_service = false;
    int m_handler_depth = 0;  // interrupt handlers running now
};

// The machine the free functions of pc.h reach. By default one built from
// the host's environment on first use; a test installs its own (TestMachine, tests/support).
Machine& current_machine();
// Installs machine (null: back to the default one); returns the one before.
Machine* install_machine(Machine* machine);

}  // namespace platform::pc
