// The program checks its own file: a plain copy runs, a damaged or altered
// one warns on standard error and ends with status 1 before the banner.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/program_fixture.h"

namespace {

class SelfCheck : public ProgramFixture {
protected:
    // The copy keeps the permissions, so it can be executed. copy_file throws if the target
    // exists, hence one copy at a time in a directory.
    std::string copy_program() {
        const std::string copy = dir + "/tarnwick-copy";
        std::filesystem::copy_file(TARNWICK_PROGRAM, copy);
        return copy;
    }
};

// Overwrites one byte in place. Opening for both reading and writing keeps the rest of the file,
// where writing alone would truncate it. The stream closes on return, so the change is in the file
// before the program starts.
void patch(const std::string& path, std::uintmax_t offset, char value) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(value);
}

char byte_at(const std::string& path, std::uintmax_t offset) {
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<char>(file.get());
}

TEST_F(SelfCheck, PlainCopyRuns) {
    // PORT:0 makes the program stop with a known message right after the banner, which shows that
    // it got past the check without needing a COM port.
    const ProgramRun run = ProgramFixture::run({"PORT:0", "R"}, std::nullopt, {}, copy_program());
    EXPECT_EQ(run.out, BANNER + "Tarnwick requires a valid port to operate");
    EXPECT_EQ(run.err.find("self-check"), std::string::npos) << run.err;
}

TEST_F(SelfCheck, DamagedOrAlteredCopyRefusesToRun) {
    using Damage = void (*)(const std::string&);
    const std::pair<const char*, Damage> damages[] = {
        // A text the program prints only after the check, so that the damage
        // cannot change what runs before it.
        {"a letter of the banner changed",
         [](const std::string& p) {
             std::ifstream in(p, std::ios::binary);
             const std::string bytes{std::istreambuf_iterator<char>(in), {}};
             const auto at = bytes.find("error-correcting");
             ASSERT_NE(at, std::string::npos);
             // Swaps one letter for its capital, so the file's length and all other bytes stay the
             // same.
             patch(p, at, 'E');
         }},
        {"a digit of the check value changed",
         [](const std::string& p) {
             // The last byte but one: offset 998 in a file of 1000 bytes. A '0' becomes '1' and
             // anything else becomes '0', so the byte is sure to change.
             const auto at = std::filesystem::file_size(p) - 2;
             patch(p, at, byte_at(p, at) == '0' ? '1' : '0');
         }},
        {"the check value cut off",
         [](const std::string& p) {
             std::filesystem::resize_file(p, std::filesystem::file_size(p) - 92);
         }},
        {"a byte appended", [](const std::string& p) { std::ofstream(p, std::ios::app) << 'x'; }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        const std::string copy = copy_program();
        damage(copy);
        const ProgramRun run = ProgramFixture::run({"PORT:0", "R"}, std::nullopt, {}, copy);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("self-check"), std::string::npos) << run.err;
        // Makes room for the next round's copy_program, which would throw on an existing file.
        std::filesystem::remove(copy);
    }
}

}  // namespace
