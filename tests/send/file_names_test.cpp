// The names a sent file goes by: the walk over the specifications (directory
// part kept, names as on disk, patterns matched without regard to case), the wire
// name, and the archive-extension test that keeps a file uncompressed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "send/send_files.h"
#include "send/sender.h"
#include "send/temp_files.h"

namespace tarnwick::send {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Collects what is left of the walk set up by the latest send_paths_begin. The position is kept
// outside this function, so a second call goes on from there instead of starting over; any result
// but 1 ends the loop.
std::vector<std::string> all_paths() {
    std::vector<std::string> paths;
    std::string path;
    while (next_send_path(path) == 1)
        paths.push_back(path);
    return paths;
}

TEST(NextSendPath, WalksEverySpecificationWithItsDirectoryPart) {
    TempDir dir;
    dir.file("Alpha.TXT", "a");
    dir.file("beta.txt", "b");
    dir.file("gamma.dat", "c");
    dir.file(".hidden.txt", "h");
    dir.subdir("sub.txt");
    // The pattern must give Alpha.TXT and beta.txt but neither the dot file nor the directory
    // sub.txt. GAMMA.DAT differs from the second specification only in case and must add no path,
    // which leaves 2 + 1 = 3.
    send_paths_begin({dir.path() + "/*.TXT", dir.path() + "/gamma.dat", dir.path() + "/GAMMA.DAT"});
    const auto paths = all_paths();
    ASSERT_EQ(paths.size(), 3u);
    // The order of matches within one pattern is left open, while gamma.dat must come after them
    // because its specification does.
    EXPECT_THAT(std::vector<std::string>(paths.begin(), paths.begin() + 2),
                UnorderedElementsAre(dir.path() + "/Alpha.TXT", dir.path() + "/beta.txt"));
    EXPECT_EQ(paths[2], dir.path() + "/gamma.dat");
}

TEST(NextSendPath, SkipsSpecificationsThatMatchNothingAndEndsOnce) {
    TempDir dir;
    dir.file("one.bin", "1");
    send_paths_begin(
        {dir.path() + "/vanished.bin", dir.path() + "/one.bin", dir.path() + "/nothing*.x"});
    EXPECT_THAT(all_paths(), ElementsAre(dir.path() + "/one.bin"));
    // A call after the end must return 0 and leave the caller's string alone; the preset text
    // would show a write.
    std::string path = "unchanged";
    EXPECT_EQ(next_send_path(path), 0);
    EXPECT_EQ(path, "unchanged");
}

TEST(NextSendPath, ASpecificationWithoutDirectoryGivesTheBareName) {
    TempDir dir;
    dir.file("Report.Txt", "r");
    // A bare name is looked up in the current directory, so this object has to live until the walk
    // is over.
    const CurrentDirectory inside(dir.path());
    send_paths_begin({"Report.Txt"});
    EXPECT_THAT(all_paths(), ElementsAre("Report.Txt"));
}

TEST(WireName, IsThePartAfterTheLastSlash) {
    struct Case {
        const char* path;
        const char* name;
    };
    // Only a slash separates: a drive prefix stays in the name, and a trailing slash leaves an
    // empty one.
    const Case cases[] = {{"/tmp/dir/sub/FILE.TXT", "FILE.TXT"},
                          {"FILE.TXT", "FILE.TXT"},
                          {"dir/", ""},
                          {"C:FILE.TXT", "C:FILE.TXT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(wire_name(c.path), c.name);
    }
}

TEST(IsPrecompressedName, ArchiveExtensionsWithoutRegardToCase) {
    struct Case {
        const char* path;
        bool precompressed;
    };
    // The false cases fix the edges: a longer extension, a name that is nothing but the extension,
    // a missing dot, and an archive extension that is not the last one.
    const Case cases[] = {{"/d/a.zip", true}, {"/d/a.Zip", true},   {"/d/a.ZIP", true},
                          {"x.arc", true},    {"x.LZH", true},      {"x.pak", true},
                          {"x.zoo", true},    {"/d/a.ZIPX", false}, {".ZIP", false},
                          {"a.zi", false},    {"azip", false},      {"/d/a.txt", false},
                          {"/d/zip.", false}, {"a.ZIP.txt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileTableEntry entry;
        entry.path = c.path;
        // Another flag is set beforehand to show that the test changes its own bit and keeps the
        // rest.
        entry.flags = ENTRY_ACKNOWLEDGED;
        is_precompressed_name(entry);
        EXPECT_EQ((entry.flags & ENTRY_PRECOMPRESSED) != 0, c.precompressed);
        EXPECT_TRUE(entry.flags & ENTRY_ACKNOWLEDGED);
    }
}

}  // namespace
}  // namespace tarnwick::send
