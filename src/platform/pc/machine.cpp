#include "platform/pc/machine.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/line/com_mapping.h"
#include "platform/line/host_clock.h"
#include "platform/line/pacing.h"

namespace platform::pc {

namespace {

using line::monotonic_ns;

// A call that comes back within SPIN_GAP_NS of the last and finds nothing new
// is a poll; once polls have found nothing for SPIN_NS of host time, and at
// least SPIN_CALLS of them, the module is only waiting. Spinning longer would
// cost a share of every character time while a line streams. A loop that
// does real work between its calls stays above the gap and is never held back.
constexpr int64_t SPIN_GAP_NS = 20'000;
constexpr int64_t SPIN_NS = 3'000;
constexpr int SPIN_CALLS = 4;
// On a virtual clock nothing can happen between calls, so fewer will do.
constexpr int VIRTUAL_SPIN_CALLS = 16;
// Line ends pace their output inside pump(); a wait is never longer than this.
constexpr int64_t MAX_WAIT_NS = 5'000'000;
// While a line streams, the machine sleeps through a share of the catch-up
// of its line ends and UARTs at once and then catches up (the UART keeps
// each character's line time), instead of waking for every character: each
// wake-up costs the host more than a character's work. The rest of the
// catch-up is left for the host's own lateness. Bytes arriving meanwhile
// wait for the end of the sleep.
constexpr int64_t WAKE_SHARE = 2;
constexpr int64_t MAX_WAKE_NS = 6'000'000;

// Table of INT 15h function C0h: length 8, model FC (AT), submodel 1, BIOS
// revision 0, feature byte 1 = 0x70 (no Micro Channel: bit 0x02 clear).
constexpr uint8_t CONFIGURATION_TABLE[10] = {0x08, 0x00, 0xFC, 0x01, 0x00,
                                             0x70, 0x00, 0x00, 0x00, 0x00};

}  // namespace

struct Machine::ComPort {
    int number = 0;
    uint16_t base = 0;
    int irq = 0;
    enum class State { Closed, Open, Failed } state = State::Closed;
    std::unique_ptr<line::LineEnd> line;
    std::unique_ptr<Uart8250> uart;
    // The vector as it was when the line end was opened, and whether the
    // module has since put something else there.
    InterruptVector vector_at_open;
    bool vector_taken = false;
};

MachineConfig host_machine_config() {
    MachineConfig config;
    config.clock_speed = static_cast<int>(line::clock_speed_factor());
    return config;
}

Machine::Machine(MachineConfig config)
    : m_config(std::move(config)), m_bios(m_config.clock_speed, 0, 0) {
    if (m_config.clock_speed < 1) m_config.clock_speed = 1;
    if (!m_config.open_line) {
        m_config.open_line = [](int com) { return line::open_com_line(com); };
    }
    m_now_ns = m_config.virtual_clock ? 0 : monotonic_ns();
    // The idle wait must end on the character time.
    if (!m_config.virtual_clock) line::tighten_timer_slack();
    m_last_exit_ns = m_now_ns;
    m_bios = Bios(m_config.clock_speed, m_now_ns,
                  m_config.start_ticks ? *m_config.start_ticks : local_ticks_since_midnight());
    m_bus.claim(Pic8259::COMMAND_PORT, 2, m_pic);
    for (std::size_t i = 0; i < COM_BASES.size(); ++i) {
        auto com = std::make_unique<ComPort>();
        com->number = static_cast<int>(i) + 1;
        com->base = COM_BASES[i];
        com->irq = COM_IRQS[i];
        m_coms.push_back(std::move(com));
    }
}

Machine::~Machine() {
    for (auto& com : m_coms)
        close_com(*com);
}

int64_t Machine::read_clock() const {
    return m_config.virtual_clock ? m_now_ns + m_config.virtual_step_ns : monotonic_ns();
}

void Machine::service() {
    service(true);
}

void Machine::service(bool poll) {
    // A handler runs in no machine time: its port accesses see the devices
    // as they were when it was entered. Stepping them inside would let a
    // host slower than the line feed it a new byte at every pass, and its
    // loop would never reach the transmitter (an XOFF would never leave).
    if (m_in_service || m_handler_depth > 0) return;
    m_in_service = true;
    int64_t entry_ns = read_clock();
    m_now_ns = std::max(m_now_ns, entry_ns);
    if (m_config.on_service) m_config.on_service();
    bool progress = step_devices();
    int32_t ticks = m_bios.ticks(m_now_ns);
    if (ticks != m_last_ticks) {
        m_last_ticks = ticks;
        progress = true;
    }
    m_in_service = false;
    if (m_cpu.interrupt_flag() && m_pic.pending()) {
        deliver_interrupts();
        progress = true;
    }
    if (poll) {
        note_progress(progress, entry_ns);
    } else {
        m_idle_calls = 0;
    }
    m_last_exit_ns = m_config.virtual_clock ? m_now_ns : monotonic_ns();
}

bool Machine::step_devices() {
    bool progress = false;
    for (auto& com : m_coms) {
        if (com->state != ComPort::State::Open) continue;
        com->line->pump(m_now_ns);
        progress |= com->uart->step(m_now_ns);
    }
    return progress;
}

void Machine::deliver_interrupts() {
    while (m_cpu.interrupt_flag()) {
        std::optional<int> irq = m_pic.pending();
        if (!irq) return;
        m_pic.acknowledge(*irq);
        m_bus.trace({TraceKind::Interrupt, static_cast<uint16_t>(*irq), 0});
        const InterruptVector& v = m_cpu.vector(*irq + 8);
        // As on entry to an x86 interrupt; IRET sets the flag again.
        m_cpu.set_interrupt_flag(false);
        // A handler's own port accesses are work: the machine must not wait
        // or move its clock on inside one.
        m_idle_calls = 0;
        ++m_handler_depth;
        if (v.handler) {
            v.handler();
        } else {
            m_pic.end_of_interrupt();  // the BIOS default handler only acknowledges
        }
        --m_handler_depth;
        m_cpu.set_interrupt_flag(true);
    }
}

void Machine::note_progress(bool progress, int64_t entry_ns) {
    bool polling = m_config.virtual_clock || entry_ns - m_last_exit_ns < SPIN_GAP_NS;
    if (progress || !polling || m_handler_depth > 0) {
        m_idle_calls = 0;
        return;
    }
    if (++m_idle_calls == 1) m_idle_since_ns = entry_ns;
    if (m_config.virtual_clock) {
        if (m_idle_calls >= VIRTUAL_SPIN_CALLS) virtual_jump();
    } else if (m_idle_calls >= SPIN_CALLS && entry_ns - m_idle_since_ns >= SPIN_NS) {
        idle_wait();
    }
}

std::optional<int64_t> Machine::next_event_ns() const {
    int64_t next = m_bios.next_tick_ns(m_now_ns);
    for (const auto& com : m_coms) {
        if (com->state != ComPort::State::Open) continue;
        if (auto t = com->uart->next_event_ns()) next = std::min(next, *t);
    }
    if (m_config.next_external_event) {
        if (auto t = m_config.next_external_event()) next = std::min(next, *t);
    }
    return next;
}

void Machine::virtual_jump() {
    if (auto t = next_event_ns(); t && *t > m_now_ns) m_now_ns = *t;
}

// 0 when some line end needs a wake-up for each character.
int64_t Machine::wake_quantum_ns() const {
    int64_t quantum = MAX_WAKE_NS;
    for (const auto& com : m_coms) {
        if (com->state != ComPort::State::Open) continue;
        const int64_t chars = std::min(com->line->catch_up_chars(), com->uart->tx_catch_up_chars());
        if (chars <= 1) return 0;
        quantum = std::min(quantum, chars * com->uart->char_time_ns() / WAKE_SHARE);
    }
    return quantum;
}

void Machine::idle_wait() {
    const int64_t now_ns = monotonic_ns();
    const int64_t next_ns = *next_event_ns();
    const int64_t quantum_ns = wake_quantum_ns();
    // Something due within the quantum, or bytes coming in: a stream; sleep
    // the quantum through.
    bool inbound = false;
    for (const auto& com : m_coms)
        if (com->state == ComPort::State::Open)
            inbound |= !com->uart->receive_quiet_since(m_now_ns - quantum_ns);
    const bool streaming = quantum_ns > 0 && (next_ns - now_ns < quantum_ns || inbound);
    int64_t deadline = streaming ? now_ns + quantum_ns : std::min(next_ns, m_now_ns + MAX_WAIT_NS);
    for (const auto& com : m_coms)
        if (com->state == ComPort::State::Open) com->line->before_wait();
    int64_t wait_ns = deadline - now_ns;
    if (wait_ns <= 0) return;
    std::vector<pollfd> fds;
    std::vector<line::LineEnd*> ends;
    for (const auto& com : m_coms) {
        if (com->state != ComPort::State::Open || com->line->wait_fd() < 0) continue;
        // A stream coming in is taken a sleep at a time; into a quiet
        // direction a byte (an XOFF, a restart request) ends the sleep.
        if (streaming && !com->uart->receive_quiet_since(m_now_ns - quantum_ns)) continue;
        fds.push_back({com->line->wait_fd(), POLLIN, 0});
        ends.push_back(com->line.get());
    }
    for (int fd : m_wake_fds)
        fds.push_back({fd, POLLIN, 0});
    for (;;) {
        timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000),
                         static_cast<long>(wait_ns % 1'000'000'000)};
        // EINTR simply ends the wait early; the next call looks again.
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) <= 0) return;
        bool wake = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            if (i >= ends.size()) {
                wake = true;
            } else if (!streaming || ends[i]->readable_ends_sleep()) {
                ends[i]->note_readable();
                wake = true;
            }
        }
        wait_ns = deadline - monotonic_ns();
        if (wake || wait_ns <= 0) return;
    }
}

