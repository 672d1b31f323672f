// Where a received file is written and how it takes its name. Every file is
// written under a hidden temporary name in its destination directory and
// takes its local name only once it is complete, so a file under a real name
// is never a partial one, whatever ends the process. The local name is chosen
// at the file's start by the naming rules; at completion it is taken only
// while it is still free (or, with OVERWRITE, by replacing the file that was
// there), else the numbering goes on from it.
#pragma once

#include <cstdio>
#include <string>

namespace tarnwick::receive {

// How the completed file takes its local name.
struct NamePlan {
    bool replace = false;      // replaces the file there (OVERWRITE)
    bool numbered = false;     // local_name is already a numbered name
    unsigned next_number = 0;  // attempt number of the next numbered name
};

// Chooses the local name, starting from the first one in `name`, by the
// naming rules: a name that exists is replaced with OVERWRITE (unless it is
// read-only), else numbered. False when no free name was found within the
// attempt limit.
bool choose_local_name(std::string& name, NamePlan& plan);

// Creates a new, empty hidden file in the directory of `beside` for writing;
// its name goes to `temporary`. None when it cannot be created.
std::FILE* create_temporary(const std::string& beside, std::string& temporary);

// Gives the completed file at `temporary` its local name `name`, going on with
// the numbered names when another file has taken that name since; `name` is
// then the name it took. False when it could not be renamed.
bool place_completed_file(const std::string& temporary, std::string& name, NamePlan& plan);

}  // namespace tarnwick::receive
