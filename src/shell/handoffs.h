// Handing the transfer to the receiving or the sending side.
#pragma once

#include <string>

#include "shell/options.h"

namespace tarnwick::shell {

// Sets receive_path, receive_path_is_file and overwrite_enabled from the
// destination; fatal for a destination with a wildcard.
void prepare_receive(const std::string& destination, int16_t overwrite);
// Before the port is touched: a destination written with a trailing '/'
// must name an existing directory, any other must not be a device, a pipe
// or a socket, nor lie in a directory that is a file; fatal when it does.
void check_receive_destination(const std::string& destination);

void run_receive(const std::string& destination, int16_t overwrite);
void run_send(const Settings& settings);

}  // namespace tarnwick::shell
