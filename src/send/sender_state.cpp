// The one instance of the sending side's records.
#include "send/sender_state.h"

namespace tarnwick::send {

SenderState sender_state;

}  // namespace tarnwick::send
