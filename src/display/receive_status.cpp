// The receiving side's status on the panel (timer row 16) or the status line.
#include "display/receive_status.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "display/closing_screen.h"
#include "display/panel.h"
#include "display/status_common.h"
#include "display/status_line.h"
#include "link/link_block.h"

namespace tarnwick::display {

// Turns the receiver's figures into panel values and bars, or into a status line in line mode;
// nearly every routine branches on full_screen(). receiver_display remembers the last event, the
// status, the bars and the file number shown, while byte counts are fetched through
// receive_figures when needed. show_receive_file_start clears the old file bar,
// show_receive_file_size creates the new one, and show_receive_progress then moves it.
// show_receive_closing takes both bars down and runs the closing sequence.
ReceiverDisplay receiver_display;

namespace {

constexpr int NAME_BYTES = 256;
// Right-aligned counts ("12 of 30", "977k") get a blanked field of this
// width, so that a shorter one leaves nothing of a longer one behind. The
// size field on the row of the saved name is narrower: the name ends at 54.
constexpr int COUNT_FIELD = 10;
// Ending at column 62, eight columns begin at 55, just past the name field in columns 15 to 54.
constexpr int SIZE_FIELD = 8;
// Names are cut to their 40-column field.
constexpr int NAME_FIELD = 40;

int line_percent(const ReceiverDisplay& d, const ReceiveFigures& f) {
    return d.present_status == RECEIVE_STATUS_COMPLETED
               ? 100
               : percent_of(f.file_bytes_written, f.announced_size);
}

int32_t line_kilobytes(int16_t mode, const ReceiveFigures& f) {
    const int32_t written = f.file_bytes_written;
    return mode == PROGRESS_PERIODIC ? written / 1024 : (written + 1) / 1024;
}

void print_line(const ReceiverDisplay& d, const ReceiveFigures& f, int16_t mode) {
    char head[48];
    StatusLineParts line;
    if (f.announced_size > 0) {
        std::snprintf(head, sizeof head, "%3d%% Received, ", line_percent(d, f));
        line.event_label = "Last event:[";
    } else {
        std::snprintf(head, sizeof head, "%5uk bytes in., ",
                      static_cast<unsigned>(line_kilobytes(mode, f)));
        line.event_label = "Last_event:[";
    }
    line.head = head;
    line.event = receiver_event_text(d.last_event);
    line.event_width = 19;
    line.status = receiver_status_text(d.present_status);
    line.status_width = 18;
    // The byte count is given the width of the announced size, 6 digits for 250000, so the line
    // keeps its length as the count grows. Without a size there is nothing to align to.
    const int digits = f.announced_size > 0 ? digits_of(f.announced_size) : 1;
    line.figures = status_figures(f.file_bytes_written, digits,
                                  receive_rate(f, transfer_elapsed_tenths(mode)));
    print_status_line(line);
}

// A periodic update prints the line again only when its count or second moves on.
void print_progress_line(int16_t mode, const ReceiveFigures& f) {
    auto& d = receiver_display;
    const int32_t count = f.announced_size > 0 ? line_percent(d, f) : line_kilobytes(mode, f);
    const int32_t second = transfer_elapsed_tenths(mode) / 10;
    // The mode is tested second on purpose: due then sees the count and second of a final update
    // as well, although that one is printed whatever it answers.
    if (!d.line_pace.due(count, second) && mode == PROGRESS_PERIODIC) return;
    print_line(d, f, mode);
}

void write_figures(int16_t mode, const ReceiveFigures& f) {
    auto& d = receiver_display;
    show_receive_compression(coder_active());
    const int32_t e = transfer_elapsed_tenths(mode);
    write_elapsed(mode, e);
    const int32_t total = link::figure_plus(f.sizes_before_file, f.file_bytes_written);
    write_value_ending_at(5, 62, "%*dk", COUNT_FIELD - 1,
                          static_cast<int>(kilobytes_shown(mode, total)));
    // At the transfer's end the file bar keeps its last state and only the total bar moves.
    if (d.file_bar && mode != PROGRESS_TRANSFER_END)
        progress_bar_update(*d.file_bar, f.file_bytes_written);
    if (d.total_bar) progress_bar_update(*d.total_bar, total);
    const RateFigures rate = receive_rate(f, e);
    // An empty figure is not written, so the panel keeps the previous value.
    if (rate.bits_per_second) write_rate(*rate.bits_per_second);
    if (rate.remaining_seconds) write_remaining(*rate.remaining_seconds);
}

}  // namespace

// Works in bytes per second and reports ten bits for a byte. Example: 9000 bytes in 45 tenths give
// 2000 bytes per second, shown as 20000. With 30000 bytes announced in 3 files and the first one
// running, (30000 - 9000) / 2000 = 10 seconds, plus one for each of the 2 files to come, makes 12.
// Both figures stay empty during the first second.
RateFigures receive_rate(const ReceiveFigures& f, int32_t elapsed_tenths) {
    RateFigures out;
    if (elapsed_tenths / 10 <= 0) return out;
    // 64 bits are needed because the product with 10 passes the 32-bit range from about 215
    // million bytes on.
    const int64_t data = int64_t{f.bytes_before_file} + f.file_bytes_written;
    const int64_t cps = data * 10 / elapsed_tenths;
    if (cps <= 0) return out;
    out.bits_per_second = static_cast<int32_t>(cps * 10);
    int64_t remaining = 0;
    if (f.announced_total > 0) {
        remaining = (f.announced_total - data) / cps;
        if (f.announced_files > 1) remaining += f.announced_files - f.current_file_number;
    } else if (f.announced_size > 0) {
        remaining = (int64_t{f.announced_size} - f.file_bytes_written) / cps;
    } else {
        return out;
    }
    // More data than announced would make the time negative, so it is held at 0.
    out.remaining_seconds = static_cast<int32_t>(remaining < 0 ? 0 : remaining);
    return out;
}

void set_receive_event(int16_t event) {
    receiver_display.last_event = event;
    show_receive_event_status();
}

void set_receive_status(int16_t status) {
    // Stored before the early return, so that the next status line shows it even though this call
    // prints its own text.
    receiver_display.present_status = status;
    if (!full_screen() && status == RECEIVE_STATUS_REQUESTING_START) {
        line_print("Requesting start\n");
        return;
    }
    show_receive_event_status();
}

void show_receive_check(bool crc) {
    if (crc || full_screen() || receiver_display.sums_said) return;
    receiver_display.sums_said = true;
    line_print("%s", SUMS_NOTICE);
}

void show_receive_event_status() {
    const auto& d = receiver_display;
    if (!full_screen()) {
        print_line(d, receive_figures(), PROGRESS_PERIODIC);
        return;
    }
    show_receive_compression(coder_active());
    // Padding to the full field wipes the rest of a longer text shown before; the status below
    // does the same.
    write_value(5, 20, "%-19s", receiver_event_text(d.last_event));
    write_value(6, 20, "%-18s", receiver_status_text(d.present_status));
}

void show_files_announced(int16_t count) {
    if (!full_screen() && count > 1) line_print("%d files will be transferred\n", count);
}

void show_batch_total(int32_t total) {
    if (!full_screen()) {
        line_print("Files total %ld bytes\n", static_cast<long>(total));
        return;
    }
    // A single file needs no second bar. The number of files must be known by the time the total
    // arrives, or no total bar is made.
    if (receive_figures().announced_files <= 1) return;
    // Removing erases the old bar's rows, so it has to precede the creation, which draws on the
    // same rows.
    progress_bar_remove(receiver_display.total_bar);
    write_at(13, 3, "Total:");
    receiver_display.total_bar = progress_bar_create(13, 10, 60, total, true, true);
}

void show_receive_file_start(int16_t number, const char* remote, const char* local) {
    char remote_shown[NAME_BYTES];
    char local_shown[NAME_BYTES];
    shown_name(remote, remote_shown, NAME_FIELD);
    shown_name(local, local_shown, NAME_FIELD);
    const int16_t files = receive_figures().announced_files;
    if (!full_screen()) {
        line_print("\n\nReceiving ");
        if (files > 1) line_print("file %d of %d: ", number, files);
        // Line mode has no 40-column field, so the names are prepared again in full length, up to
        // 255 characters.
        sanitize_remote_text(remote, remote_shown, NAME_BYTES);
        sanitize_remote_text(local, local_shown, NAME_BYTES);
        line_print("%s\n", remote_shown);
        line_print("  Saving as %s\n", local_shown);
        return;
    }
    show_receive_compression(coder_active());
    progress_bar_remove(receiver_display.file_bar);
    char count[32];
    std::snprintf(count, sizeof count, "%d of %d", number, files);
    write_value_ending_at(4, 62, "%*s", COUNT_FIELD, count);
    write_value(2, 15, "%-40s", remote_shown);
    write_value(3, 15, "%-40s", local_shown);
}

void show_receive_file_size(int32_t size) {
    if (!full_screen()) {
        line_print("  File contains %ld bytes\n", static_cast<long>(size));
        return;
    }
    // Division drops the remainder and 1 is added: 10000 bytes give 9 + 1 = 10k. The k takes one
    // column of the field.
    write_value_ending_at(3, 62, "%*dk", SIZE_FIELD - 1, static_cast<int>(size / 1024 + 1));
    progress_bar_remove(receiver_display.file_bar);
    write_at(9, 3, "File:");
    receiver_display.file_bar = progress_bar_create(9, 10, 60, size, true, true);
}

void show_single_file_destination(const char* path) {
    static constexpr const char* ONE_FILE = " (one file)";
    char shown[NAME_BYTES];
    if (!full_screen()) {
        sanitize_remote_text(path, shown, NAME_BYTES);
        line_print("No directory %s: receiving one file, saved as %s\n", shown, shown);
        return;
    }
    // The suffix has 11 characters, which leaves 29 for the path, so both together fit the
    // 40-column field.
    shown_name(path, shown, NAME_FIELD - static_cast<int>(std::strlen(ONE_FILE)));
    write_value(3, 15, "%-40s", (std::string(shown) + ONE_FILE).c_str());
}

void show_receive_compression(bool on) {
    if (full_screen()) write_value(4, 15, "%s", on ? " ON" : "OFF");
}

void show_receive_retries(int count) {
    if (full_screen()) write_value(4, 35, "%d", count);
}

void show_receive_progress(int16_t mode) {
    auto& d = receiver_display;
    const ReceiveFigures f = receive_figures();
    // The first update for a new file only refreshes event and status; its figures follow with the
    // next call.
    if (d.shown_file_number != f.current_file_number) {
        d.shown_file_number = f.current_file_number;
        show_receive_event_status();
        return;
    }
    if (!full_screen()) {
        // With a known size, line mode waits for the first byte; with an unknown size it reports
        // from zero on, and the panel below shows no figures at all.
        if (f.announced_size <= 0 || f.file_bytes_written != 0) print_progress_line(mode, f);
        return;
    }
    if (f.announced_size <= 0) return;
    write_figures(mode, f);
}

void show_receive_closing(int end_reason, int result) {
    const char* message = receive_closing_message(end_reason, result);
    if (full_screen()) {
        // The bars go first because the box covers rows 8 to 11, and the file bar stands on row 9.
        progress_bar_remove(receiver_display.file_bar);
        progress_bar_remove(receiver_display.total_bar);
        closing_info_pause();
        closing_screen_show(8, message);
        screen_clear();
    }
    closing_line(message);
}

}  // namespace tarnwick::display
