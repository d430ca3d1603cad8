#pragma once

namespace vizmo::soak {

// The threads this process has now (the entries of /proc/self/task); -1
// where the system cannot tell.
int ProcessThreadCount();

}  // namespace vizmo::soak
