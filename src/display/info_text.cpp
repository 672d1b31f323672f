// The fixed information texts of the panel, its notice box and the closing
// screen's information page.
#include <string_view>

#include "display/panel.h"

namespace tarnwick::display {

// Supplies the wording that the panel and the closing screen place on the screen. The drawing code
// takes each block's column from its first line, so changing that line's length shifts the whole
// block. Here 72 characters give column 5. The row counts are fixed too: panel.cpp passes 5 for
// both blocks, which must change together with the arrays.
const char* const INFO_BLOCK_1[5] = {
    "Files stream without pauses between blocks; the receiver checks each one",
    "and asks for a restart from its last good byte when a block is damaged",
    "or lost, so a noisy line costs time but never data. File data are",
    "compressed on the fly unless COMPRESS:OFF is given.",
    "Press Esc to cancel: the other side is told and the transfer stops.",
};

// Drawn either below the first block, in that block's column, or later by closing_info_pause, in a
// column worked out from its own first line. Both come to column 5 with the present texts.
const char* const INFO_BLOCK_2[5] = {
    "Settings come from the TARNWK environment variable and the command line",
    "as NAME:value words; @name reads more of them from a file, one a line.",
    "PORT, BAUD, CHECKTYPE, HANDSHAKE and COMPRESS set up the line; LOGFILE",
    "names a log that gets one line for every file received or sent.",
    "OVERWRITE and TIMESTAMP decide how received files are stored.",
};

// Both lines need the same length, since the box corners are joined directly to their ends.
const char* const NOTICE_LINES[2] = {
    "   Tarnwick streaming file transfer protocol    ",
    "      Esc cancels the transfer at any time      ",
};

// These checks read copies of the texts, so an edit to a notice line must be repeated here; 48 is
// also NOTICE_LENGTH in panel.cpp.
static_assert(std::string_view("   Tarnwick streaming file transfer protocol    ").size() == 48);
static_assert(std::string_view("      Esc cancels the transfer at any time      ").size() == 48);

// The 22 lines fill rows 2 to 23 inside the frame. A lost comma would join two lines and leave a
// null pointer at the end, which the drawing loop would pass on. Blank lines are therefore empty
// strings.
const char* const INFO_PAGE[22] = {
    "Tarnwick moves files between two systems joined by a serial line. One side",
    "is started with SEND and a list of file specifications, the other with",
    "RECEIVE and an optional destination: a directory, or a file name for a",
    "single file.",
    "",
    "The sender never waits between blocks or files. The receiver checks every",
    "block with a CRC-16 or a 16-bit sum, and when one is damaged or missing it",
    "asks the sender to go back to the last byte it confirmed. Data are packed",
    "with an adaptive LZW coder while they travel.",
    "",
    "Options, as NAME:value, in TARNWK or on the command line:",
    "  PORT      COM port 1 to 4          BAUD      line speed (kept if unset)",
    "  CHECKTYPE CRC or CHECKSUM          COMPRESS  ON or OFF",
    "  HANDSHAKE XOFF/XON, RTS/CTS, NONE  DISPLAY   ON: this panel, OFF: a line",
    "  LOGFILE   log of files moved       OVERWRITE ON: replace, OFF: new name",
    "  TIMESTAMP keep the sender's date   RESUME    keep a failed file's part",
    "",
    "An indirect file @name holds further options or files, one a line.",
    "Esc cancels a transfer; the other side is told and stops as well.",
    "The exit status is 0 after a successful transfer and 1 otherwise; every",
    "file moved gets a line in the log when LOGFILE is given.",
    "",
};

}  // namespace tarnwick::display
