// The main window through a whole memory download from the in-process
// simulator with no answer delay: whether it goes on answering while the
// worker floods its queues. A 16 ms timer on the main thread stands in for
// painting and input; the gaps between its ticks are how long the window
// would have been unable to answer. The simulator runs in the same process
// and on the same two cores, so the figures are a worst case for the window.
//
//   vizmo_window_bench [records, default: the whole memory]
//
// Prints the download's wall time, the gaps between ticks and the peak
// memory, with PASS/FAIL against the goals (largest gap under 50 ms, peak
// memory under 250 MB). The exit status says only whether the data file
// holds every record: a benchmark of a download that did nothing must not
// pass for one.

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/window/InfoTab.h"
#include "app/window/MainWindow.h"
#include "app/window/StatusRow.h"
#include "base/DateTime.h"
#include "sim/Bus.h"
#include "sim/MemoryScenario.h"
#include "sim/MemoryTruth.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kGapGoalMs = 50;
constexpr double kMemoryGoalMb = 250;
// A download that has not ended by then is stuck, not slow.
constexpr auto kGiveUp = 600s;

// The resident size now, from the kernel's own count.
long ResidentKilobytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The calling thread's time on a processor and its time waiting in the run
// queue for one (nanoseconds), as the scheduler counts them.
struct ThreadTimes {
    long long ran = 0, waited = 0;
};

