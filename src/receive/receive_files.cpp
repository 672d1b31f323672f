// The receiving side's whole transfer: set-up, the start, the main loop and
// the tear-down that deletes what an unfinished transfer left behind. The
// records are static: set-up resets them, and they keep the outcome after
// the tear-down until the next transfer.
#include "receive/receive_files.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "compress/lzw_table.h"
#include "display/panel.h"
#include "display/receive_status.h"
#include "link/byte_slots.h"
#include "link/control_message.h"
#include "link/link_block.h"
#include "platform/dos/dos.h"
#include "receive/partial_files.h"
#include "receive/receiver.h"
#include "serial/port.h"
#include "serial/tick_clock.h"
#include "settings/settings.h"

namespace tarnwick::receive {

namespace {

using link::link_block;
using namespace display;

constexpr int32_t INITIAL_TIMEOUT_TENTHS = 600;
constexpr int16_t RECEIVE_TIMER_ROW = 16;
constexpr int16_t LAST_RESULT = 9;

void set_initial_values(int16_t destination_is_file) {
    const int32_t proposal = static_cast<int32_t>(serial::port_baud()) / 10 * 3;
    link_block.block_length = static_cast<uint16_t>(std::min(BLOCK_LENGTH_LIMIT, proposal));
    link_block.bytes_in_block = static_cast<int16_t>(link_block.block_length);
    link_block.timeout_tenths = INITIAL_TIMEOUT_TENTHS;
    link_block.use_crc = 1;
    receiver_state.destination_is_file = destination_is_file;
    link::byte_sink = discard_byte;
    link::data_sum = 0;
    link::data_crc = 0;
}

// A file still open was interrupted by whatever ended the transfer: it is
// logged with that reason (the disk's when nothing else was recorded).
void delete_unfinished_file(int16_t result, int16_t end_reason) {
    auto& rs = receiver_state;
    if (link_block.open_stream != nullptr) {
        const bool disk = end_reason == 0 && result == RECEIVE_DISK_ERROR;
        abandon_received_file(disk ? int16_t{RECEIVE_EVENT_FILE_ERROR} : end_reason);
    } else if (result == RECEIVE_DISK_ERROR && !rs.written_name.empty()) {
        platform::dos::delete_file(rs.written_name);
    }
    rs.written_name.clear();
}

// Only a batch the sender ended with its end item, with every file it started
// stored complete, is a success: a cancel by either side, a refused file or a
// file that could not be stored is not.
bool batch_stored(int16_t result) {
    const auto& rs = receiver_state;
    return result == RECEIVE_COMPLETE && rs.end_reason == 0 &&
           rs.files_completed == link_block.current_file_number;
}

}  // namespace

int16_t receiver_setup() {
    if (platform::dos::free_memory() < sizeof(link::LinkControlBlock) + sizeof(ReceiverState)) {
        std::fputs("Insufficient memory to run\n", stdout);
        return 0;
    }
    link_block = {};
    receiver_state = {};
    receiver_display.last_event = RECEIVE_EVENT_BLANK;
    receiver_display.present_status = RECEIVE_STATUS_BLANK;
    receiver_display.sums_said = false;
    if (settings::full_screen_display()) {
        panel_draw(PANEL_RECEIVE, RECEIVE_TIMER_ROW);
        show_receive_compression(compress::compression_state() == compress::COMPRESSION_ACTIVE);
        show_receive_retries(0);
    }
    return 1;
}

int16_t receiver_teardown(int16_t result) {
    const int16_t end_reason = receiver_state.end_reason;
    delete_unfinished_file(result, end_reason);
    result = std::min(result, LAST_RESULT);
    if (!batch_stored(result)) settings::program_settings.exit_status = 1;
    show_receive_closing(end_reason, result);
    return result;
}

int16_t receive_files(int16_t receive_path_is_file) {
    connect_display();
    if (!receiver_setup()) {
        settings::program_settings.exit_status = 1;
        return RECEIVE_CONTINUE;
    }
    set_initial_values(receive_path_is_file);
    if (receive_path_is_file) {
        const std::string& path = settings::program_settings.receive_path;
        const std::string name = path.substr(path.find_last_of('/') + 1);
        if (name.find('.') == std::string::npos) show_single_file_destination(path.c_str());
    }
    link::message_init(link::FRAMING_PRINTABLE, link::OUTPUT_POLLED);
    build_start_request();
    set_receive_status(RECEIVE_STATUS_REQUESTING_START);
    int16_t result = start_wait();
    if (result == RECEIVE_CONTINUE) {
        show_receive_check(link_block.use_crc != 0);
        result = receiver_loop();
    }
    if (result != RECEIVE_COMPLETE) {
        link_block.total_elapsed = serial::elapsed_tenths(link_block.start_time);
    }
    show_receive_progress(PROGRESS_TRANSFER_END);
    compress::lzw_release();
    return receiver_teardown(result);
}

bool final_answer_given() {
    return receiver_state.final_answer_given;
}

}  // namespace tarnwick::receive
