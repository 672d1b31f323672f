// The usage summary and the version line. The manual page takes its option,
// command, line-end and exit-status lists from this text at build time, so
// the two cannot drift apart: a block is a heading line ending in ':', items
// indented two blanks with their text from column 26, continuations indented
// further, paragraphs unindented.
#include "shell/usage.h"

#include <cstdio>
#include <cstring>

#include "version.h"

namespace tarnwick::shell {

namespace {

// Recognises a request for help or for the version in the first argument, and holds and prints the
// text for both. first_item_kind only classifies, with is_help_word for the help spellings; it is
// left to the caller to act on the answer with print_usage or print_version, neither of which ends
// the program. The text is one constant of joined literals, so each line needs its own newline.
// Its rate limits and bracketed defaults repeat by hand MIN_BAUD, MAX_BAUD and the initial values
// in Settings, and have to be changed together with them.
constexpr const char* USAGE =
    "Usage: tarnwick [OPTION:value ...] RECEIVE [destination]\n"
    "       tarnwick [OPTION:value ...] SEND filespec [filespec ...]\n"
    "       tarnwick --help | -h | /?\n"
    "       tarnwick --version\n"
    "\n"
    "Sends files over a serial line that is already connected, or receives them.\n"
    "Both ends run this module, one with SEND and the other with RECEIVE; the\n"
    "transfer is shown on a full-screen panel or on a status line.\n"
    "\n"
    "Commands:\n"
    "The command comes after the options; it may be shortened (R, S).\n"
    "  RECEIVE [destination]   receive into an existing directory, or under one\n"
    "                          file name; without a destination, into the\n"
    "                          current directory\n"
    "  SEND filespec ...       send the files each specification matches (* and ?\n"
    "                          are wildcards, matched without regard to case)\n"
    "\n"
    "Options:\n"
    "Each option is NAME:value. Names may be shortened to any leading part that\n"
    "names one option; names and values are read without regard to case. The\n"
    "default is in brackets.\n"
    "  BAUD:rate               line speed, 50 to 115200 bits a second [the speed\n"
    "                          the line already has]\n"
    "  CHECKTYPE:CRC|CHECKSUM  check of each data block [CRC]: the 16-bit sum\n"
    "                          misses two byte errors that cancel, the CRC-16\n"
    "                          catches them; sums are used only when both sides\n"
    "                          ask for them, and the log then says so\n"
    "  COMPRESS:ON|OFF         compress file data on the fly [ON]\n"
    "  DISPLAY:ON|OFF          full-screen panel, or status lines [ON]\n"
    "  HANDSHAKE:XOFF/XON|RTS/CTS|NONE\n"
    "                          flow control [XOFF/XON]\n"
    "  LOGFILE:file|NONE       append a line for each file sent or received to\n"
    "                          this log [NONE]\n"
    "  OVERWRITE:ON|OFF        ON replaces a file of the same name; OFF saves under\n"
    "                          a new numbered name (REPORT0.TXT ...) and says so in\n"
    "                          the log [OFF]\n"
    "  PORT:n|address(irq)     COM port 1 to 4, or a UART base address in hex with\n"
    "                          an optional interrupt line [1]\n"
    "  RESUME:ON|OFF           receiving: keep the confirmed part of a file that\n"
    "                          does not complete, and continue it in a later run\n"
    "                          when the same file (name, size, date) comes; a\n"
    "                          file changed with all three the same cannot be\n"
    "                          told [OFF]\n"
    "  SUSPEND:ON|OFF          accepted and kept, without effect [OFF]\n"
    "  TIMESTAMP:ON|OFF        give received files the sender's date and time [ON]\n"
    "\n"
    "Indirect files:\n"
    "An item @file stands for the lines of that file, one item a line (options,\n"
    "a command, file specifications); an indirect file cannot name another.\n"
    "\n"
    "Environment:\n"
    "  TARNWK                  options read before the command line, which\n"
    "                          overrides them: words separated by blanks, at most\n"
    "                          24, no commands\n"
    "  TARNWK_COM1..TARNWK_COM4\n"
    "                          the host line end behind each COM port (below);\n"
    "                          unset, COMn is /dev/ttyS(n-1)\n"
    "  DSZLOG                  a file written afresh at the start with one line\n"
    "                          for each file's outcome, as bulletin-board systems\n"
    "                          read it from their external protocols\n"
    "\n"
    "Line ends:\n"
    "  DEVICE                  a host serial device or pty (/dev/ttyUSB0); speed,\n"
    "                          word format and modem lines are mirrored\n"
    "  stdio                   standard input and output, as a terminal program\n"
    "                          runs an external protocol; the module's own\n"
    "                          messages then go to standard error\n"
    "  tcp:HOST:PORT           a raw TCP byte stream (a serial server such as\n"
    "                          ser2net, an emulator's port in transparent mode)\n"
    "  tcp-listen:HOST:PORT    the same, waiting for one connection\n"
    "  dosbox:HOST:PORT        a DOS emulator's null-modem serial port in its\n"
    "                          default mode\n"
    "  dosbox-listen:HOST:PORT\n"
    "                          the same, waiting for the emulator to connect\n"
    "  telnet:HOST:PORT        a telnet server, such as a bulletin-board system\n"
    "  fd:N                    a connection already open on descriptor N (a\n"
    "                          socket, a tty, a pipe end), as a bulletin-board\n"
    "                          system hands its caller over; left open as found\n"
    "  telnet-fd:N             the same, speaking telnet on it: what the board\n"
    "                          agreed is kept, what this end changes put back\n"
    "  telnet-stdio            telnet on standard input and output; nothing\n"
    "                          else is written there: the display goes to the\n"
    "                          controlling terminal, or nowhere\n"
    "  cable:PATH              one end of the virtual null-modem cable\n"
    "                          tarnwick-cable\n"
    "\n"
    "Exit status:\n"
    "0 after a successful transfer; 1 after a failed or cancelled one (a signal\n"
    "cancels as Esc does), a file that could not be sent or stored, or an error\n"
    "in the options or files given; 0 for --help and --version.\n";

// Compares whole words and minds the case, unlike option names: "-h" is a help word, while "-H"
// and "--HELP" are not. `word` must not be null, since strcmp reads it at once; first_item_kind
// makes sure of that before it calls.
bool is_help_word(const char* word) {
    return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0 ||
           std::strcmp(word, "/?") == 0;
}

}  // namespace

// Looks at argv[1] and nothing after it. For `tarnwick --help SEND A.TXT` the answer is Help, and
// the words that follow play no part; for `tarnwick BAUD:9600 --help` it is Other, because the
// help word stands second.
FirstItem first_item_kind(int argc, char** argv) {
    // With no arguments argc is 1, and this returns before any comparison. The null test covers an
    // argument list that is shorter than argc claims; without it strcmp would be given a null
    // pointer.
    if (argc < 2 || argv[1] == nullptr) return FirstItem::Other;
    if (is_help_word(argv[1])) return FirstItem::Help;
    // The version has a single spelling and no short form, so "-v" or "--vers" falls through to
    // Other.
    if (std::strcmp(argv[1], "--version") == 0) return FirstItem::Version;
    // Other covers a missing argument, an ordinary option or command and a mistyped "--" word
    // alike; a caller that needs to tell them apart has to look at the arguments itself.
    return FirstItem::Other;
}

void print_usage() {
    // fputs adds no newline and interprets nothing, so the text ends with its own newline, and a
    // percent sign put into it later would print as it stands. Through printf it would be taken as
    // a format.
    std::fputs(USAGE, stdout);
}

void print_version() {
    // The version is passed as an argument and not joined to the format, so TARNWICK_VERSION has
    // to be a C string and any character in it prints unchanged.
    std::printf("tarnwick (Tarnwick File Transfer Module) %s\n", TARNWICK_VERSION);
}

}  // namespace tarnwick::shell