void Machine::advance_ns(int64_t delta_ns) {
    if (m_config.virtual_clock) m_now_ns += delta_ns;
    service();
}

void Machine::open_com_for(uint16_t address) {
    for (auto& com : m_coms) {
        if (address < com->base || address - com->base >= 8) continue;
        if (com->state != ComPort::State::Closed || m_bus.claimed(com->base)) return;
        open_com(com->number);
        return;
    }
}

bool Machine::open_com(int number) {
    ComPort& com = *m_coms.at(static_cast<std::size_t>(number - 1));
    if (com.state == ComPort::State::Open) return true;
    com.line = m_config.open_line(number);
    if (!com.line) {
        com.state = ComPort::State::Failed;
        return false;
    }
    int irq = com.irq;
    com.uart = std::make_unique<Uart8250>(
        *com.line, [this, irq](bool level) { m_pic.set_input(irq, level); }, m_config.clock_speed,
        m_now_ns);
    com.state = ComPort::State::Open;
    com.vector_at_open = m_cpu.vector(irq + 8);
    com.vector_taken = false;
    m_bus.claim(com.base, 8, *com.uart);
    return true;
}

void Machine::close_com(ComPort& com) {
    if (com.state != ComPort::State::Open) return;
    m_bus.release(*com.uart);
    m_pic.set_input(com.irq, false);
    com.uart.reset();
    com.line.reset();
    com.state = ComPort::State::Closed;
}

