// Runs a program as a user would: arguments, a whole environment of our
// choosing, a working directory; collects standard output, standard error and
// the exit status. The child is bounded by an alarm that ends it.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    std::string out;
    std::string err;
    int exit_status = -1;  // -1 when ended by a signal
    int signal = 0;
};

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, const std::string& cwd,
                       unsigned timeout_seconds = 30);

// The same with standard output on a terminal (a pty's slave; out gets what
// the terminal received, after the tty's own output processing). Standard
// input and error stay as in run_program.
ProgramRun run_program_on_terminal(const std::string& program, const std::vector<std::string>& args,
                                   const std::vector<std::string>& env, const std::string& cwd,
                                   unsigned timeout_seconds = 30);
