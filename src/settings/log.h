// The transfer log: one short record per file sent or received, appended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace tarnwick::settings {

struct TransferLog {
    std::FILE* stream = nullptr;  // open to the end of the process, or none
};

extern TransferLog transfer_log;

// Opens the log for appending; fatal when it cannot be opened.
void log_open(const char* file_name);

// log_entry's first argument.
inline constexpr int LOG_RECEIVED = 0, LOG_SENT = 1;

// Reason codes of the log's own, past those of the two sides' results: a file
// gone when its turn came, and one whose data all left but whose receipt the
// receiver never confirmed.
inline constexpr int LOG_REASON_NOT_FOUND = 30;
inline constexpr int LOG_REASON_NOT_CONFIRMED = 31;

// sent: LOG_SENT or LOG_RECEIVED. saved_as: the local path of a received file, or
// empty for none. reason_code: 0 completed, else a reason of the reason table.
// bytes: the file's bytes that went through, -1 when not known.
void log_entry(int sent, std::string_view name, std::string_view saved_as, int reason_code,
               int32_t bytes = -1);

// Who else hears of every file's outcome as the log records it, log or no
// log: the result log a board reads (filled in by the shell).
struct LogHooks {
    void (*file_outcome)(int sent, std::string_view name, std::string_view saved_as,
                         int reason_code, int32_t bytes) = nullptr;
};
extern LogHooks log_hooks;

// The line after a received file's entry when it went on from the data a
// failed transfer of it had kept.
void log_resumed_at(uint32_t offset);

// The line after a file's entry when its blocks were checked by the 16-bit
// arithmetic sum, which misses errors a CRC catches.
void log_checked_by_sums();

// The reason text of a non-zero reason code; codes of neither the table nor
// the later texts read "file error".
const char* log_reason_text(int reason_code);

}  // namespace tarnwick::settings
