#include "display/esc_pressed.h"

#include <gtest/gtest.h>

#include "display/display_fixture.h"

namespace tarnwick::display_test {
namespace {

TEST_F(DisplayTest, EscPressedTakesOneCodeAtATime) {
    EXPECT_FALSE(display::esc_pressed());  // nothing waiting
    screen.push_keys({0, 59, 'x', 27, 13});
    EXPECT_FALSE(display::esc_pressed());  // the extended key's first code
    EXPECT_FALSE(display::esc_pressed());  // its second code, left for this call
    EXPECT_FALSE(display::esc_pressed());
    EXPECT_TRUE(display::esc_pressed());
    EXPECT_FALSE(display::esc_pressed());  // Enter is read and dropped
    EXPECT_EQ(screen.keys_waiting(), 0u);
    EXPECT_EQ(screen.reads_past_end(), 0);
}

}  // namespace
}  // namespace tarnwick::display_test
