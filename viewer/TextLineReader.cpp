/*
 * Splits a file into lines through one growable buffer. The constructor sizes the buffer and opens
 * the file. Next looks in the unread bytes [begin_, end_) for the nearer CR or LF and hands out a
 * view into the buffer. When no break is found it calls Refill, which moves the unread bytes to
 * the front, doubles a full buffer and reads more. Cached break positions and skipLf_ carry state
 * between calls, so a CR LF split across two reads still ends one line.
 */
#include "viewer/TextLineReader.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vizmo {

namespace {

// Returns `end` when c is not in [from, end), so callers compare the result with end_ to tell
// whether a break was found.
std::size_t FindFrom(const std::vector<char>& buf, std::size_t from, std::size_t end, char c) {
    if (from >= end) return end;
    const void* hit = std::memchr(buf.data() + from, c, end - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buf.data()) : end;
}

}  // namespace

TextLineReader::TextLineReader(const std::filesystem::path& file, std::size_t bufferSize)
    : path_(file) {
    // A small file gets a buffer of its own size: files are opened often
    // (a folder's summaries, each detection), mostly much smaller than the
    // buffer. A file that grows meanwhile only makes the buffer grow.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // A 300-byte file gets a 301-byte buffer: the first read fills 300 bytes and the next read,
    // with room left, finds the end without doubling the buffer.
    if (!error && size < bufferSize) bufferSize = static_cast<std::size_t>(size) + 1;
    buf_.resize(bufferSize < 2 ? 2 : bufferSize);
    // Cleared so that a failure which leaves errno unset is reported without a stale reason.
    errno = 0;
    file_.reset(std::fopen(file.string().c_str(), "rb"));
    if (!file_) {
        std::string reason = errno ? std::string(": ") + std::strerror(errno) : std::string();
        throw std::runtime_error("Cannot read file \"" + file.string() + "\"" + reason);
    }
}

bool TextLineReader::Refill() {
    if (eof_) return false;
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // A full buffer means the unread part holds no line end, so it doubles: 2 bytes grow to 4.
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);  // a line longer than the buffer
    const std::size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_.get());
    if (got == 0) {
        if (std::ferror(file_.get()))
            throw std::runtime_error("Cannot read file \"" + path_.string() + "\"");
        eof_ = true;
        return false;
    }
    end_ += got;
    // The move and the new bytes shift every position, so the cached CR and LF positions are
    // searched again.
    searched_ = false;
    return true;
}

bool TextLineReader::Next(std::string_view& line) {
    for (;;) {
        if (skipLf_) {
            if (begin_ == end_ && !Refill()) {
                skipLf_ = false;
                return false;
            }
            if (buf_[begin_] == '\n') ++begin_;
            skipLf_ = false;
        }
        // A cached position is reused while it is still at or after begin_; a value equal to end_
        // means there was none in the buffer.
        if (!searched_ || nextCr_ < begin_) nextCr_ = FindFrom(buf_, begin_, end_, '\r');
        if (!searched_ || nextLf_ < begin_) nextLf_ = FindFrom(buf_, begin_, end_, '\n');
        searched_ = true;

        // For "a\r\nb" the CR at 1 comes before the LF at 2, so the line is "a" and the LF is
        // skipped just below.
        const std::size_t stop = nextCr_ < nextLf_ ? nextCr_ : nextLf_;
        if (stop < end_) {
            line = std::string_view(buf_.data() + begin_, stop - begin_);
            begin_ = stop + 1;
            if (buf_[stop] == '\r') {
                if (begin_ < end_) {
                    if (buf_[begin_] == '\n') ++begin_;
                } else {
                    // The CR was the last byte read, so whether an LF follows is decided on the
                    // next call, after a refill.
                    skipLf_ = true;
                }
            }
            ++lines_;
            return true;
        }
        // No line end in the buffer: read on, or hand out the unended rest.
        const std::size_t unread = end_ - begin_;
        if (!Refill()) {
            // Nothing unread at the end gives no line, so a break at the file's end does not add
            // an empty last line.
            if (unread == 0) return false;
            line = std::string_view(buf_.data() + begin_, end_ - begin_);
            begin_ = end_;
            ++lines_;
            return true;
        }
    }
}

}  // namespace vizmo
