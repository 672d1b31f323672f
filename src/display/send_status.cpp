// The sending side's status on the panel (timer row 16 with a total bar, 12
// without) or the status line, and its first and last displays.
#include "display/send_status.h"

#include <cstdio>

#include "display/closing_screen.h"
#include "display/panel.h"
#include "display/status_common.h"
#include "display/status_line.h"

namespace tarnwick::display {

// Shows the sender's progress on the panel or as a status line, from sender_display and the counts
// that send_figures delivers. sender_first_display chooses the panel layout and must run before
// the other panel routines, since the total bar exists only if it created one. show_file_start
// then prepares each file, show_progress refreshes the figures, and the event and status setters
// store their value and redraw. sender_last_display removes the bars and hands over to the closing
// sequence.
SenderDisplay sender_display;

namespace {

// Right-aligned counts get a blanked field (see the receiving side).
constexpr int COUNT_FIELD = 10;
// The path may run from column 13 to the frame's inner edge.
constexpr int PATH_FIELD = 66;

int line_percent(const SenderDisplay& d, const SendFigures& f) {
    // An empty file has no size to divide by and stays at 0 percent.
    return d.line_file_size > 0 ? percent_of(f.file_bytes_read, d.line_file_size) : 0;
}

void print_line(const SenderDisplay& d, const SendFigures& f, int16_t mode) {
    char head[32];
    std::snprintf(head, sizeof head, "%3d%% sent, ", line_percent(d, f));
    StatusLineParts line;
    line.head = head;
    line.event_label = "Last event:[";
    line.event = sender_event_text(d.last_event);
    line.event_width = 20;
    line.status = sender_status_text(d.present_status);
    line.status_width = 23;
    const int32_t e = transfer_elapsed_tenths(mode);
    line.figures =
        status_figures(f.file_bytes_read, digits_of(d.line_file_size), send_rate(f, mode, e));
    print_status_line(line);
}

void write_figures(int16_t mode, const SendFigures& f) {
    auto& d = sender_display;
    show_compression(f.compressing);
    const int32_t e = transfer_elapsed_tenths(mode);
    write_elapsed(mode, e);
    const int32_t sent = f.sizes_before_file + f.file_bytes_read;
    write_value_ending_at(5, 62, "%*dk", COUNT_FIELD - 1,
                          static_cast<int>(kilobytes_shown(mode, sent)));
    // The bar is missing for an empty file, hence the test; at the transfer's end it is left as
    // last drawn.
    if (d.file_bar && mode != PROGRESS_TRANSFER_END)
        progress_bar_update(*d.file_bar, f.file_bytes_read);
    if (d.total_bar) progress_bar_update(*d.total_bar, sent);
    const RateFigures rate = send_rate(f, mode, e);
    if (rate.bits_per_second) write_rate(*rate.bits_per_second);
    if (rate.remaining_seconds) write_remaining(*rate.remaining_seconds);
}

}  // namespace

RateFigures send_rate(const SendFigures& f, int16_t mode, int32_t elapsed_tenths) {
    RateFigures out;
    const int32_t e = elapsed_tenths;
    // A periodic update gives no rate before 3 full seconds: 29 tenths return nothing, 30 do. At
    // the end of a file or transfer any time above zero will do, so short transfers get a rate
    // too; e > 0 also protects the division below.
    if (!(e / 10 > 2 || (e > 0 && (mode == PROGRESS_FILE_END || mode == PROGRESS_TRANSFER_END))))
        return out;
    const int64_t read = int64_t{f.bytes_before_file} + f.file_bytes_read;
    // Example: 10000 bytes in 50 tenths make 2000 per second, shown as 20000 bits. With 50000
    // bytes in total and file 2 of 5 running, 40000 / 2000 - 2 + 5 = 23 seconds remain.
    const int64_t rate = read * 10 / e;
    if (rate <= 0) return out;
    out.bits_per_second = static_cast<int32_t>(rate * 10);
    // One second more for every file after the current one.
    const int64_t remaining = (f.total_bytes - read) / rate - f.current_file_number + f.file_count;
    out.remaining_seconds = static_cast<int32_t>(remaining < 0 ? 0 : remaining);
    return out;
}

void set_status(int16_t status) {
    sender_display.present_status = status;
    if (!full_screen() && status == SEND_STATUS_WAITING_START) {
        // The carriage return leaves the cursor on this line, so the next output overwrites the
        // text.
        line_print("Waiting for start request\r");
        return;
    }
    show_event_status();
}

void show_send_check(bool crc) {
    if (crc || full_screen() || sender_display.sums_said) return;
    sender_display.sums_said = true;
    line_print("%s", SUMS_NOTICE);
}

void set_event(int16_t event) {
    sender_display.last_event = event;
    show_event_status();
}

void show_event_status() {
    const SendFigures f = send_figures();
    // Before the first file there is nothing to describe: set_event and set_status still store
    // their values, but nothing is drawn.
    if (f.current_file_number <= 0) return;
    const auto& d = sender_display;
    if (!full_screen()) {
        print_line(d, f, PROGRESS_PERIODIC);
        return;
    }
    show_compression(f.compressing);
    write_value(4, 20, "%-20s", sender_event_text(d.last_event));
    write_value(5, 20, "%-23s", sender_status_text(d.present_status));
}

void show_compression(bool on) {
    if (full_screen()) write_value(3, 15, "%s", on ? " ON" : "OFF");
}

void show_retries(int count) {
    if (full_screen()) write_value(3, 35, "%d", count);
}

void show_file_start(int16_t file_number, const char* path, int32_t size) {
    auto& d = sender_display;
    const SendFigures f = send_figures();
    if (full_screen()) {
        show_compression(f.compressing);
        char path_shown[PATH_FIELD + 1];
        // The buffer holds the field and its terminator, as shown_name requires. From column 13
        // the 66 characters end at column 78, inside the frame; a longer path keeps its end behind
        // three dots.
        shown_name(path, path_shown, PATH_FIELD);
        write_value(2, 13, "%-40s", path_shown);
        char count[32];
        std::snprintf(count, sizeof count, "%d of %d", file_number, f.file_count);
        write_value_ending_at(4, 62, "%*s", COUNT_FIELD, count);
        write_value_ending_at(3, 62, "%*dk", COUNT_FIELD - 1, static_cast<int>(size / 1024 + 1));
        // Done for empty files too: they get no bar of their own, and the previous file's must not
        // stay on the panel or be updated with the new counts.
        progress_bar_remove(d.file_bar);
        if (size > 0) {
            write_at(9, 3, "File:");
            d.file_bar = progress_bar_create(9, 10, 60, size, true, true);
        }
    } else {
        char path_shown[256];
        sanitize_remote_text(path, path_shown, sizeof path_shown);
        line_print("\n\nSending ");
        if (f.file_count > 1) line_print("file %d of %d: ", file_number, f.file_count);
        line_print("%s", path_shown);
        // An empty file must not show percentages against the last file's size.
        d.line_file_size = size > 0 ? size : 0;
        if (size > 0) line_print(", %ld bytes", static_cast<long>(size));
        line_print("\n");
    }
    // Set directly, not through set_event, which would draw the display a second time. The redraw
    // comes last because the status line takes its percentage from line_file_size, stored just
    // above.
    d.last_event = SEND_EVENT_NONE;
    show_event_status();
}

void show_progress(int16_t mode) {
    const SendFigures f = send_figures();
    if (full_screen()) {
        write_figures(mode, f);
        return;
    }
    auto& d = sender_display;
    // Nothing is printed for an empty file or before the first byte has been read.
    if (d.line_file_size == 0 || f.file_bytes_read == 0) return;
    // A periodic update prints the line again only when its percentage or second moves on.
    const int32_t second = transfer_elapsed_tenths(mode) / 10;
    // due is asked first, so it also sees the values of a final update, which is printed
    // regardless.
    if (!d.line_pace.due(line_percent(d, f), second) && mode == PROGRESS_PERIODIC) return;
    print_line(d, f, mode);
}

void sender_first_display(int16_t file_count, int32_t total_bytes) {
    // Old bars are erased before panel_draw paints the screen; removed later, they would blank
    // rows of the new panel.
    progress_bar_remove(sender_display.file_bar);
    progress_bar_remove(sender_display.total_bar);
    if (!full_screen()) {
        if (file_count < 2) return;
        line_print("There are %d files to be sent", file_count);
        if (total_bytes > 0) line_print(" totalling %ld bytes", static_cast<long>(total_bytes));
        line_print("\n");
        return;
    }
    // The total bar on row 13 needs the timer row down at 16. Several files without a known total
    // get the short panel, like a single file, and total_bar stays empty.
    if (file_count >= 2 && total_bytes > 0) {
        panel_draw(PANEL_SEND, 16);
        write_at(13, 3, "Total:");
        sender_display.total_bar = progress_bar_create(13, 10, 60, total_bytes, true, true);
    } else {
        panel_draw(PANEL_SEND, 12);
    }
    show_compression(coder_active());
    show_retries(0);
}

void sender_last_display(int result) {
    const char* message = transfer_result_message(result);
    if (full_screen()) {
        // Both bars are erased while the panel is still up, before the result box is drawn over
        // rows 8 to 11.
        progress_bar_remove(sender_display.file_bar);
        progress_bar_remove(sender_display.total_bar);
        closing_info_pause();
        closing_screen_show(8, message);
        // Clears box and panel before closing_line leaves the full screen; in line mode only the
        // message is printed.
        screen_clear();
    }
    closing_line(message);
}

}  // namespace tarnwick::display
