#pragma once

// What the two data file harnesses share: the errors date-format detection
// may raise, and record comparison between the line decoders.

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/Errors.h"
#include "fuzz/FuzzSupport.h"
#include "viewer/DataLineReader.h"

namespace vizmo::fuzz {

// Runs f, which may throw what the date-format detection documents: its
// separator error and conversion errors of time texts. True when it returned.
template <class F>
bool ThrowsAsDetection(std::string_view reader, F&& f) {
    try {
        f();
        return true;
    } catch (const ConvertError&) {
        return false;
    } catch (const std::runtime_error& e) {
        if (std::string_view(e.what()) != "Cannot find separator")
            Fail(std::string(reader) + " threw " + Describe(e));
        return false;
    } catch (const std::exception& e) {
        Fail(std::string(reader) + " threw " + Describe(e));
    } catch (...) {
        Fail(std::string(reader) + " threw a non-standard exception");
    }
}

inline bool Same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// The same record; the date-time parts are compared only `withParts`.
inline bool Same(const LoadRecord& a, const LoadRecord& b, bool withParts = true) {
    const bool parts = !withParts || (a.year == b.year && a.month == b.month && a.day == b.day &&
                                      a.hh == b.hh && a.mm == b.mm && a.ss == b.ss);
    return parts && Same(a.dateTime, b.dateTime) && a.gtm == b.gtm && Same(a.t1, b.t1) &&
           Same(a.t2, b.t2) && Same(a.t3, b.t3) && a.hum == b.hum && a.mvs == b.mvs &&
           a.ErFlag == b.ErFlag;
}

}  // namespace vizmo::fuzz
