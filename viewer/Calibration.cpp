/*
 * Converts raw moisture counts into volumetric moisture using a quadratic soil curve. SetSoil
 * stores the curve's coefficients and works out its zero crossing, which later conversions use for
 * the shifted value. ConvertLocked fills the working record and then the measurement. Every public
 * member takes mutex_; ConvertLocked expects the caller to hold it already.
 */
#include "viewer/Calibration.h"

#include <algorithm>
#include <cmath>

#include "base/NumberParse.h"

namespace vizmo {

std::optional<double> ZeroCrossing(double a, double b, double c) {
    if (a == 0) {
        if (b == 0) return std::nullopt;
        // A straight line crosses zero at -c/b.
        return -c / b;
    }
    const double d = b * b - 4 * a * c;
    // Written as !(d >= 0) so that a NaN discriminant is also rejected.
    if (!(d >= 0)) return std::nullopt;
    const double root = std::sqrt(d);
    const double r1 = (-b + root) / (2 * a);
    const double r2 = (-b - root) / (2 * a);
    if (r1 < 0 && r2 > 4000) return r1;
    if (r1 < 0 && r2 > 0) return r2;
    if (r1 > 0 && r2 < 0) return r1;
    // Example: a=1, b=-3, c=2 gives d=1, r1=2, r2=1, both positive, so the smaller root, 1, is
    // chosen.
    return std::min(r1, r2);
}

void MoistureCalibration::ConvertLocked(Measurement& m) {
    std::int32_t serial = 0;
    // A serial that is not a whole number is stored as 0.
    fRec.Ser = TryStrToInt(m.serial, serial) ? serial : 0;
    fRec.Date = m.dateTime;
    fRec.T1 = m.t1;
    fRec.T2 = m.t2;
    fRec.T3 = m.t3;
    fRec.Per = static_cast<std::uint16_t>(m.hum & 0xFFFF);

    const double n = fRec.Per;
    const double air = fUser_AIR_CNT;
    // The small tolerance lets a count equal to the dry count convert: with air 50, n 50 passes
    // because 49.999999 < 50.
    if (air - 0.000001 < n) {
        const double v = fA * n * n + fB * n + fC;
        fRec.V_NTC_I = v;
        fRec.V_FULL_J = v;
        const double d = fX1 - air;
        // d is the distance from the dry count to the zero crossing; without a crossing the
        // shifted value is 0.
        fRec.V_FULL_J_PLUS = fCanShift ? v + fB * d + fA * d * d : 0;
    } else {
        // V_NTC_I is not reset here, so it keeps the value from the last count that converted.
        fRec.V_FULL_J = 0;
        fRec.V_FULL_J_PLUS = 0;
    }

    // Only v_full is clamped at 0; v_full_plus passes through as computed.
    m.v_full = fRec.V_FULL_J < 0 ? 0 : fRec.V_FULL_J;
    m.v_full_plus = fRec.V_FULL_J_PLUS;
    m.v_ntc_i = fRec.V_NTC_I;
    m.v_ctc_h = fRec.V_CTC_H;
}

void MoistureCalibration::ConvertMeasurement(Measurement& m) {
    std::lock_guard lock(mutex_);
    ConvertLocked(m);
}

void MoistureCalibration::SetAIR_CNT(double value) {
    std::lock_guard lock(mutex_);
    fUser_AIR_CNT = value;
}

void MoistureCalibration::SetWAT_CNT(double value) {
    std::lock_guard lock(mutex_);
    fUser_WAT_CNT = value;
}

bool MoistureCalibration::SetSoil(const SoilRow& soil) {
    std::lock_guard lock(mutex_);
    fA = soil.par_a;
    fB = soil.par_b;
    fC = soil.par_c;
    fProfileName = soil.name;
    // nearbyint rounds halves to even like the platform's whole-number read,
    // and cannot throw on an absurd value from a hand-edited soil file.
    fZero = std::nearbyint(soil.zero) / 1000;
    const std::optional<double> x1 = ZeroCrossing(fA, fB, fC);
    fCanShift = x1.has_value();
    fX1 = x1.value_or(0);
    return fCanShift;
}

double MoistureCalibration::A() const {
    std::lock_guard lock(mutex_);
    return fA;
}

double MoistureCalibration::B() const {
    std::lock_guard lock(mutex_);
    return fB;
}

double MoistureCalibration::C() const {
    std::lock_guard lock(mutex_);
    return fC;
}

double MoistureCalibration::AirCount() const {
    std::lock_guard lock(mutex_);
    return fUser_AIR_CNT;
}

double MoistureCalibration::WaterCount() const {
    std::lock_guard lock(mutex_);
    return fUser_WAT_CNT;
}

double MoistureCalibration::X1() const {
    std::lock_guard lock(mutex_);
    return fX1;
}

bool MoistureCalibration::CanShift() const {
    std::lock_guard lock(mutex_);
    return fCanShift;
}

double MoistureCalibration::Zero() const {
    std::lock_guard lock(mutex_);
    return fZero;
}

std::string MoistureCalibration::ProfileName() const {
    std::lock_guard lock(mutex_);
    return fProfileName;
}

CalibrationRecord MoistureCalibration::Rec() const {
    std::lock_guard lock(mutex_);
    return fRec;
}

MoistureCalibration& Calib() {
    // A function-local static, so C++ initialises it once even when the first calls come from
    // several threads.
    static MoistureCalibration instance;
    return instance;
}

}  // namespace vizmo
