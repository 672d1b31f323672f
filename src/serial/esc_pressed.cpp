#include "serial/esc_pressed.h"

#include "platform/console/keyboard.h"

namespace tarnwick::serial {

namespace {
constexpr int KEY_ESC = 27;
}

bool esc_pressed() {
    if (!platform::console::key_ready()) return false;
    return platform::console::key_read() == KEY_ESC;
}

}  // namespace tarnwick::serial
