#pragma once

namespace vizmo::cli {

// SIGINT and SIGTERM, while an object lives, only count (the previous
// handlers come back afterwards), so a run can stop the worker cleanly
// instead of the program dying halfway through a download.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether a signal came since the last call that took one (or since the
    // object was made); takes it.
    static bool Take();
};

}  // namespace vizmo::cli
