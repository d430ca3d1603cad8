#include "store/DataTables.h"

#include <cmath>
#include <limits>

#include "base/Rounding.h"
#include "base/Strings.h"

namespace vizmo {

namespace {

// A day number as the 32-bit day column holds it; values that cannot be a
// day (not finite, out of range) give 0 rather than stopping a file load.
std::int32_t DayNumber(DateTime dt) {
    if (!std::isfinite(dt)) return 0;
    if (dt <= std::numeric_limits<std::int32_t>::min() ||
        dt >= std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(Round(dt));
}

}  // namespace

MeasurementRow MeasurementRowFrom(const Measurement& m) {
    MeasurementRow r;
    r.idx = m.idx;
    r.hh = m.hh;
    r.mm = m.mm;
    r.ss = m.ss;
    r.year = static_cast<std::int16_t>(m.year);
    r.month = m.month;
    r.day = m.day;
    r.gtm = static_cast<std::int16_t>(m.gtm);
    r.datetime = m.dateTime;
    r.dayNumber = DayNumber(m.dateTime);
    r.adapter = m.Adapter.substr(0, 10);
    r.fw = m.fw;
    r.sub = m.sub;
    r.hw = m.hw;
    r.Mode = m.Mode;
    r.ErrFlag = m.ErFlag;
    r.hum = m.hum;
    r.t1 = m.t1;
    r.t2 = m.t2;
    r.t3 = m.t3;
    r.mvs = static_cast<std::int16_t>(m.mvs);
    if (!Trim(m.serial).empty()) r.Serial = m.serial.substr(0, 8);
    r.blocked = m.blocked;
    r.Battery = m.Battery;
    r.CapUsed = m.CapUsed;
    r.CapBook = m.CapBook;
    r.hum40 = m.hum / 40;
    r.vol = m.v_full * 100;
    r.volPlus = m.v_full_plus * 100;
    return r;
}

}  // namespace vizmo
