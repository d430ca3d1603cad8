// Quarter-hour statistics (96 slices a day) of the largest data file a
// logger can produce (524,288 records), read, computed and written out:
//   - by `vizmo-cli stats --slices 96`, timed from outside as a whole
//     process;
//   - by the viewer's averaging in a child of its own: the file's lines read
//     and decoded one at a time and each record fed to a ViewerModel as the
//     main window feeds a download's records, then its averaged chart and its
//     "Save File" export. The records are never held as a whole, so the
//     child's peak is what the averaging, the averaged table, the chart and
//     the export keep, not a loaded copy of the file;
//   - by pandas: read_csv with the dates parsed, resample('15min') with mean,
//     median, std, min, max and count, written out with to_csv.
// Prints each one's wall time and peak memory against the file's size, and
// the ratios to pandas (goal: at least 5 times faster, under 2 times the
// file in memory).
//
//   vizmo_statistics_bench [--lines N] [--runs N] [--file FILE] [--cli PATH]
//
// vizmo-cli is looked for beside this build's benchmarks (../cli/vizmo-cli)
// unless --cli names it; it runs with VIZMO_HOME in a temporary folder.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/FormatSettings.h"
#include "bench/BenchSupport.h"
#include "viewer/DataFile.h"
#include "viewer/DataLineReader.h"
#include "viewer/TextLineReader.h"
#include "viewer/ViewerModel.h"

namespace fs = std::filesystem;
using namespace vizmo;
using namespace vizmo::bench;

namespace {

constexpr int kSlicesPerDay = 96;
constexpr double kSpeedGoal = 5;
constexpr double kMemoryGoal = 2;  // times the file

// The child: the viewer's averaging of one file, "seconds peak_mb rows
// chart_points". The records are read line by line as the loader reads them
// and each is handed to the model as it is decoded, as a download hands them
// over one by one: no copy of the file's records is held, so the peak is the
// model's own (its kept slices, its averaged table, chart and export).
int ViewerOnly(const fs::path& file, const fs::path& out) {
    const auto t0 = std::chrono::steady_clock::now();
    // What the loader works out before it reads the records: the date format
    // and the logger kind, from a scan that keeps only a sample of the lines.
    // A file of fewer than two lines has no records for the loader.
    const FileScan scan = ScanDataFile(file);
    const bool records = scan.sample.lineCount >= 2;
    DataLineDecoder decoder(records ? FormatOfFile(scan) : DateFormat{});
    TickRange ticks;
    Measurement m;
    if (records) {
        LoadRecord first;
        decoder.Decode(scan.sample.lines[0], first, ticks, false);
        m.DeviceType = DeviceKindOfMvs(first.mvs);
    }
    ViewerModel viewer;
    viewer.SetDeviceType(m.DeviceType);
    viewer.SetIsAverage(true);
    viewer.SetShowStatistics(true);
    viewer.InitAVG();
    LoadRecord rec;
    TextLineReader reader(file);
    std::string_view line;
    while (records && reader.Next(line)) {
        if (!decoder.Decode(line, rec, ticks, false)) continue;
        m.dateTime = rec.dateTime;
        m.t1 = rec.t1;
        m.t2 = rec.t2;
        m.t3 = rec.t3;
        m.hum = rec.hum;
        m.mvs = rec.mvs;
        viewer.AddToAverages(m, kSlicesPerDay);
    }
    viewer.FinishAvgAndSave(kSlicesPerDay);
    viewer.AvgToGraph();
    const std::size_t chartPoints = viewer.Chart().LineCount();
    FormatSettings settings = CurrentFormatSettings();
    settings.decimalSeparator = '.';
    settings.dateSeparator = '.';
    settings.timeSeparator = ':';
    viewer.ExportTable(out, kDatePattern, settings);
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%.6f %.2f %zu %zu\n", std::chrono::duration<double>(t1 - t0).count(), PeakRssMb(),
                viewer.Table().RowCount(), chartPoints);
    return 0;
}

