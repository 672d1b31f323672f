// --help, -h, /? and --version as a user types them: answered before the
// TARNWK words or any option is read, on standard output, with status 0;
// anywhere else, or spelt otherwise, they stay items of the option parser.
#include <sstream>
#include <string>
#include <vector>

#include "shell/options.h"
#include "shell/program_fixture.h"
#include "version.h"

namespace {

class ProgramHelp : public ProgramFixture {};

// Blank lines within the text are kept as empty strings, but a newline at the very end adds no
// further line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// rfind with position 0 can match only at the start of the line, which makes it a prefix test.
bool has_line_starting(const std::string& text, const std::string& start) {
    for (const auto& line : lines_of(text)) {
        if (line.rfind(start, 0) == 0) return true;
    }
    return false;
}

TEST_F(ProgramHelp, HelpWordsPrintTheUsageAndExitZero) {
    const std::vector<std::vector<std::string>> calls = {
        {"--help"}, {"-h"}, {"/?"}, {"--help", "SEND", "nothing.txt"}};
    // Taken with TARNWK unset and the default port paths, to compare with the runs below. The
    // check on its first words comes before the loop, since otherwise empty output from every call
    // would pass as equal.
    const std::string reference = run({"--help"}).out;
    ASSERT_EQ(reference.rfind("Usage: tarnwick", 0), 0u) << reference;
    for (const auto& args : calls) {
        SCOPED_TRACE(args[0] + " (" + std::to_string(args.size()) + " items)");
        // A TARNWK that would fail and a COM port on stdio change nothing.
        const ProgramRun bad_env = run(args, "BOGUS:1 SEND", {"stdio"});
        // BOGUS:1 would end a normal run with an error and status 1, so status 0 shows that TARNWK
        // was not parsed. The last call shows that items after the help word are not looked at
        // either.
        EXPECT_EQ(bad_env.exit_status, 0);
        EXPECT_EQ(bad_env.out, reference);
        EXPECT_EQ(bad_env.err, "");
    }
}

TEST_F(ProgramHelp, UsageNamesEveryOptionLineEndAndTheExitStatus) {
    const std::string usage = run({"--help"}).out;
    for (const auto& entry : tarnwick::shell::option_table) {
        // An entry with an empty name has no usage line to look for.
        if (entry.name[0] == '\0') continue;
        SCOPED_TRACE(entry.name);
        // The colon ends the name, so a longer option that begins the same way cannot satisfy the
        // check.
        EXPECT_TRUE(has_line_starting(usage, std::string("  ") + entry.name + ":"));
    }
    // These are line starts, indentation included. "  TARNWK " keeps its trailing blank so that
    // the TARNWK_COM1 line cannot stand in for it.
    for (const char* end :
         {"  DEVICE", "  stdio", "  tcp:HOST:PORT", "  tcp-listen:HOST:PORT", "  dosbox:HOST:PORT",
          "  dosbox-listen:HOST:PORT", "  telnet:HOST:PORT", "  cable:PATH", "  TARNWK ",
          "  TARNWK_COM1..TARNWK_COM4", "  RECEIVE", "  SEND", "Exit status:", "Indirect files:"}) {
        SCOPED_TRACE(end);
        EXPECT_TRUE(has_line_starting(usage, end));
    }
    for (const auto& line : lines_of(usage)) {
        // 79 characters fit an 80-column screen without wrapping.
        EXPECT_LE(line.size(), 79u) << line;
    }
}

TEST_F(ProgramHelp, VersionLine) {
    const ProgramRun version = run({"--version"}, "BOGUS:1");
    EXPECT_EQ(version.out,
              std::string("tarnwick (Tarnwick File Transfer Module) ") + TARNWICK_VERSION + "\n");
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.err, "");
}

TEST_F(ProgramHelp, ElsewhereOrSpeltOtherwiseTheyAreItems) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // The word counts only as the first item and only in its exact spelling. An unrecognized
    // command is reported in upper case, as --helpme shows; after SEND the same word is a file
    // specification and is reported as typed.
    const Case cases[] = {
        {{"--HELP"}, "Unrecognized command: --HELP"},
        {{"--helpme"}, "Unrecognized command: --HELPME"},
        {{"-H"}, "Unrecognized command: -H"},
        {{"--usage"}, "Unrecognized command: --USAGE"},
        {{"-v"}, "Unrecognized command: -V"},
        {{"PORT:0", "--help"}, "Unrecognized command: --HELP"},
        {{"PORT:0", "--version"}, "Unrecognized command: --VERSION"},
        {{"SEND", "--help"}, "No files match --help"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProgramRun r = run(c.args);
        // The error text ends the output without a newline.
        EXPECT_EQ(r.out, BANNER + c.expected);
        EXPECT_EQ(r.exit_status, 1);
    }
}

}  // namespace
