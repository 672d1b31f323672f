// The terminal description from terminfo, kept apart because term.h defines
// a macro for every capability name.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include "platform/console/terminfo.h"

namespace platform::console {

bool terminfo_load(int fd, void*& handle) {
    if (handle != nullptr) return true;
    int error = 0;
    if (setupterm(nullptr, fd, &error) != OK) return false;
    handle = cur_term;
    return true;
}

void terminfo_free(void*& handle) {
    if (handle == nullptr) return;
    del_curterm(static_cast<TERMINAL*>(handle));
    handle = nullptr;
}

const char* terminfo_string(const char* capability) {
    if (cur_term == nullptr) return nullptr;
    const char* value = tigetstr(capability);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return nullptr;
    return value;
}

}  // namespace platform::console
