#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vizmo {

// Keeps a file equal to a command log that grows at its end: lines are only
// added, and only the last line is ever changed (a repeated poll extends it).
// The log holds every command and answer of a session, easily tens of
// thousands of lines after a full memory read, so rewriting it whole after
// each command would cost time quadratic in its length; instead the file is
// cut back to the first line that changed and the rest appended. Whenever the
// file is not what was last written (another name, a different size) it is
// rewritten whole.
class CommandLogFile {
  public:
    // Makes the file at `path` hold `lines`, each ended by CR LF. Throws
    // std::runtime_error naming the file when it cannot be written.
    void Write(const std::filesystem::path& path, const std::vector<std::string>& lines);

  private:
    void WriteWhole(const std::filesystem::path& path, const std::vector<std::string>& lines);

    std::filesystem::path path_;
    std::filesystem::path outPath_;
    std::ofstream out_;
    std::size_t lineCount_ = 0;  // lines the file holds
    std::uintmax_t size_ = 0;    // bytes the file holds
    std::uintmax_t lastLineStart_ = 0;
    std::string lastLine_;
};

}  // namespace vizmo
