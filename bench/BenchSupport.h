#pragma once

// What the benchmarks that weigh us against a pandas script share: the
// largest data file a logger can produce, children run for their own peak
// memory, and the Python that has pandas.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vizmo::bench {

// The program's default date pattern, and the same for pandas.
inline constexpr const char* kDatePattern = "yyyy.mm.dd hh:nn";
inline constexpr const char* kPandasDateFormat = "%Y.%m.%d %H:%M";

// Writes `lines` quarter-hour records of a soil logger into `folder` as a
// download would, and returns the data file.
std::filesystem::path WriteDataFile(const std::filesystem::path& folder, std::size_t lines);

// Peak resident memory of this process so far, in MB.
double PeakRssMb();

// Runs a command through the shell, returning its standard output (empty
// when it failed).
std::string Capture(const std::string& command);

// `s` quoted for the shell.
std::string Quoted(const std::string& s);

// A program run to its end, timed from outside: wall seconds from its start
// to its exit and its peak resident memory (the kernel's count of the
// finished child). ok when it exited with status 0.
struct ChildRun {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};
// Runs `argv` (no shell) with `environment` ("NAME=value") added and its
// standard output thrown away.
ChildRun RunTimed(const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment = {});

// True when the two files hold the same bytes.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b);

// This program's own path, to run it again as a child.
std::string SelfPath();

// VIZMO_PYTHON, else /usr/bin/python3 (Debian's python3-pandas), else
// python3 on the path.
std::string PythonCommand();

// Python that defines read_data(path): the data file read by pandas
// read_csv with the date column (1) parsed, as a user would read it.
std::string PandasReadData();

// Runs a Python script with arguments; its output on success, else empty.
// Its error output is dropped unless VIZMO_BENCH_VERBOSE is set.
std::string RunPython(const std::string& script, const std::vector<std::string>& args);

// The numbers a child prints on one line, in order; empty when the child
// failed or printed fewer than `count`.
std::vector<double> Numbers(const std::string& out, std::size_t count);

double MedianOf(std::vector<double> v);
double MaxOf(const std::vector<double>& v);

// The machine's load average over the last minute and five minutes.
std::string LoadAverage();

}  // namespace vizmo::bench
