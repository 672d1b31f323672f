// Faults on purpose, for tests of what a full or failing disk does. The hook
// costs one test of a counter per call while nothing is armed.
#include "platform/dos/file_faults.h"

#include <cerrno>

namespace platform::dos {

namespace {

FileError error_of(int number) {
    if (number == ENOSPC || number == EDQUOT) return FileError::NoSpace;
    return number == EEXIST ? FileError::NameTaken : FileError::Other;
}

}  // namespace

void arm_file_fault(FileOperation operation, unsigned nth, FileError error, unsigned times) {
    FileFault& fault = dos_state.faults[static_cast<std::size_t>(operation)];
    fault = {nth > 0 ? nth - 1 : 0, times, error};
}

bool fault_due(FileOperation operation) {
    FileFault& fault = dos_state.faults[static_cast<std::size_t>(operation)];
    if (fault.failures == 0) return false;
    if (fault.calls_before > 0) {
        --fault.calls_before;
        return false;
    }
    if (fault.failures != FAULT_FOR_GOOD) --fault.failures;
    dos_state.last_error = fault.error;
    return true;
}

bool record_outcome(bool succeeded) {
    if (!succeeded) dos_state.last_error = error_of(errno);
    return succeeded;
}

FileError last_file_error() {
    return dos_state.last_error;
}

}  // namespace platform::dos
