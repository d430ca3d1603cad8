// vizmo_soak: many simulated download sessions through the real worker, the
// link, the simulator, the reply parser and the data store, each with a
// logger, a memory and faults drawn from one seed; every data file is checked
// against the simulated memory.
//
//   vizmo_soak [--sessions N] [--seed N] [--session K] [--watchdog SECONDS] [--verbose] [--keep]
//   vizmo_soak --minutes M [--sessions N] [--watchdog SECONDS] [--verbose] [--keep]
//
// The second form keeps drawing fresh seeds, N sessions each (default 100),
// until M minutes are spent: a fault that shows once in a few hundred
// sessions is found by running long, not by running one seed again.
//
// Exit codes: 0 every check passed, 1 a check failed, 2 bad usage, 3 the
// watchdog stopped a session that did not finish.

#include <stdlib.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "soak/CrashNote.h"
#include "soak/ProcessThreads.h"
#include "soak/RecordCheck.h"
#include "soak/SessionDraw.h"
#include "soak/SoakSession.h"
#include "soak/Watchdog.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int sessions = 1000;
    bool sessionsGiven = false;
    uint64_t seed = 0;
    bool seedGiven = false;
    int only = -1;    // run just this session of the seed
    int minutes = 0;  // run fresh seeds for this long (0: one seed)
    int watchdogSeconds = 60;
    bool verbose = false;
    bool keep = false;  // keep the files of sessions that passed too
};

// Sessions per seed in a run with a time budget: short enough that a run of
// a few minutes still meets several seeds.
constexpr int kSessionsPerFreshSeed = 100;

void Usage() {
    std::fprintf(stderr,
                 "usage: vizmo_soak [--sessions N] [--seed N] [--session K] [--watchdog SECONDS] "
                 "[--verbose] [--keep]\n"
                 "       vizmo_soak --minutes M [--sessions N] [--watchdog SECONDS] [--verbose] "
                 "[--keep]\n"
                 "  --sessions N   how many sessions (default 1000; with --minutes, per seed, "
                 "default 100)\n"
                 "  --seed N       the seed to draw them from (default: a fresh one)\n"
                 "  --session K    run only session K of the seed (to replay one)\n"
                 "  --minutes M    draw fresh seeds until M minutes are spent\n"
                 "  --watchdog S   a session not over within S seconds stops the run (default "
                 "60)\n"
                 "  --verbose      one line per session\n"
                 "  --keep         keep every session's files (the command log shows what a\n"
                 "                 slow session spent its time on), not only a failed one's\n");
}

bool Number(const char* text, uint64_t& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
    out = v;
    return true;
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        uint64_t n = 0;
        const auto value = [&]() { return i + 1 < argc && Number(argv[++i], n); };
        if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--keep") {
            o.keep = true;
        } else if (arg == "--sessions" && value() && n > 0 && n < 10000000) {
            o.sessions = static_cast<int>(n);
            o.sessionsGiven = true;
        } else if (arg == "--seed" && value()) {
            o.seed = n;
            o.seedGiven = true;
        } else if (arg == "--session" && value() && n < 10000000) {
            o.only = static_cast<int>(n);
        } else if (arg == "--minutes" && value() && n > 0 && n < 100000) {
            o.minutes = static_cast<int>(n);
        } else if (arg == "--watchdog" && value() && n > 0 && n < 100000) {
            o.watchdogSeconds = static_cast<int>(n);
        } else {
            return false;
        }
    }
    // A time budget draws its own seeds; one seed or one session is a replay.
    if (o.minutes > 0 && (o.seedGiven || o.only >= 0)) return false;
    if (o.minutes > 0 && !o.sessionsGiven) o.sessions = kSessionsPerFreshSeed;
    return true;
}

uint64_t FreshSeed() {
    return (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
}

// Ctrl-C or a kill ends the run after the session in hand, with its figures.
std::atomic<bool> stopAsked{false};

extern "C" void AskToStop(int) {
    stopAsked.store(true);
}

// Waits for the thread count to come back to `want` (a joined thread may
// stay listed for a moment); the count it settled on.
int SettledThreadCount(int want) {
    int now = vizmo::soak::ProcessThreadCount();
    for (int i = 0; i < 200 && now != want; ++i) {
        std::this_thread::sleep_for(10ms);
        now = vizmo::soak::ProcessThreadCount();
    }
    return now;
}

struct Figures {
    int sessions = 0;
    int seeds = 0;
    int completed = 0;
    int interrupted = 0;
    int nothingSaved = 0;
    int failed = 0;
    std::array<int, 6> perKind{};
    std::array<int, vizmo::soak::kFaultKindCount> drawn{};
    std::array<int, vizmo::soak::kFaultKindCount> met{};
    std::size_t recordsChecked = 0;
    std::size_t recordsExpected = 0;
    // Exceptions that left the worker's loop, by their text: how many, and
    // the replay line of the first session that had one.
    std::map<std::string, std::pair<int, std::string>> loopExceptions;
    int loopExceptionCount = 0;
    double slowest = 0;
    int slowestSession = -1;
    uint64_t slowestSeed = 0;
    // The replay line of every failed session.
    std::vector<std::string> replays;
};

std::string ReplayLine(uint64_t seed, int session) {
    return "vizmo_soak --seed " + std::to_string(seed) + " --session " + std::to_string(session);
}

}  // namespace

