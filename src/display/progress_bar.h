// Progress bars of the panel: a row of light-shade cells that fill with half
// blocks headed by a full block, with percent labels above and kilobyte or
// megabyte marks below.
#pragma once

#include <cstdint>
#include <memory>

namespace tarnwick::display {

inline constexpr int SCALE_STEPS = 5;
inline constexpr int32_t SCALE_TABLE_KB[] = {10,   25,   50,    100,   250,   500,    1000,
                                             2500, 5000, 10000, 25000, 50000, 100000, 500000};

struct ProgressBar {
    int32_t units_per_cell = 1;  // bytes one cell stands for
    int32_t full_scale = 0;      // value at which the bar is full
    int16_t row = 0;
    int16_t first_column = 0;
    int16_t last_column = 0;  // first column + width - 1
    int16_t percent_labels = 0;
    int16_t scale_labels = 0;
    int16_t cells = 0;   // cells the bar uses
    int16_t filled = 0;  // cells now shown filled
};

// The bar's geometry without drawing: what progress_bar_create computes.
struct BarGeometry {
    int32_t scale_kb = 0;
    int32_t step_kb = 0;
    int32_t steps_shown = 0;
    int32_t cells_per_step = 0;
    int32_t units_per_cell = 1;
    int32_t cells = 0;
};
BarGeometry bar_geometry(int width, int32_t full_scale);
// The text of a scale mark of value_kb kilobytes ("%2dk", "%d.%dM", "%2dM").
void format_scale_mark(int32_t value_kb, char* out, int size);

// A new bar, drawn empty; width at least 6.
std::unique_ptr<ProgressBar> progress_bar_create(int row, int column, int width, int32_t full_scale,
                                                 bool percent_labels, bool scale_labels);
// Shows value (bytes) against the full scale.
void progress_bar_update(ProgressBar& bar, int32_t value);
// Erases the bar with its label rows and frees it; nothing when bar is empty.
void progress_bar_remove(std::unique_ptr<ProgressBar>& bar);

}  // namespace tarnwick::display
