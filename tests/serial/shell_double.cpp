// The driver's only call into the shell, for a test that does not link it.
#include <cstdio>
#include <cstdlib>

#include "shell/settings.h"

namespace tarnwick::shell {

void fatal_error(const char* format, ...) {
    std::fputs(format, stdout);
    std::exit(1);
}

}  // namespace tarnwick::shell
