#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/DateTime.h"
#include "protocol/Records.h"
#include "viewer/CalibrationSoils.h"

namespace vizmo {

// The working record of the last conversion.
struct CalibrationRecord {
    std::int32_t Ser = 0;
    DateTime Date = 0;
    double T1 = 0;
    double T2 = 0;
    double T3 = 0;
    std::uint16_t Per = 0;  // the moisture count converted
    double V_NTC_I = 0;     // curve value of the last count above the dry count
    double V_CTC_H = 0;     // never filled
    double V_FULL_J = 0;
    double V_FULL_J_PLUS = 0;
};

// The count at which the curve a*n^2 + b*n + c crosses zero. Of the two roots
// r1 = (-b + sqrt(D)) / 2a and r2 = (-b - sqrt(D)) / 2a the calibration takes
//   r1 when r1 < 0 and r2 > 4000, r2 when r1 < 0 < r2, r1 when r2 < 0 < r1,
//   else the smaller one.
// A straight line (a = 0) crosses at -c/b. Nothing when the curve never
// crosses zero (D < 0, or a flat line): such a soil cannot be shifted.
std::optional<double> ZeroCrossing(double a, double b, double c);

// Converts raw moisture counts into volumetric soil moisture (a fraction of
// volume) with the quadratic curve of the selected soil. Counts below the dry
// (air) count give 0. The shifted value moves the curve so that the dry count
// of the installation lands on the curve's zero crossing.
//
// One program-wide instance (Calib()); the viewer changes its soil while the
// live chart converts through it, so every member takes the object's lock.
class MoistureCalibration {
  public:
    // Fills m.v_full (0 when negative), v_full_plus, v_ntc_i and v_ctc_h from
    // the low 16 bits of m.hum. Without a zero crossing v_full_plus is 0.
    void ConvertMeasurement(Measurement& m);

    // Dry count: counts below it convert to 0.
    void SetAIR_CNT(double value);
    // Wet count: kept for the settings view, not used in the conversion.
    void SetWAT_CNT(double value);

    // Takes the soil's curve, name and zero offset and computes the zero
    // crossing. False when the curve has no zero crossing; the shifted value
    // is then not computed (see ConvertMeasurement).
    bool SetSoil(const SoilRow& soil);

    double A() const;
    double B() const;
    double C() const;
    double AirCount() const;
    double WaterCount() const;
    // Count of the zero crossing; 0 when the soil cannot be shifted.
    double X1() const;
    bool CanShift() const;
    double Zero() const;
    std::string ProfileName() const;
    CalibrationRecord Rec() const;

  private:
    friend class CalibrationBatch;
    void ConvertLocked(Measurement& m);

    mutable std::mutex mutex_;
    // The "Sand" curve until a soil is chosen.
    double fA = -3e-09;
    double fB = 0.000161192;
    double fC = -0.109956505;
    double fUser_AIR_CNT = 50;
    double fUser_WAT_CNT = 3635;
    double fX1 = 0;
    bool fCanShift = true;
    double fZero = 0;
    std::string fProfileName;
    CalibrationRecord fRec;
};

// Converts many records under one hold of the calibration's lock, so a table
// of half a million rows is not half a million lock round trips, and no soil
// change lands in the middle of it. While a batch lives, the thread that made
// it must not call the calibration's own members: they would wait for it.
class CalibrationBatch {
  public:
    explicit CalibrationBatch(MoistureCalibration& calib) : calib_(calib), lock_(calib.mutex_) {}
    void ConvertMeasurement(Measurement& m) { calib_.ConvertLocked(m); }
    bool CanShift() const { return calib_.fCanShift; }

  private:
    MoistureCalibration& calib_;
    std::lock_guard<std::mutex> lock_;
};

// The program-wide calibration, created on first use (safe from any thread).
MoistureCalibration& Calib();

}  // namespace vizmo
