/*
 * Drops RTS and DTR, waits downMs, raises DTR and RTS, waits upMs, then purges.
 */
#include "link/Transport.h"

#include "base/NumberFormat.h"
#include "link/Tick.h"

namespace vizmo {

void Transport::PulseLines(const OpenNotes& notes, uint64_t downMs, uint64_t upMs, bool report) {
    const auto note = [&](const char* line, uint32_t status) {
        if (status != 0 && report && notes.diagnose)
            notes.diagnose(Format("%s: Result:%d", line, status));
    };
    note("ClrRTS", SetRts(false));
    note("ClrDTR", SetDtr(false));
    SleepMs(downMs);
    note("SetDTR", SetDtr(true));
    note("SetRTS", SetRts(true));
    SleepMs(upMs);
    // The purge's status is neither checked nor noted; only the four line calls reach the
    // diagnostics.
    Purge();
}

}  // namespace vizmo
