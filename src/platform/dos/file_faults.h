// The file operations' shared bookkeeping: the armed faults of the test hook
// and the kind of the latest failure.
#pragma once

#include "platform/dos/dos.h"

namespace platform::dos {

// True when this call of `operation` is to fail on purpose; the failure's
// kind is then the latest.
bool fault_due(FileOperation operation);
// Records the outcome of a host call: false and the kind of errno when it failed.
bool record_outcome(bool succeeded);

}  // namespace platform::dos
