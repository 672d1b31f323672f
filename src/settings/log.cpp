// The transfer log. Write errors are not looked for; the process end flushes
// and closes the stream.
#include "settings/log.h"

#include <string>

#include "settings/settings.h"

namespace tarnwick::settings {

// Null until log_open succeeds; while it is, log_entry and log_resumed_at return at once, so
// callers need not ask whether a log was wanted.
TransferLog transfer_log;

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

}  // namespace

const char* log_reason_text(int reason_code) {
    // The table covers 0 to 7, so -1 and 8 both read the same as 7.
    if (reason_code < 0 || reason_code > LAST_TABLED_REASON) return "file error";
    return REASON_TEXTS[reason_code];
}

void log_open(const char* file_name) {
    transfer_log.stream = std::fopen(file_name, "a");
    if (transfer_log.stream == nullptr) fatal_error("Can't open %s as logfile", file_name);
}

void log_entry(int sent, std::string_view name, std::string_view saved_as, int reason_code) {
    std::FILE* stream = transfer_log.stream;
    if (stream == nullptr) return;
    // A view need not end in a null character, which %s relies on, hence the copy.
    const std::string name_text(name);
    // Success gives "Sent a.txt : Completed"; with reason 3 the line stops after the name and
    // "Carrier lost" goes on the next.
    std::fprintf(stream, "%s %s %s\n", sent ? "Sent" : "Received", name_text.c_str(),
                 reason_code == 0 ? ": Completed" : "");
    if (reason_code != 0) {
        std::fprintf(stream, "  Transfer cancelled: %s\n", log_reason_text(reason_code));
        return;
    }
    if (!sent && !saved_as.empty()) {
        std::fprintf(stream, "  Saved as %s\n", std::string(saved_as).c_str());
    }
}

void log_resumed_at(uint32_t offset) {
    if (transfer_log.stream == nullptr) return;
    std::fprintf(transfer_log.stream, "  Resumed at %lu\n", static_cast<unsigned long>(offset));
}

}  // namespace tarnwick::settings
