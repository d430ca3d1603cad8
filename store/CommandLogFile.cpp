#include "store/CommandLogFile.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "base/Strings.h"

namespace vizmo {

void CommandLogFile::WriteWhole(const std::filesystem::path& path,
                                const std::vector<std::string>& lines) {
    path_.clear();
    out_.close();
    SaveTextLines(path, lines);
    std::uintmax_t size = 0;
    for (const std::string& line : lines) size += line.size() + 2;
    path_ = path;
    lineCount_ = lines.size();
    size_ = size;
    lastLine_ = lines.empty() ? std::string() : lines.back();
    lastLineStart_ = lines.empty() ? 0 : size - lastLine_.size() - 2;
}

void CommandLogFile::Write(const std::filesystem::path& path,
                           const std::vector<std::string>& lines) {
    std::error_code ec;
    const std::uintmax_t onDisk = std::filesystem::file_size(path, ec);
    if (path != path_ || lineCount_ == 0 || lines.size() < lineCount_ || ec || onDisk != size_) {
        WriteWhole(path, lines);
        return;
    }

    std::size_t from = lineCount_;
    std::uintmax_t keep = size_;
    if (lines[lineCount_ - 1] != lastLine_) {
        from = lineCount_ - 1;
        keep = lastLineStart_;
    }
    if (from == lines.size()) return;

    // Until this write has gone through, the next one starts from scratch.
    path_.clear();
    const auto fail = [&] {
        throw std::runtime_error("Cannot write file \"" + path.string() + "\"");
    };
    if (keep != size_) {
        std::filesystem::resize_file(path, keep, ec);
        if (ec) fail();
    }
    // The stream stays open between writes (a download logs a command per
    // answer, and opening the file each time cost more than the rest of the
    // logging); it appends, so a cut-back file is continued at its new end.
    if (!out_.is_open() || outPath_ != path) {
        out_.close();
        out_.clear();
        out_.open(path, std::ios::binary | std::ios::app);
        outPath_ = path;
    }
    if (!out_) {
        out_.close();
        fail();
    }
    std::uintmax_t size = keep;
    std::uintmax_t lastStart = keep;
    for (std::size_t i = from; i < lines.size(); ++i) {
        lastStart = size;
        out_.write(lines[i].data(), static_cast<std::streamsize>(lines[i].size()));
        out_.write("\r\n", 2);
        size += lines[i].size() + 2;
    }
    out_.flush();
    if (!out_) {
        out_.close();
        fail();
    }

    path_ = path;
    lineCount_ = lines.size();
    size_ = size;
    lastLineStart_ = lastStart;
    lastLine_ = lines.back();
}

}  // namespace vizmo
