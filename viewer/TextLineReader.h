#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace vizmo {

// Reads a text file line by line through one buffer, for files too large to
// hold as a list of lines. Lines end at CR LF, LF or a lone CR, and a break
// at the very end does not start another line: the lines are those
// LoadTextLines gives.
class TextLineReader {
  public:
    // Throws std::runtime_error naming the file when it cannot be opened.
    explicit TextLineReader(const std::filesystem::path& file,
                            std::size_t bufferSize = std::size_t{1} << 20);

    // The next line, valid until the next call; false at the end. Throws
    // std::runtime_error when the file cannot be read.
    bool Next(std::string_view& line);

    // Number of lines handed out so far.
    std::size_t LineNumber() const { return lines_; }

  private:
    // Reads more of the file behind the unread part; false at the end.
    bool Refill();

    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::filesystem::path path_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::vector<char> buf_;
    std::size_t begin_ = 0;  // first unread byte
    std::size_t end_ = 0;    // one past the last byte read
    // Where the next CR / LF at or after begin_ is (end_ when none was in the
    // buffer), so a file without CR is not searched for one at every line.
    std::size_t nextCr_ = 0;
    std::size_t nextLf_ = 0;
    bool searched_ = false;
    bool eof_ = false;
    bool skipLf_ = false;  // the previous line ended with a CR at the buffer's end
    std::size_t lines_ = 0;
};

}  // namespace vizmo
