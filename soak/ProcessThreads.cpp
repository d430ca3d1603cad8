/*
 * Counts the entries of /proc/self/task, one for each thread, and returns -1 when that directory
 * cannot be opened.
 */
#include "soak/ProcessThreads.h"

#include <filesystem>

namespace vizmo::soak {

int ProcessThreadCount() {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/self/task", ec);
    if (ec) return -1;
    int count = 0;
    for (const auto& entry : it) {
        (void)entry;
        ++count;
    }
    return count;
}

}  // namespace vizmo::soak
