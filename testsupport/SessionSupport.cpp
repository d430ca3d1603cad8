/*
 * FastPacing cuts every worker pause to 1 or 2 ms. ExpectedDataLines turns simulator records into
 * the data lines the store would write, using the same line formatter and the current decimal
 * separator.
 */
#include "testsupport/SessionSupport.h"

#include <chrono>
#include <cstdint>

#include "base/FormatSettings.h"
#include "store/DataLine.h"

namespace vizmo::testing {

using namespace std::chrono_literals;

WorkerPacing FastPacing() {
    WorkerPacing p;
    p.waitForAdapter = p.identityRetry = p.singleIdentityRetry = 2ms;
    p.valuesSettle = p.clockMismatch = p.sessionEnd = p.escapeEnd = 1ms;
    p.serialPoll = p.nbDatesError = p.afterException = 2ms;
    p.idlePass = 2ms;
    return p;
}

std::vector<std::string> ExpectedDataLines(const std::vector<sim::ExpectedRecord>& records,
                                           std::string_view datePattern) {
    std::vector<std::string> out;
    out.reserve(records.size());
    for (const sim::ExpectedRecord& e : records) {
        Measurement m;
        m.year = static_cast<uint16_t>(e.year);
        m.month = static_cast<uint8_t>(e.month);
        m.day = static_cast<uint8_t>(e.day);
        m.hh = static_cast<uint8_t>(e.hour);
        m.mm = static_cast<uint8_t>(e.minute);
        m.ss = static_cast<uint8_t>(e.second);
        m.dateTime = e.dateTime;
        m.gtm = e.zoneQuarters;
        m.t1 = e.t1;
        m.t2 = e.t2;
        m.t3 = e.t3;
        m.hum = e.hum;
        m.mvs = e.mvs;
        m.ErFlag = static_cast<uint8_t>(e.erFlag);
        // out.size() is the line index, so a record with an unusable year still takes an index and
        // the next line's number matches the store's count.
        out.push_back(IsDataLineYear(e.year)
                          ? FormatMeasurementLine(m, out.size(), datePattern, DecimalSeparator())
                          : std::string());
    }
    return out;
}

}  // namespace vizmo::testing