uint8_t Machine::port_in(uint16_t address) {
    service();
    open_com_for(address);
    return m_bus.read(address);
}

void Machine::port_out(uint16_t address, uint8_t value) {
    service(false);  // a write is work, not a poll
    open_com_for(address);
    m_bus.write(address, value);
}

void Machine::disable() {
    service(false);
    m_bus.trace({TraceKind::Cli, 0, 0});
    m_cpu.set_interrupt_flag(false);
}

void Machine::enable() {
    service(false);
    m_bus.trace({TraceKind::Sti, 0, 0});
    m_cpu.set_interrupt_flag(true);
    deliver_interrupts();
}

InterruptVector Machine::get_vector(int number) {
    service(false);
    m_bus.trace({TraceKind::GetVector, static_cast<uint16_t>(number), 0});
    return m_cpu.vector(number);
}

void Machine::set_vector(int number, InterruptVector vector) {
    service(false);
    m_bus.trace({TraceKind::SetVector, static_cast<uint16_t>(number), 0});
    m_cpu.set_vector(number, vector);
    for (auto& com : m_coms) {
        if (com->state != ComPort::State::Open || com->irq + 8 != number) continue;
        if (!(vector == com->vector_at_open)) {
            com->vector_taken = true;
        } else if (com->vector_taken) {
            close_com(*com);  // the module has released the port
        }
    }
}

int32_t Machine::bios_tick_count() {
    service();
    return m_bios.ticks(m_now_ns);
}

SystemConfiguration Machine::system_configuration() {
    service();
    return {false, 0, CONFIGURATION_TABLE};
}

void Machine::add_wake_fd(int fd) {
    if (std::find(m_wake_fds.begin(), m_wake_fds.end(), fd) == m_wake_fds.end()) {
        m_wake_fds.push_back(fd);
    }
}

void Machine::remove_wake_fd(int fd) {
    std::erase(m_wake_fds, fd);
}

Uart8250* Machine::uart(int com) {
    ComPort& c = *m_coms.at(static_cast<std::size_t>(com - 1));
    return c.state == ComPort::State::Open ? c.uart.get() : nullptr;
}

line::LineEnd* Machine::line_end(int com) {
    ComPort& c = *m_coms.at(static_cast<std::size_t>(com - 1));
    return c.state == ComPort::State::Open ? c.line.get() : nullptr;
}

}  // namespace platform::pc
