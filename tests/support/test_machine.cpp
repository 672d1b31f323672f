/*
 * Builds a Machine on a virtual clock and connects it to four in-memory line ends through
 * callbacks. The machine opens a line through a forwarding handle, while its service callback
 * delivers due bytes and lets the peers react. The line ends are made before the machine and
 * outlive it, since handles and callbacks refer to them.
 */
#include "support/test_machine.h"

#include <algorithm>

namespace platform::pc {

namespace {
// The machine owns (and closes) its line ends; the test keeps the memory
// ends across openings, so the machine gets a forwarding handle.
class LineEndHandle : public line::LineEnd {
public:
    explicit LineEndHandle(line::MemoryLineEnd& end) : m_end(end) {}
    std::size_t receive(std::span<std::byte> into) override { return m_end.receive(into); }
    std::size_t send(std::span<const std::byte> bytes) override { return m_end.send(bytes); }
    line::LineErrors take_errors() override { return m_end.take_errors(); }
    void set_format(const line::LineFormat& f) override { m_end.set_format(f); }
    void set_outputs(line::ModemOutputs o) override { m_end.set_outputs(o); }
    line::ModemInputs inputs() const override { return m_end.inputs(); }
    bool present_format(line::LineFormat& f) const override { return m_end.present_format(f); }
    void pump(int64_t now_ns) override { m_end.pump(now_ns); }

private:
    line::MemoryLineEnd& m_end;
};
}  // namespace

TestMachine::TestMachine(TestMachineOptions options) {
    for (auto& l : m_lines)
        l = std::make_unique<line::MemoryLineEnd>();
    MachineConfig config;
    config.clock_speed = options.clock_speed;
    config.virtual_clock = true;
    config.virtual_step_ns = options.step_ns;
    config.start_ticks = options.start_ticks;
    // Copied into the callback, because the options are gone by the time the machine opens a line.
    std::vector<int> absent = options.absent_coms;
    config.open_line = [this, absent](int com) -> std::unique_ptr<line::LineEnd> {
        if (std::find(absent.begin(), absent.end(), com) != absent.end()) return nullptr;
        return std::make_unique<LineEndHandle>(line(com));
    };
    config.on_service = [this] {
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            // Pumped before the peer is called, so that the peer sees the line as of the current
            // time.
            m_lines[i]->pump(m_machine->now_ns());
            if (m_peers[i]) m_peers[i](*m_lines[i]);
        }
    };
    // The earliest arrival on the four lines, or nothing if none is due: with 5000 and 3000
    // pending it gives 3000.
    config.next_external_event = [this]() -> std::optional<int64_t> {
        std::optional<int64_t> next;
        for (const auto& l : m_lines) {
            auto t = l->next_arrival_ns();
            if (t) next = next ? std::min(*next, *t) : *t;
        }
        return next;
    };
    m_machine = std::make_unique<Machine>(std::move(config));
    // The machine installed before is remembered, so that the destructor can put it back and
    // guards can nest.
    m_previous = install_machine(m_machine.get());
}

TestMachine::~TestMachine() {
    install_machine(m_previous);
    m_machine.reset();  // closes the handles before the ends go
}

line::MemoryLineEnd& TestMachine::line(int com) {
    // at() throws for a number outside 1 to 4; 0 wraps round to a huge index and is caught too.
    return *m_lines.at(static_cast<std::size_t>(com - 1));
}

bool TestMachine::line_open(int com) {
    return m_machine->line_end(com) != nullptr;
}

void TestMachine::set_peer(std::function<void(line::MemoryLineEnd&)> peer, int com) {
    m_peers.at(static_cast<std::size_t>(com - 1)) = std::move(peer);
}

ScriptedUart& TestMachine::scripted_uart(uint16_t base) {
    // Held by pointer, so the returned reference stays valid when further UARTs make the vector
    // grow.
    m_scripted.push_back(std::make_unique<ScriptedUart>(base));
    m_machine->bus().claim(base, 8, *m_scripted.back());
    return *m_scripted.back();
}

}  // namespace platform::pc
