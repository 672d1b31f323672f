// Puts every module-wide record the sending side touches back to its start,
// so that nothing one run left behind (a dropped carrier, a table) reaches
// the next.
#pragma once

namespace tarnwick::send {

void reset_sending_side();

}  // namespace tarnwick::send