std::string PandasStatsScript() {
    return PandasReadData() + R"(
import sys, time, resource
t0 = time.perf_counter()
df = read_data(sys.argv[1])
stats = df.set_index(1)[[3, 4, 5, 6]].resample('15min').agg(
    ['mean', 'median', 'std', 'min', 'max', 'count'])
stats.to_csv(sys.argv[2])
t1 = time.perf_counter()
print('%.6f %.2f %d' % (t1 - t0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0, len(stats)))
)";
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t lines = 524288;
    int runs = 3;
    fs::path given;
    fs::path cli = fs::path(SelfPath()).parent_path().parent_path() / "cli" / "vizmo-cli";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--viewer" && i + 2 < argc) return ViewerOnly(argv[i + 1], argv[i + 2]);
        if (a == "--lines" && i + 1 < argc)
            lines = std::stoul(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::stoi(argv[++i]));
        else if (a == "--file" && i + 1 < argc)
            given = argv[++i];
        else if (a == "--cli" && i + 1 < argc)
            cli = argv[++i];
        else {
            std::cerr << "usage: " << argv[0]
                      << " [--lines N] [--runs N] [--file FILE] [--cli PATH]\n";
            return 2;
        }
    }

    const fs::path folder =
        fs::temp_directory_path() / ("vizmo-stats-bench-" + std::to_string(getpid()));
    fs::create_directories(folder / "home");
    fs::path file = given;
    if (file.empty()) {
        std::cout << "Writing " << lines << " records ..." << std::flush;
        file = WriteDataFile(folder, lines);
    }
    const double sizeMb = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    std::printf(" %s, %.1f MB; load average %s\n\n", file.filename().c_str(), sizeMb,
                LoadAverage().c_str());

    const fs::path cliOut = folder / "cli.csv", viewerOut = folder / "viewer.csv";
    std::vector<double> cliTime, cliPeak;
    for (int r = 0; r < runs; ++r) {
        const ChildRun run = RunTimed({cli.string(), "stats", file.string(), "--slices",
                                       std::to_string(kSlicesPerDay), "--out", cliOut.string()},
                                      {"VIZMO_HOME=" + (folder / "home").string()});
        if (!run.ok) {
            std::cerr << cli << " stats failed (build it: tools/build.sh default vizmo-cli)\n";
            return 1;
        }
        cliTime.push_back(run.seconds);
        cliPeak.push_back(run.peakMb);
    }

    std::vector<double> viewerTime, viewerPeak;
    std::size_t rows = 0, chartPoints = 0;
    for (int r = 0; r < runs; ++r) {
        const std::vector<double> n =
            Numbers(Capture(Quoted(SelfPath()) + " --viewer " + Quoted(file.string()) + " " +
                            Quoted(viewerOut.string())),
                    4);
        if (n.empty()) {
            std::cerr << "the viewer's child failed\n";
            return 1;
        }
        viewerTime.push_back(n[0]);
        viewerPeak.push_back(n[1]);
        rows = static_cast<std::size_t>(n[2]);
        chartPoints = static_cast<std::size_t>(n[3]);
    }

    std::vector<double> theirs, theirsPeak;
    std::size_t theirSlices = 0;
    for (int r = 0; r < runs; ++r) {
        const std::vector<double> n = Numbers(
            RunPython(PandasStatsScript(), {file.string(), (folder / "pandas.csv").string()}), 3);
        if (n.empty()) break;
        theirs.push_back(n[0]);
        theirsPeak.push_back(n[1]);
        theirSlices = static_cast<std::size_t>(n[2]);
    }

    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    const auto row = [&](const char* name, const std::vector<double>& time,
                         const std::vector<double>& peak) {
        std::printf("%-40s %9.3f %10.1f %9.2fx\n", name, MedianOf(time), MaxOf(peak),
                    MaxOf(peak) / sizeMb);
    };
    std::printf("quarter-hour statistics, %d slices a day (median of %d runs)\n", kSlicesPerDay,
                runs);
    std::printf("%-40s %9s %10s %10s\n", "", "wall (s)", "peak (MB)", "peak/file");
    row("vizmo-cli stats (whole process)", cliTime, cliPeak);
    row("viewer averaging, chart and export", viewerTime, viewerPeak);
    std::printf("  %zu averaged rows, %zu chart points; its file %s vizmo-cli's\n", rows,
                chartPoints,
                SameBytes(cliOut, viewerOut) ? "has the same bytes as" : "DIFFERS from");
    if (theirs.empty()) {
        std::printf("pandas: not available (tools/setup-deps.sh bench installs it)\n");
    } else {
        row("pandas read_csv + resample + to_csv", theirs, theirsPeak);
        std::printf("  %zu slices\n", theirSlices);
        const double t = MedianOf(theirs);
        std::printf("\npandas / vizmo-cli:  %.1fx faster (goal at least %.0fx): %s\n",
                    t / MedianOf(cliTime), kSpeedGoal,
                    verdict(t / MedianOf(cliTime) >= kSpeedGoal));
        std::printf("pandas / viewer:     %.1fx faster (goal at least %.0fx): %s\n",
                    t / MedianOf(viewerTime), kSpeedGoal,
                    verdict(t / MedianOf(viewerTime) >= kSpeedGoal));
    }
    std::printf("memory: vizmo-cli %.2fx, viewer %.2fx the file (goal under %.0fx): %s, %s\n",
                MaxOf(cliPeak) / sizeMb, MaxOf(viewerPeak) / sizeMb, kMemoryGoal,
                verdict(MaxOf(cliPeak) / sizeMb < kMemoryGoal),
                verdict(MaxOf(viewerPeak) / sizeMb < kMemoryGoal));

    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
