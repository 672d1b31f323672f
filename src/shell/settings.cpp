/*
 * Defines the shared program_settings record and hands out its display value.
 */
#include "shell/settings.h"

namespace tarnwick::shell {

ProgramSettings program_settings;

int16_t full_screen_display() {
    return program_settings.display;
}

}  // namespace tarnwick::shell
