/*
 * Tests for Esc without waiting: a key is read only when one is ready.
 */
#include "serial/esc_pressed.h"

#include "platform/console/keyboard.h"

namespace tarnwick::serial {

bool esc_pressed() {
    if (!platform::console::key_ready()) return false;
    return platform::console::key_read() == platform::console::KEY_ESC;
}

}  // namespace tarnwick::serial
