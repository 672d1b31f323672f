// Progress bars: the scale is the first table entry above the size in
// kilobytes, split into five steps of whole cells; a cell stands for a whole
// number of bytes, so a bar usually stops short of its full width.
#include "display/progress_bar.h"

#include <cstdio>
#include <string>

#include "display/panel.h"

namespace tarnwick::display {

namespace {

// Turns a byte count into a row of cells and keeps that row in step with a running value.
// bar_geometry picks the scale and the bytes per cell, progress_bar_create stores them in a
// ProgressBar and draws it, and progress_bar_update redraws just the cells that change. This
// relies on filled matching the screen, so nothing else may write over the cells until
// progress_bar_remove has blanked them.
int32_t scale_for(int32_t size_kb) {
    for (int32_t entry : SCALE_TABLE_KB) {
        // Strictly above: a size of exactly 10 kilobytes takes the 25 scale.
        if (entry > size_kb) return entry;
    }
    return SCALE_TABLE_KB[std::size(SCALE_TABLE_KB) - 1];
}

// Both ends are included. Callers pass last = first - 1 when there is nothing to draw, and the
// early return makes that valid.
void write_cells(int row, int first, int last, char cell) {
    if (last < first) return;
    const std::string cells(static_cast<std::size_t>(last - first + 1), cell);
    write_at(row, first, cells.c_str());
}

void draw_percent_labels(const ProgressBar& bar) {
    const int row = bar.row - 1;
    const int first = bar.first_column;
    // Under four cells "100%" would touch or overlap "0%", so both go out as one text with a space
    // between.
    if (bar.cells < 4) {
        write_at(row, first - 2, "0% 100%");
        return;
    }
    write_at(row, first - 1, "0%");
    write_at(row, first + bar.cells - 2, "100%");
    if (bar.cells > 11) write_at(row, first + bar.cells / 2 - 2, "50%");
}

void draw_scale_labels(const ProgressBar& bar, const BarGeometry& g) {
    const int64_t units = bar.units_per_cell;
    for (int32_t j = 0; j <= g.steps_shown; ++j) {
        const int64_t value_kb = int64_t{j} * g.step_kb;
        // Cell position rounded to the nearest whole cell, halves up.
        const int64_t offset = (2 * value_kb * 1024 + units) / (2 * units);
        // Column of the last cell the value covers; starting one column before it centres a
        // two-digit mark such as "10k" there.
        const int position = bar.first_column - 1 + static_cast<int>(offset);
        char mark[16];
        format_scale_mark(static_cast<int32_t>(value_kb), mark, sizeof mark);
        write_at(bar.row + 1, position - 1, mark);
    }
}

}  // namespace

// width must be at least 6, or cells_per_step becomes 0 and the next division fails. For width 60
// and 30000 bytes: 30 kilobytes, scale 50, step 10 (10240 bytes), 3 steps shown, 11 cells per
// step, 930 bytes per cell, 33 cells.
BarGeometry bar_geometry(int width, int32_t full_scale) {
    BarGeometry g;
    const int32_t f = full_scale;
    const int32_t size_kb = f <= 0 ? 0 : (f - 1) / 1024 + 1;
    g.scale_kb = scale_for(size_kb);
    g.step_kb = g.scale_kb / SCALE_STEPS;
    const int32_t step_bytes = g.step_kb * 1024;
    g.steps_shown = f <= 0 ? 0 : (f - 1) / step_bytes + 1;
    g.cells_per_step = (width - 1) / SCALE_STEPS;
    g.units_per_cell = step_bytes / g.cells_per_step;
    g.cells = f <= 0 ? 0 : (f - 1) / g.units_per_cell + 1;
    return g;
}

void format_scale_mark(int32_t value_kb, char* out, int size) {
    const auto length = static_cast<std::size_t>(size);
    if (value_kb < 1000) {
        std::snprintf(out, length, "%2d%c", static_cast<int>(value_kb), 'k');
        return;
    }
    const int mega = static_cast<int>(value_kb / 1000);
    const int tenth = static_cast<int>((value_kb % 1000) / 100);
    if (tenth != 0) {
        std::snprintf(out, length, "%d.%d%c", mega, tenth, 'M');
    } else {
        std::snprintf(out, length, "%2d%c", mega, 'M');
    }
}

std::unique_ptr<ProgressBar> progress_bar_create(int row, int column, int width, int32_t full_scale,
                                                 bool percent_labels, bool scale_labels) {
    if (width < 6) width = 6;
    const BarGeometry g = bar_geometry(width, full_scale);
    auto bar = std::make_unique<ProgressBar>();
    bar->units_per_cell = g.units_per_cell;
    bar->full_scale = full_scale;
    bar->row = static_cast<int16_t>(row);
    bar->first_column = static_cast<int16_t>(column);
    bar->last_column = static_cast<int16_t>(column + width - 1);
    bar->percent_labels = percent_labels ? 1 : 0;
    bar->scale_labels = scale_labels ? 1 : 0;
    bar->cells = static_cast<int16_t>(g.cells);
    bar->filled = 0;
    if (percent_labels) draw_percent_labels(*bar);
    const int previous = text_color_select(COLOR_HIGHLIGHT);
    write_cells(row, column, column + bar->cells - 1, cp437::LIGHT_SHADE);
    text_color_select(previous);
    if (scale_labels) draw_scale_labels(*bar, g);
    return bar;
}

void progress_bar_update(ProgressBar& bar, int32_t value) {
    // The last cell is usually a partial one that division alone would leave unfilled: 30000 bytes
    // at 930 per cell give 32 of 33 cells.
    int32_t n = value >= bar.full_scale ? bar.cells : value / bar.units_per_cell;
    if (n < 0) n = 0;
    if (n > bar.cells) n = bar.cells;
    if (n == bar.filled) return;
    const int previous = text_color_select(COLOR_HIGHLIGHT);
    const int first = bar.first_column;
    if (n > bar.filled) {
        // Starts at the old head so that its full block becomes a half block. Going from 3 to 5
        // cells writes cells 3 and 4 as half blocks and cell 5 as the new head.
        const int from = first + (bar.filled > 1 ? bar.filled : 1) - 1;
        write_cells(bar.row, from, first + n - 2, cp437::LEFT_HALF);
        write_cells(bar.row, first + n - 1, first + n - 1, cp437::FULL_BLOCK);
    } else {
        if (n > 0) write_cells(bar.row, first + n - 1, first + n - 1, cp437::FULL_BLOCK);
        write_cells(bar.row, first + n, first + bar.filled - 1, cp437::LIGHT_SHADE);
    }
    bar.filled = static_cast<int16_t>(n);
    text_color_select(previous);
}

void progress_bar_remove(std::unique_ptr<ProgressBar>& bar) {
    if (!bar) return;
    const int top = bar->percent_labels ? bar->row - 1 : bar->row;
    const int bottom = bar->scale_labels ? bar->row + 1 : bar->row;
    // Blanking starts two columns left of the bar, where the 0 mark and the joined "0% 100%" label
    // begin.
    const std::string blanks(static_cast<std::size_t>(bar->last_column - bar->first_column + 2),
                             ' ');
    for (int row = top; row <= bottom; ++row)
        write_at(row, bar->first_column - 2, blanks.c_str());
    bar.reset();
}

}  // namespace tarnwick::display
