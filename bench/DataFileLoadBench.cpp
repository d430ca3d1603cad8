// Loading the largest data file a logger can produce (524,288 records):
// wall time and peak memory of the viewer's loader beside pandas read_csv
// (date column parsed) on the same file, in the same run.
//
//   vizmo_data_file_load_bench [--lines N] [--runs N] [--keep DIR]
//
// Each load runs in a fresh child process (this program again, with --load),
// so its peak resident memory is the load's own and not the writer's. pandas
// comes from VIZMO_PYTHON, else /usr/bin/python3 (Debian's python3-pandas),
// else python3 on the path.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "base/FormatSettings.h"
#include "store/DataStore.h"
#include "viewer/DataFile.h"

namespace fs = std::filesystem;
using namespace vizmo;

namespace {

constexpr const char* kPattern = "yyyy.mm.dd hh:nn";  // the program's default
constexpr const char* kPandasFormat = "%Y.%m.%d %H:%M";

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

// Quarter-hour records as a download writes them, with the variety a real
// file has: temperatures in 1/16 degrees, missing sensors, shake marks.
fs::path WriteFile(const fs::path& folder, std::size_t lines) {
    SetDecimalSeparator('.');
    SetDateSeparator('.');
    SetTimeSeparator(':');
    DataStore store;
    store.SetSaveFolder(folder.string());
    store.SetSerial(12345678);
    store.SetDateTimeFormat(kPattern);
    std::mt19937 rng(7);
    const DateTime start = EncodeDateTime(2009, 4, 1, 0, 0, 0);
    double t = 12;
    for (std::size_t i = 0; i < lines; ++i) {
        Measurement m;
        const DateTimeParts p = DecodeDateTime(start + static_cast<double>(i) / 96);
        m.year = static_cast<std::uint16_t>(p.year);
        m.month = static_cast<std::uint8_t>(p.month);
        m.day = static_cast<std::uint8_t>(p.day);
        m.hh = static_cast<std::uint8_t>(p.hour);
        m.mm = static_cast<std::uint8_t>(p.minute);
        t = std::clamp(t + static_cast<int>(rng() % 5) / 16.0 - 0.125, -30.0, 45.0);
        m.t1 = t;
        m.t2 = t + static_cast<int>(rng() % 33) / 16.0 - 1;
        m.t3 = i % 1000 == 0 ? -100 : t - 0.5625;
        m.hum = 500 + static_cast<std::int32_t>(rng() % 3000);
        m.mvs = rng() % 50 == 0 ? 1 : 0;
        m.gtm = 4;
        store.AddMeasurement(m);
    }
    return store.SaveDataFile().dataFile;
}

// Runs a command, returning its standard output (empty when it failed).
std::string Capture(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    std::array<char, 4096> buf{};
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0;)
        out.append(buf.data(), n);
    const int status = pclose(pipe.release());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Figures {
    double seconds = 0;
    double peakMb = 0;
    std::size_t records = 0;
    bool ok = false;
};

Figures ParseFigures(const std::string& out) {
    Figures f;
    std::istringstream in(out);
    f.ok = static_cast<bool>(in >> f.seconds >> f.peakMb >> f.records);
    return f;
}

// The child: one load, then "seconds peakMB records".
int LoadOnly(const fs::path& file) {
    const auto t0 = std::chrono::steady_clock::now();
    const MeasurementColumns cols = LoadDataFile(file, -1, -1);
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%.6f %.2f %zu\n", std::chrono::duration<double>(t1 - t0).count(), PeakRssMb(),
                cols.size());
    return 0;
}

std::string PythonCommand() {
    if (const char* p = std::getenv("VIZMO_PYTHON"); p && *p) return p;
    if (fs::exists("/usr/bin/python3")) return "/usr/bin/python3";
    return "python3";
}

// pandas reading the same file with the date column parsed; the import is
// outside the timed part, inside the peak.
std::string PandasScript() {
    return std::string(R"(
import sys, time, resource
import pandas as pd
f = sys.argv[1]
fmt = ')") +
           kPandasFormat + R"('
t0 = time.perf_counter()
major = int(pd.__version__.split('.')[0])
if major >= 2:
    df = pd.read_csv(f, sep=';', header=None, parse_dates=[1], date_format=fmt)
else:
    df = pd.read_csv(f, sep=';', header=None, parse_dates=[1],
                     date_parser=lambda c: pd.to_datetime(c, format=fmt))
t1 = time.perf_counter()
assert str(df[1].dtype).startswith('datetime64')
print('%.6f %.2f %d' % (t1 - t0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0, len(df)))
)";
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t lines = 524288;
    int runs = 5;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--load" && i + 1 < argc) return LoadOnly(argv[i + 1]);
        if (a == "--lines" && i + 1 < argc)
            lines = std::stoul(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::stoi(argv[++i]));
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else {
            std::cerr << "usage: " << argv[0] << " [--lines N] [--runs N] [--keep DIR]\n";
            return 2;
        }
    }

    const fs::path folder =
        keep.empty() ? fs::temp_directory_path() / ("vizmo-load-bench-" + std::to_string(getpid()))
                     : fs::path(keep);
    fs::create_directories(folder);
    std::cout << "Writing " << lines << " records ..." << std::flush;
    const fs::path file = WriteFile(folder, lines);
    const double sizeMb = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    std::printf(" %s, %.1f MB\n\n", file.filename().c_str(), sizeMb);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<double> ours, oursPeak;
    std::size_t records = 0;
    for (int r = 0; r < runs; ++r) {
        const Figures f = ParseFigures(Capture(Quoted(self) + " --load " + Quoted(file.string())));
        if (!f.ok) {
            std::cerr << "the loading child failed\n";
            return 1;
        }
        ours.push_back(f.seconds);
        oursPeak.push_back(f.peakMb);
        records = f.records;
    }

    std::vector<double> theirs, theirsPeak;
    const std::string python = PythonCommand();
    for (int r = 0; r < std::min(runs, 3); ++r) {
        const Figures f = ParseFigures(Capture(Quoted(python) + " -c " + Quoted(PandasScript()) +
                                               " " + Quoted(file.string()) + " 2>/dev/null"));
        if (!f.ok) break;
        theirs.push_back(f.seconds);
        theirsPeak.push_back(f.peakMb);
    }

    const double ourTime = Median(ours),
                 ourPeak = *std::max_element(oursPeak.begin(), oursPeak.end());
    std::printf("%-34s %10s %12s %14s\n", "", "wall (s)", "peak (MB)", "peak / file");
    std::printf("%-34s %10.3f %12.1f %13.2fx   (%zu records, median of %d)\n", "vizmo LoadDataFile",
                ourTime, ourPeak, ourPeak / sizeMb, records, runs);
    if (theirs.empty()) {
        std::printf("%-34s not available (install python3-pandas: tools/setup-deps.sh bench)\n",
                    "pandas read_csv, dates parsed");
    } else {
        const double theirTime = Median(theirs),
                     theirPeak = *std::max_element(theirsPeak.begin(), theirsPeak.end());
        std::printf("%-34s %10.3f %12.1f %13.2fx   (median of %zu)\n",
                    "pandas read_csv, dates parsed", theirTime, theirPeak, theirPeak / sizeMb,
                    theirs.size());
        std::printf("\nspeed-up over pandas: %.1fx (goal: at least 5x)\n", theirTime / ourTime);
    }
    std::printf("peak memory: %.2fx the file (goal: below 2.5x)\n", ourPeak / sizeMb);

    if (keep.empty()) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    return 0;
}
