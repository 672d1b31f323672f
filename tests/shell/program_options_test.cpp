// The program as a user runs it: TARNWK words, command-line options and
// commands, indirect files and SEND specifications, each case ending before a
// transfer (most at PORT:0, "no port selected"), checked on standard output
// exactly and on the exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell/program_fixture.h"

namespace {

// Runs the built program once for each row of a table and compares everything it prints with the
// banner plus one expected message. The rows come from program_cases, which builds long inputs and
// two-line messages with small helpers, and they rely on the files that the fixture's SetUp puts
// in the working directory. Accepted input is recognised by the program getting as far as a port
// message, refused input by its own message. A separate test covers the file size limit with files
// too large to write out.
const std::string NO_PORT = "Tarnwick requires a valid port to operate";
// Expected for PORT:-1 and also for PORT:FFFF, because 65535 held in 16 signed bits is -1.
const std::string NO_PORT_IN_USE = "Tarnwick cannot find a port currently in use";
// Expected when a port is named but cannot be used: an address such as 2F8, or the default port 1
// while COM1 leads nowhere.
const std::string NOT_A_PORT = "Tarnwick port parameter does not specify a valid port";

// An item read from an indirect file is reported under the place that named the file: @env.opt in
// TARNWK gives "environment string", @resume.opt among the arguments gives "command line". The
// text ends without a newline, as the comparison is exact.
std::string item_error(const std::string& item, const std::string& message,
                       const std::string& place = "command line") {
    return "Error in " + place + " item: " + item + "\n" + message;
}

// Joins count copies with single blanks and none at either end, so the number of words is exactly
// count. PORT:0 plus 23 copies makes 24 words, which puts the first BOGUS:1 at word 25, where it
// is dropped; 23 copies and then BOGUS:1 puts it at word 24, where it is still read.
std::string words(const std::string& word, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? " " : "") + word;
    return text;
}

// Takes head by value and extends its own copy. The head comes first because words after SEND are
// taken as file specifications, so PORT:0 has to stand in front of it. Only the repeated items
// count towards the limit: 1023 pass and 1024 are refused.
std::vector<std::string> repeated(std::vector<std::string> head, const std::string& item,
                                  int count) {
    for (int i = 0; i < count; ++i)
        head.push_back(item);
    return head;
}

// Together these make a line of 254 + 46 = 300 characters. The reader cuts it after 254, so the
// first item is the name of a file that SetUp creates and the second is the rest, which matches
// nothing and appears in the message. A cut at another place would change the name reported.
const std::string LONG_NAME(254, 'a');
const std::string LONG_REST(46, 'b');

// The expected text must include a final newline where the program writes one, as for an indirect
// file that cannot be opened; most messages have none.
struct ProgramCase {
    const char* name;
    std::optional<std::string> tarnwk;
    std::vector<std::string> args;
    std::string expected;  // standard output after the banner
};

