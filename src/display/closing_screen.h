// The closing sequence at the end of a full-screen transfer: the pause with
// the second information block, the result box waiting for ENTER, and the
// information page on request. The caller clears the screen afterwards.
#pragma once

#include <cstdint>

namespace tarnwick::display {

inline constexpr const char* CONTINUE_PROMPT = "Press ENTER to continue or F1 for more information";
inline constexpr const char* EXIT_PROMPT = " Press ENTER to exit Tarnwick module ";

// Shows the second information block after a two-second pause, when the
// panel (timer row below 14) had no room for it.
void closing_info_pause();
// The result box with its top edge on row; returns when ENTER was pressed.
void closing_screen_show(int16_t row, const char* message);
// The result as the last line of the side's output: in line mode after the
// status line, and after the panel (which is cleared first) on the terminal's
// own screen, so that it stays there when the program has ended.
void closing_line(const char* message);

// The box's geometry: width W and first column.
struct ClosingBox {
    int width = 0;
    int column = 0;
};
ClosingBox closing_box(const char* message);

}  // namespace tarnwick::display
