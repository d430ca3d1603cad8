/*
 * Makes SIGINT and SIGTERM only raise a counter while a StopSignals object lives, and lets Take
 * tell whether any came since the last take. POSIX builds install the handler with sigaction,
 * Windows builds with std::signal. The previous handlers are saved and put back by the destructor.
 */
#include "cli/StopSignals.h"

#include <atomic>
#include <csignal>

namespace vizmo::cli {

namespace {

std::atomic<int> signalCount{0};
std::atomic<int> signalsTaken{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted from a signal handler");

// Does nothing but an atomic increment; the code that calls Take notices it on its next look.
extern "C" void CountSignal(int) {
    signalCount.fetch_add(1);
}

#ifndef _WIN32
struct sigaction previousInt {};
struct sigaction previousTerm {};
#else
void (*previousInt)(int) = nullptr;
void (*previousTerm)(int) = nullptr;
#endif

}  // namespace

StopSignals::StopSignals() {
    signalsTaken.store(signalCount.load());
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait the signal interrupts ends early, which is
    // what a stop wants.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
#else
    previousInt = std::signal(SIGINT, CountSignal);
    previousTerm = std::signal(SIGTERM, CountSignal);
#endif
}

StopSignals::~StopSignals() {
#ifndef _WIN32
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
#else
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
#endif
}

// Several signals since the last call still give one true; taken catches up to the count.
bool StopSignals::Take() {
    const int count = signalCount.load();
    return signalsTaken.exchange(count) != count;
}

}  // namespace vizmo::cli
