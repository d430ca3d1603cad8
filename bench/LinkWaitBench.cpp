// What a link costs the processor while it waits for a logger that never
// answers. Every wait of the link polls the driver; this shows that the polls
// leave the core idle. Prints wall and processor time for each way of waiting.
//
//   vizmo_link_wait_bench [seconds per phase, default 10]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"
#include "link/D2xxTransport.h"
#include "sim/Bus.h"
#include "sim/InProcessD2xx.h"
#include "sim/Scenario.h"

namespace {

using vizmo::TransactionState;

struct Figures {
    double wall = 0;
    double cpu = 0;
    int rounds = 0;
};

// Runs `round` until `seconds` of wall time have passed.
Figures Measure(double seconds, const std::function<void()>& round) {
    Figures f;
    const auto wallStart = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    do {
        round();
        ++f.rounds;
        f.wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    } while (f.wall < seconds);
    f.cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    return f;
}

void Print(const char* what, const Figures& f, const std::string& outcome) {
    std::printf("%-44s %4d rounds  wall %7.3f s  cpu %6.3f s  (%.2f %% of one core)  %s\n", what,
                f.rounds, f.wall, f.cpu, f.wall > 0 ? 100.0 * f.cpu / f.wall : 0.0,
                outcome.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    vizmo::sim::Bus& bus = vizmo::sim::TheBus();
    if (const std::string error = vizmo::sim::LoadScenario(bus, "silent-logger"); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    vizmo::AdapterLink link(std::make_unique<vizmo::D2xxTransport>(
        std::make_shared<vizmo::D2xxBinding>(vizmo::sim::InProcessD2xxApi())));
    if (!link.StartCommunication()) {
        std::fprintf(stderr, "the simulated adapter did not open\n");
        return 1;
    }

    // The logger transaction: platform polls, the command frame, then the
    // 200 ms wait for a first answer byte that never comes.
    std::map<int, int> states;
    const std::string order = "4;$55;$40;$23;$0D";  // "#"
    const Figures transactions = Measure(seconds, [&] {
        std::string reply;
        ++states[static_cast<int>(link.RunLoggerTransaction(order, reply))];
    });
    std::string outcome = "end states:";
    for (const auto& [state, count] : states) {
        outcome += " " + std::to_string(state) + "x" + std::to_string(count);
    }
    Print("pigCommand, silent logger", transactions, outcome);

    // The answer-frame reader alone: the 1000 ms wait for a frame start.
    int failed = 0;
    const Figures frames = Measure(seconds, [&] {
        vizmo::FrameBuffer answer{};
        int count = 0;
        if (link.ReadTextData(answer, count) == 0xFF) ++failed;
    });
    Print("ReadTextData, nothing queued", frames,
          "0xFF returned " + std::to_string(failed) + " times");

    // For comparison, a logger that answers: the pacing of the polls must not
    // make an answered transaction slow.
    bus.ClearFaults(0);
    int completed = 0;
    const Figures answered = Measure(seconds, [&] {
        std::string reply;
        if (link.RunLoggerTransaction(order, reply) == TransactionState::xFinal) ++completed;
    });
    Print("pigCommand, answering logger", answered,
          std::to_string(completed) + " xFinal, " +
              std::to_string(1000.0 * answered.wall / answered.rounds) + " ms each");
    return 0;
}
