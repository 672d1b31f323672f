// Every start-up error ends here: message, port released, status 1. The exit
// runs the atexit handlers, so the terminal is put back too.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "settings/settings.h"

namespace tarnwick::settings {

FatalErrorHook fatal_error_hook;

void fatal_error(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    if (fatal_error_hook.before_exit != nullptr) fatal_error_hook.before_exit();
    std::exit(1);
}

}  // namespace tarnwick::settings
