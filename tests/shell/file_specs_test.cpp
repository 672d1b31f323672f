// SEND's specifications: stored as typed, every match counted, sizes summed.
#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include "shell/file_specs.h"
#include "shell/options.h"

namespace shell = tarnwick::shell;
using ::testing::ElementsAre;

namespace {

// Each test runs with the temporary directory as its working directory, because the specifications
// it sends are relative names. The sizes 100, 20 and 3 differ, so a wrong total shows which file
// was missed or added.
class FileSpecs : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-specs-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so it needs a writable buffer; pattern
        // holds the real name only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        write("A.TXT", 100);
        write("b.txt", 20);
        write("REPORT.DOC", 3);
        std::ofstream(dir + "/FILES.LST") << "*.TXT\n\n   REPORT.DOC\n";
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        // The list is global and would still hold the specifications of the test before.
        shell::file_spec_list = {};
    }
    void TearDown() override {
        // Step out of the directory before it is deleted, so that the next test starts from one
        // that exists.
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }
    void write(const std::string& name, std::size_t size) {
        std::ofstream(dir + "/" + name) << std::string(size, 'x');
    }
    shell::Settings send(std::vector<std::string> items) {
        // Element 0 takes the place of the program name; the items proper start at SEND.
        items.insert(items.begin(), {"tarnwick", "SEND"});
        shell::Settings settings;
        shell::parse_items(settings, items, true, shell::PLACE_COMMAND_LINE);
        return settings;
    }

    std::string dir;
    std::filesystem::path old_cwd;
};

TEST_F(FileSpecs, FileMatchedTwiceIsCountedTwice) {
    const auto settings = send({"*.TXT", "A.TXT"});
    EXPECT_EQ(settings.send_file_count, 3);
    // *.TXT matches A.TXT and b.txt, since patterns ignore case, and A.TXT then adds its 100 bytes
    // again.
    EXPECT_EQ(settings.send_total_bytes, 100 + 20 + 100);
    EXPECT_THAT(shell::file_spec_list.send_specs, ElementsAre("*.TXT", "A.TXT"));
}

TEST_F(FileSpecs, IndirectListGivesItsNonEmptyLines) {
    const auto settings = send({"@FILES.LST"});
    EXPECT_THAT(shell::file_spec_list.send_specs, ElementsAre("*.TXT", "REPORT.DOC"));
    EXPECT_EQ(settings.send_file_count, 3);
    EXPECT_EQ(settings.send_total_bytes, 123);
}

TEST_F(FileSpecs, TotalPast32BitsWrapsAsThe32BitFigure) {
    std::ofstream(dir + "/BIG1.DAT");
    std::ofstream(dir + "/BIG2.DAT");
    const uintmax_t three_gib = uintmax_t{3} << 30;
    // Growing a file this way writes no data, so the two files need hardly any disk space where
    // sparse files are supported.
    std::filesystem::resize_file(dir + "/BIG1.DAT", three_gib);
    std::filesystem::resize_file(dir + "/BIG2.DAT", three_gib);
    const auto settings = send({"BIG?.DAT"});
    EXPECT_EQ(settings.send_file_count, 2);
    // Two files of 3 GiB make 6 GiB, which leaves 2 GiB (2147483648) in 32 bits. The casts compare
    // the bit pattern, whatever the sign of the stored figure.
    EXPECT_EQ(static_cast<uint32_t>(settings.send_total_bytes),
              static_cast<uint32_t>(2 * three_gib));
}

}  // namespace