// A row for accepted input usually carries PORT:0, so the run stops at NO_PORT once all items have
// been taken. Rows for refused items mostly leave it out, as the error comes before the port
// matters. Limits are tested from both sides: BAUD:49 and BAUD:115201 are refused, BAUD:50 and
// BAUD:115200 pass. When adding a row, make sure that any file it names is created in SetUp, or is
// missing on purpose.
std::vector<ProgramCase> program_cases() {
    return {
        // The environment string.
        {"env two words and a command line", "PORT:0 COMPRESS:OFF", {"SEND", "A.TXT"}, NO_PORT},
        {"env empty", "", {"PORT:0", "R"}, NO_PORT},
        {"env only blanks", " \t  ", {}, "Neither sending nor receiving was specified"},
        {"env words past 24 dropped",
         "PORT:0 " + words("COMPRESS:ON", 23) + " " + words("BOGUS:1", 6),
         {"R"},
         NO_PORT},
        {"env 24th word read",
         words("COMPRESS:ON", 23) + " BOGUS:1",
         {"R"},
         item_error("BOGUS:1", "Unrecognized option", "environment string")},
        {"env command", "SEND", {"A.TXT"}, "Only options are allowed in environment string"},
        {"env indirect file",
         "@env.opt",
         {"R"},
         item_error("baud:1", "Invalid baud rate", "environment string")},
        {"no command", std::nullopt, {"BAUD:2400"}, "Neither sending nor receiving was specified"},
        // PORT.
        {"PORT:0", std::nullopt, {"PORT:0", "RECEIVE"}, NO_PORT},
        {"PORT:-1", std::nullopt, {"PORT:-1", "RECEIVE"}, NO_PORT_IN_USE},
        {"PORT:FFFF", std::nullopt, {"PORT:FFFF", "RECEIVE"}, NO_PORT_IN_USE},
        {"PORT:0xffff", std::nullopt, {"port:0xffff", "RECEIVE"}, NO_PORT_IN_USE},
        {"PORT:2F8(3)", std::nullopt, {"PORT:2F8(3)", "RECEIVE"}, NOT_A_PORT},
        {"PORT:2F8(3", std::nullopt, {"PORT:2F8(3", "RECEIVE"}, NOT_A_PORT},
        {"PORT:2F8X",
         std::nullopt,
         {"PORT:2F8X", "R"},
         item_error("PORT:2F8X", "Option set to invalid value")},
        {"PORT:2F8(3)X",
         std::nullopt,
         {"PORT:2F8(3)X", "R"},
         item_error("PORT:2F8(3)X", "Option set to invalid value")},
        {"PORT empty",
         std::nullopt,
         {"PORT:", "R"},
         item_error("PORT:", "Option set to invalid value")},
        // Names and abbreviations.
        {"b:2400", std::nullopt, {"PORT:0", "b:2400", "R"}, NO_PORT},
        {"bau:2400", std::nullopt, {"PORT:0", "bau:2400", "R"}, NO_PORT},
        {"C:ON",
         std::nullopt,
         {"C:ON", "R"},
         item_error("C:ON", "Does not uniquely identify an option")},
        {"CO:OFF", std::nullopt, {"PORT:0", "CO:OFF", "R"}, NO_PORT},
        {"CH:CHECKSUM", std::nullopt, {"PORT:0", "CH:CHECKSUM", "R"}, NO_PORT},
        {"BAUDRATE:2400",
         std::nullopt,
         {"BAUDRATE:2400", "R"},
         item_error("BAUDRATE:2400", "Unrecognized option")},
        {":ON",
         std::nullopt,
         {":ON", "R"},
         item_error(":ON", "Options must not begin with ':' or '-'")},
        {"-BAUD:2400",
         std::nullopt,
         {"-BAUD:2400", "R"},
         item_error("-BAUD:2400", "Options must not begin with ':' or '-'")},
        // Values.
        {"BAUD:49", std::nullopt, {"BAUD:49", "R"}, item_error("BAUD:49", "Invalid baud rate")},
        {"BAUD:50", std::nullopt, {"PORT:0", "BAUD:50", "R"}, NO_PORT},
        {"BAUD:115200", std::nullopt, {"PORT:0", "BAUD:115200", "R"}, NO_PORT},
        {"BAUD:115201",
         std::nullopt,
         {"BAUD:115201", "R"},
         item_error("BAUD:115201", "Invalid baud rate")},
        {"BAUD:2400X",
         std::nullopt,
         {"BAUD:2400X", "R"},
         item_error("BAUD:2400X", "Invalid baud rate")},
        {"BAUD empty", std::nullopt, {"BAUD:", "R"}, item_error("BAUD:", "Invalid baud rate")},
        {"baud:9", std::nullopt, {"baud:9", "R"}, item_error("baud:9", "Invalid baud rate")},
        {"baud:99 is within the range", std::nullopt, {"PORT:0", "baud:99", "R"}, NO_PORT},
        {"HANDSHAKE empty", std::nullopt, {"PORT:0", "HANDSHAKE:", "R"}, NO_PORT},
        {"HANDSHAKE:rts/cts", std::nullopt, {"PORT:0", "HANDSHAKE:rts/cts", "R"}, NO_PORT},
        {"HANDSHAKE:XON/XOFF",
         std::nullopt,
         {"HANDSHAKE:XON/XOFF", "R"},
         item_error("HANDSHAKE:XON/XOFF", "Option set to invalid value")},
        {"CHECKTYPE:CRC16",
         std::nullopt,
         {"CHECKTYPE:CRC16", "R"},
         item_error("CHECKTYPE:CRC16", "Option set to invalid value")},
        {"DISPLAY:MAYBE",
         std::nullopt,
         {"DISPLAY:MAYBE", "R"},
         item_error("DISPLAY:MAYBE", "Option set to invalid value")},
        {"RESUME:MAYBE",
         std::nullopt,
         {"RESUME:MAYBE", "R"},
         item_error("RESUME:MAYBE", "Option set to invalid value")},
        {"RESUME: empty",
         std::nullopt,
         {"RESUME:", "R"},
         item_error("RESUME:", "Option set to invalid value")},
        {"RESUME in the environment", "resume:on", {"PORT:0", "R"}, NO_PORT},
        {"RESUME bad in an indirect file",
         std::nullopt,
         {"@resume.opt", "R"},
         item_error("resume:sometimes", "Option set to invalid value")},
        {"RESUME bad in the environment",
         "RESUME:1",
         {"R"},
         item_error("RESUME:1", "Option set to invalid value", "environment string")},
        {"OVERWRITE, SUSPEND, TIMESTAMP",
         std::nullopt,
         {"PORT:0", "OVERWRITE:ON", "SUSPEND:on", "TIMESTAMP:OFF", "DISPLAY:OFF", "R"},
         NO_PORT},
        // Commands.
        {"R", std::nullopt, {"PORT:0", "R"}, NO_PORT},
        {"REC", std::nullopt, {"PORT:0", "REC"}, NO_PORT},
        {"RECEIVE with destination", std::nullopt, {"PORT:0", "RECEIVE", "incoming"}, NO_PORT},
        // A destination written as a directory must be one, before the port
        // is touched (COM1 leads nowhere: touching it would fail).
        {"RECEIVE to a missing directory",
         std::nullopt,
         {"RECEIVE", "missing/"},
         "Cannot receive to missing/: no such directory"},
        {"RECEIVE to a file written as a directory",
         std::nullopt,
         {"RECEIVE", "A.TXT/"},
         "Cannot receive to A.TXT/: no such directory"},
        {"RECEIVE to a directory written as one", std::nullopt, {"RECEIVE", "sub//"}, NOT_A_PORT},
        // A destination that is neither a directory nor a file, or in a file.
        {"RECEIVE to a device",
         std::nullopt,
         {"RECEIVE", "/dev/null"},
         "Cannot receive to /dev/null: not a directory or a regular file"},
        {"RECEIVE to a pipe",
         std::nullopt,
         {"RECEIVE", "fifo"},
         "Cannot receive to fifo: not a directory or a regular file"},
        {"RECEIVE into a file's name as a directory",
         std::nullopt,
         {"RECEIVE", "A.TXT/NEW.DAT"},
         "Cannot receive to A.TXT/NEW.DAT: A.TXT is not a directory"},
        {"RECEIVE to a new file", std::nullopt, {"PORT:0", "RECEIVE", "sub/NEW.DAT"}, NO_PORT},
        {"RECEIVE to an existing file", std::nullopt, {"PORT:0", "RECEIVE", "A.TXT"}, NO_PORT},
        {"RECEIVER", std::nullopt, {"RECEIVER"}, "Unrecognized command: RECEIVER"},
        {"receiver upper-cased", std::nullopt, {"receiver"}, "Unrecognized command: RECEIVER"},
        {"RECEIVE A B",
         std::nullopt,
         {"RECEIVE", "A", "B"},
         "Only one destination may be specified for receive"},
        {"S", std::nullopt, {"PORT:0", "S", "A.TXT"}, NO_PORT},
        {"SEND alone", std::nullopt, {"SEND"}, "No send files specified"},
        {"SEND A.TXT BAUD:2400",
         std::nullopt,
         {"SEND", "A.TXT", "BAUD:2400"},
         "No files match BAUD:2400"},
        {"pattern matched without case",
         std::nullopt,
         {"PORT:0", "SEND", "A.TXT", "*.txt"},
         NO_PORT},
        {"file name matched as written", std::nullopt, {"SEND", "a.txt"}, "No files match a.txt"},
        {"SEND naming a directory",
         std::nullopt,
         {"SEND", "sub"},
         "Cannot send sub: it is a directory; to send the files in it, give sub/*"},
        {"SEND naming a directory written as one",
         std::nullopt,
         {"SEND", "sub//"},
         "Cannot send sub//: it is a directory; to send the files in it, give sub/*"},
        {"SEND naming a device",
         std::nullopt,
         {"SEND", "/dev/null"},
         "Cannot send /dev/null: not a regular file"},
        {"SEND naming a pipe",
         std::nullopt,
         {"SEND", "fifo"},
         "Cannot send fifo: not a regular file"},
        {"1023 specifications", std::nullopt, repeated({"PORT:0", "SEND"}, "A.TXT", 1023), NO_PORT},
        {"1024 specifications", std::nullopt, repeated({"PORT:0", "SEND"}, "A.TXT", 1024),
         "Transfers must be of less than 1024 file specifications"},
        // Indirect files.
        {"list with empty line and blanks",
         std::nullopt,
         {"SEND", "@files.lst"},
         "No files match REPORT.DOC"},
        {"line with two options is one item",
         std::nullopt,
         {"@two.opt", "R"},
         item_error("BAUD:2400 COMPRESS:OFF", "Invalid baud rate")},
        {"300-character line is two items",
         std::nullopt,
         {"SEND", "@long.lst"},
         "No files match " + LONG_REST},
        {"@ alone", std::nullopt, {"@"}, "Cannot open indirect or batch file \n"},
        {"missing indirect file",
         std::nullopt,
         {"@nope.lst"},
         "Cannot open indirect or batch file nope.lst\n"},
        {"nested indirect file",
         std::nullopt,
         {"@nest.lst"},
         "Indirect or batch files cannot be nested"},
        {"indirect file ends while SEND collects",
         std::nullopt,
         {"SEND", "@one.lst", "b.txt", "missing.txt"},
         "No files match missing.txt"},
        {"indirect file with options and command", std::nullopt, {"@all.lst"}, NO_PORT},
    };
}

