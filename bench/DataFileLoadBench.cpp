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

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "viewer/DataFile.h"

namespace fs = std::filesystem;
using namespace vizmo;
using namespace vizmo::bench;

namespace {

struct Figures {
    double seconds = 0;
    double peakMb = 0;
    std::size_t records = 0;
    bool ok = false;
};

Figures ParseFigures(const std::string& out) {
    Figures f;
    const std::vector<double> n = Numbers(out, 3);
    if (n.empty()) return f;
    f = {n[0], n[1], static_cast<std::size_t>(n[2]), true};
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

// pandas reading the same file with the date column parsed; the import is
// outside the timed part, inside the peak.
std::string PandasScript() {
    return PandasReadData() + R"(
import sys, time, resource
t0 = time.perf_counter()
df = read_data(sys.argv[1])
t1 = time.perf_counter()
print('%.6f %.2f %d' % (t1 - t0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0, len(df)))
)";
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
    const fs::path file = WriteDataFile(folder, lines);
    const double sizeMb = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    std::printf(" %s, %.1f MB\n\n", file.filename().c_str(), sizeMb);

    const std::string self = SelfPath();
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
    for (int r = 0; r < std::min(runs, 3); ++r) {
        const Figures f = ParseFigures(RunPython(PandasScript(), {file.string()}));
        if (!f.ok) break;
        theirs.push_back(f.seconds);
        theirsPeak.push_back(f.peakMb);
    }

    const double ourTime = MedianOf(ours),
                 ourPeak = *std::max_element(oursPeak.begin(), oursPeak.end());
    std::printf("%-34s %10s %12s %14s\n", "", "wall (s)", "peak (MB)", "peak / file");
    std::printf("%-34s %10.3f %12.1f %13.2fx   (%zu records, median of %d)\n", "vizmo LoadDataFile",
                ourTime, ourPeak, ourPeak / sizeMb, records, runs);
    if (theirs.empty()) {
        std::printf("%-34s not available (install python3-pandas: tools/setup-deps.sh bench)\n",
                    "pandas read_csv, dates parsed");
    } else {
        const double theirTime = MedianOf(theirs),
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
