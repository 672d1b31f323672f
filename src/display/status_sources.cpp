// Where the status routines take their figures from: the link control block,
// the receiving and sending sides' records, the coder state and the tick
// clock. Everything else in the status routines works on these values.
#include "compress/lzw_table.h"
#include "display/receive_status.h"
#include "display/send_status.h"
#include "display/status_common.h"
#include "link/link_block.h"
#include "platform/console/screen.h"
#include "receive/receiver_state.h"
#include "send/sender_state.h"
#include "serial/tick_clock.h"
#include "settings/settings.h"

namespace tarnwick::display {

ReceiveFigures receive_figures() {
    const auto& r = receive::receiver_state;
    const auto& l = link::link_block;
    ReceiveFigures f;
    f.file_bytes_written = r.file_bytes_written;
    f.announced_size = r.announced_size;
    f.announced_total = r.announced_total;
    f.announced_files = r.announced_files;
    f.current_file_number = l.current_file_number;
    f.sizes_before_file = l.sizes_before_file;
    f.bytes_before_file = l.bytes_before_file;
    return f;
}

SendFigures send_figures() {
    const auto& s = send::sender_state;
    const auto& l = link::link_block;
    SendFigures f;
    f.file_count = static_cast<int16_t>(s.file_count);
    f.total_bytes = s.total_bytes;
    f.file_bytes_read = s.file_bytes_read;
    f.current_file_number = l.current_file_number;
    f.sizes_before_file = l.sizes_before_file;
    f.bytes_before_file = l.bytes_before_file;
    f.compressing = coder_active();
    return f;
}

bool coder_active() {
    return compress::compression_state() == compress::COMPRESSION_ACTIVE;
}

int32_t transfer_elapsed_tenths(int16_t mode) {
    if (mode == 2) return link::link_block.total_elapsed;
    return serial::elapsed_tenths(link::link_block.start_time);
}

bool full_screen() {
    return settings::full_screen_display() != 0 && platform::console::has_terminal();
}

}  // namespace tarnwick::display
