/*
 * Tests the volume job that turns a table's counts into moisture off the user-interface thread.
 * MakeVolumeJob takes what it needs from a MeasurementTable, RunVolumeJob works out the volumes
 * under a cancel flag with an optional progress callback, and ApplyVolumes writes them back only
 * while the table still shows the rows the job read; otherwise it returns false and stores
 * nothing. ChooseSoil reports its problems in its result, and ReloadSoils returns a message for a
 * bad soil file.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/DateTime.h"
#include "testsupport/TempFolder.h"
#include "viewer/CalibrationJob.h"
#include "viewer/ViewerModel.h"
#include "viewer/tests/ViewerTestSupport.h"

namespace vizmo {
namespace {

using testing::MakeMeasurement;
using TC = TableColumn;

// The path does not exist; the tests rely on load_inter then filling the built-in soil list, which
// includes Sand.
SoilTable BuiltInSoils() {
    SoilTable soils;
    load_inter(soils, "/no/such/folder/calib.txt");
    return soils;
}

// Records are 0.01 of a day apart, with all three temperatures at 20 and the count taken from
// counts[i].
MeasurementColumns Records(const std::vector<std::int32_t>& counts) {
    MeasurementColumns cols;
    for (std::size_t i = 0; i < counts.size(); ++i)
        AppendMeasurement(
            cols, MakeMeasurement(45000 + 0.01 * static_cast<double>(i), 20, 20, 20, counts[i], 0));
    return cols;
}

TEST(CalibrationJobTest, AJobOnItsOwnThreadGivesWhatTheTableWorksOutItself) {
    const SoilTable soils = BuiltInSoils();
    const SoilRow& sand = *soils.FindName("Sand");
    // More rows than one block, so the blocks join up.
    std::vector<std::int32_t> counts;
    // Since 37 and 3500 share no factor, every remainder appears, so counts span 30 to 3529 and
    // the smallest is 30.
    for (int i = 0; i < 40000; ++i) counts.push_back(30 + (i * 37) % 3500);
    // Row 7 gets 2000 counts, which on the Sand curve shows as 20.0 below.
    counts[7] = 2000;
    const MeasurementColumns cols = Records(counts);

    MeasurementTable expected;
    expected.ShowAllRecords(cols);
    MoistureCalibration calib;
    calib.SetSoil(sand);
    CountFields expectedFields;
    // The reference volumes come from Recalculate run directly on this thread over the same rows.
    expected.Recalculate(calib, "12345678", expectedFields);

    MeasurementTable table;
    table.ShowAllRecords(cols);
    // Sorting makes view order differ from source order; results are compared in source order, so
    // a job that mixed the two would fail.
    table.SortBy(TC::Count);  // the view's order must not matter
    const VolumeJob job = MakeVolumeJob(table, sand, 50, "12345678");
    std::atomic<bool> cancel{false};
    std::size_t lastProgress = 0;
    VolumeResult result;
    // The lambda captures locals by reference; join comes before any of them is read.
    std::thread worker([&] {
        result = RunVolumeJob(job, cancel, [&](std::size_t done) { lastProgress = done; });
    });
    worker.join();
    // The last progress report equals the number of rows, so progress counts rows done.
    EXPECT_EQ(lastProgress, counts.size());

    CountFields fields;
    ASSERT_TRUE(ApplyVolumes(table, fields, job, result));
    const std::vector<TableRow> got = table.RowsInSourceOrder();
    const std::vector<TableRow> want = expected.RowsInSourceOrder();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].vol, want[i].vol) << i;
        ASSERT_EQ(got[i].volPlus, want[i].volPlus) << i;
    }
    EXPECT_EQ(CellText(got[7], TC::Vol, CellFormat{}), "20.0");
    EXPECT_EQ(fields.minRaw, expectedFields.minRaw);
    EXPECT_EQ(fields.minRaw, "30");
    // Without userEntered, the count fields take the same values Recalculate set.
    EXPECT_EQ(fields.maxRaw, expectedFields.maxRaw);

    // A dry count the user entered stays.
    CountFields entered;
    entered.minRaw = "77";
    entered.userEntered = true;
    ASSERT_TRUE(ApplyVolumes(table, entered, job, result));
    EXPECT_EQ(entered.minRaw, "77");
    // The entered dry count 77 is kept, while the max field reads 3635, which is not the largest
    // count here (at most 3529).
    EXPECT_EQ(entered.maxRaw, "3635");
}

TEST(CalibrationJobTest, VolumesForRowsNoLongerShownAreDropped) {
    const SoilTable soils = BuiltInSoils();
    const SoilRow& sand = *soils.FindName("Sand");
    MeasurementColumns cols = Records({2000, 2100});
    MeasurementTable table;
    table.ShowAllRecords(cols);
    std::atomic<bool> cancel{false};

    // Rows taken while the job ran (a download goes on).
    VolumeJob job = MakeVolumeJob(table, sand, 50, "1");
    VolumeResult result = RunVolumeJob(job, cancel);
    AppendMeasurement(cols, MakeMeasurement(45001, 20, 20, 20, 2200, 0));
    // The table takes the appended record, so it now holds three rows while the job covered two.
    table.TakeAppendedRecords();
    CountFields fields;
    // The sizes differ, so nothing is stored: row 0 keeps no volume and the dry-count field reads
    // 50.
    EXPECT_FALSE(ApplyVolumes(table, fields, job, result));
    EXPECT_EQ(table.Text(0, TC::Vol), "");
    EXPECT_EQ(fields.minRaw, "50");

    // The table shows another source of the same size.
    job = MakeVolumeJob(table, sand, 50, "1");
    result = RunVolumeJob(job, cancel);
    const MeasurementColumns other = Records({10, 20, 30});
    table.ShowAllRecords(other);
    // Same row count but other columns, so ApplyVolumes checks more than the size.
    EXPECT_FALSE(ApplyVolumes(table, fields, job, result));

    // Cancelled before it began.
    job = MakeVolumeJob(table, sand, 50, "1");
    // cancel is set before RunVolumeJob begins, so the result is incomplete and cannot be applied.
    cancel = true;
    result = RunVolumeJob(job, cancel);
    EXPECT_FALSE(result.complete);
    EXPECT_FALSE(ApplyVolumes(table, fields, job, result));
}

TEST(CalibrationJobTest, AJobOnAveragedRowsStoresOnlyIntoTheRowsItRead) {
    const SoilTable soils = BuiltInSoils();
    const SoilRow& sand = *soils.FindName("Sand");
    ViewerModel viewer;
    viewer.SetDeviceType(LoggerKind::dVizmo4);
    viewer.InitAVG();
    viewer.SetShowStatistics(true);
    const auto record = [&viewer](int hour, std::int32_t count) {
        Measurement m =
            MakeMeasurement(EncodeDateTime(2024, 3, 15, hour, 5, 0), 20, 20, 20, count, 0);
        m.DeviceType = LoggerKind::dVizmo4;
        // Each record goes into the running averages; a row appears in the table only once its
        // slice closes, so three records give two rows.
        viewer.AddToAverages(m, 24);
    };
    record(10, 2000);
    record(11, 2100);
    record(12, 2200);  // closes the 11:00 slice
    MeasurementTable& table = viewer.Table();
    ASSERT_EQ(table.RowCount(), 2U);
    std::atomic<bool> cancel{false};

    // A slice closes while the job runs.
    VolumeJob job = MakeVolumeJob(table, sand, 50, "1");
    EXPECT_EQ(job.counts, (std::vector<std::int32_t>{2000, 2100}));
    VolumeResult result = RunVolumeJob(job, cancel);
    // Closing the 12:00 slice adds a third row, so the table no longer matches the job.
    record(13, 2300);
    ASSERT_EQ(table.RowCount(), 3U);
    CountFields fields;
    EXPECT_FALSE(ApplyVolumes(table, fields, job, result));
    for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(table.Text(r, TC::Vol), "") << r;

    // Again over the three rows; the slice closed after it is left empty.
    job = MakeVolumeJob(table, sand, 50, "1");
    result = RunVolumeJob(job, cancel);
    ASSERT_TRUE(ApplyVolumes(table, fields, job, result));
    // FinishAvgAndSave closes the open 13:00 slice as a fourth row, after the job was applied.
    viewer.FinishAvgAndSave(24);
    ASSERT_EQ(table.RowCount(), 4U);
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(table.SourceRowAt(r).vol, result.vol[r]) << r;
        EXPECT_EQ(table.SourceRowAt(r).volPlus, result.volPlus[r]) << r;
        EXPECT_NE(table.Text(r, TC::Vol), "") << r;
    }
    EXPECT_EQ(table.Text(3, TC::Count), "2300");
    EXPECT_EQ(table.Text(3, TC::Vol), "");
    EXPECT_EQ(fields.minRaw, "2000");
    // The count fields come from the three counts the job read, not from the 2300 of the later
    // row.
    EXPECT_EQ(fields.maxRaw, "2200");
}

TEST(CalibrationJobTest, ChoosingASoilSaysWhatTheTabDoesAndNeverThrows) {
    const SoilTable soils = BuiltInSoils();
    const std::int32_t sand = soils.FindName("Sand")->id;
    // In these cases only a user pick on dVizmo4 asks for a recalculation; a device that cannot
    // calibrate gets kCannotCalibrateMessage without failing, while an unknown soil id or a dry
    // count that is no whole number fails with a message.
    const struct {
        const char* what;
        std::int32_t id;
        const char* minRaw;
        LoggerKind kind;
        bool byUser;
        bool recalculate;
        bool failed;
        std::string message;
    } cases[] = {
        {"picked", sand, "50", LoggerKind::dVizmo4, true, true, false, ""},
        {"tab shown", sand, "50", LoggerKind::dVizmo3, false, false, false, ""},
        {"thermometer", sand, "50", LoggerKind::dTempOnly, true, false, false,
         kCannotCalibrateMessage},
        {"nothing loaded", sand, "50", LoggerKind::dUnknown, false, false, false,
         kCannotCalibrateMessage},
        {"unknown soil", 99, "50", LoggerKind::dVizmo4, true, false, true, "idx: 99 not found"},
        {"dry count", sand, "5o", LoggerKind::dVizmo4, true, false, true,
         "\"Min/raw\" and \"Max/raw\" must be whole numbers: '5o' is not a valid integer value"},
    };
    // Any exception would end the test, so passing every case shows ChooseSoil returned its result
    // each time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MoistureCalibration calib;
        CountFields fields;
        fields.minRaw = c.minRaw;
        const SoilChoice choice = ChooseSoil(calib, soils, c.id, fields, c.kind, c.byUser);
        EXPECT_EQ(choice.recalculate, c.recalculate);
        EXPECT_EQ(choice.failed, c.failed);
        EXPECT_EQ(choice.message, c.message);
    }
}

TEST(CalibrationJobTest, ABadSoilLineIsToldAndTheSoilsBeforeItStay) {
    testing::TempFolder folder;
    testing::WriteFile(folder / "calib.txt",
                       "id;name;a;b;c;dens;clay;silt;sand;zero\r\n"
                       "1;'Clay';-1e-08;0.0002;-0.15;1.0;60;20;20;0\r\n"
                       "x2;'Broken';-1e-08;0.0002;-0.15;1.0;60;20;20;0\r\n");
    SoilTable soils;
    const std::string message = ReloadSoils(soils, folder / "calib.txt");
    EXPECT_NE(message.find("calib.txt, line 3"), std::string::npos) << message;
    // The Clay row read before the bad line stays, with its quotes kept in the name.
    ASSERT_EQ(soils.Rows().size(), 1U);
    EXPECT_EQ(soils.Rows()[0].name, "'Clay'");
    // A missing file gives an empty message, and the nine built-in soils replace the loaded row.
    EXPECT_EQ(ReloadSoils(soils, folder / "none.txt"), "");
    EXPECT_EQ(soils.Rows().size(), 9U);
}

}  // namespace
}  // namespace vizmo
