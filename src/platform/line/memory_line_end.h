// A line end in memory, for tests: a script of bytes that arrive (each from a
// given machine time on), a record of what the UART sent, modem inputs the
// test sets, and line errors injected on the next byte taken. It never blocks
// and has no file descriptor; the test machine asks it for its next arrival
// time so that a virtual clock can jump straight to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/line/line_end.h"

namespace platform::line {

class MemoryLineEnd : public LineEnd {
public:
    // Queues bytes that become available to the UART from machine time
    // at_ns on (0: at once). Bytes keep their order whatever the times.
    void arrive(std::span<const uint8_t> bytes, int64_t at_ns = 0);
    void arrive(std::string_view bytes, int64_t at_ns = 0);
    void arrive_byte(uint8_t byte, int64_t at_ns = 0);
    // Bytes queued but not yet taken by the UART.
    std::size_t pending() const { return m_incoming.size(); }
    // The machine time at which the next queued byte becomes available.
    std::optional<int64_t> next_arrival_ns() const;

    // Everything the UART has sent, in order; take_sent() also clears it.
    const std::vector<uint8_t>& sent() const { return m_sent; }
    std::vector<uint8_t> take_sent();
    // Limits how many more bytes send() accepts (none: unlimited), to play a
    // line end whose pacing holds the UART back.
    void set_send_capacity(std::optional<std::size_t> bytes) { m_send_capacity = bytes; }

    // Modem inputs as the UART will see them from the next machine step on.
    void set_inputs(ModemInputs inputs) { m_inputs = inputs; }
    // Errors reported with the next byte the UART takes (an overrun, a
    // framing error...).
    void inject_error(LineErrors errors) { m_next_errors = errors; }
    // The format this end reports at selection (a tty's present settings).
    void set_present_format(std::optional<LineFormat> format) { m_present = format; }

    // What the UART last programmed.
    const LineFormat& format() const { return m_format; }
    ModemOutputs outputs() const { return m_outputs; }
    int64_t now_ns() const { return m_now_ns; }

    std::size_t receive(std::span<std::byte> into) override;
    std::size_t send(std::span<const std::byte> bytes) override;
    LineErrors take_errors() override;
    void set_format(const LineFormat& format) override { m_format = format; }
    void set_outputs(ModemOutputs outputs) override { m_outputs = outputs; }
    ModemInputs inputs() const override { return m_inputs; }
    bool present_format(LineFormat& format) const override;
    void pump(int64_t now_ns) override { m_now_ns = now_ns; }

private:
    struct Arrival {
        uint8_t byte;
        int64_t at_ns;
    };
    std::deque<Arrival> m_incoming;
    std::vector<uint8_t> m_sent;
    std::optional<std::size_t> m_send_capacity;
    ModemInputs m_inputs = ModemInputs::all_asserted();
    std::optional<LineErrors> m_next_errors;
    // Errors that came with the byte taken last, until take_errors().
    LineErrors m_taken_errors;
    std::optional<LineFormat> m_present;
    LineFormat m_format;
    ModemOutputs m_outputs;
    int64_t m_now_ns = 0;
};

}  // namespace platform::line
