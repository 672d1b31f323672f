/*
 * Checks file searches by pattern and attribute over a small directory tree, then the wildcard
 * matcher alone. FindTest builds the tree for each test, and its helpers run a whole search,
 * find_first and then find_next on the same entry until it returns false. A search is either a
 * wildcard scan, which reads the directory, or a lookup of one exact name, which does not; the two
 * differ in how they treat case.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/dos/wildcard.h"
#include "platform_dos/temp_dir.h"

namespace dos = platform::dos;
using ::testing::ElementsAreArray;

namespace {

class FindTest : public ::testing::Test {
protected:
    // The names are chosen to collide: sub.txt is a directory that fits *.txt, so only its
    // attribute can keep it out, and .hidden.txt fits too but counts as hidden. Mode 0444 is what
    // makes ro.txt read-only. Files given no contents hold one byte.
    void SetUp() override {
        dir.file("Report.TXT", "12345");
        dir.file("notes.txt", "1234567890");
        dir.file("a.doc");
        dir.file("README");
        dir.file(".hidden.txt");
        chmod(dir.file("ro.txt").c_str(), 0444);
        std::filesystem::create_directory(dir.path() + "/sub");
        std::filesystem::create_directory(dir.path() + "/sub.txt");
    }

    // The entry is both result and search position: find_next continues from it and overwrites it,
    // so each one is copied into the list first. A search without a match gives an empty list.
    std::vector<dos::FindData> find_all(const std::string& pattern, uint8_t attributes) {
        std::vector<dos::FindData> found;
        dos::FindData entry;
        if (!dos::find_first(dir.path() + "/" + pattern, attributes, entry)) return found;
        do {
            found.push_back(entry);
        } while (dos::find_next(entry));
        return found;
    }

    std::vector<std::string> names(const std::string& pattern, uint8_t attributes) {
        std::vector<std::string> result;
        for (const auto& entry : find_all(pattern, attributes))
            result.push_back(entry.name);
        return result;
    }

    TempDir dir;
};

struct FindCase {
    const char* pattern;
    uint8_t attributes;
    std::vector<std::string> expected;
};

TEST_F(FindTest, WildcardsAndAttributeFilter) {
    using namespace dos::attr;
    // The order is part of the check: names come in byte order, capitals before small letters, so
    // README precedes Report.TXT and both precede a.doc. Wildcards ignore case, but a plain name
    // must match exactly, so report.txt finds nothing while report* finds Report.TXT. Attributes
    // add to the ordinary files and do not replace them; a read-only file needs none.
    const FindCase cases[] = {
        {"*.txt", 0, {"Report.TXT", "notes.txt", "ro.txt"}},
        {"*.TXT", 0, {"Report.TXT", "notes.txt", "ro.txt"}},
        {"*.*", 0, {"README", "Report.TXT", "a.doc", "notes.txt", "ro.txt"}},
        {"*", 0, {"README", "Report.TXT", "a.doc", "notes.txt", "ro.txt"}},
        {"?.DOC", 0, {"a.doc"}},
        {"??.doc", 0, {}},
        {"report*", 0, {"Report.TXT"}},
        {"Report.TXT", 0, {"Report.TXT"}},
        {"report.txt", 0, {}},
        {".hidden.txt", 0, {}},
        {".hidden.txt", Hidden, {".hidden.txt"}},
        {"ro.txt", 0, {"ro.txt"}},
        {"readme.*", 0, {"README"}},
        {"R*", 0, {"README", "Report.TXT", "ro.txt"}},
        {"*.txt", Hidden, {".hidden.txt", "Report.TXT", "notes.txt", "ro.txt"}},
        {"*.txt", Directory, {"Report.TXT", "notes.txt", "ro.txt", "sub.txt"}},
        {"sub", 0, {}},
        {"sub", Directory, {"sub"}},
        {"nothing*", Hidden | Directory | System, {}},
        {"", Directory, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_THAT(names(c.pattern, c.attributes), ElementsAreArray(c.expected));
    }
}

TEST_F(FindTest, EntriesCarryAttributesAndSizes) {
    const auto found = find_all("*", dos::attr::Hidden | dos::attr::Directory);
    auto entry = [&](const std::string& name) {
        for (const auto& e : found) {
            if (e.name == name) return e;
        }
        // Recorded without stopping: the empty entry returned lets the remaining checks run.
        ADD_FAILURE() << name << " not found";
        return dos::FindData{};
    };
    EXPECT_EQ(entry("notes.txt").size, 10u);
    EXPECT_EQ(entry("notes.txt").length_bytes, 10u);
    EXPECT_EQ(entry("notes.txt").attributes & (dos::attr::ReadOnly | dos::attr::Hidden), 0);
    EXPECT_NE(entry("ro.txt").attributes & dos::attr::ReadOnly, 0);
    EXPECT_NE(entry(".hidden.txt").attributes & dos::attr::Hidden, 0);
    EXPECT_NE(entry("sub").attributes & dos::attr::Directory, 0);
    // The directory's own entries are directories, not hidden files.
    EXPECT_EQ(entry(".").attributes & dos::attr::Hidden, 0);
    for (const auto& e : found)
        EXPECT_EQ(e.attributes & dos::attr::System, 0) << e.name;
}

TEST_F(FindTest, SpecWithoutDirectorySearchesTheCurrentOne) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    dos::FindData entry;
    // The result is kept and checked only after the working directory is back, since a failed
    // assertion returns at once.
    const bool found = dos::find_first("*.DOC", 0, entry);
    std::filesystem::current_path(old);
    ASSERT_TRUE(found);
    EXPECT_EQ(entry.name, "a.doc");
    EXPECT_FALSE(dos::find_next(entry));
}

// A name without wildcards is one lookup: the directory is never read, however
// many entries it holds, and the entry found is the one of that name.
TEST_F(FindTest, ExactNameAmongManyEntriesReadsNoDirectory) {
    // Sizes run through 0 to 6, so a size helps to show that the right entry was found: 2999 % 7
    // is 3 and 1234 % 7 is 2.
    for (int i = 0; i < 3000; ++i)
        dir.file("REPORT" + std::to_string(i) + ".TXT", std::string(i % 7, 'x'));
    // Zeroed after the fixture is built, since the counter belongs to the whole process.
    dos::dos_state.directory_reads = 0;
    struct Case {
        std::string name;
        uint8_t attributes;
        bool found;
        uint32_t size;
    };
    const Case cases[] = {
        {"REPORT2999.TXT", 0, true, 2999 % 7},  {"REPORT1234.TXT", 0, true, 1234 % 7},
        {"REPORT3000.TXT", 0, false, 0},        {"sub", 0, false, 0},
        {"sub", dos::attr::Directory, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dos::FindData entry;
        ASSERT_EQ(dos::find_first(dir.path() + "/" + c.name, c.attributes, entry), c.found);
        if (!c.found) continue;
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.size, c.size);
        // An exact name has one result at most, so going on ends the search, still without reading
        // the directory.
        EXPECT_FALSE(dos::find_next(entry));
    }
    EXPECT_EQ(dos::dos_state.directory_reads, 0u);
    // The question mark stands for exactly one character: REPORT2990 to REPORT2999 fit, REPORT299
    // does not. The one read counted below serves the whole scan, the find_next calls included.
    EXPECT_EQ(names("REPORT299?.TXT", 0).size(), 10u);
    EXPECT_EQ(dos::dos_state.directory_reads, 1u);
}

TEST_F(FindTest, MissingDirectoryFindsNothing) {
    dos::FindData entry;
    // A directory that does not exist looks the same to the caller as one without a match.
    EXPECT_FALSE(dos::find_first(dir.path() + "/none/*.*", dos::attr::Directory, entry));
}

TEST(Wildcard, MatchRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // The first two cases need the last star to stretch until b is the final character; a c after
    // it spoils the match. *.* takes names without a dot, but in file.* the part before the dot
    // must fit whole, so filex fails. Stars alone match an empty name, while an empty pattern does
    // not.
    const Case cases[] = {
        {"*a*b", "xxaYYb", true},
        {"*a*b", "xxaYYbc", false},
        {"a?c", "ABC", true},
        {"a?c", "ac", false},
        {"*.*", "noext", true},
        {"*.*", ".profile", true},
        {"*.t?t", "a.TXT", true},
        {"file.*", "file.c", true},
        {"file.*", "filex", false},
        {"***", "", true},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dos::wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    }
}

}  // namespace
