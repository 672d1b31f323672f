// The host's entry. A COM port on stdio takes standard input and output only
// after the start, so that --help and --version still answer on standard
// output, and before the rest, whose output then goes to standard error.
#include "platform/line/com_mapping.h"
#include "shell/entry.h"

int main(int argc, char** argv) {
    tarnwick::shell::program_start(argc, argv);
    platform::line::prepare_host_streams();
    tarnwick::shell::program_main(argc, argv);
}
