/*
 * Routes port accesses to devices through a list of ranges searched from the front, and traces
 * each access whether or not a device answers. Entries go into a fixed ring, and while logging is
 * on also into a log that grows until take_log empties it. Devices are held by bare pointer, so
 * each must be released before it is destroyed.
 */
#include "platform/pc/io_bus.h"

#include <algorithm>
#include <cstdio>

namespace platform::pc {

std::string format_trace_entry(const TraceEntry& e) {
    char text[32];
    switch (e.kind) {
        case TraceKind::In:
            std::snprintf(text, sizeof text, "r %03X %02X", e.port, e.value);
            break;
        case TraceKind::Out:
            std::snprintf(text, sizeof text, "w %03X %02X", e.port, e.value);
            break;
        case TraceKind::Cli:
            return "cli";
        case TraceKind::Sti:
            return "sti";
        case TraceKind::GetVector:
            std::snprintf(text, sizeof text, "getvec %02X", e.port);
            break;
        case TraceKind::SetVector:
            std::snprintf(text, sizeof text, "setvec %02X", e.port);
            break;
        case TraceKind::Interrupt:
            std::snprintf(text, sizeof text, "int %u", e.port);
            break;
    }
    return text;
}

void IoBus::claim(uint16_t base, uint16_t count, IoDevice& device) {
    m_ranges.insert(m_ranges.begin(), Range{base, count, &device});
}

// An older claim that the device had covered becomes reachable again.
void IoBus::release(IoDevice& device) {
    std::erase_if(m_ranges, [&](const Range& r) { return r.device == &device; });
}

const IoBus::Range* IoBus::find(uint16_t address) const {
    for (const Range& r : m_ranges) {
        // The subtraction is done in int, so a range reaching past FFFF does not wrap. With base
        // 3F8 and count 8, 3FD is offset 5 and 400 falls outside.
        if (address >= r.base && address - r.base < r.count) return &r;
    }
    return nullptr;
}

bool IoBus::claimed(uint16_t address) const {
    return find(address) != nullptr;
}

uint8_t IoBus::read(uint16_t address) {
    const Range* r = find(address);
    uint8_t value = r ? r->device->io_read(static_cast<uint16_t>(address - r->base)) : 0xFF;
    trace({TraceKind::In, address, value});
    return value;
}

void IoBus::write(uint16_t address, uint8_t value) {
    // Traced before the device acts, so whatever the write sets off appears after it; a read has
    // to wait for its value.
    trace({TraceKind::Out, address, value});
    if (const Range* r = find(address)) {
        r->device->io_write(static_cast<uint16_t>(address - r->base), value);
    }
}

void IoBus::trace(TraceEntry entry) {
    m_ring[m_ring_next] = entry;
    m_ring_next = (m_ring_next + 1) % TRACE_SIZE;
    m_ring_used = std::min(m_ring_used + 1, TRACE_SIZE);
    if (m_logging) m_log.push_back(entry);
}

std::string IoBus::trace_text(std::size_t max_entries) const {
    std::size_t count = std::min(max_entries, m_ring_used);
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // Adding TRACE_SIZE first keeps the unsigned subtraction from going below zero: with
        // m_ring_next 3 and count 5, the text starts at slot 510.
        std::size_t at = (m_ring_next + TRACE_SIZE - count + i) % TRACE_SIZE;
        text += format_trace_entry(m_ring[at]);
        text += '\n';
    }
    return text;
}

std::vector<TraceEntry> IoBus::take_log() {
    std::vector<TraceEntry> out;
    out.swap(m_log);
    return out;
}

}  // namespace platform::pc
