// The receiving side's one working record.
#include "receive/receiver_state.h"

namespace tarnwick::receive {

ReceiverState receiver_state;

}  // namespace tarnwick::receive
