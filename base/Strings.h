#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/OutputFile.h"

namespace vizmo {

// Trimming drops every byte at or below the blank, so control characters
// (tabs, stray CR or NUL from a device answer) go as well as spaces. Bytes of
// 0x80 and above are kept: they belong to UTF-8 sequences.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Letter case is ASCII only; other bytes pass through unchanged.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);

// Text taken from a device, fit for a terminal or a log line: control bytes
// (below the blank, and 7F) and bytes that form no UTF-8 sequence become
// \xNN with two upper-case digits; whole UTF-8 sequences stay, so the
// program's own texts (paths among them) pass unchanged.
std::string EscapeUnprintable(std::string_view s);

// Lines end at CR LF, LF or a lone CR; a line break at the very end does not
// start another (empty) line. Throws std::runtime_error naming the file when
// it cannot be read.
std::vector<std::string> LoadTextLines(const std::filesystem::path& path);

// Writes every line followed by CR LF, the last one included. The text goes to
// a temporary file in the same folder first and then replaces the target, so a
// failed save leaves the previous file as it was; a device, a FIFO or a link
// is written straight into instead (OutputFile says why). Throws
// std::runtime_error naming the file on failure.
void SaveTextLines(const std::filesystem::path& path, const std::vector<std::string>& lines);

// SaveTextLines a line at a time, for files too long to hold as lines
// first. Nothing replaces the target until Commit; a writer dropped without
// it (an error half-way) removes its temporary file. Throws as SaveTextLines.
class TextLinesWriter {
  public:
    explicit TextLinesWriter(std::filesystem::path path) : out_(std::move(path)) {}
    // Into a stream of the caller's (standard output); `name` for messages.
    TextLinesWriter(std::ostream& stream, std::string name) : out_(stream, std::move(name)) {}

    // Appends the line and CR LF.
    void Add(std::string_view line) {
        out_.Write(line);
        out_.Write("\r\n");
    }
    void Commit() { out_.Commit(); }

  private:
    OutputFile out_;
};

}  // namespace vizmo
