/*
 * Derives record values: a measurement's dateTime together with its error flag, and the reset of a
 * firmware record's identity fields.
 */
#include "protocol/Records.h"

#include "base/DateTime.h"

namespace vizmo {

void EncodeRecordDateTime(Measurement& m) {
    DateTime dt = 0;
    // On success ErFlag keeps whatever value it had before.
    if (TryEncodeDateTime(m.year, m.month, m.day, m.hh, m.mm, m.ss, 0, dt)) {
        m.dateTime = dt;
    } else if (TryEncodeDate(m.year, m.month, m.day, dt)) {
        m.ErFlag = 33;
        m.dateTime = dt;
    } else {
        m.ErFlag = 34;
        m.dateTime = 0;
    }
}

void Clear(FirmwareInfo& firmware) {
    firmware.Fw = 0;
    firmware.Sub = 0;
    firmware.Hw = 0;
    firmware.Serial.clear();
    firmware.Blocked = false;
}

}  // namespace vizmo
