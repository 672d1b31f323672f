// Every start-up error ends here: message, port released, status 1. The exit
// runs the atexit handlers, so the terminal is put back too.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "shell/port_setup.h"
#include "shell/settings.h"

namespace tarnwick::shell {

void fatal_error(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    release_port();
    std::exit(1);
}

}  // namespace tarnwick::shell
