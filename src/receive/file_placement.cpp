// Temporary files are created exclusively, so that a name that exists (a
// symbolic link included) is never opened for writing.
#include "receive/file_placement.h"

#include "platform/dos/dos.h"
#include "receive/local_names.h"
#include "settings/settings.h"

namespace tarnwick::receive {

namespace {

namespace dos = platform::dos;

// A bound on the numbered and temporary names tried before giving up.
constexpr unsigned NAME_ATTEMPT_LIMIT = 10000;

bool file_exists(const std::string& name, dos::FindData& found) {
    return dos::find_first(name, dos::attr::ReadOnly | dos::attr::Hidden, found);
}

// A read-only file is kept even when overwriting is enabled.
bool may_replace(const dos::FindData& found) {
    return settings::program_settings.overwrite_enabled &&
           (found.attributes & dos::attr::ReadOnly) == 0;
}

// The counter lives in the plan, so numbering resumes where it stopped: if choosing a name ended
// with number 4, a later clash tries 5. At the limit it returns false and leaves name as it was.
bool next_numbered_name(std::string& name, NamePlan& plan) {
    if (plan.next_number >= NAME_ATTEMPT_LIMIT) return false;
    name = numbered_name(name, plan.next_number++);
    plan.numbered = true;
    return true;
}

}  // namespace

bool choose_local_name(std::string& name, NamePlan& plan) {
    plan = {};
    for (;;) {
        dos::FindData found;
        if (!file_exists(name, found)) return true;
        // Only the name first asked for may be replaced; once numbering has begun, a taken name is
        // passed over even if it is writable.
        if (!plan.numbered && may_replace(found)) {
            plan.replace = true;
            return true;
        }
        if (!next_numbered_name(name, plan)) return false;
    }
}

std::FILE* create_temporary(const std::string& beside, std::string& temporary) {
    const std::string directory(directory_part(beside));
    for (unsigned k = 0; k < NAME_ATTEMPT_LIMIT; ++k) {
        temporary = directory + std::string(OWN_NAME_PREFIX) + std::to_string(k) + ".tmp";
        std::FILE* stream = dos::create_new_file(temporary);
        // Only a taken name is worth another number; on any other error the null stream goes back
        // at once.
        if (stream != nullptr || dos::last_file_error() != dos::FileError::NameTaken) {
            return stream;
        }
    }
    return nullptr;
}

bool place_completed_file(const std::string& temporary, std::string& name, NamePlan& plan) {
    for (;;) {
        if (plan.replace) return dos::rename_file(temporary, name);
        // The name was free when chosen but may have been taken since, so this rename must not
        // overwrite; a clash picks again by the rules of choose_local_name.
        switch (dos::rename_to_new_name(temporary, name)) {
            case dos::RenameResult::Renamed:
                return true;
            case dos::RenameResult::Failed:
                return false;
            case dos::RenameResult::NameTaken:
                break;
        }
        dos::FindData found;
        if (!plan.numbered && file_exists(name, found) && may_replace(found)) {
            // The next pass does the replacing rename, and its result is final.
            plan.replace = true;
        } else if (!next_numbered_name(name, plan)) {
            return false;
        }
    }
}

}  // namespace tarnwick::receive
