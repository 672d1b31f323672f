// The PC's I/O port space: devices claim address ranges, accesses are
// dispatched to them, and unclaimed addresses read 0xFF (an empty ISA bus).
// Every access, and the CPU events around them, go to a trace ring so that a
// failing test can print the last few hundred, like "w 3FB 80".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::pc {

// A device on the bus sees offsets from the start of its claimed range.
class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual uint8_t io_read(uint16_t offset) = 0;
    virtual void io_write(uint16_t offset, uint8_t value) = 0;
};

enum class TraceKind : uint8_t { In, Out, Cli, Sti, GetVector, SetVector, Interrupt };

struct TraceEntry {
    TraceKind kind = TraceKind::In;
    uint16_t port = 0;  // the port, or the vector / line number
    uint8_t value = 0;
    friend bool operator==(const TraceEntry&, const TraceEntry&) = default;
};

// Formats one entry: "r 3FD 60", "w 021 E7", "cli", "sti", "getvec 0C",
// "setvec 0C", "int 4".
std::string format_trace_entry(const TraceEntry& entry);

class IoBus {
public:
    // Claims [base, base + count) for device. Where claims overlap, the
    // latest wins (a test's scripted device over a model).
    void claim(uint16_t base, uint16_t count, IoDevice& device);
    // Releases every range device holds.
    void release(IoDevice& device);
    bool claimed(uint16_t address) const;

    uint8_t read(uint16_t address);
    void write(uint16_t address, uint8_t value);

    void trace(TraceEntry entry);
    // The last entries, oldest first, one per line.
    std::string trace_text(std::size_t max_entries = TRACE_SIZE) const;
    // Keeps every entry (not only the ring) until the log is taken.
    void set_logging(bool on) { m_logging = on; }
    std::vector<TraceEntry> take_log();

    static constexpr std::size_t TRACE_SIZE = 512;

private:
    struct Range {
        uint16_t base;
        uint16_t count;
        IoDevice* device;
    };
    const Range* find(uint16_t address) const;

    std::vector<Range> m_ranges;
    std::array<TraceEntry, TRACE_SIZE> m_ring{};
    std::size_t m_ring_next = 0;
    std::size_t m_ring_used = 0;
    bool m_logging = false;
    std::vector<TraceEntry> m_log;
};

}  // namespace platform::pc
