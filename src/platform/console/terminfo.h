// Terminfo look-ups for the terminal behind the screen stream.
#pragma once

namespace platform::console {

// Loads the description of $TERM for the terminal on fd into handle, once;
// false when there is none (the terminal cannot be driven).
bool terminfo_load(int fd, void*& handle);
// Frees what terminfo_load loaded.
void terminfo_free(void*& handle);
// A string capability ("kf1", "rmcup") of the current description, or
// nullptr when the terminal has none.
const char* terminfo_string(const char* capability);

}  // namespace platform::console
