/*
 * Supports the benchmarks that compare the viewer's loader with pandas. WriteDataFile fills a
 * DataStore with seeded, reproducible records and saves them. Capture runs shell commands for
 * their output, RunTimed forks and execs a child and takes its wall time and peak memory from
 * wait4, and RunPython builds a quoted shell line for Capture. Numbers, MedianOf and MaxOf turn
 * the children's printed figures into results. Memory comes from ru_maxrss, read as kB, and paths
 * come from /proc, so the code assumes Linux.
 */
#include "bench/BenchSupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "base/DateTime.h"
#include "base/FormatSettings.h"
#include "store/DataStore.h"

namespace vizmo::bench {

namespace fs = std::filesystem;

// Quarter-hour records with the variety a real file has: temperatures in
// 1/16 degrees, missing sensors, shake marks.
fs::path WriteDataFile(const fs::path& folder, std::size_t lines) {
    // These are global settings and are fixed before the store writes, so the file uses '.' for
    // decimals and matches kDatePattern and kPandasDateFormat.
    SetDecimalSeparator('.');
    SetDateSeparator('.');
    SetTimeSeparator(':');
    DataStore store;
    store.SetSaveFolder(folder.string());
    store.SetSerial(12345678);
    store.SetDateTimeFormat(kDatePattern);
    // A fixed seed makes every run write the same bytes.
    std::mt19937 rng(7);
    const DateTime start = EncodeDateTime(2009, 4, 1, 0, 0, 0);
    double t = 12;
    for (std::size_t i = 0; i < lines; ++i) {
        Measurement m;
        // 1/96 of a day is 15 minutes, so record 4 is stamped 01:00 on the first day.
        const DateTimeParts p = DecodeDateTime(start + static_cast<double>(i) / 96);
        m.year = static_cast<std::uint16_t>(p.year);
        m.month = static_cast<std::uint8_t>(p.month);
        m.day = static_cast<std::uint8_t>(p.day);
        m.hh = static_cast<std::uint8_t>(p.hour);
        m.mm = static_cast<std::uint8_t>(p.minute);
        // rng() % 5 gives 0 to 4 sixteenths; minus 0.125 that is a step of -2/16 to +2/16, kept
        // within -30 to 45.
        t = std::clamp(t + static_cast<int>(rng() % 5) / 16.0 - 0.125, -30.0, 45.0);
        m.t1 = t;
        // Puts t2 within one degree of t1: 0 to 32 sixteenths, minus 1.
        m.t2 = t + static_cast<int>(rng() % 33) / 16.0 - 1;
        // Record 0 and every 1000th record after it get -100 for t3.
        m.t3 = i % 1000 == 0 ? -100 : t - 0.5625;
        m.hum = 500 + static_cast<std::int32_t>(rng() % 3000);
        // About one record in 50 is marked.
        m.mvs = rng() % 50 == 0 ? 1 : 0;
        m.gtm = 4;
        store.AddMeasurement(m);
    }
    return store.SaveDataFile().dataFile;
}

double PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kB on Linux
}

std::string Capture(const std::string& command) {
    // The deleter closes the pipe on early return. The pipe is released before the explicit pclose
    // so the exit status can be read and the pipe is not closed twice.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    std::array<char, 4096> buf{};
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0;)
        out.append(buf.data(), n);
    const int status = pclose(pipe.release());
    // A non-zero or abnormal exit gives "", so callers treat failure like empty output.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

std::string Quoted(const std::string& s) {
    std::string q = "'";
    // Each quote becomes '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ChildRun RunTimed(const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment) {
    ChildRun run;
    const auto t0 = std::chrono::steady_clock::now();
    // In the child, the variables are added, stdout goes to /dev/null and execv runs argv[0]
    // without a PATH search, so it must be a path. _exit(127) skips the parent's copied stdio
    // buffers and exit handlers.
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        for (const std::string& e : environment) putenv(strdup(e.c_str()));
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 returns the finished child's own rusage, whose ru_maxrss is in kB.
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::array<char, 65536> bx{}, by{};
    while (true) {
        x.read(bx.data(), bx.size());
        y.read(by.data(), by.size());
        // A differing read count means the lengths differ. The loop ends once either stream runs
        // short, and the files match only if both did.
        if (x.gcount() != y.gcount()) return false;
        if (std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0)
            return false;
        if (!x || !y) return !x && !y;
    }
}

std::string SelfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

std::string PythonCommand() {
    // An empty VIZMO_PYTHON is ignored.
    if (const char* p = std::getenv("VIZMO_PYTHON"); p && *p) return p;
    if (fs::exists("/usr/bin/python3")) return "/usr/bin/python3";
    return "python3";
}

std::string PandasReadData() {
    // The pandas date format is spliced into the Python source. Pandas 2 and later take
    // date_format, while older versions take date_parser. The assert fails the script when the
    // dates are not parsed, so RunPython returns "".
    return std::string(R"(
import pandas as pd
def read_data(f):
    fmt = ')") +
           kPandasDateFormat + R"('
    if int(pd.__version__.split('.')[0]) >= 2:
        df = pd.read_csv(f, sep=';', header=None, parse_dates=[1], date_format=fmt)
    else:
        df = pd.read_csv(f, sep=';', header=None, parse_dates=[1],
                         date_parser=lambda c: pd.to_datetime(c, format=fmt))
    assert str(df[1].dtype).startswith('datetime64')
    return df
)";
}

std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
    std::string command = Quoted(PythonCommand()) + " -c " + Quoted(script);
    for (const std::string& a : args) command += " " + Quoted(a);
    // Any value, even empty, keeps the error output.
    if (!std::getenv("VIZMO_BENCH_VERBOSE")) command += " 2>/dev/null";
    return Capture(command);
}

std::vector<double> Numbers(const std::string& out, std::size_t count) {
    std::istringstream in(out);
    std::vector<double> numbers;
    // Reads whitespace-separated numbers up to count: "0.5 12.00 100" with count 3 gives {0.5, 12,
    // 100}. Fewer than count gives an empty vector.
    for (double x; numbers.size() < count && in >> x;) numbers.push_back(x);
    if (numbers.size() < count) numbers.clear();
    return numbers;
}

double MedianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // For an even size this takes the upper middle: {1, 2, 3, 4} gives 3.
    return v[v.size() / 2];
}

double MaxOf(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

std::string LoadAverage() {
    // Returns the first two fields of /proc/loadavg; an unreadable file gives " ".
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " " + five;
}

}  // namespace vizmo::bench