namespace {

using namespace vizmo::soak;

// Runs session `k` of `seed` into `fig`, printing what failed with its replay
// line (and the session's line when verbose).
void RunOne(uint64_t seed, int k, const fs::path& folder, int baseline, bool verbose, bool keep,
            Watchdog& watchdog, Figures& fig) {
    const SessionDraw draw = DrawSession(seed, k);
    const std::string what = draw.Describe();
    SetCrashNote(what.c_str());
    ++fig.sessions;
    ++fig.perKind[static_cast<std::size_t>(draw.kind)];
    for (FaultKind f : draw.kinds) ++fig.drawn[static_cast<std::size_t>(f)];

    std::vector<std::string> problems;
    if (const int before = ProcessThreadCount(); before != baseline)
        problems.push_back("before the session the process had " + std::to_string(before) +
                           " threads, want " + std::to_string(baseline));
    SessionProgress progress;
    watchdog.Arm(what, [&progress] { return progress.Describe(); });
    SessionOutcome outcome = RunSession(draw, folder, progress);
    if (const int after = SettledThreadCount(baseline); after != baseline)
        problems.push_back("the session left " + std::to_string(after - baseline) +
                           " thread(s) behind");
    watchdog.Disarm();
    problems.insert(problems.begin(), outcome.failures.begin(), outcome.failures.end());

    for (FaultKind f : outcome.met) ++fig.met[static_cast<std::size_t>(f)];
    fig.recordsChecked += outcome.recordsChecked;
    fig.recordsExpected += outcome.recordsExpected;
    for (const std::string& e : outcome.loopExceptions) {
        auto it = fig.loopExceptions.try_emplace(e, 0, ReplayLine(seed, k)).first;
        ++it->second.first;
        ++fig.loopExceptionCount;
    }
    if (outcome.seconds > fig.slowest) {
        fig.slowest = outcome.seconds;
        fig.slowestSession = k;
        fig.slowestSeed = seed;
    }
    const char* result = "";
    switch (outcome.result) {
        case DownloadResult::Complete:
            ++fig.completed;
            result = "complete";
            break;
        case DownloadResult::Interrupted:
            ++fig.interrupted;
            result = "interrupted";
            break;
        case DownloadResult::NothingSaved:
            ++fig.nothingSaved;
            result = "nothing saved";
            break;
    }
    if (verbose)
        std::printf("[%d] %s: %zu of %zu records, %.2f s%s\n    %s\n", k, result,
                    outcome.recordsChecked, outcome.recordsExpected, outcome.seconds,
                    outcome.loopExceptions.empty() ? "" : ", loop exception", what.c_str());
    std::error_code ec;
    if (problems.empty()) {
        if (!keep) fs::remove_all(folder, ec);
    } else {
        ++fig.failed;
        fig.replays.push_back(ReplayLine(seed, k));
        std::printf("FAIL %s\n", what.c_str());
        for (const std::string& p : problems) std::printf("  - %s\n", p.c_str());
        std::printf("  files kept in %s\n  replay: %s\n", folder.c_str(),
                    fig.replays.back().c_str());
    }
    std::fflush(stdout);
}

void PrintFigures(const Figures& fig, const std::string& title, int baseline, int threadsAtEnd,
                  double wall) {
    std::printf("\nFigures (%s)\n", title.c_str());
    std::printf("  sessions            %d\n", fig.sessions);
    std::printf("  seeds               %d\n", fig.seeds);
    std::printf("  by logger kind     ");
    for (std::size_t i = 0; i < fig.perKind.size(); ++i)
        std::printf(" %s %d",
                    std::string(vizmo::sim::LoggerKindName(static_cast<vizmo::sim::LoggerModel>(i)))
                        .c_str(),
                    fig.perKind[i]);
    std::printf("\n  completed           %d\n", fig.completed);
    std::printf("  interrupted         %d\n", fig.interrupted);
    std::printf("  nothing saved       %d (a persisting adapter fault)\n", fig.nothingSaved);
    std::printf("  faults (drawn / met)\n");
    for (int i = 0; i < kFaultKindCount; ++i)
        std::printf("    %-24s %5d / %d\n",
                    std::string(FaultKindName(static_cast<FaultKind>(i))).c_str(),
                    fig.drawn[static_cast<std::size_t>(i)], fig.met[static_cast<std::size_t>(i)]);
    std::printf("  records checked     %zu (of %zu a full read of every memory would give)\n",
                fig.recordsChecked, fig.recordsExpected);
    std::printf("  loop exceptions     %d (the loop starts over after one)\n",
                fig.loopExceptionCount);
    for (const auto& [text, seen] : fig.loopExceptions)
        std::printf("    %dx, first in %s: %s\n", seen.first, seen.second.c_str(), text.c_str());
    std::printf("  threads             %d at the start, %d at the end\n", baseline, threadsAtEnd);
    std::printf(
        "  wall time           %.1f s (slowest session %.2f s: %s)\n", wall, fig.slowest,
        fig.slowestSession < 0 ? "none" : ReplayLine(fig.slowestSeed, fig.slowestSession).c_str());
    std::printf("  failed sessions     %d\n", fig.failed);
    for (const std::string& r : fig.replays) std::printf("    %s\n", r.c_str());
    std::printf("%s\n", fig.failed == 0 ? "PASS" : "FAIL");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        Usage();
        return 2;
    }
    const bool budget = o.minutes > 0;
    if (!o.seedGiven) o.seed = FreshSeed();
    if (budget) {
        std::printf("vizmo_soak: fresh seeds of %d sessions each for %d minute%s\n", o.sessions,
                    o.minutes, o.minutes == 1 ? "" : "s");
    } else {
        const int count = o.only >= 0 ? 1 : o.sessions;
        const std::string replay = o.only >= 0 ? "--session " + std::to_string(o.only)
                                               : "--sessions " + std::to_string(o.sessions);
        std::printf("vizmo_soak: seed %llu, %d session%s (replay: vizmo_soak --seed %llu %s)\n",
                    static_cast<unsigned long long>(o.seed), count, count == 1 ? "" : "s",
                    static_cast<unsigned long long>(o.seed), replay.c_str());
    }
    std::fflush(stdout);

