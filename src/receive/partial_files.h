// Partial files (RESUME:ON). A received file that does not complete is kept,
// hidden, in its destination directory under a name that carries what
// identifies it: the sender's name for it, its announced size and its time
// stamp. The name is taken as soon as the file's start is read, and only
// data whose check has passed are written to it, so whatever ends the
// process the partial file holds confirmed data only, and its name ends in
// their length and CRC-32. A later transfer of the same file (same
// name, size and time stamp) stores into it and asks the sender, with a
// restart request, for the rest, but only when it is a regular file of this
// user, not a link, and holds just what the record says.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tarnwick::receive {

// After the items of the message that started the current file (the size
// and time stamp follow the file start): moves the file to its partial file,
// a kept one that matches (then resumed at its length) or a new one. Returns
// the result that ends the transfer when the restart request fails, else 0.
int16_t take_partial_file();

// Writes a partial file's byte: held until its block is confirmed, and
// written once a later byte finds the confirmed offset past it. -1 when
// writing to the file fails.
int write_partial_byte(int byte);

// Writes the held bytes: all of them (a completed file) or only those
// confirmed. False when the write fails.
bool commit_partial_data(std::FILE* stream, bool all);

// Keeps the failed current file as its partial file: cut to the part
// recorded on the disk and closed (removed when there is none).
void keep_partial_file(std::FILE* stream);

// Removes the sender name's partial files other than `except` (a path; empty
// for none), so that at most one is kept per sender name. Only files as this
// program left them go; anything else of such a name stays.
void remove_other_partials(const std::string& except);

}  // namespace tarnwick::receive
