#pragma once

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

namespace vizmo {

// Where every file the program writes goes through, so that one rule decides
// how a target is replaced.
//
// A regular file, or a name that nothing has yet, is written into a
// temporary file in the same folder that takes the target's place on Commit:
// a failure half-way, or a crash, leaves the previous file as it was.
//
// Anything else already there is written straight into, because renaming
// over it would put a plain file in its place: a device (/dev/null, a
// terminal), a FIFO, and a symbolic link (/dev/stdout among them), whose
// target is written and which stays a link. Such a target is not protected
// from a failure half-way, and a folder refuses the write.
class OutputFile {
  public:
    explicit OutputFile(std::filesystem::path path);
    // Straight into a stream of the caller's (standard output), which stays
    // open; `name` says what it is in messages.
    OutputFile(std::ostream& stream, std::string name);
    // Without Commit (an error half-way) the temporary file is removed and
    // the target left alone.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::string_view bytes);
    // Closes the file and puts it in place. Throws std::runtime_error naming
    // the target when anything written did not arrive.
    void Commit();

  private:
    [[noreturn]] void Fail(const std::string& reason);

    std::string name_;              // the target, for messages
    std::filesystem::path target_;  // empty for a caller's stream
    std::filesystem::path tmp_;     // empty when written straight into
    std::ofstream file_;
    std::ostream* out_;
    bool done_ = false;
};

}  // namespace vizmo
