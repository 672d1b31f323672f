// Where the status routines take the running side's figures from. The display
// sits below both sides and knows neither: the side that runs a transfer puts
// its own figures here at its start. The timer fields read the tick clock
// unless a test puts another.
#pragma once

#include "display/receive_status.h"
#include "display/send_status.h"
#include "serial/tick_clock.h"

namespace tarnwick::display {

struct StatusSource {
    ReceiveFigures (*receive_figures)() = nullptr;
    SendFigures (*send_figures)() = nullptr;
    serial::tenths (*elapsed_tenths)(serial::TickTime since) = serial::elapsed_tenths;
};
extern StatusSource status_source;

}  // namespace tarnwick::display
