// The one instance of the line ends' host state.
#include "platform/line/host_state.h"

namespace platform::line {

LineHost line_host;

}  // namespace platform::line
