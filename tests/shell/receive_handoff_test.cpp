// The RECEIVE hand-off's destination rule: an existing directory gets the
// separator appended, a destination written with one is a directory, and
// anything else is the name of the one file to receive.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <stdlib.h>

#include "settings/settings.h"
#include "shell/handoffs.h"

namespace settings = tarnwick::settings;
namespace shell = tarnwick::shell;

namespace {

TEST(ReceiveHandoff, DirectoryOrFileName) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tw-recv-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;
    std::filesystem::create_directory(dir + "/Incoming");
    struct Case {
        std::string destination;
        std::string path;
        int16_t is_file;
    };
    const Case cases[] = {
        {dir + "/Incoming", dir + "/Incoming/", 0},
        {dir + "/incoming", dir + "/incoming", 1},  // a name is looked up as written
        {dir + "/Incoming/NEW.DAT", dir + "/Incoming/NEW.DAT", 1},
        {dir + "/Incoming/", dir + "/Incoming/", 0},  // written as a directory
        {dir + "/missing/x", dir + "/missing/x", 1},
        {"/", "/", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        settings::program_settings = {};
        shell::prepare_receive(c.destination, 1);
        EXPECT_EQ(settings::program_settings.receive_path, c.path);
        EXPECT_EQ(settings::program_settings.receive_path_is_file, c.is_file);
        EXPECT_EQ(settings::program_settings.overwrite_enabled, 1);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
