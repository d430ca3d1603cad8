#pragma once

#include <filesystem>
#include <string>
#include <thread>

namespace vizmo::testing {

// A FIFO in a test folder with a reader on a thread of its own: what the
// program writes into the pipe arrives here, and the test can check that
// the FIFO is still one afterwards. POSIX only.
class FifoReader {
  public:
    // Makes the FIFO at `path` and starts reading it. The read end is open
    // before this returns, so a writer never waits for it.
    explicit FifoReader(std::filesystem::path path);
    ~FifoReader();
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // What arrived until the writer closed the pipe. A writer that never
    // comes gives "" after some seconds: a test must fail then, not hang.
    std::string Received();

  private:
    int fd_ = -1;
    std::string received_;
    std::thread thread_;
};

}  // namespace vizmo::testing
