// The values options leave in the Settings record (the messages of refused
// items are checked by running the program).
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "settings/settings.h"
#include "shell/options.h"

namespace settings = tarnwick::settings;
namespace shell = tarnwick::shell;

namespace {

// Each case pairs a word list with the checks its words should pass. parse puts the words into a
// fresh Settings record and ValuesStored hands the result to check, so a case names only the
// fields it cares about. The test at the end leaves parse aside, because it needs two passes over
// one record.
struct OptionCase {
    std::vector<std::string> items;  // after element 0
    std::function<void(const shell::Settings&)> check;
};

// The list starts with the program name because parse_items takes items from element 1 on. The
// record begins at its defaults on each call, so no case sees what an earlier one stored.
shell::Settings parse(const std::vector<std::string>& items) {
    shell::Settings settings;
    std::vector<std::string> list{"tarnwick"};
    list.insert(list.end(), items.begin(), items.end());
    shell::parse_items(settings, list, true, shell::PLACE_COMMAND_LINE);
    return settings;
}

TEST(Options, ValuesStored) {
    using S = const shell::Settings&;
    const OptionCase cases[] = {
        {{},
         [](S s) {
             // With no items the defaults remain. A baud of -1 means none was asked for, and the
             // line then keeps the speed it was found at.
             EXPECT_EQ(s.port, 1);
             EXPECT_EQ(s.irq, -1);
             EXPECT_EQ(s.baud, -1);
             EXPECT_EQ(s.rts_cts, 0);
             EXPECT_EQ(s.xon_xoff, 1);
             EXPECT_FALSE(s.log_file);
             EXPECT_EQ(s.overwrite, 0);
             EXPECT_EQ(s.timestamp, 1);
             EXPECT_EQ(s.check_type, settings::CHECK_CRC);
             EXPECT_EQ(s.compress, 1);
             EXPECT_EQ(s.suspend, 0);
             EXPECT_EQ(s.resume, 0);
             EXPECT_FALSE(s.receive_to);
         }},
        {{"b:2400"}, [](S s) { EXPECT_EQ(s.baud, 2400); }},
        {{"bau:1200"}, [](S s) { EXPECT_EQ(s.baud, 1200); }},
        {{"BAUD:  +300"}, [](S s) { EXPECT_EQ(s.baud, 300); }},
        {{"CO:OFF"}, [](S s) { EXPECT_EQ(s.compress, 0); }},
        {{"CH:CHECKSUM"}, [](S s) { EXPECT_EQ(s.check_type, settings::CHECK_CHECKSUM); }},
        {{"CH:CHECKSUM", "checktype:crc"},
         [](S s) { EXPECT_EQ(s.check_type, settings::CHECK_CRC); }},
        {{"PORT:2F8(3)"},
         [](S s) {
             // The port is read as hexadecimal with or without 0x, and the number in parentheses
             // goes to irq.
             EXPECT_EQ(s.port, 0x2F8);
             EXPECT_EQ(s.irq, 3);
         }},
        {{"PORT:2F8(3"},
         [](S s) {
             // The closing parenthesis may be left out.
             EXPECT_EQ(s.port, 0x2F8);
             EXPECT_EQ(s.irq, 3);
         }},
        {{"PORT:2F8(5)", "P:2"},
         [](S s) {
             // P:2 has no parentheses, so it replaces the port and leaves the earlier irq of 5 in
             // place.
             EXPECT_EQ(s.port, 2);
             EXPECT_EQ(s.irq, 5);
         }},
        {{"PORT:FFFF"}, [](S s) { EXPECT_EQ(s.port, -1); }},
        {{"PORT:0x3e8"}, [](S s) { EXPECT_EQ(s.port, 0x3E8); }},
        {{"HANDSHAKE:rts/cts"},
         [](S s) {
             // A handshake value sets both flags, so choosing RTS/CTS also clears the XON/XOFF
             // default of 1.
             EXPECT_EQ(s.rts_cts, 1);
             EXPECT_EQ(s.xon_xoff, 0);
         }},
        {{"HANDSHAKE:RTS/CTS", "H:XOFF/XON"},
         [](S s) {
             EXPECT_EQ(s.rts_cts, 0);
             EXPECT_EQ(s.xon_xoff, 1);
         }},
        {{"HANDSHAKE:"},
         [](S s) {
             // An empty value turns both kinds of flow control off instead of restoring the
             // default.
             EXPECT_EQ(s.rts_cts, 0);
             EXPECT_EQ(s.xon_xoff, 0);
         }},
        {{"HANDSHAKE:None"}, [](S s) { EXPECT_EQ(s.xon_xoff, 0); }},
        {{"LOGFILE:C:\\LOGS\\T.LOG"}, [](S s) { EXPECT_EQ(s.log_file, "C:\\LOGS\\T.LOG"); }},
        {{"logfile:Logs/Transfer.Log"}, [](S s) { EXPECT_EQ(s.log_file, "Logs/Transfer.Log"); }},
        {{"LOGFILE:a.log", "LOGFILE:none"}, [](S s) { EXPECT_FALSE(s.log_file); }},
        {{"LOGFILE:a.log", "L:"}, [](S s) { EXPECT_FALSE(s.log_file); }},
        {{"OVERWRITE:ON", "SUSPEND:on", "TIMESTAMP:OFF"},
         [](S s) {
             // Each switch is moved away from its default (0, 0 and 1), otherwise an ignored item
             // would pass unnoticed.
             EXPECT_EQ(s.overwrite, 1);
             EXPECT_EQ(s.suspend, 1);
             EXPECT_EQ(s.timestamp, 0);
         }},
        {{"RESUME:ON"}, [](S s) { EXPECT_EQ(s.resume, 1); }},
        {{"r:on", "RES:off"}, [](S s) { EXPECT_EQ(s.resume, 0); }},
        {{"resume:On", "P:2"},
         [](S s) {
             EXPECT_EQ(s.resume, 1);
             EXPECT_EQ(s.port, 2);
         }},
        {{"RECEIVE", "InBox/New.Dat"}, [](S s) { EXPECT_EQ(s.receive_to, "InBox/New.Dat"); }},
        {{"BAUD:9600", "rec"},
         [](S s) { EXPECT_EQ(s.receive_to, platform::dos::current_directory()); }},
    };
    for (const auto& c : cases) {
        // The trace names the words of a failing case; EXPECT failures do not end the loop.
        SCOPED_TRACE(testing::PrintToString(c.items));
        c.check(parse(c.items));
    }
}

TEST(Options, CommandLineOverridesEnvironment) {
    shell::Settings settings;
    shell::parse_items(settings, {"", "LOGFILE:TRANSFER.LOG", "DISPLAY:OFF", "BAUD:300"}, false,
                       shell::PLACE_ENVIRONMENT);
    // Checked between the passes, since the second one sets display back to 1 and would hide an
    // ignored DISPLAY:OFF.
    EXPECT_EQ(settings.display, 0);
    shell::parse_items(settings, {"tarnwick", "LOGFILE:NONE", "DISPLAY:ON"}, true,
                       shell::PLACE_COMMAND_LINE);
    // NONE removes a name that the environment pass had stored.
    EXPECT_FALSE(settings.log_file);
    EXPECT_EQ(settings.display, 1);
    // Only the environment gave a baud rate, so it must survive a second pass that does not
    // mention one.
    EXPECT_EQ(settings.baud, 300);
}

}  // namespace
