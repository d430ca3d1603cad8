/*
 * Tests the moisture calibration. Soil curves are read from a semicolon-separated file or a
 * built-in list, a soil is chosen together with its dry and wet counts, and raw counts are turned
 * into volumetric moisture. Each soil is a quadratic a*x^2 + b*x + c in the count. ZeroCrossing
 * finds where the curve reaches zero, and vol+ is derived from that point and the dry count. Below
 * the dry count both results are 0. A curve that never reaches zero cannot be shifted, and vol+ is
 * then marked as not calibrated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Errors.h"
#include "base/FormatSettings.h"
#include "testsupport/TempFolder.h"
#include "viewer/Calibration.h"
#include "viewer/CalibrationSoils.h"
#include "viewer/CalibrationTable.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;

using testing::TempFolder;
using testing::WriteFile;

SoilTable BuiltInSoils() {
    SoilTable soils;
    load_inter(soils, "/no/such/folder/calib.txt");
    return soils;
}

// The view's sequence: choose a soil by name, then recalculate one row per count.
std::vector<TableRow> Calibrated(MoistureCalibration& calib, const char* soil,
                                 const std::string& dryCount,
                                 const std::vector<std::int32_t>& counts) {
    const SoilTable soils = BuiltInSoils();
    const SoilRow* row = soils.FindName(soil);
    EXPECT_NE(row, nullptr) << soil;
    CountFields fields;
    fields.minRaw = dryCount;
    // An unknown name passes id -1, after the EXPECT_NE above has already failed the case.
    SelectSoil(calib, soils, row ? row->id : -1, fields);
    std::vector<TableRow> rows;
    for (const std::int32_t n : counts)
        rows.push_back(
            TableRowFrom(static_cast<std::int32_t>(rows.size()), 45000, 0, n, 20, 20, 20));
    // With userEntered set, RecalculateTable leaves the dry-count field as given rather than
    // overwriting it with the smallest count.
    fields.userEntered = true;
    RecalculateTable(calib, rows, "12345678", fields);
    return rows;
}

TEST(CalibrationTest, BuiltInSoilsConvertCountsToVolumetricMoisture) {
    struct Case {
        const char* soil;
        const char* dry;
        std::int32_t count;
        double vol;      // %
        double volPlus;  // %
        // A tolerance of 0 demands an exact result; vol and volPlus are percents.
        double tolerance;
    };
    // Sand:    (-3e-9*2000^2 + 0.000161192*2000 - 0.109956505) * 100
    // Default: x1 = 655.58, d = 605.58, vol+ = vol + (b*d + a*d^2) * 100
    const Case cases[] = {
        {"Sand", "50", 2000, 20.04, 30.25, 0.005},
        {"'Default'", "50", 2000, 28.78, 43.40, 0.005},
        {"sand", "50", 49, 0, 0, 0},         // below the dry count
        {"Default", "2100", 2000, 0, 0, 0},  // below a high dry count
        // Just above the dry count the curve is negative: vol is clamped,
        // vol+ is not.
        {"Silt loam", "50", 60, 0, -0.00257, 0.00001},
    };
    // Sand at 2000: -0.012 + 0.322384 - 0.109956505 = 0.200427495, so 20.04 %. Default: d = 655.58
    // - 50 = 605.58, and b*d + a*d^2 adds about 14.63 to 28.78, giving 43.40. Names match with or
    // without quotes and in any letter case, as "sand" and "Default" show.
    for (const Case& c : cases) {
        MoistureCalibration calib;
        const std::vector<TableRow> rows = Calibrated(calib, c.soil, c.dry, {c.count});
        SCOPED_TRACE(std::string(c.soil) + " at " + std::to_string(c.count));
        EXPECT_NEAR(rows[0].vol, c.vol, c.tolerance);
        EXPECT_NEAR(rows[0].volPlus, c.volPlus, c.tolerance);
    }
}

TEST(CalibrationTest, ZeroCrossingPicksTheRootTheCurveIsShiftedTo) {
    struct Case {
        double a, b, c;
        std::optional<double> x1;
    };
    // With a = 1e-8, b = 0, c = 1 the discriminant b*b - 4*a*c is -4e-8, so no root exists; with a
    // and b both 0 there is none either.
    const Case cases[] = {
        {-1.34e-08, 0.000249622, -0.157889, 655.58},   // Default: both positive, smaller
        {1.7e-08, 0.000118119, -0.101168511, 770.95},  // Silt loam: r1 > 0 > r2
        {-1e-8, 4.9e-5, 5e-3, -100},                   // roots -100 and 5000: r1 although negative
        {-1e-8, 2.9e-5, 3e-3, 3000},                   // roots -100 and 3000: r2
        {0, 0.0002, -0.1, 500},                        // a straight line
        {1e-8, 0, 1, std::nullopt},                    // never reaches zero
        {0, 0, -0.1, std::nullopt},                    // flat
    };
    for (const Case& c : cases) {
        const std::optional<double> x1 = ZeroCrossing(c.a, c.b, c.c);
        ASSERT_EQ(x1.has_value(), c.x1.has_value()) << c.a << " " << c.b << " " << c.c;
        if (x1) {
            EXPECT_NEAR(*x1, *c.x1, 0.005) << c.a << " " << c.b << " " << c.c;
        }
    }

    MoistureCalibration calib;
    const SoilTable soils = BuiltInSoils();
    // SelectSoil stores the soil's zero crossing, 770.95 for Silt loam, and its name with the
    // quotes kept.
    SelectSoil(calib, soils, soils.FindName("Silt loam")->id, CountFields());
    EXPECT_NEAR(calib.X1(), 770.95, 0.005);
    EXPECT_EQ(calib.ProfileName(), "'Silt loam'");
}

TEST(CalibrationTest, SoilFileIsTheProgramFoldersElseTheInstalledOne) {
    TempFolder program;
    TempFolder installed;
    const auto own = program.path() / "calib.txt";
    const auto shipped = installed.path() / "calib.txt";
    // Neither has one: the program folder's name, so the built-in soils load.
    EXPECT_EQ(SoilFilePath(program.path(), installed.path()), own);
    WriteFile(shipped, "header\r\n");
    // Only the installed folder has calib.txt, so that path is chosen.
    EXPECT_EQ(SoilFilePath(program.path(), installed.path()), shipped);
    // With no installed folder given, the program folder's path comes back even though it holds no
    // file yet.
    EXPECT_EQ(SoilFilePath(program.path(), std::nullopt), own);
    // The user's own table wins over the shipped one.
    WriteFile(own, "header\r\n");
    EXPECT_EQ(SoilFilePath(program.path(), installed.path()), own);
}

TEST(CalibrationTest, ShippedSoilFileHoldsTheBuiltInSoils) {
    SoilTable shipped;
    // Exact comparison of the doubles means the shipped file parses to exactly the built-in
    // values.
    load_inter(shipped, VIZMO_SHIPPED_SOIL_FILE);
    const SoilTable builtIn = BuiltInSoils();
    ASSERT_EQ(shipped.Rows().size(), builtIn.Rows().size());
    for (std::size_t i = 0; i < builtIn.Rows().size(); ++i) {
        const SoilRow& a = shipped.Rows()[i];
        const SoilRow& b = builtIn.Rows()[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.par_a, b.par_a);
        EXPECT_EQ(a.par_b, b.par_b);
        EXPECT_EQ(a.par_c, b.par_c);
        EXPECT_EQ(a.dens_q, b.dens_q);
        EXPECT_EQ(a.perc_clay, b.perc_clay);
        EXPECT_EQ(a.perc_silt, b.perc_silt);
        EXPECT_EQ(a.perc_salt, b.perc_salt);
        EXPECT_EQ(a.zero, b.zero);
    }
}

TEST(CalibrationTest, ASoilThatNeverReachesZeroCannotBeShifted) {
    TempFolder folder;
    // The one soil line, after the header, has a = 1e-8, b = 0, c = 1, a curve that never reaches
    // zero.
    WriteFile(folder / "calib.txt", "header\r\n1;'Odd';1e-8;0;1;1;1;1;1;0\r\n");
    SoilTable soils;
    load_inter(soils, folder / "calib.txt");
    MoistureCalibration calib;
    CountFields fields;
    // SelectSoil returns false here rather than throwing.
    EXPECT_FALSE(SelectSoil(calib, soils, 1, fields));
    EXPECT_FALSE(calib.CanShift());

    std::vector<TableRow> rows = {TableRowFrom(0, 45000, 0, 1000, 20, 20, 20)};
    RecalculateTable(calib, rows, "1", fields);
    // Unshifted, vol is the bare curve: 1e-8*1000^2 + 1 = 1.01, that is 101 %, while volPlus gets
    // kVolPlusNotCalibrated.
    EXPECT_NEAR(rows[0].vol, (1e-8 * 1000 * 1000 + 1) * 100, 1e-9);
    EXPECT_EQ(rows[0].volPlus, kVolPlusNotCalibrated);

    Measurement m;
    m.hum = 1000;
    calib.ConvertMeasurement(m);
    // For such a soil ConvertMeasurement writes 0 to v_full_plus and a finite v_full.
    EXPECT_EQ(m.v_full_plus, 0);
    EXPECT_TRUE(std::isfinite(m.v_full));
}

TEST(CalibrationTest, ConversionFillsTheRecordAndTheWorkingLine) {
    MoistureCalibration calib;  // the Sand curve, dry count 50
    Measurement m;
    m.serial = "12345678";
    m.dateTime = 45000.5;
    m.t1 = 21.5;
    m.hum = 65536 + 2000;  // only the low 16 bits are a count
    calib.ConvertMeasurement(m);
    // The record holds a fraction, 0.200427495, the Sand value at 2000 counts that the table shows
    // as 20.04 %.
    EXPECT_NEAR(m.v_full, 0.200427495, 1e-12);
    EXPECT_EQ(m.v_ntc_i, m.v_full);
    EXPECT_EQ(m.v_ctc_h, 0);
    // Rec() carries the serial as a number, the count and the first temperature from the last
    // conversion.
    CalibrationRecord rec = calib.Rec();
    EXPECT_EQ(rec.Ser, 12345678);
    EXPECT_EQ(rec.Per, 2000);
    EXPECT_EQ(rec.T1, 21.5);

    // Below the dry count v_ntc_i keeps the last curve value; a serial that
    // is no number becomes 0.
    m.serial = "A12";
    m.hum = 10;
    calib.ConvertMeasurement(m);
    EXPECT_EQ(m.v_full, 0);
    EXPECT_EQ(m.v_full_plus, 0);
    EXPECT_NEAR(m.v_ntc_i, 0.200427495, 1e-12);
    EXPECT_EQ(calib.Rec().Ser, 0);
}

TEST(CalibrationTest, SoilTableComesFromTheFileOrTheBuiltInList) {
    const SoilTable builtIn = BuiltInSoils();
    ASSERT_EQ(builtIn.Rows().size(), 9u);
    EXPECT_EQ(builtIn.Rows().front().name, "'Default'");
    EXPECT_EQ(builtIn.Rows().back().name, "'Sand'");
    // Row 6 has a = 1.7e-08, the a of the Silt loam ZeroCrossing case.
    EXPECT_EQ(builtIn.Rows()[6].par_a, 1.7e-08);
    EXPECT_EQ(builtIn.Rows()[4].perc_salt, 56.75);

    // Reals are written with "." whatever the decimal separator in use.
    const FormatSettings saved = CurrentFormatSettings();
    // The decimal separator is global state; it is set to ',' to show that reals still parse with
    // '.', and restored right after the load, before any ASSERT can end the test.
    SetDecimalSeparator(',');
    TempFolder folder;
    WriteFile(folder / "calib.txt",
              "id;name;a;b;c;dens;clay;silt;sand;zero\r\n"
              "11;My clay;-2.5e-08;0.0003;-0.2;1.2;40.5;30;29.5;25\r\n"
              "short;line;ignored\r\n"
              "12;'Peat';-1e-08;0.0002;-0.1;0.3;0;0;0;0;extra\r\n");
    SoilTable soils;
    load_inter(soils, folder / "calib.txt");
    SetFormatSettings(saved);
    // Two rows: the three-field line is skipped without error, and the line with an eleventh field
    // still loads.
    ASSERT_EQ(soils.Rows().size(), 2u);
    const SoilRow& clay = soils.Rows()[0];
    EXPECT_EQ(clay.id, 11);
    // A name written without quotes is kept as written.
    EXPECT_EQ(clay.name, "My clay");
    EXPECT_EQ(clay.par_a, -2.5e-08);
    EXPECT_EQ(clay.perc_clay, 40.5);
    EXPECT_EQ(soils.FindName("peat"), &soils.Rows()[1]);
    // The file replaces the built-in list, so a built-in name is not found.
    EXPECT_EQ(soils.FindName("Silt loam"), nullptr);

    MoistureCalibration calib;
    calib.SetSoil(clay);
    // SetSoil divides the zero field by 1000: 25 gives 0.025.
    EXPECT_EQ(calib.Zero(), 0.025);
}

TEST(CalibrationTest, ABadSoilLineStopsTheLoadThere) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"x1;'Bad id';-1e-8;0.0002;-0.1;1;1;1;1;0", "'x1' is not a valid integer"},
        {"3;'Bad real';-1e-8;0,0002;-0.1;1;1;1;1;0", "'0,0002' is not a valid floating point"},
        {"3;'Nine fields';-1e-8;0.0002;-0.1;1;1;1;1", "9 fields"},
        {"3;'Eight fields';-1e-8;0.0002;-0.1;1;1;1", "8 fields"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        WriteFile(folder / "calib.txt",
                  std::string("header\n2;'Good';-1e-8;0.0002;-0.1;1;1;1;1;0\n") + c.line +
                      "\n4;'After';-1e-8;0.0002;-0.1;1;1;1;1;0\n");
        SoilTable soils;
        try {
            load_inter(soils, folder / "calib.txt");
            ADD_FAILURE() << c.line;
        } catch (const ConvertError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("line 3"), std::string::npos) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
        // Only 'Good' stays: rows read before the error are kept and the 'After' line is never
        // read.
        ASSERT_EQ(soils.Rows().size(), 1u) << c.line;
        EXPECT_EQ(soils.Rows()[0].name, "'Good'");
    }
}

TEST(CalibrationTest, SelectionChecksTheSoilTheCountsAndTheDevice) {
    const SoilTable soils = BuiltInSoils();
    MoistureCalibration calib;
    try {
        // Soil 42 is not in the built-in list, so SelectSoil throws std::runtime_error with that
        // text.
        SelectSoil(calib, soils, 42, CountFields());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "idx: 42 not found");
    }

    CountFields fields;
    fields.minRaw = "12.5";
    EXPECT_THROW(SelectSoil(calib, soils, 1, fields), ConvertError);
    // A dry count that is no whole number throws ConvertError, and the air count stays at 50.
    EXPECT_EQ(calib.AirCount(), 50);

    fields.minRaw = "700";
    fields.maxRaw = "3000";
    EXPECT_TRUE(SelectSoil(calib, soils, 1, fields));
    EXPECT_EQ(calib.AirCount(), 700);
    EXPECT_EQ(calib.WaterCount(), 3000);
    // Soil id 1 carries a = -1.34e-08, the Default curve's a.
    EXPECT_EQ(calib.A(), -1.34e-08);

    // Kinds 0 to 7 are cast from int; only dVizmo3 and dVizmo4 can be calibrated.
    for (int t = 0; t <= 7; ++t) {
        const auto type = static_cast<LoggerKind>(t);
        EXPECT_EQ(CanCalibrate(type), type == LoggerKind::dVizmo3 || type == LoggerKind::dVizmo4)
            << t;
    }
}

TEST(CalibrationTest, RecalculationSetsTheCountFieldsUnlessTheUserEnteredThem) {
    const SoilTable soils = BuiltInSoils();
    for (const bool entered : {false, true}) {
        MoistureCalibration calib;
        CountFields fields;
        fields.userEntered = entered;
        std::vector<TableRow> rows;
        for (const std::int32_t n : {900, 0, 2500, 1200})
            rows.push_back(
                TableRowFrom(static_cast<std::int32_t>(rows.size()), 45000, 0, n, 1, 1, 1));
        std::vector<std::size_t> seen;
        const CountRange range =
            RecalculateTable(calib, rows, "0", fields, [&](std::size_t i) { seen.push_back(i); });
        EXPECT_EQ(range.smallest, 0);
        EXPECT_EQ(range.largest, 2500);
        EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3}));
        // Left alone, the fields take the smallest count 0 and the largest 2500; marked as
        // entered, they read 50 and 3635.
        EXPECT_EQ(fields.minRaw, entered ? "50" : "0");
        EXPECT_EQ(fields.maxRaw, entered ? "3635" : "2500");
    }
}

}  // namespace
}  // namespace vizmo
