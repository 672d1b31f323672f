// The result log a bulletin-board system reads after running the program as
// its external protocol: the file DSZLOG names, written afresh at the start,
// one line per file as its outcome is decided, each line flushed at once.
#pragma once

namespace tarnwick::shell {

// Opens the file DSZLOG names, if any, emptied, and hooks it to the
// transfer log's outcomes; fatal when it cannot be written.
void dszlog_open();

}  // namespace tarnwick::shell
