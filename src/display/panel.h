// The full-screen status panel: frame, title, fixed labels, the timer row,
// the information lines and the notice box, plus the highlighted colour the
// sides write their values in. Text is code page 437.
#pragma once

#include <cstdint>

namespace tarnwick::display {

inline constexpr char PANEL_RECEIVE = 'r';
inline constexpr char PANEL_SEND = 's';
// Argument of text_color_select: the highlighted form of the current colour.
inline constexpr int COLOR_HIGHLIGHT = 127;

namespace cp437 {  // Frame and bar characters.
inline constexpr char HLINE = '\xC4', VLINE = '\xB3', TOP_LEFT = '\xDA', TOP_RIGHT = '\xBF',
                      BOTTOM_LEFT = '\xC0', BOTTOM_RIGHT = '\xD9', JOIN_LEFT = '\xC3',
                      JOIN_RIGHT = '\xB4', JOIN_BOTTOM = '\xC1', LIGHT_SHADE = '\xB1',
                      LEFT_HALF = '\xDD', FULL_BLOCK = '\xDB';
}

struct PanelState {
    int16_t panel_timer_row = 16;  // row of the separator with the timer fields
};
extern PanelState panel_state;

// The information lines: first block, second block, the two notice lines and
// the closing screen's information page.
extern const char* const INFO_BLOCK_1[5];
extern const char* const INFO_BLOCK_2[5];
extern const char* const NOTICE_LINES[2];
extern const char* const INFO_PAGE[22];

// Draws the whole panel of a kind (PANEL_RECEIVE, PANEL_SEND) with its timer
// row (16 receiving; 16 or 12 sending).
void panel_draw(char kind, int16_t timer_row);
// Clears the screen and puts the text position at row 23, column 1.
void screen_clear();
// Selects a colour (or COLOR_HIGHLIGHT) and returns the previous one.
int text_color_select(int color);

// Small writing helpers for the status routines.
void write_at(int row, int column, const char* text);
// Writes text so that it ends at column end_column.
void write_ending_at(int row, int end_column, const char* text);
// Writes text in the highlighted colour, then restores the colour.
void write_highlighted(int row, int column, const char* text);
void write_highlighted_ending_at(int row, int end_column, const char* text);
// A frame row: left character, 78 times fill, right character.
void write_frame_row(int row, char left, char fill, char right);

// Copies remote text into out (size bytes) with every control character and
// every byte outside printable ASCII replaced by '?', so that it can neither
// move the cursor nor change the terminal.
void sanitize_remote_text(const char* text, char* out, int size);
// The same, cut to at most field characters: a longer text shows "..." and
// its last field - 3 characters. out must hold field + 1 bytes.
void shown_name(const char* text, char* out, int field);

}  // namespace tarnwick::display