// The names, letter case and contents of these files are part of the expected messages, so
// changing one can break rows in the table.
class ProgramOptions : public ProgramFixture {
protected:
    void SetUp() override {
        // Has to come first: the paths below all start from dir.
        ProgramFixture::SetUp();
        // The upper-case name matters: the pattern *.txt must find it, while the plain name a.txt
        // must not.
        write_file("A.TXT", "0123456789");
        write_file("b.txt", "b");
        write_file(LONG_NAME, "long");
        std::filesystem::create_directory(dir + "/sub");
        // A pipe is neither a directory nor a regular file. It has to be refused by its type,
        // since opening one for reading with no writer would normally block. If it cannot be made,
        // the ASSERT ends SetUp and the test body does not run.
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
        // The blanks in front are dropped, so the message shows baud:1 alone.
        write_file("env.opt", "  baud:1\n");
        // The pattern matches A.TXT and the empty line is skipped, which leaves REPORT.DOC,
        // without its blanks, as the first specification to fail.
        write_file("files.lst", "*.TXT\n\n   REPORT.DOC\n");
        // Lines are not split at blanks, so the baud value here is "2400 COMPRESS:OFF", which is
        // not a number.
        write_file("two.opt", "BAUD:2400 COMPRESS:OFF\n");
        write_file("long.lst", LONG_NAME + LONG_REST + "\n");
        // The inner file exists, so the refusal can only be about nesting; the blanks before @ do
        // not hide it.
        write_file("nest.lst", "PORT:0\n  @files.lst\n");
        // When this file ends, SEND goes on collecting from the command line: b.txt is found and
        // missing.txt is reported.
        write_file("one.lst", "A.TXT\n");
        write_file("resume.opt", "resume:sometimes\n");
        // Carriage returns and the tab must be stripped. A BAUD:9600 with a carriage return left
        // on it would be refused like BAUD:2400X, and the run would not reach the port message.
        write_file("all.lst", "PORT:0\r\n\tBAUD:9600\r\nSEND\r\nA.TXT\r\n");
    }
};

