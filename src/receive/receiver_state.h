// The receiving side's working record: one instance for the transfer, reset
// with `receiver_state = {};` at its start. The status display reads the
// announced sizes and counts from here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/dos.h"
#include "receive/file_placement.h"

namespace tarnwick::receive {

// A sender's file date and time; -1 in year: no valid date, -1 in hour: no
// valid time.
struct FileStamp {
    int16_t year = -1;
    int16_t month = 0;
    int16_t day = 0;
    int16_t hour = -1;
    int16_t minute = 0;
    int16_t second = 0;
};

// With RESUME:ON, the current file while it is written to a partial file
// (partial_files.h).
struct PartialFile {
    bool check_due = false;  // the file start's message is not yet fully read
    bool active = false;     // written_name is a partial file
    int32_t committed = 0;   // bytes of it written to disk, all confirmed
    int32_t named = 0;       // the part of them its name records
    std::string held;        // bytes after those, not yet confirmed
    int32_t resumed_at = 0;  // offset a resumed file went on from; 0: not resumed
    std::string stem;        // its name before what it holds (partial_files.h)
    uint32_t crc = 0;        // CRC-32 of its committed bytes
};

struct ReceiverState {
    int32_t announced_total = -1;  // batch bytes from the S item; -1 while not announced
    int32_t confirmed_offset = 0;  // bytes of the current file received and found good
    FileStamp sender_stamp;        // from the t item
    int32_t announced_size = -1;   // current file size from the s item; -1 while not announced
    int16_t announced_files = 0;   // from the N item; 0 until it arrives
    std::string remote_name;       // the file name as the sender gave it
    std::string local_name;        // the path the current file is saved under
    // The hidden file the current file is written to, renamed to local_name
    // only when the file completes. Empty when none, so a completed file is
    // never deleted by mistake.
    std::string written_name;
    NamePlan name_plan;         // how the completed file takes local_name
    int16_t end_reason = 0;     // a ReceiverEvent number; 0 while none
    int16_t decompressing = 0;  // 1 while the current file arrives compressed
    int16_t destination_is_file = 0;
    // The destination file has been given to a file of the batch; no later
    // file may take it.
    bool destination_file_taken = false;
    // Files of this batch stored complete; the batch succeeded only when
    // every file started was.
    int16_t files_completed = 0;
    // Bytes delivered to the current file; also its write position.
    int32_t file_bytes_written = 0;
    // The most stream bytes that came between a restart request and its
    // answer: how deep the line is.
    int32_t answer_lag_bytes = 0;
    // Why a write, seek or length change of the current file failed; once
    // one has, the file cannot complete. None while all is well.
    platform::dos::FileError file_failure = platform::dos::FileError::None;
    // The final answer has gone out: the sender owes nothing more.
    bool final_answer_given = false;
    PartialFile partial;
};

extern ReceiverState receiver_state;

}  // namespace tarnwick::receive
