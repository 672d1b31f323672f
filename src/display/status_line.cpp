// Composing the status line for the width it has.
#include "display/status_line.h"

#include <cstdio>

#include "display/receive_status.h"
#include "display/status_common.h"
#include "platform/console/screen.h"

namespace tarnwick::display {

namespace {

// Composes a one-row status line by trying ever shorter layouts until one fits: labelled fields at
// full width, the same without padding, bare brackets, brackets with the texts cut, and last the
// head and figures alone. Callers prepare the figures with status_figures and pass them in with
// the other parts. print_status_line takes the width from the console and ends the text with a
// carriage return, so the next line is written over the same row.
std::string padded(const char* text, int width) {
    std::string out = text;
    if (static_cast<int>(out.size()) < width) out.append(width - out.size(), ' ');
    return out;
}

std::string labelled(const StatusLineParts& p, const std::string& event,
                     const std::string& status) {
    return p.head + p.event_label + event + "] Status:[" + status + "]" + p.figures;
}

std::string compact(const StatusLineParts& p, const std::string& event, const std::string& status) {
    return p.head + "[" + event + "] [" + status + "]" + p.figures;
}

// Cuts the longer of the two texts by one character; false when both are empty.
bool cut_one(std::string& event, std::string& status) {
    // A tie cuts the event, so texts of equal length shrink in turn. With 8 and 10 characters the
    // status loses two before the event loses one. If the longer is empty, both are.
    std::string& longer = event.size() >= status.size() ? event : status;
    if (longer.empty()) return false;
    longer.pop_back();
    return true;
}

}  // namespace

int digits_of(int32_t size) {
    int digits = 1;
    for (int32_t rest = size; rest >= 10; rest /= 10)
        ++digits;
    return digits;
}

std::string status_figures(int32_t bytes, int digits, const RateFigures& rate) {
    char text[96];
    char bps[16] = "";
    char left[16] = "";
    // This tests whether a rate is known, not its value, so a known rate of 0 is still printed.
    if (rate.bits_per_second)
        std::snprintf(bps, sizeof bps, "%ld", static_cast<long>(*rate.bits_per_second));
    if (rate.remaining_seconds) {
        const long r = *rate.remaining_seconds;
        std::snprintf(left, sizeof left, "%ld:%02ld", r / 60, r % 60);
    }
    // The blanks standing in for a missing unit are as wide as the unit, so the line keeps its
    // length when a figure becomes known.
    std::snprintf(text, sizeof text, " %*ld bytes %6s%s %6s%s", digits, static_cast<long>(bytes),
                  bps, *bps ? " bps" : "    ", left, *left ? " left" : "     ");
    return text;
}

std::string status_line_text(const StatusLineParts& p, int columns) {
    const std::string full =
        labelled(p, padded(p.event, p.event_width), padded(p.status, p.status_width));
    if (columns <= 0) return full;
    // The last column is left free: some terminals wrap on writing it.
    const auto room = static_cast<std::size_t>(columns - 1);
    std::string line = full;
    std::string event = p.event;
    std::string status = p.status;
    if (line.size() > room) line = labelled(p, event, status);
    if (line.size() > room) {
        line = compact(p, event, status);
        // The length is tested first, so no character is cut once the line fits. The loop also
        // ends when both texts are empty.
        while (line.size() > room && cut_one(event, status))
            line = compact(p, event, status);
    }
    // Drops the figures' leading space. The figures must not be empty here, because substr(1)
    // would throw.
    if (line.size() > room) line = p.head + p.figures.substr(1);
    // Pads a short line and cuts one that is still too long.
    line.resize(room, ' ');
    return line;
}

void print_status_line(const StatusLineParts& parts) {
    line_print("%s\r", status_line_text(parts, platform::console::line_columns()).c_str());
}

}  // namespace tarnwick::display
