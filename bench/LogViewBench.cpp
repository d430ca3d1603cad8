// The "Log view" window on the largest data file a logger can produce
// (524,288 records), offscreen, beside what a user would do otherwise: a
// pandas + matplotlib script that reads the same file and saves a line plot
// of the same columns.
//
//   vizmo_log_view_bench [--lines N] [--runs N] [--file FILE]
//
// Prints, for the window: the time from the open request to the first
// painted chart with every series filled (goal under 0.5 s), the time of one
// redraw after a zoom step and after a pan step over the whole file (median
// of several steps; goal under 16 ms), and the peak memory of the process
// (goal under 3 times the file). Then the script's time from read_csv to the
// saved PNG and the ratio of the two (goal: ours at least 5 times faster).
//
// The window runs in a fresh child process (this program again, with
// --view), so its peak memory is its own and not the file writer's. The
// script's imports are outside its timed part, as the window's start is
// outside ours.

#include <qcustomplot.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/window/LogView.h"
#include "bench/BenchSupport.h"

namespace fs = std::filesystem;
using namespace vizmo;
using namespace vizmo::bench;

namespace {

constexpr int kSteps = 21;
constexpr double kFirstPictureGoalS = 0.5;
constexpr double kRedrawGoalMs = 16;
constexpr double kMemoryGoal = 3;  // times the file
constexpr double kSpeedGoal = 5;

// Pixels of the picture that are not the background: a chart that drew no
// curve has few.
long long InkedPixels(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb background = rgb.pixel(rgb.width() / 2, 2);
    long long inked = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) inked += line[x] != background;
    }
    return inked;
}

// Median time (ms) of one redraw after each of kSteps steps.
template <class Step>
double RedrawMs(QCustomPlot* chart, Step step) {
    std::vector<double> ms;
    for (int i = 0; i < kSteps; ++i) {
        QElapsedTimer timer;
        timer.start();
        step(i);
        // Drawn into the chart's buffer and painted onto the widget before
        // it returns.
        chart->replot(QCustomPlot::rpImmediateRefresh);
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        if (std::getenv("VIZMO_BENCH_VERBOSE")) std::fprintf(stderr, "redraw %.2f ms\n", ms.back());
    }
    return MedianOf(ms);
}

// The child: "first_s zoom_ms pan_ms pan_week_ms peak_mb points inked".
int ViewOnly(int argc, char** argv, const fs::path& file) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LogView view;
    view.resize(1300, 800);
    view.show();
    QApplication::processEvents();

    QEventLoop loop;
    bool loaded = false;
    QObject::connect(&view, &LogView::fileLoaded, &loop, [&](bool ok) {
        loaded = ok;
        loop.quit();
    });
    QCustomPlot* chart = view.Chart();
    QElapsedTimer timer;
    timer.start();
    view.OpenFile(QString::fromStdString(file.string()));
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    if (!loaded) {
        std::cerr << "the window did not load the file\n";
        return 1;
    }
    // The picture the user sees: the widget painted from what the last
    // replot drew.
    const double loadedS = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const QPixmap picture = chart->grab();
    const double firstS = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (std::getenv("VIZMO_BENCH_VERBOSE"))
        std::fprintf(stderr, "loaded and replotted %.3f s, painted %.3f s, peak so far %.1f MB\n",
                     loadedS, firstS, PeakRssMb());

    // The fewest points a shown line series hands the chart: every record
    // reduced to what the chart's width can show.
    std::size_t points = 0;
    for (int i = 0; i < chart->graphCount(); ++i) {
        QCPGraph* graph = chart->graph(i);
        if (graph->visible() && graph->lineStyle() != QCPGraph::lsNone)
            points = points == 0 ? static_cast<std::size_t>(graph->dataCount())
                                 : std::min(points, static_cast<std::size_t>(graph->dataCount()));
    }
    const long long inked = InkedPixels(picture.toImage());
    if (std::getenv("VIZMO_BENCH_VERBOSE"))
        std::fprintf(stderr, "pixels counted, peak so far %.1f MB\n", PeakRssMb());

    QCPAxis* x = chart->xAxis;
    const QCPRange whole = x->range();
    const double zoomMs = RedrawMs(
        chart, [&](int i) { x->scaleRange(i % 2 == 0 ? 0.8 : 1.25, x->range().center()); });
    x->setRange(whole);
    const double panMs =
        RedrawMs(chart, [&](int i) { x->moveRange((i % 2 == 0 ? 0.05 : -0.05) * whole.size()); });
    x->setRange(whole.lower, whole.lower + 7 * 86400.0);
    const double panWeekMs =
        RedrawMs(chart, [&](int i) { x->moveRange((i % 2 == 0 ? 0.05 : -0.05) * 7 * 86400.0); });

    std::printf("%.6f %.3f %.3f %.3f %.2f %zu %lld\n", firstS, zoomMs, panMs, panWeekMs,
                PeakRssMb(), points, inked);
    return 0;
}

