/*
 * Checks the DOS-style file services against real files in a temporary directory: date and time
 * words, lengths, renames, holds, opening and creating files, and armed faults. Most tests act
 * through the dos calls and then look at the result by a second route, such as stat,
 * std::filesystem or a reopened stream. Streams buffer their output, so several tests turn on
 * whether bytes reach the file before its length or time is changed. Free memory and the armed
 * faults live in the global dos_state, which the tests using them reset before and after. The
 * size-limit test runs in a forked child because the limit holds for a whole process.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/dos/dos_time.h"
#include "platform_dos/temp_dir.h"

namespace dos = platform::dos;

namespace {

// Closes its file at the end of the scope, which also writes out what is still buffered; the
// time-stamp tests place their blocks around that moment. A failed open leaves file null.
struct Stream {
    explicit Stream(const std::string& path, const char* mode)
        : file(std::fopen(path.c_str(), mode)) {}
    ~Stream() {
        if (file) std::fclose(file);
    }
    std::FILE* file;
};

TEST(FileDateTime, WordsRoundTripThroughTheModificationTime) {
    TempDir dir;
    const std::string path = dir.file("stamp.dat", "data");
    const uint16_t date = dos::pack_dos_date(2021, 6, 15);
    // DOS time words count seconds in steps of two, so an even second is needed for an exact round
    // trip.
    const uint16_t time = dos::pack_dos_time(13, 45, 22);
    {
        Stream s(path, "r+b");
        ASSERT_TRUE(dos::set_file_date_time(s.file, date, time));
        uint16_t got_date = 0, got_time = 0;
        ASSERT_TRUE(dos::get_file_date_time(s.file, got_date, got_time));
        EXPECT_EQ(got_date, date);
        EXPECT_EQ(got_time, time);
    }
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The DOS words carry no time zone; they stand for local time, hence localtime_r and not
    // gmtime_r.
    std::tm local{};
    localtime_r(&info.st_mtime, &local);
    EXPECT_EQ(local.tm_year + 1900, 2021);
    EXPECT_EQ(local.tm_mon + 1, 6);
    EXPECT_EQ(local.tm_mday, 15);
    EXPECT_EQ(local.tm_hour, 13);
    EXPECT_EQ(local.tm_min, 45);
    EXPECT_EQ(local.tm_sec, 22);

    dos::FindData found;
    // The directory search must report the same words as the open stream did.
    ASSERT_TRUE(dos::find_first(path, 0, found));
    EXPECT_EQ(found.date, date);
    EXPECT_EQ(found.time, time);
}

TEST(FileDateTime, BufferedDataDoesNotMoveTheTimeAtClose) {
    TempDir dir;
    const std::string path = dir.path() + "/late.dat";
    const uint16_t date = dos::pack_dos_date(1999, 12, 31);
    const uint16_t time = dos::pack_dos_time(23, 59, 58);
    {
        Stream s(path, "wb");
        // These 19 bytes are still in the stream's buffer when the time is set. If they were
        // written only at close, that write would move the modification time to now.
        std::fputs("still in the buffer", s.file);
        ASSERT_TRUE(dos::set_file_date_time(s.file, date, time));
    }
    Stream s(path, "rb");
    uint16_t got_date = 0, got_time = 0;
    ASSERT_TRUE(dos::get_file_date_time(s.file, got_date, got_time));
    EXPECT_EQ(got_date, date);
    EXPECT_EQ(got_time, time);
    // The time was not kept at the cost of the data: all 19 bytes arrived.
    EXPECT_EQ(dos::file_length(s.file), 19);
}

TEST(FileDateTime, TimesBefore1980ReadAsTheFirstDosDay) {
    TempDir dir;
    const std::string path = dir.file("old.dat");
    // The second field is the modification time: 86400 * 365 seconds after the start of 1970, well
    // before the first year a DOS date can hold.
    const utimbuf times{0, 86400 * 365};  // 1971
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    Stream s(path, "rb");
    // Starts at 1 so that the 0 expected below must come from the call.
    uint16_t date = 0, time = 1;
    ASSERT_TRUE(dos::get_file_date_time(s.file, date, time));
    EXPECT_EQ(date, dos::pack_dos_date(1980, 1, 1));
    EXPECT_EQ(time, 0);
}

TEST(FileLength, SetLengthCutsAndExtends) {
    TempDir dir;
    const std::string path = dir.file("len.dat", std::string(100, 'a'));
    Stream s(path, "r+b");
    EXPECT_EQ(dos::file_length(s.file), 100);
    ASSERT_TRUE(dos::set_file_length(s.file, 40));
    EXPECT_EQ(dos::file_length(s.file), 40);
    ASSERT_TRUE(dos::set_file_length(s.file, 200));
    EXPECT_EQ(dos::file_length(s.file), 200);
    // Buffered bytes reach the file before it is cut.
    std::fseek(s.file, 0, SEEK_SET);
    // Ten bytes wait in the buffer when the file is cut to 5. Written after the cut, they would
    // make it 10 long again.
    std::fputs("0123456789", s.file);
    ASSERT_TRUE(dos::set_file_length(s.file, 5));
    EXPECT_EQ(dos::file_length(s.file), 5);
    std::fseek(s.file, 0, SEEK_SET);
    // One read asks for 8 bytes and gets 5; the zeros left in the array end the string for the
    // comparison.
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, s.file), 5u);
    EXPECT_STREQ(text, "01234");
    // A negative length is refused.
    EXPECT_FALSE(dos::set_file_length(s.file, -1));
}

TEST(FileServices, DeleteAndRename) {
    TempDir dir;
    const std::string from = dir.file("from.dat", "one");
    const std::string to = dir.file("to.dat", "two");
    // An existing file at the new name is no obstacle here, unlike with rename_to_new_name.
    EXPECT_TRUE(dos::rename_file(from, to));
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_EQ(std::filesystem::file_size(to), 3u);
    EXPECT_TRUE(dos::delete_file(to));
    // Deleting a file that is already gone reports failure.
    EXPECT_FALSE(dos::delete_file(to));
}

// The rename for completed files never replaces what is at the new name, not
// even a dangling symbolic link.
TEST(FileServices, RenameToNewNameNeverReplaces) {
    TempDir dir;
    const std::string from = dir.file("from.dat", "new");
    const std::string taken = dir.file("taken.dat", "old");
    const std::string link_name = dir.path() + "/link.dat";
    // The target doesn't exist, so a check that follows links would take this name for free.
    std::filesystem::create_symlink(dir.path() + "/nowhere", link_name);
    EXPECT_EQ(dos::rename_to_new_name(from, taken), dos::RenameResult::NameTaken);
    EXPECT_EQ(dos::rename_to_new_name(from, link_name), dos::RenameResult::NameTaken);
    EXPECT_EQ(std::filesystem::file_size(taken), 3u);
    EXPECT_TRUE(std::filesystem::is_symlink(link_name));
    EXPECT_EQ(dos::rename_to_new_name(from, dir.path() + "/free.dat"), dos::RenameResult::Renamed);
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_EQ(std::filesystem::file_size(dir.path() + "/free.dat"), 3u);
    // The source was moved away just above, so the failure is Failed and not NameTaken, although
    // the new name is free.
    EXPECT_EQ(dos::rename_to_new_name(from, dir.path() + "/other.dat"), dos::RenameResult::Failed);
}

TEST(FileServices, HeldFileIsNeitherHeldTwiceNorDeleted) {
    TempDir dir;
    const std::string path = dir.file("held.dat", "data");
    std::FILE* first = std::fopen(path.c_str(), "r+b");
    // The hold belongs to the open stream and not to the process: a second stream on the same file
    // is refused even here, within one process.
    std::FILE* second = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(dos::hold_file(first));
    EXPECT_FALSE(dos::hold_file(second));
    EXPECT_FALSE(dos::delete_unless_held(path));
    EXPECT_TRUE(std::filesystem::exists(path));
    // Closing the stream is what ends its hold; there is no separate release.
    std::fclose(first);
    EXPECT_TRUE(dos::hold_file(second));
    std::fclose(second);
    EXPECT_TRUE(dos::delete_unless_held(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    // A missing file gives false as well, so false alone doesn't mean that the file is held.
    EXPECT_FALSE(dos::delete_unless_held(path));
}

TEST(Environment, LookupAndCurrentDirectory) {
    setenv("TW_DOS_TEST_VAR", "", 1);
    // A variable set to nothing is an empty string; only an unset one is none.
    EXPECT_EQ(dos::env_lookup("TW_DOS_TEST_VAR"), std::optional<std::string>(""));
    unsetenv("TW_DOS_TEST_VAR");
    EXPECT_EQ(dos::env_lookup("TW_DOS_TEST_VAR"), std::nullopt);

    // A directory path past any DOS limit is still reported whole.
    TempDir dir;
    std::string deep = dir.path();
    // Adds 12 * 41 = 492 characters to the path, while each single name stays at 40, which file
    // systems accept.
    for (int i = 0; i < 12; ++i)
        deep += "/" + std::string(40, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(deep);
    const auto reported = dos::current_directory();
    // The current directory belongs to the whole process, so it is put back before the first
    // assertion that could leave the test early.
    std::filesystem::current_path(old);
    ASSERT_TRUE(reported.has_value());
    // The temporary directory may be reached through symbolic links, which canonical resolves.
    EXPECT_EQ(std::filesystem::path(*reported), std::filesystem::canonical(deep));
}

TEST(FreeMemory, AmpleByDefaultAndSettable) {
    dos::dos_state = {};
    // Holds from 32 * 96 = 3072 bytes upwards.
    EXPECT_GE(dos::free_memory() / 96 - 2, 30u);
    dos::set_free_memory(1000);
    EXPECT_EQ(dos::free_memory(), 1000u);
    // Resetting the state brings the default back, for the tests that follow too.
    dos::dos_state = {};
    EXPECT_EQ(dos::free_memory(), dos::DEFAULT_FREE_MEMORY_BYTES);
}

}  // namespace

// A file to write into is only ever one of this user's own, by its own name.
TEST(FileServices, OwnFileOpensOnlyARegularFileByItsOneName) {
    TempDir dir;
    const std::string own = dir.file("own.dat", "own");
    const std::string outside = dir.file("outside.dat", "outside");
    std::filesystem::create_symlink(outside, dir.path() + "/link.dat");
    const std::string linked = dir.file("linked.dat", "linked");
    // The file now has two names and is refused even under its first one.
    std::filesystem::create_hard_link(linked, dir.path() + "/second.dat");
    ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() + "/sub");
    const struct {
        const char* name;
        bool opens;
    } cases[] = {{"own.dat", true}, {"link.dat", false}, {"linked.dat", false},
                 {"fifo", false},   {"sub", false},      {"missing.dat", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A missing file gives null: this call opens but doesn't create.
        std::FILE* stream = dos::open_own_file(dir.path() + "/" + c.name);
        EXPECT_EQ(stream != nullptr, c.opens);
        if (stream != nullptr) std::fclose(stream);
    }
    // Creating through the link is refused as a taken name. The link's target must keep its 7
    // bytes, as checked below.
    EXPECT_EQ(dos::create_new_file(dir.path() + "/link.dat"), nullptr);
    EXPECT_EQ(dos::last_file_error(), dos::FileError::NameTaken);
    std::FILE* created = dos::create_new_file(dir.path() + "/made.dat");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    EXPECT_EQ(std::filesystem::file_size(outside), 7u);

    // A path below a regular file, such as own.dat/x, counts as Missing and not as an error;
    // devices and pipes are Other.
    const struct {
        std::string path;
        dos::PathKind kind;
    } kinds[] = {{own, dos::PathKind::File},
                 {dir.path() + "/sub", dos::PathKind::Directory},
                 {dir.path() + "/fifo", dos::PathKind::Other},
                 {"/dev/null", dos::PathKind::Other},
                 {dir.path() + "/missing", dos::PathKind::Missing},
                 {own + "/x", dos::PathKind::Missing}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(dos::path_kind(k.path), k.kind);
    }
}

// The test hook: the nth call of an operation from now fails with the error
// chosen, once or for good, and the others run as ever.
TEST(FileFaults, ArmedCallsFailWithTheChosenError) {
    TempDir dir;
    Stream s(dir.path() + "/f.dat", "w+b");
    ASSERT_NE(s.file, nullptr);
    dos::dos_state = {};
    // The count starts with the next call: the write of 'a' passes, 'b' fails, and the fault is
    // then spent, so "cd" is written.
    dos::arm_file_fault(dos::FileOperation::Write, 2, dos::FileError::NoSpace);
    EXPECT_TRUE(dos::put_byte(s.file, 'a'));
    EXPECT_FALSE(dos::put_byte(s.file, 'b'));
    EXPECT_EQ(dos::last_file_error(), dos::FileError::NoSpace);
    EXPECT_TRUE(dos::write_bytes(s.file, "cd", 2));

    // With FAULT_FOR_GOOD the fault stays armed, and each seek in the loop fails.
    dos::arm_file_fault(dos::FileOperation::Seek, 1, dos::FileError::Other, dos::FAULT_FOR_GOOD);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(dos::seek_to(s.file, 0));
    EXPECT_EQ(dos::last_file_error(), dos::FileError::Other);
    dos::arm_file_fault(dos::FileOperation::SetLength, 1, dos::FileError::NoSpace);
    EXPECT_FALSE(dos::set_file_length(s.file, 1));
    // The fault was for one call, so this one really cuts the file to the 1 byte found at the end.
    EXPECT_TRUE(dos::set_file_length(s.file, 1));
    dos::arm_file_fault(dos::FileOperation::Hold, 1, dos::FileError::Other);
    EXPECT_FALSE(dos::hold_file(s.file));
    EXPECT_TRUE(dos::hold_file(s.file));
    // Clears the seek fault, which would otherwise last into later tests.
    dos::dos_state = {};
    EXPECT_TRUE(dos::seek_to(s.file, 0));
    EXPECT_EQ(dos::file_length(s.file), 1);
}

// Under a file-size limit the write that passes it fails; the process lives
// on to cancel the file. Run in a child, which alone takes the limit.
TEST(FileServices, SizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
    TempDir dir;
    const std::string path = dir.path() + "/big.dat";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Soft and hard limit are both 4096 bytes, half of the block written below.
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        std::FILE* file = dos::create_new_file(path);
        if (file == nullptr) _exit(4);
        const std::string block(8192, 'x');
        // The flush belongs to the check: a stream may take bytes into its buffer and meet the
        // limit only when it writes them out.
        const bool written =
            dos::write_bytes(file, block.data(), block.size()) && dos::flush_stream(file);
        // The child leaves by _exit so that it doesn't run the parent's exit handlers or write out
        // its copied buffers. Status 0 means the write failed as wanted; 3, 4 and 5 name the step
        // that went wrong.
        _exit(written ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // By default, passing the limit raises SIGXFSZ, which ends the process; a normal exit shows
    // that it did not.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The part that fits stays in the file; removing it is left to the caller.
    EXPECT_EQ(std::filesystem::file_size(path), 4096u);
}
