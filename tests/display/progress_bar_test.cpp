/*
 * Checks the progress bar from its arithmetic up to its drawn cells. bar_geometry turns a size in
 * bytes into a scale, a step and a number of cells; progress_bar_create draws these with
 * percentages on the row above and scale marks on the row below; progress_bar_update then changes
 * only the cells, and progress_bar_remove blanks all three rows. The fixture reads raw bytes and
 * colours back from the screen, so that half and full blocks can be told apart.
 */
#include "display/progress_bar.h"

#include <gtest/gtest.h>

#include <string>

#include "display/display_fixture.h"
#include "display/panel.h"
#include "platform/console/screen.h"

namespace tarnwick::display_test {
namespace {

using display::bar_geometry;
using display::progress_bar_create;
using display::progress_bar_remove;
using display::progress_bar_update;

constexpr uint8_t SHADE = 0xB1, HALF = 0xDD, FULL = 0xDB;

struct GeometryCase {
    int32_t full_scale;
    int32_t scale_kb, step_kb, steps_shown, units_per_cell, cells;
};

// Worked through for 1000000 bytes: 977 KB fits the 1000 KB scale with steps of 200 KB. One step
// spans 11 cells, so a cell stands for 200 * 1024 / 11 = 18618 bytes, rounded down, and 1000000 /
// 18618 = 53.7 is rounded up to 54 cells. The steps shown round up too: 977 / 200 gives 5.
constexpr GeometryCase geometry_cases[] = {
    {1000000, 1000, 200, 5, 18618, 54},
    {10240, 25, 5, 2, 465, 23},
    {0, 10, 2, 0, 186, 0},
    {1, 10, 2, 1, 186, 1},
    {10239, 25, 5, 2, 465, 23},  // 10 KB rounded up still picks the next entry
    {30000000, 50000, 10000, 3, 930909, 33},
    {150000000, 500000, 100000, 2, 9309090, 17},
    {600000000, 500000, 100000, 6, 9309090, 65},  // beyond the table: last entry
};

TEST(BarGeometry, ScaleStepsAndCells) {
    for (const auto& c : geometry_cases) {
        SCOPED_TRACE(c.full_scale);
        const auto g = bar_geometry(60, c.full_scale);
        EXPECT_EQ(g.scale_kb, c.scale_kb);
        EXPECT_EQ(g.step_kb, c.step_kb);
        EXPECT_EQ(g.steps_shown, c.steps_shown);
        EXPECT_EQ(g.cells_per_step, 11);
        EXPECT_EQ(g.units_per_cell, c.units_per_cell);
        EXPECT_EQ(g.cells, c.cells);
    }
}

TEST(ScaleMark, Formats) {
    // Marks count 1000 KB as 1M, not 1024. Short ones are padded on the left to three characters,
    // and a decimal appears only where the value is not a whole M.
    const std::pair<int32_t, const char*> cases[] = {
        {0, " 0k"},     {5, " 5k"},     {200, "200k"},    {1000, " 1M"},
        {2500, "2.5M"}, {10000, "10M"}, {100000, "100M"}, {1200, "1.2M"}};
    for (const auto& [kb, text] : cases) {
        char out[16];
        display::format_scale_mark(kb, out, sizeof out);
        EXPECT_STREQ(out, text) << kb;
    }
}

class ProgressBarTest : public DisplayTest {
protected:
    // The cell bytes of the bar row from column 10 to `to`, as a string of
    // 's' (shade), 'h' (half block), 'f' (full block), '.' (blank).
    std::string cells(int row, int to) const {
        std::string out;
        for (int c = 10; c <= to; ++c) {
            const uint8_t b = screen.byte_at(row, c);
            // An unexpected byte becomes '?', so a wrong cell shows up in the failure text instead
            // of passing as a blank.
            out += b == SHADE ? 's' : b == HALF ? 'h' : b == FULL ? 'f' : b == ' ' ? '.' : '?';
        }
        return out;
    }
    static std::string run(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }
};

TEST_F(ProgressBarTest, MillionBytesLabelsAndCells) {
    auto bar = progress_bar_create(9, 10, 60, 1000000, true, true);
    EXPECT_EQ(bar->cells, 54);
    EXPECT_EQ(bar->last_column, 69);
    // The bar owns 60 columns, 10 to 69, but uses only the 54 its geometry asks for; the rest stay
    // blank.
    EXPECT_EQ(cells(9, 69), run('s', 54) + run('.', 6));
    EXPECT_EQ(screen.color_at(9, 10), 15);
    EXPECT_EQ(screen.color_at(9, 63), 15);
    EXPECT_EQ(span(8, 9, 10), "0%");
    // 100% sits around the last used cell, column 63, and not around the end of the reserved
    // columns.
    EXPECT_EQ(span(8, 62, 65), "100%");
    EXPECT_EQ(span(8, 35, 37), "50%");
    EXPECT_EQ(span(10, 8, 10), " 0k");
    // Mark i starts in column 8 + 11 * i, which gives 19 for the first step and 63 for the fifth.
    EXPECT_EQ(span(10, 19, 22), "200k");
    EXPECT_EQ(span(10, 30, 33), "400k");
    EXPECT_EQ(span(10, 41, 44), "600k");
    EXPECT_EQ(span(10, 52, 55), "800k");
    EXPECT_EQ(span(10, 63, 65), " 1M");
    EXPECT_EQ(screen.current_color(), 7);
}

TEST_F(ProgressBarTest, TenKilobytes) {
    auto bar = progress_bar_create(9, 10, 60, 10240, true, true);
    EXPECT_EQ(bar->units_per_cell, 465);
    EXPECT_EQ(cells(9, 34), run('s', 23) + run('.', 2));
    EXPECT_EQ(span(10, 8, 10), " 0k");
    EXPECT_EQ(span(10, 19, 21), " 5k");
    EXPECT_EQ(span(10, 30, 32), "10k");
    EXPECT_EQ(span(8, 9, 10), "0%");
    EXPECT_EQ(span(8, 19, 21), "50%");
    EXPECT_EQ(span(8, 31, 34), "100%");
}

TEST_F(ProgressBarTest, EmptyFileHasNoCellsAndNeverChanges) {
    auto bar = progress_bar_create(9, 10, 60, 0, true, true);
    EXPECT_EQ(bar->cells, 0);
    // With no cells between them the two end labels would collide, so they are set side by side
    // and 50% is left out.
    EXPECT_EQ(span(8, 8, 14), "0% 100%");
    EXPECT_EQ(span(10, 1, 80), std::string(7, ' ') + " 0k" + std::string(70, ' '));
    const std::string before = screen.row_text(9);
    progress_bar_update(*bar, 0);
    progress_bar_update(*bar, 5000);
    EXPECT_EQ(screen.row_text(9), before);
    EXPECT_EQ(cells(9, 12), "...");
}

TEST_F(ProgressBarTest, LargeScalesShowMegabyteMarks) {
    const std::pair<int32_t, std::vector<std::string>> cases[] = {
        {30000000, {"0k", "10M", "20M", "30M"}}, {150000000, {"0k", "100M", "200M"}}};
    for (const auto& [size, marks] : cases) {
        SCOPED_TRACE(size);
        auto bar = progress_bar_create(13, 10, 60, size, true, true);
        std::string row = screen.row_text(14);
        std::vector<std::string> seen;
        // Splits the row at blanks. On the last word find() may return npos; substr then takes the
        // rest and the next search ends the loop.
        for (std::size_t at = row.find_first_not_of(' '); at != std::string::npos;
             at = row.find_first_not_of(' ', row.find(' ', at))) {
            seen.push_back(row.substr(at, row.find(' ', at) - at));
        }
        EXPECT_EQ(seen, marks);
        // Blanks the mark row, so the fourth mark of the first size cannot be counted among the
        // three of the second.
        progress_bar_remove(bar);
    }
}

TEST_F(ProgressBarTest, UpdatesUpFullAndBackDown) {
    auto bar = progress_bar_create(9, 10, 60, 1000000, true, true);
    progress_bar_update(*bar, 0);
    EXPECT_EQ(cells(9, 63), run('s', 54));
    progress_bar_update(*bar, 500000);  // 500000 / 18618 = 26 cells
    EXPECT_EQ(bar->filled, 26);
    // Only the leading cell is a full block; those behind it are half blocks. 25 + 1 + 28 makes
    // the 54 cells.
    EXPECT_EQ(cells(9, 63), run('h', 25) + "f" + run('s', 28));
    EXPECT_EQ(screen.color_at(9, 35), 15);
    progress_bar_update(*bar, 1000000);
    // Division alone would give 1000000 / 18618 = 53, so reaching the full scale has to fill the
    // 54th cell as a case of its own.
    EXPECT_EQ(cells(9, 64), run('h', 53) + "f.");
    progress_bar_update(*bar, 100000);  // a file started again: 5 cells
    EXPECT_EQ(cells(9, 64), run('h', 4) + "f" + run('s', 49) + ".");
    progress_bar_update(*bar, 2000000);  // past the full scale counts as full
    EXPECT_EQ(cells(9, 64), run('h', 53) + "f.");
    EXPECT_EQ(screen.current_color(), 7);
}

TEST_F(ProgressBarTest, RemoveBlanksBarAndLabelRows) {
    auto bar = progress_bar_create(9, 10, 60, 1000000, true, true);
    progress_bar_update(*bar, 300000);
    progress_bar_remove(bar);
    // Removal clears the caller's pointer itself, which is what makes the second call below
    // harmless.
    EXPECT_EQ(bar, nullptr);
    for (int row = 8; row <= 10; ++row)
        EXPECT_EQ(span(row, 1, 80), std::string(80, ' ')) << row;
    progress_bar_remove(bar);  // no bar: nothing happens
}

TEST_F(ProgressBarTest, HighlightFromNormalAndBrightColours) {
    platform::console::screen_set_color(7);
    // The call returns the colour it replaces, so a caller can put it back. Highlighting depends
    // on the current colour: 7 becomes 15, but 15 is already bright and becomes 31, so that a
    // highlight still stands out. A plain number is set as it is.
    EXPECT_EQ(display::text_color_select(display::COLOR_HIGHLIGHT), 7);
    EXPECT_EQ(screen.current_color(), 15);
    EXPECT_EQ(display::text_color_select(display::COLOR_HIGHLIGHT), 15);
    EXPECT_EQ(screen.current_color(), 31);
    EXPECT_EQ(display::text_color_select(7), 31);
    EXPECT_EQ(screen.current_color(), 7);
}

}  // namespace
}  // namespace tarnwick::display_test
