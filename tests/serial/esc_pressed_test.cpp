#include "serial/esc_pressed.h"

#include <gtest/gtest.h>

#include "support/test_console.h"
#include "support/test_machine.h"

namespace tarnwick::serial {
namespace {

TEST(EscPressed, EscPressedTakesOneCodeAtATime) {
    platform::pc::TestMachine machine;
    platform::console::TestConsole screen;
    EXPECT_FALSE(serial::esc_pressed());  // nothing waiting
    screen.push_keys({0, 59, 'x', 27, 13});
    EXPECT_FALSE(serial::esc_pressed());  // the extended key's first code
    EXPECT_FALSE(serial::esc_pressed());  // its second code, left for this call
    EXPECT_FALSE(serial::esc_pressed());
    EXPECT_TRUE(serial::esc_pressed());
    EXPECT_FALSE(serial::esc_pressed());  // Enter is read and dropped
    EXPECT_EQ(screen.keys_waiting(), 0u);
    EXPECT_EQ(screen.reads_past_end(), 0);
}

}  // namespace
}  // namespace tarnwick::serial
