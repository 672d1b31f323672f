// The transfer log. Write errors are not looked for. Each entry is flushed as
// it is written, so that a process killed later (or ended by a third signal,
// which runs no exit handlers) leaves the lines of every file decided so far.
#include "settings/log.h"

#include <string>

#include "settings/settings.h"

namespace tarnwick::settings {

TransferLog transfer_log;
LogHooks log_hooks;

namespace {

// Indexed by reason code. Entry 0 only holds the place of the completed code, which log_entry
// never looks up.
constexpr const char* REASON_TEXTS[] = {
    "",
    "by remote system",
    "by user",
    "Carrier lost",
    "error limit exceeded",
    "remote stopped sending",
    "unrecoverable error",
    "file error",
};

constexpr int LAST_TABLED_REASON = static_cast<int>(std::size(REASON_TEXTS)) - 1;

struct LaterReason {
    int code;
    const char* text;
};

// Codes past the table that both sides pass on, with the words their screens
// use, and the log's own codes.
constexpr LaterReason LATER_REASONS[] = {
    {8, "Too many files"},
    {9, "No space on disk."},
    {10, "Can't open file"},
    {LOG_REASON_NOT_FOUND, "file not found"},
    {LOG_REASON_NOT_CONFIRMED, "sent, not confirmed by the receiver"},
};

}  // namespace

const char* log_reason_text(int reason_code) {
    if (reason_code >= 0 && reason_code <= LAST_TABLED_REASON) return REASON_TEXTS[reason_code];
    for (const LaterReason& later : LATER_REASONS) {
        if (later.code == reason_code) return later.text;
    }
    return "file error";
}

void log_open(const char* file_name) {
    transfer_log.stream = std::fopen(file_name, "a");
    if (transfer_log.stream == nullptr) fatal_error("Can't open %s as logfile", file_name);
}

void log_entry(int sent, std::string_view name, std::string_view saved_as, int reason_code,
               int32_t bytes) {
    if (log_hooks.file_outcome) log_hooks.file_outcome(sent, name, saved_as, reason_code, bytes);
    std::FILE* stream = transfer_log.stream;
    if (stream == nullptr) return;
    const std::string name_text(name);
    std::fprintf(stream, "%s %s %s\n", sent ? "Sent" : "Received", name_text.c_str(),
                 reason_code == 0 ? ": Completed" : "");
    if (reason_code != 0) {
        std::fprintf(stream, "  Transfer cancelled: %s\n", log_reason_text(reason_code));
    } else if (!sent && !saved_as.empty()) {
        std::fprintf(stream, "  Saved as %s\n", std::string(saved_as).c_str());
    }
    std::fflush(stream);
}

void log_checked_by_sums() {
    if (transfer_log.stream == nullptr) return;
    std::fputs("  Checked by 16-bit sums\n", transfer_log.stream);
    std::fflush(transfer_log.stream);
}

void log_resumed_at(uint32_t offset) {
    if (transfer_log.stream == nullptr) return;
    std::fprintf(transfer_log.stream, "  Resumed at %lu\n", static_cast<unsigned long>(offset));
    std::fflush(transfer_log.stream);
}

}  // namespace tarnwick::settings
