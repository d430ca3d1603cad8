#include "protocol/Records.h"

namespace vizmo {

void Clear(FirmwareInfo& firmware) {
    firmware.Fw = 0;
    firmware.Sub = 0;
    firmware.Hw = 0;
    firmware.Serial.clear();
    firmware.Blocked = false;
}

}  // namespace vizmo