    // A program folder of the run's own, made before any thread runs.
    std::string pattern = (fs::temp_directory_path() / "vizmo-soak-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("vizmo_soak: cannot make a temporary folder");
        return 1;
    }
    const fs::path home = pattern;
    setenv("VIZMO_HOME", home.c_str(), 1);
    std::signal(SIGINT, AskToStop);
    std::signal(SIGTERM, AskToStop);

    Watchdog watchdog(std::chrono::seconds(o.watchdogSeconds));
    SetCrashNote("the start-up of the soak run");
    const int baseline = ProcessThreadCount();
    const Clock::time_point begin = Clock::now();
    const Clock::time_point until = begin + std::chrono::minutes(o.minutes);
    Figures fig;

    if (!budget) {
        fig.seeds = 1;
        const int first = o.only >= 0 ? o.only : 0;
        const int last = o.only >= 0 ? o.only + 1 : o.sessions;
        for (int k = first; k < last && !stopAsked.load(); ++k)
            RunOne(o.seed, k, home / ("session-" + std::to_string(k)), baseline, o.verbose, o.keep,
                   watchdog, fig);
    } else {
        for (uint64_t seed = o.seed; !stopAsked.load() && Clock::now() < until;
             seed = FreshSeed()) {
            ++fig.seeds;
            std::printf("seed %llu (replay: vizmo_soak --seed %llu --sessions %d)\n",
                        static_cast<unsigned long long>(seed),
                        static_cast<unsigned long long>(seed), o.sessions);
            std::fflush(stdout);
            for (int k = 0; k < o.sessions && !stopAsked.load() && Clock::now() < until; ++k)
                RunOne(seed, k, home / (std::to_string(seed) + "-session-" + std::to_string(k)),
                       baseline, o.verbose, o.keep, watchdog, fig);
        }
    }
    SetCrashNote("the end of the soak run");
    if (stopAsked.load()) std::printf("stopped early: the run was asked to end\n");

    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    const int threadsAtEnd = SettledThreadCount(baseline);
    if (threadsAtEnd != baseline) ++fig.failed;
    PrintFigures(
        fig, budget ? std::to_string(fig.seeds) + " fresh seeds" : "seed " + std::to_string(o.seed),
        baseline, threadsAtEnd, wall);

    if (o.keep) {
        std::printf("files kept in %s\n", home.c_str());
    } else if (fig.failed == 0) {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    return fig.failed == 0 ? 0 : 1;
}
