// The status source of the display tests: figures the test sets, the link
// control block's as the sides read them, and a settable clock.
#include "display/display_fixture.h"

#include "display/status_common.h"

namespace tarnwick::display_test {

Doubles doubles;
Sides sides;

namespace {

display::ReceiveFigures receive_figures() {
    display::ReceiveFigures f = sides.receive;
    f.current_file_number = link::link_block.current_file_number;
    f.sizes_before_file = link::link_block.sizes_before_file;
    f.bytes_before_file = link::link_block.bytes_before_file;
    return f;
}

display::SendFigures send_figures() {
    display::SendFigures f = sides.send;
    f.current_file_number = link::link_block.current_file_number;
    f.sizes_before_file = link::link_block.sizes_before_file;
    f.bytes_before_file = link::link_block.bytes_before_file;
    f.compressing = display::coder_active();
    return f;
}

serial::tenths elapsed_tenths(serial::TickTime since) {
    doubles.elapsed_since = since;
    return doubles.elapsed_tenths;
}

}  // namespace

display::StatusSource test_source() {
    display::StatusSource source;
    source.receive_figures = receive_figures;
    source.send_figures = send_figures;
    source.elapsed_tenths = elapsed_tenths;
    return source;
}

}  // namespace tarnwick::display_test
