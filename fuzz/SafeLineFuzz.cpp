// The safe-read lines of one download, through one running record and
// session as the worker keeps them.
//
// Input: byte 0 picks the settings (bits 0-2 the logger kind, bit 3 a repair
// reading, bit 4 the micrometre conversion of dendrometers); the rest is the
// download's lines, separated by LF.

#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/Harnesses.h"
#include "protocol/ReplyParser.h"
#include "protocol/SafeLine.h"
#include "worker/WorkerSettings.h"

namespace vizmo::fuzz {

int SafeLine(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];

    ReplyParser micrometres;
    micrometres.SetShowMicro(true);
    micrometres.SetMicroSlope(kDefaultMicroSlope);
    micrometres.SetMicroInter(kDefaultMicroIntercept);

    SafeLineSettings settings;
    settings.deviceType = static_cast<LoggerKind>(flags & 7);
    settings.RepairMode = (flags & 8) != 0;
    if (flags & 16) settings.microConv = [&](std::int32_t n) { return micrometres.MicroConv(n); };
    settings.MvcNan = settings.HumNan = settings.TmpNan = -200;
    // A fixed clock keeps a run repeatable.
    settings.now = [] { return 45400.5; };

    int handedOn = 0;
    int texts = 0;
    SafeLineOutput output;
    output.postMessage = [&](const std::string&) { ++texts; };
    output.postStatusText = [&](int, const std::string&) { ++texts; };
    output.postProgress = [&](int) { ++texts; };
    output.addMeasurement = [&](Measurement&, const std::string&) { ++handedOn; };

    Measurement record;
    record.year = 42405;
    record.dtFound = false;
    SafeLineSession session;
    for (const std::string_view line : SplitAt(AsText(data + 1, size - 1), '\n')) {
        const int before = handedOn;
        const bool returned = ThrowsOnlyConvertError(
            "ParseSafeLine", [&] { ParseSafeLine(line, record, session, settings, output); },
            [&](std::string_view message) { return IsValuesError(message, HasNul(line)); });
        if (returned) {
            Check(record.ErFlag <= 2, "ParseSafeLine left an error flag it does not set");
            Check(handedOn - before <= 1, "ParseSafeLine handed on more than one measurement");
        } else {
            Check(handedOn == before, "ParseSafeLine handed on a measurement and then raised");
        }
    }
    return 0;
}

}  // namespace vizmo::fuzz
