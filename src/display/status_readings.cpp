// What the status routines read: the running side's figures through its
// source, the link control block's times, the coder state and the DISPLAY
// setting. Everything else in the status routines works on these values.
#include "compress/lzw_table.h"
#include "display/status_common.h"
#include "display/status_source.h"
#include "link/link_block.h"
#include "platform/console/screen.h"
#include "settings/settings.h"

namespace tarnwick::display {

StatusSource status_source;

ReceiveFigures receive_figures() {
    if (status_source.receive_figures == nullptr) return {};
    return status_source.receive_figures();
}

SendFigures send_figures() {
    if (status_source.send_figures == nullptr) return {};
    return status_source.send_figures();
}

bool coder_active() {
    return compress::compression_state() == compress::COMPRESSION_ACTIVE;
}

int32_t transfer_elapsed_tenths(int16_t mode) {
    if (mode == PROGRESS_TRANSFER_END) return link::link_block.total_elapsed;
    return status_source.elapsed_tenths(link::link_block.start_time);
}

bool full_screen() {
    return settings::full_screen_display() != 0 && platform::console::has_terminal();
}

}  // namespace tarnwick::display
