// The file table gets what free memory allows after the other records, at
// most 30 places besides the start negotiation's entry 0. With no room for
// one file besides entry 0 the set-up counts memory as short.
#include "send/sender.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "display/send_status.h"
#include "link/byte_slots.h"
#include "link/control_message.h"
#include "link/link_block.h"
#include "platform/dos/dos.h"
#include "send/sender_state.h"
#include "serial/port.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"
#include "settings/settings.h"

namespace tarnwick::send {

namespace {

// Comes to 302 + 64 + 2 * 1024 = 2414 bytes, which must be free before the file table gets any
// space.
constexpr uint32_t RECORD_BYTES = LINK_BLOCK_BYTES + SENDER_STATE_BYTES + 2 * TRANSMIT_BUFFER_BYTES;

// The table's largest usable index, or 0 when memory is short.
int16_t table_capacity() {
    const uint32_t free_bytes = platform::dos::free_memory();
    // Both operands are unsigned, so the subtraction below would wrap to a huge number if fewer
    // bytes than the records need were free.
    if (free_bytes < RECORD_BYTES) return 0;
    const int64_t places = (free_bytes - RECORD_BYTES) / FILE_TABLE_ENTRY_BYTES - 2;
    // The result is an index, not a count: a capacity of 30 makes a table of 31 entries.
    return static_cast<int16_t>(std::clamp<int64_t>(places, 0, FILE_TABLE_MAX));
}

// Takes three seconds of line time at ten bits to a character: 2400 baud gives 720, 300 gives 90
// and is raised to 128, 9600 gives 2880 and is cut to 2048. With no port selected port_baud() is
// -1, the division yields 0 and the result is 128.
int16_t initial_block_length() {
    const int32_t length = static_cast<int32_t>(serial::port_baud()) / 10 * 3;
    return static_cast<int16_t>(std::clamp<int32_t>(length, MIN_BLOCK_LENGTH, MAX_BLOCK_LENGTH));
}

// A transmitter held by flow control that has kept a full buffer waiting.
void report_held_pipeline(bool held) {
    if (held) {
        display::set_event(display::SEND_EVENT_PIPELINE_FULL);
        display::set_status(display::SEND_STATUS_WAITING_RESUME);
        return;
    }
    display::set_event(display::SEND_EVENT_RESUME_REQUEST);
    display::set_status(display::SEND_STATUS_SENDING);
}

}  // namespace

int16_t sender_setup(uint16_t file_count, int32_t total_bytes) {
    const int16_t capacity = table_capacity();
    if (capacity < 1) {
        std::printf("Insufficient memory to run\n");
        settings::program_settings.exit_status = 1;
        return 0;
    }
    // The path cursor is filled before the set-up runs, so it is carried across the reset of the
    // whole record; otherwise the specifications to send would be lost.
    SendPathCursor paths = std::move(sender_state.paths);
    sender_state = {};
    sender_state.paths = std::move(paths);
    sender_state.capacity = capacity;
    sender_state.file_count = file_count;
    sender_state.total_bytes = total_bytes;
    display::sender_display.sums_said = false;
    sender_state.file_table.assign(static_cast<std::size_t>(capacity) + 1, FileTableEntry{});
    for (auto& buffer : sender_state.tx_buffers)
        buffer = std::make_unique<uint8_t[]>(TRANSMIT_BUFFER_BYTES);
    // The driver gets bare pointers while sender_state keeps ownership, so the buffers must
    // outlive the transmission.
    serial::txbuf_init(sender_state.tx_buffers[0].get(), sender_state.tx_buffers[1].get());
    link::link_block = {};
    serial::set_flush_poll(poll_link);
    serial::set_flush_report(report_held_pipeline);
    display::sender_first_display(static_cast<int16_t>(file_count), total_bytes);
    return 1;
}

void set_initial_values(uint16_t file_count, int32_t total_bytes) {
    SenderState& s = sender_state;
    auto& lb = link::link_block;
    link::byte_source = end_of_data;
    s.file_bytes_read = 0;
    lb.block_length = static_cast<uint16_t>(initial_block_length());
    lb.timeout_tenths = START_WAIT_TENTHS;
    lb.retry_count = 0;
    lb.bytes_before_file = 0;
    lb.sizes_before_file = 0;
    lb.use_crc = 1;
    lb.open_stream = nullptr;
    lb.current_file_number = 0;
    lb.user_cancel = 0;
    lb.bytes_in_block = 0;
    link::data_sum = 0;
    link::data_crc = 0;
    link::message_init(link::FRAMING_RAW, link::OUTPUT_BUFFERED);
    s.file_count = file_count;
    s.total_bytes = total_bytes;
    // Gives the silence limit a fresh starting point; the set-up left this at tick 0.
    s.last_heard = serial::tick_now();
    clear_start_entry();
}

void sender_teardown(int16_t result) {
    // Transmission stops and the hooks are removed before anything is freed, since the driver was
    // given pointers to the buffers and poll_link works on these records.
    serial::tx_abort();
    serial::set_flush_poll(nullptr);
    serial::set_flush_report(nullptr);
    close_open_stream();
    sender_state.file_table.clear();
    sender_state.file_table.shrink_to_fit();
    for (auto& buffer : sender_state.tx_buffers)
        buffer.reset();
    // Only large codes change, 23 becoming 19 for example; zero stays zero, so the test below
    // still tells success from failure.
    const int16_t shown = std::min<int16_t>(result, 19);
    // A file logged as not completed makes the exit status tell so too.
    if (shown != 0 || sender_state.files_not_completed != 0) {
        settings::program_settings.exit_status = 1;
    }
    display::sender_last_display(shown);
}

}  // namespace tarnwick::send
