// The sending side's figures for the display, read from its record, the link
// control block and the coder whenever a status routine asks.
#include "display/status_common.h"
#include "display/status_source.h"
#include "link/link_block.h"
#include "send/sender.h"

namespace tarnwick::send {

namespace {

display::SendFigures send_figures() {
    const auto& s = sender_state;
    const auto& l = link::link_block;
    display::SendFigures f;
    f.file_count = static_cast<int16_t>(s.file_count);
    f.total_bytes = s.total_bytes;
    f.file_bytes_read = s.file_bytes_read;
    f.current_file_number = l.current_file_number;
    f.sizes_before_file = l.sizes_before_file;
    f.bytes_before_file = l.bytes_before_file;
    f.compressing = display::coder_active();
    return f;
}

}  // namespace

void connect_display() {
    display::status_source.send_figures = send_figures;
}

}  // namespace tarnwick::send
