/*
 * Holds the one shared settings object and reads out its display mode.
 */
#include "settings/settings.h"

namespace tarnwick::settings {

ProgramSettings program_settings;

int16_t full_screen_display() {
    return program_settings.display;
}

}  // namespace tarnwick::settings
