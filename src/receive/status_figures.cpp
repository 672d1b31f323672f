// The receiving side's figures for the display, read from its record and the
// link control block whenever a status routine asks, and the link layer's
// time-outs shown as its event.
#include "display/status_source.h"
#include "link/link_block.h"
#include "link/reception_hooks.h"
#include "receive/receiver.h"

namespace tarnwick::receive {

namespace {

display::ReceiveFigures receive_figures() {
    const auto& r = receiver_state;
    const auto& l = link::link_block;
    display::ReceiveFigures f;
    f.file_bytes_written = r.file_bytes_written;
    f.announced_size = r.announced_size;
    f.announced_total = r.announced_total;
    f.announced_files = r.announced_files;
    f.current_file_number = l.current_file_number;
    f.sizes_before_file = l.sizes_before_file;
    f.bytes_before_file = l.bytes_before_file;
    return f;
}

void show_sender_stopped() {
    display::set_receive_event(display::RECEIVE_EVENT_SENDER_STOPPED);
}

}  // namespace

void connect_display() {
    display::status_source.receive_figures = receive_figures;
    link::reception_hooks.sender_stopped = show_sender_stopped;
}

}  // namespace tarnwick::receive
