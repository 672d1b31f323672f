// The items a user types to learn about the program: --help (also -h and the
// DOS habit /?) and --version, taken only as the first argument and before
// any option is read. Anything else, an unknown --WORD too, goes to the
// option parser as before.
#pragma once

namespace tarnwick::shell {

enum class FirstItem { Other, Help, Version };

FirstItem first_item_kind(int argc, char** argv);

// The usage summary on standard output.
void print_usage();
// "tarnwick (Tarnwick File Transfer Module) VERSION" on standard output.
void print_version();

}  // namespace tarnwick::shell
