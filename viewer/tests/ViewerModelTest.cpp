/*
 * Tests ViewerModel as the window drives it, with records fed through AddToTable and AddToAverages
 * or a loaded data file. The statistics switch and the averaging switch each decide caption,
 * boxes, median columns and the save-file option. Toggling statistics rebuilds table and chart
 * from the slices or from the records, and export lines follow the averaging switch rather than
 * the view's order. A shown file resets the statistics state and fills columns, series and count
 * fields from its data.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "testsupport/TempFolder.h"
#include "viewer/CalibrationSoils.h"
#include "viewer/DataFile.h"
#include "viewer/ViewerModel.h"
#include "viewer/tests/ViewerTestSupport.h"

namespace vizmo {
namespace {

using testing::MakeMeasurement;
using TC = TableColumn;

// Day 15, so that a short file's dates read back day first.
DateTime At(int hour, int minute) {
    return EncodeDateTime(2024, 3, 15, hour, minute, 0);
}

// The hourly example: 10:05, 10:35 and 11:10 from a fourth-generation soil
// logger, with counts 1000, 1001 and 1500.
void Download(ViewerModel& viewer, bool statistics) {
    // Three records into hourly slices: 10:05 and 10:35 share a slice, and 11:10 closes it.
    viewer.SetDeviceType(LoggerKind::dVizmo4);
    viewer.InitAVG();
    viewer.SetShowStatistics(statistics);
    const struct {
        int h, m;
        std::int32_t hum;
    } recs[] = {{10, 5, 1000}, {10, 35, 1001}, {11, 10, 1500}};
    for (const auto& r : recs) {
        Measurement m = MakeMeasurement(At(r.h, r.m), 20, 21, 22, r.hum, 0);
        m.DeviceType = LoggerKind::dVizmo4;
        viewer.AddToTable(m);
        viewer.AddToAverages(m, 24);
    }
}

// Averaging shows the save-file option only; statistics show the caption, the boxes and the median
// columns, and hide that option.
TEST(ViewerModelTest, StatisticsAndAveragingAreSeparateSwitches) {
    ViewerModel viewer;
    viewer.SetDeviceType(LoggerKind::dVizmo3);
    viewer.SetIsAverage(true);
    EXPECT_TRUE(viewer.SaveFileShown());
    EXPECT_FALSE(viewer.ShowStatistics());
    EXPECT_EQ(viewer.Caption(), "");
    EXPECT_FALSE(viewer.StatisticsBoxesShown());
    EXPECT_FALSE(viewer.Columns().Shown(TC::MedianT1));

    viewer.SetIsAverage(false);
    viewer.SetShowStatistics(true);
    EXPECT_EQ(viewer.Caption(), "Values are averages !");
    EXPECT_TRUE(viewer.StatisticsBoxesShown());
    EXPECT_FALSE(viewer.SaveFileShown());
    EXPECT_TRUE(viewer.Columns().Shown(TC::MedianT1));
    EXPECT_TRUE(viewer.Columns().Shown(TC::MedianCount));

    viewer.SetShowStatistics(false);
    EXPECT_EQ(viewer.Caption(), "");
    EXPECT_FALSE(viewer.Columns().Shown(TC::MedianT1));
}

TEST(ViewerModelTest, HourlyStatisticsGiveOneSliceCentredAtHalfPastTen) {
    ViewerModel viewer;
    Download(viewer, true);
    // 11:10 closed the 10:00-11:00 slice; it is the table's only row.
    const MeasurementTable& table = viewer.Table();
    ASSERT_EQ(table.RowCount(), 1U);
    EXPECT_TRUE(table.Averaged());
    EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", table.Row(0).dateTime), "10:30:00.010");
    EXPECT_EQ(table.Text(0, TC::Count), "1000");  // 1000.5, halves to even
    EXPECT_EQ(table.Text(0, TC::MedianCount), "1000.5");

    // Closes the 11:00 slice, adding it as a second row numbered 1.
    viewer.FinishAvgAndSave(24);
    ASSERT_EQ(table.RowCount(), 2U);
    EXPECT_EQ(table.Text(1, TC::RowNumber), "1");
    EXPECT_EQ(table.Text(1, TC::Count), "1500");

    // Every record was kept all the same.
    EXPECT_EQ(viewer.Records().size(), 3U);
}

// The file's four records show plain, as four rows and four chart points, with every statistics
// item off.
TEST(ViewerModelTest, AFileShownAfterAnAveragedDownloadDropsTheStatistics) {
    ViewerModel viewer;
    Download(viewer, true);
    viewer.SetIsAverage(true);
    viewer.FinishAvgAndSave(24);
    viewer.AvgToGraph();
    ASSERT_TRUE(viewer.Table().Averaged());

    MeasurementColumns file;
    for (int i = 0; i < 4; ++i)
        AppendMeasurement(file, MakeMeasurement(At(12, 15 * i), 20, 21, 22, 900 + i, 0));
    file.deviceType = LoggerKind::dVizmo4;
    viewer.ShowFile(std::move(file));
    EXPECT_FALSE(viewer.ShowStatistics());
    EXPECT_FALSE(viewer.StatisticsBoxesShown());
    EXPECT_FALSE(viewer.SaveFileShown());
    EXPECT_EQ(viewer.Caption(), "");
    EXPECT_FALSE(viewer.Columns().Shown(TC::MedianT1));
    EXPECT_FALSE(viewer.Table().Averaged());
    EXPECT_EQ(viewer.Table().RowCount(), 4U);
    EXPECT_EQ(viewer.Chart().LineCount(), 4U);
}

// Turning statistics on swaps the three records for two slice rows and rebuilds the chart from
// them; turning them off brings the records back.
TEST(ViewerModelTest, TheStatisticsBoxRebuildsTableAndChart) {
    ViewerModel viewer;
    Download(viewer, false);
    viewer.FinishAvgAndSave(24);
    viewer.AllToGraph();
    EXPECT_FALSE(viewer.Table().Averaged());
    EXPECT_EQ(viewer.Table().RowCount(), 3U);
    EXPECT_EQ(viewer.Chart().LineCount(), 3U);
    EXPECT_FALSE(viewer.Columns().Shown(TC::MedianT1));

    viewer.StatisticsClicked(true);
    EXPECT_EQ(viewer.Caption(), "Values are averages !");
    EXPECT_TRUE(viewer.Table().Averaged());
    ASSERT_EQ(viewer.Table().RowCount(), 2U);
    EXPECT_TRUE(viewer.Columns().Shown(TC::MedianT2));
    const ChartPoints chart = viewer.Chart();
    ASSERT_EQ(chart.LineCount(), 2U);
    EXPECT_EQ(chart.LinePoint(ChartSeriesId::Moisture, 0).y, 1000);  // 1000.5 cut, not rounded
    EXPECT_EQ(chart.LinePoint(ChartSeriesId::Moisture, 0).x, viewer.Table().Row(0).dateTime);

    viewer.StatisticsClicked(false);
    EXPECT_EQ(viewer.Table().RowCount(), 3U);
    EXPECT_EQ(viewer.Chart().LineCount(), 3U);
    EXPECT_EQ(viewer.Caption(), "");

    // Boxes offered by the hand-over stay offered when one is unticked, so
    // the user can tick it again.
    viewer.SetShowStatistics(true);
    viewer.StatisticsClicked(false);
    EXPECT_TRUE(viewer.StatisticsBoxesShown());
    EXPECT_FALSE(viewer.ShowStatistics());
}

TEST(ViewerModelTest, AveragedRowsAppendedAfterACalibrationKeepTheEarlierVolumes) {
    ViewerModel viewer;
    Download(viewer, true);
    MeasurementTable& table = viewer.Table();
    ASSERT_EQ(table.RowCount(), 1U);
    SoilTable soils;
    // The path does not exist, yet the table still holds the soil named Sand that is looked up
    // next.
    load_inter(soils, "/no/such/folder/calib.txt");
    MoistureCalibration calib;
    CountFields fields;
    SelectSoil(calib, soils, soils.FindName("Sand")->id, fields);
    table.Recalculate(calib, "12345678", fields);
    const TableRow calibrated = table.Row(0);
    ASSERT_GT(calibrated.vol, 0);

    // The 11:00 slice closes after the calibration: a row of its own, empty,
    // below the sorted ones.
    table.SortBy(TC::Count);
    viewer.FinishAvgAndSave(24);
    ASSERT_EQ(table.RowCount(), 2U);
    EXPECT_EQ(table.Row(0).vol, calibrated.vol);
    EXPECT_EQ(table.Row(0).volPlus, calibrated.volPlus);
    EXPECT_EQ(table.Text(1, TC::RowNumber), "1");
    EXPECT_EQ(table.Text(1, TC::Count), "1500");
    EXPECT_EQ(table.Row(1).vol, TableRowFromSlice(SliceStats{}, 0).vol);
    EXPECT_EQ(table.Text(1, TC::Vol), "");

    // The plain export writes each row's own vol+.
    testing::TempFolder folder;
    FormatSettings settings;
    settings.decimalSeparator = '.';
    settings.dateSeparator = '.';
    settings.timeSeparator = ':';
    viewer.ExportTable(folder / "plain.csv", "yyyy.mm.dd hh:nn", settings);
    // Row 0 writes its calibrated vol+ with one decimal, while row 1 writes -2.0.
    EXPECT_EQ(testing::ReadFile(folder / "plain.csv"),
              "0;2024.03.15 10:30;20;21;22;1000;" + Format(settings, "%1.1f", calibrated.volPlus) +
                  ";0\r\n"
                  "1;2024.03.15 11:30;20;21;22;1500;-2.0;0\r\n");

    // Statistics switched off and on show the slices afresh, uncalibrated.
    viewer.StatisticsClicked(false);
    viewer.StatisticsClicked(true);
    ASSERT_EQ(table.RowCount(), 2U);
    EXPECT_EQ(table.Text(0, TC::Vol), "");
    EXPECT_EQ(table.SortedColumn(), -1);
}

// With averaging on, the export writes the median columns, such as 1000.5 beside the rounded 1000;
// with it off, it writes vol+.
TEST(ViewerModelTest, AveragingChoosesTheExportLines) {
    ViewerModel viewer;
    Download(viewer, true);
    viewer.FinishAvgAndSave(24);
    viewer.Table().SortBy(TC::RowNumber);  // the view's order is not the file's
    testing::TempFolder folder;
    FormatSettings settings;
    settings.decimalSeparator = '.';
    settings.dateSeparator = '.';
    settings.timeSeparator = ':';

    viewer.SetIsAverage(true);
    viewer.ExportTable(folder / "avg.csv", "yyyy.mm.dd hh:nn", settings);
    EXPECT_EQ(testing::ReadFile(folder / "avg.csv"),
              "0;2024.03.15 10:30;20;21;22;1000;20;21;22;1000.5;0\r\n"
              "1;2024.03.15 11:30;20;21;22;1500;20;21;22;1500;0\r\n");

    viewer.SetIsAverage(false);
    viewer.ExportTable(folder / "plain.csv", "yyyy.mm.dd hh:nn", settings);
    EXPECT_EQ(testing::ReadFile(folder / "plain.csv"),
              "0;2024.03.15 10:30;20;21;22;1000;-2.0;0\r\n"
              "1;2024.03.15 11:30;20;21;22;1500;-2.0;0\r\n");
}

TEST(ViewerModelTest, ALoadedFileDecidesSeriesColumnsAndCountFields) {
    testing::TempFolder folder;
    std::vector<Measurement> records;
    // Six records from 10:00 every 15 minutes, with counts 700 to 750; the 10:30 record alone has
    // mvs 1 and becomes the single shake mark.
    for (int i = 0; i < 6; ++i)
        records.push_back(MakeMeasurement(At(10 + i / 4, 15 * (i % 4)), 20, 21, 22, 700 + 10 * i,
                                          i == 2 ? 1 : 0));
    const auto file =
        testing::WriteDataFile(folder.path(), 12345678, "dd.mm.yyyy hh:nn:ss", ".", records);
    ViewerModel viewer;
    viewer.SetZeroShift(true);
    viewer.Counts().minRaw = "9";
    // Showing starts at 10:30, so 10:30, 10:45, 11:00 and 11:15 reach table and chart, while all
    // six stay in Records.
    viewer.ShowFile(LoadDataFile(file, At(10, 30), At(10, 30)));

    EXPECT_EQ(viewer.Series().DeviceType(), LoggerKind::dVizmo3);
    EXPECT_TRUE(viewer.Series().Active(ChartSeriesId::ErrFlag));
    // The file's own counts replace the "9" set before loading.
    EXPECT_EQ(viewer.Counts().minRaw, "700");
    EXPECT_EQ(viewer.Counts().maxRaw, "750");
    EXPECT_TRUE(viewer.Columns().Shown(TC::VolPlus));
    EXPECT_FALSE(viewer.Columns().Shown(TC::Vol));
    // From 10:30 on (the day): four records drawn and tabled, the shake among them.
    EXPECT_EQ(viewer.Table().RowCount(), 4U);
    const ChartPoints chart = viewer.Chart();
    EXPECT_EQ(chart.LineCount(), 4U);
    ASSERT_EQ(chart.MarkCount(ChartSeriesId::Shake), 1U);
    EXPECT_EQ(chart.MarkPoint(ChartSeriesId::Shake, 0).x, At(10, 30));
    EXPECT_EQ(viewer.Records().size(), 6U);
}

}  // namespace
}  // namespace vizmo
