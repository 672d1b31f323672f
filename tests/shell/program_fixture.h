// A temporary working directory with the files the program cases name, and
// the environment every run gets: TARNWK_COM1..4 never reach a real port.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/run_program.h"

inline const std::string BANNER =
    "Tarnwick File Transfer Module\n"
    "Streaming, error-correcting file transfer over a serial line\n"
    "\n";

class ProgramFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void write_file(const std::string& name, const std::string& contents) const {
        std::ofstream(dir + "/" + name, std::ios::binary) << contents;
    }
    // COM1..COM4 mapped to nonexistent paths unless given here.
    std::vector<std::string> environment(const std::optional<std::string>& tarnwk,
                                         const std::vector<std::string>& coms = {}) const;
    ProgramRun run(const std::vector<std::string>& args,
                   const std::optional<std::string>& tarnwk = std::nullopt,
                   const std::vector<std::string>& coms = {},
                   const std::string& program = TARNWICK_PROGRAM) const {
        return run_program(program, args, environment(tarnwk, coms), dir);
    }

    std::string dir;
};