ThreadTimes SchedulerTimes() {
    ThreadTimes t;
    std::ifstream in("/proc/thread-self/schedstat");
    in >> t.ran >> t.waited;
    return t;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

long PeakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::size_t LineCount(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    std::size_t lines = 0;
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        lines += std::size_t(std::count(buffer.data(), buffer.data() + in.gcount(), '\n'));
    }
    return lines;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The gap below which `share` of the gaps lie (nearest rank).
double Percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) return 0;
    const auto rank = std::size_t(std::ceil(share * double(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// Short pauses between the worker's retries, as the window tests use: the
// benchmark times the download, not the waits around it.
vizmo::WorkerPacing ShortPacing() {
    vizmo::WorkerPacing p;
    p.waitForAdapter = p.identityRetry = p.singleIdentityRetry = 2ms;
    p.valuesSettle = p.clockMismatch = p.sessionEnd = p.escapeEnd = 1ms;
    p.serialPoll = p.nbDatesError = p.afterException = 2ms;
    p.idlePass = 2ms;
    return p;
}

// When the worker's session loop first ran, began reading the memory and
// left the read, seen from the worker's thread.
struct WorkerSteps {
    std::mutex mutex;
    Clock::time_point started{}, readBegun{}, readEnded{};
    vizmo::DeviceState last = vizmo::DeviceState::tEndThread;

    void Saw(vizmo::DeviceState step) {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex);
        if (started == Clock::time_point{}) started = now;
        if (step == vizmo::DeviceState::tReadData && readBegun == Clock::time_point{})
            readBegun = now;
        if (last == vizmo::DeviceState::tReadData && step != last &&
            readEnded == Clock::time_point{})
            readEnded = now;
        last = step;
    }
};

// Counts the window's repaints: each update request is one pass of painting
// the changed part of the window and flushing it.
class RepaintCounter : public QObject {
  public:
    explicit RepaintCounter(QWidget* window) : window_(window) {}
    std::size_t count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::UpdateRequest) ++count;
        return false;
    }

  private:
    QWidget* window_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace vizmo;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const long records = argc > 1 ? std::atol(argv[1]) : 0;

    const fs::path folder =
        fs::temp_directory_path() / ("vizmo-window-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "home");
    // The worker's own files (command log, exceptions) stay in this run's
    // folder; set before any worker thread reads it.
    setenv("VIZMO_HOME", (folder / "home").string().c_str(), 1);
    const fs::path config = folder / "vizmo.ini";
    {
        // No clock setting, no graph after the read: the download alone.
        std::ofstream out(config, std::ios::binary);
        out << "[OPTIONS]\r\nSAVEFOLDER=data\r\nSetTimeSetup=0\r\nShowGraphAfterRead=0\r\n";
    }

    QApplication app(argc, argv);

    sim::Bus& bus = sim::TheBus();
    sim::MemoryScenario memory;
    WorkerSteps steps;
    MainWindowSetup setup;
    setup.options.simulate = "soil4";
    setup.options.configFile = config;
    setup.environment = ConfigurationEnvironment{folder / "program", '.', [] { return Now(); }};
    // Called once the window has loaded the scenario onto the bus and
    // before the worker starts: the memory is made full here.
    setup.prepareWorker = [&](Worker& w) {
        w.SetPacing(ShortPacing());
        w.SetStepObserver([&](DeviceState step) { steps.Saw(step); });
        bus.SetLatency(0, 0us);
        bus.WithAdapter(0, [&](sim::Adapter& a) {
            sim::MemoryScenario& m = a.GetLogger()->MemorySetup();
            m.fill = records == 0;
            m.records = uint32_t(records);
            a.GetLogger()->RebuildMemory();
            memory = m;
        });
    };
    auto window = std::make_unique<MainWindow>(std::move(setup));

    // The simulator keeps the bytes exchanged for tests to look at (up to
    // 16 MiB); that is no part of the program's memory, so it is dropped as
    // the download goes.
    std::atomic<bool> done{false};
    std::thread sweeper([&] {
        while (!done) {
            bus.ClearLog(0);
            std::this_thread::sleep_for(20ms);
        }
    });

    struct Tick {
        Clock::time_point at;
        long residentKb;
        ThreadTimes times;
    };
    std::vector<Tick> ticks;
    ticks.reserve(1 << 16);
    RepaintCounter repaints(window.get());
    window->installEventFilter(&repaints);
    std::size_t repaintsAtStart = 0;
    bool startSeen = false;
    Clock::time_point finShown{};
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ticks.push_back({Clock::now(), ResidentKilobytes(), SchedulerTimes()});
        if (!startSeen) {
            std::lock_guard lock(steps.mutex);
            startSeen = steps.started != Clock::time_point{};
            repaintsAtStart = repaints.count;
        }
        // The window has shown the end of the read: every record before the
        // report that says so has been taken off its queue.
        if (window->Info().Row().Text(5) == "FIN") {
            finShown = ticks.back().at;
            loop.quit();
        }
    });
    QTimer::singleShot(kGiveUp, &loop, &QEventLoop::quit);

    const std::string loadBefore = LoadAverage();
    window->show();
    ticker.start();
    loop.exec();
    ticker.stop();
    // Before the checks below, which hold every expected record at once.
    const long peakAtEndKb = PeakKilobytes();

    WorkerSteps seen;
    {
        std::lock_guard lock(steps.mutex);
        seen.started = steps.started;
        seen.readBegun = steps.readBegun;
        seen.readEnded = steps.readEnded;
    }

    int status = 0;
    if (finShown == Clock::time_point{} || seen.started == Clock::time_point{}) {
        std::printf("the download did not end within %lld s\n",
                    static_cast<long long>(kGiveUp.count()));
        status = 1;
    }

    // The gaps while the worker ran, up to the tick that saw the end. Over
    // the gaps past the goal, where the main thread's time went: its own
    // work (the drain, painting), waiting for a processor that other
    // threads or programs held, or neither (asleep, or blocked on a lock).
    std::vector<double> gaps;
    long peakKb = 0;
    double mainRanMs = 0;
    std::size_t longGaps = 0;
    double longMs = 0, longRanMs = 0, longWaitedMs = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i].at <= seen.started) continue;
        const double gap = Ms(ticks[i].at - ticks[i - 1].at);
        gaps.push_back(gap);
        mainRanMs += double(ticks[i].times.ran - ticks[i - 1].times.ran) / 1e6;
        peakKb = std::max(peakKb, ticks[i].residentKb);
        if (gap >= kGapGoalMs) {
            ++longGaps;
            longMs += gap;
            longRanMs += double(ticks[i].times.ran - ticks[i - 1].times.ran) / 1e6;
            longWaitedMs += double(ticks[i].times.waited - ticks[i - 1].times.waited) / 1e6;
        }
    }
    std::sort(gaps.begin(), gaps.end());
    const double largest = gaps.empty() ? 0 : gaps.back();

    // The data file: the worker saves it before it reports the read done,
    // so it is there once the window has shown that.
    fs::path file;
    QElapsedTimer waited;
    waited.start();
    while (status == 0 && waited.elapsed() < 5000) {
        file = window->DeviceView().dataFile;
        if (!file.empty() && fs::exists(file)) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const std::size_t expected = sim::ExpectedRecords(memory, 0, {}).size();
    const std::size_t lines = !file.empty() && fs::exists(file) ? LineCount(file) : 0;
    const std::uint64_t received = window->MeasurementsReceived();
    window.reset();
    done = true;
    sweeper.join();

    const auto dataFileMb =
        !file.empty() && fs::exists(file) ? double(fs::file_size(file)) / 1e6 : 0;
    std::printf(
        "records in memory %zu; data file %zu lines (%.1f MB); window took %llu display "
        "copies\n",
        expected, lines, dataFileMb, static_cast<unsigned long long>(received));
    if (status == 0) {
        std::printf(
            "download wall %.3f s (worker start to FIN shown %.3f s; worker's read "
            "%.3f s, FIN shown %.0f ms after it)\n",
            Ms(finShown - seen.readBegun) / 1000, Ms(finShown - seen.started) / 1000,
            Ms(seen.readEnded - seen.readBegun) / 1000, Ms(finShown - seen.readEnded));
    }
    std::printf("load average before the run %s\n", loadBefore.c_str());
    const double busyMs = gaps.empty() ? 0 : Ms(ticks.back().at - seen.started);
    std::printf("main thread busy %.0f%% of the time; %zu repaints (%.0f a second)\n",
                busyMs > 0 ? 100 * mainRanMs / busyMs : 0.0, repaints.count - repaintsAtStart,
                busyMs > 0 ? double(repaints.count - repaintsAtStart) * 1000 / busyMs : 0.0);
    std::printf("ticks %zu  median gap %.1f ms  99th percentile %.1f ms  largest %.1f ms\n",
                gaps.size(), Percentile(gaps, 0.5), Percentile(gaps, 0.99), largest);
    if (longGaps > 0)
        std::printf(
            "%zu gaps of %.0f ms or more, %.0f ms in all: the main thread ran %.0f ms, "
            "waited for a processor %.0f ms, slept or was blocked %.0f ms\n",
            longGaps, kGapGoalMs, longMs, longRanMs, longWaitedMs,
            longMs - longRanMs - longWaitedMs);
    std::printf(
        "peak memory during the download %.1f MB (VmRSS per tick); process peak %.1f MB "
        "at the download's end (ru_maxrss)\n",
        double(peakKb) / 1024, double(peakAtEndKb) / 1024);
    std::printf("%s largest gap %.1f ms, goal under %.0f ms\n",
                largest < kGapGoalMs ? "PASS" : "FAIL", largest, kGapGoalMs);
    // Judged on the larger figure: a peak between two ticks shows only in
    // the kernel's high-water mark.
    const double peakMb = double(std::max(peakKb, peakAtEndKb)) / 1024;
    std::printf("%s peak memory %.1f MB, goal under %.0f MB\n",
                peakMb < kMemoryGoalMb ? "PASS" : "FAIL", peakMb, kMemoryGoalMb);

    if (lines != expected || expected == 0) {
        std::printf("data file check FAILED: %zu lines, expected %zu\n", lines, expected);
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return status;
}