// The same columns read by pandas and drawn by matplotlib (Agg) into a PNG
// of the window chart's size: "seconds peak_mb records".
std::string PandasPlotScript() {
    return PandasReadData() + R"(
import sys, time, resource
import matplotlib
matplotlib.use('Agg')
import matplotlib.pyplot as plt
t0 = time.perf_counter()
df = read_data(sys.argv[1])
fig, ax = plt.subplots(figsize=(13, 6), dpi=100)
for c, name in ((3, 't1'), (4, 't2'), (5, 't3')):
    ax.plot(df[1], df[c], label=name, linewidth=1)
right = ax.twinx()
right.plot(df[1], df[6], label='hum', color='tab:brown', linewidth=1)
fig.legend()
fig.savefig(sys.argv[2], format='png')
t1 = time.perf_counter()
print('%.6f %.2f %d' % (t1 - t0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0, len(df)))
)";
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t lines = 524288;
    int runs = 3;
    fs::path given;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--view" && i + 1 < argc) return ViewOnly(argc, argv, argv[i + 1]);
        if (a == "--lines" && i + 1 < argc)
            lines = std::stoul(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::stoi(argv[++i]));
        else if (a == "--file" && i + 1 < argc)
            given = argv[++i];
        else {
            std::cerr << "usage: " << argv[0] << " [--lines N] [--runs N] [--file FILE]\n";
            return 2;
        }
    }

    const fs::path folder =
        fs::temp_directory_path() / ("vizmo-view-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path file = given;
    if (file.empty()) {
        std::cout << "Writing " << lines << " records ..." << std::flush;
        file = WriteDataFile(folder, lines);
    }
    const double sizeMb = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    std::printf(" %s, %.1f MB; load average %s\n\n", file.filename().c_str(), sizeMb,
                LoadAverage().c_str());

    std::vector<double> first, zoom, pan, panWeek, peak;
    std::size_t points = 0;
    long long inked = 0;
    for (int r = 0; r < runs; ++r) {
        const std::vector<double> n =
            Numbers(Capture(Quoted(SelfPath()) + " --view " + Quoted(file.string())), 7);
        if (n.empty()) {
            std::cerr << "the window's child failed\n";
            return 1;
        }
        first.push_back(n[0]);
        zoom.push_back(n[1]);
        pan.push_back(n[2]);
        panWeek.push_back(n[3]);
        peak.push_back(n[4]);
        points = static_cast<std::size_t>(n[5]);
        inked = static_cast<long long>(n[6]);
    }

    std::vector<double> theirs, theirsPeak;
    for (int r = 0; r < runs; ++r) {
        const std::vector<double> n = Numbers(
            RunPython(PandasPlotScript(), {file.string(), (folder / "plot.png").string()}), 3);
        if (n.empty()) break;
        theirs.push_back(n[0]);
        theirsPeak.push_back(n[1]);
    }

    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    const double ourFirst = MedianOf(first), ourPeak = MaxOf(peak);
    std::printf("Log view, offscreen, 1300x800 (median of %d runs)\n", runs);
    std::printf("  open to first painted chart  %9.3f s    goal < %.1f s: %s\n", ourFirst,
                kFirstPictureGoalS, verdict(ourFirst < kFirstPictureGoalS));
    std::printf("  points drawn a series        %9zu      picture: %lld inked pixels\n", points,
                inked);
    std::printf("  redraw after a zoom step     %9.2f ms   goal < %.0f ms: %s\n", MedianOf(zoom),
                kRedrawGoalMs, verdict(MedianOf(zoom) < kRedrawGoalMs));
    std::printf("  redraw after a pan step      %9.2f ms   goal < %.0f ms: %s\n", MedianOf(pan),
                kRedrawGoalMs, verdict(MedianOf(pan) < kRedrawGoalMs));
    std::printf("  pan step over one week       %9.2f ms\n", MedianOf(panWeek));
    std::printf("  peak memory                  %9.1f MB   %.2fx the file, goal < %.0fx: %s\n",
                ourPeak, ourPeak / sizeMb, kMemoryGoal, verdict(ourPeak / sizeMb < kMemoryGoal));
    if (theirs.empty()) {
        std::printf(
            "pandas + matplotlib: not available (tools/setup-deps.sh bench installs them)\n");
    } else {
        const double theirTime = MedianOf(theirs);
        std::printf("pandas read_csv + matplotlib PNG (median of %zu)\n", theirs.size());
        std::printf("  read to saved picture        %9.3f s    peak %.1f MB (%.2fx the file)\n",
                    theirTime, MaxOf(theirsPeak), MaxOf(theirsPeak) / sizeMb);
        std::printf(
            "\nfirst picture, pandas + matplotlib / ours: %.1fx (goal: at least %.0fx): %s\n",
            theirTime / ourFirst, kSpeedGoal, verdict(theirTime / ourFirst >= kSpeedGoal));
    }

    std::error_code ec;
    fs::remove_all(folder, ec);
    return points == 0 ? 1 : 0;
}