TEST_F(ProgramOptions, TableOfCases) {
    for (const auto& c : program_cases()) {
        SCOPED_TRACE(c.name);
        // The qualified name is needed because the new variable run already hides the member
        // function inside its own initializer.
        const ProgramRun run = ProgramFixture::run(c.args, c.tarnwk);
        EXPECT_EQ(run.out, BANNER + c.expected);
        // Rows with valid options fail too, at the port, so one status fits the whole table.
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.signal, 0) << run.err;
    }
}

// Sparse files: the protocol's sizes are 32 bits, so 4 GiB is the first size
// that cannot be sent.
TEST_F(ProgramOptions, FileOf4GiBIsRefusedBeforeThePort) {
    // The file must exist before resize_file can extend it. No data is written, so the size costs
    // little disk space where sparse files are supported.
    const auto sparse = [&](const std::string& name, uintmax_t size) {
        write_file(name, "");
        std::filesystem::resize_file(dir + "/" + name, size);
    };
    // 4294967296 bytes. The wide type is needed because shifting a 32-bit 1 by 32 places is
    // undefined.
    sparse("big.dat", uintmax_t{1} << 32);
    // 4294967295 bytes, the largest size that 32 bits can hold.
    sparse("edge.dat", (uintmax_t{1} << 32) - 1);
    // No PORT:0 here: the default COM1 leads nowhere, so touching the port first would print
    // NOT_A_PORT instead. The pattern finds both large files whatever their case, and one file
    // that is too big stops the whole run although A.TXT could be sent.
    ProgramRun run = ProgramFixture::run({"SEND", "A.TXT", "*.DAT"});
    EXPECT_EQ(run.out,
              BANNER + "Cannot send big.dat: files of 4 GiB or more cannot be transferred");
    EXPECT_EQ(run.exit_status, 1);
    // One byte below the limit the file is accepted, and the run goes on to the port check.
    run = ProgramFixture::run({"PORT:0", "SEND", "edge.dat"});
    EXPECT_EQ(run.out, BANNER + NO_PORT);
    // Even with PORT:0 the size message wins, and it repeats the name as typed, including the
    // leading "./".
    run = ProgramFixture::run({"PORT:0", "SEND", "./big.dat"});
    EXPECT_EQ(run.out,
              BANNER + "Cannot send ./big.dat: files of 4 GiB or more cannot be transferred");
}

}  // namespace
