#include "base/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vizmo {

namespace fs = std::filesystem;

namespace {

std::string SystemReason() {
    const int err = errno;
    return err != 0 ? std::string(": ") + std::strerror(err) : std::string();
}

// A name no other save (from this or another process) is using at the same
// moment, so two saves of the same file cannot write into each other's
// temporary file.
fs::path TemporaryNameFor(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    static const unsigned long long seed = [] {
        std::random_device rd;
        return (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^
               static_cast<unsigned long long>(
                   std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    fs::path tmp = target;
    tmp += ".~" + std::to_string(seed % 1000000007ULL) + "-" + std::to_string(counter++);
    return tmp;
}

// Only what renaming can replace without harm: the name itself is looked at,
// not what a link points to, so a link is never replaced by a file. When the
// type cannot be told, the temporary file's own failure will say why.
bool ReplacedByRenaming(const fs::path& target) {
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(target, ec).type();
    return type == fs::file_type::regular || type == fs::file_type::not_found ||
           type == fs::file_type::none;
}

}  // namespace

OutputFile::OutputFile(fs::path path)
    : name_(path.string()), target_(std::move(path)), out_(&file_) {
    if (ReplacedByRenaming(target_)) tmp_ = TemporaryNameFor(target_);
    errno = 0;
    // Truncating is what a device or a FIFO expects of a writer, and what
    // makes a link's target hold this output alone.
    file_.open(tmp_.empty() ? target_ : tmp_, std::ios::binary | std::ios::trunc);
    if (!file_) Fail(SystemReason());
}

OutputFile::OutputFile(std::ostream& stream, std::string name)
    : name_(std::move(name)), out_(&stream) {}

OutputFile::~OutputFile() {
    if (done_) return;
    file_.close();
    if (tmp_.empty()) return;
    std::error_code ignored;
    fs::remove(tmp_, ignored);
}

void OutputFile::Write(std::string_view bytes) {
    out_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void OutputFile::Fail(const std::string& reason) {
    file_.close();
    if (!tmp_.empty()) {
        std::error_code ignored;
        fs::remove(tmp_, ignored);
    }
    done_ = true;  // nothing left to clean up
    throw std::runtime_error("Cannot write file \"" + name_ + "\"" + reason);
}

void OutputFile::Commit() {
    errno = 0;
    if (target_.empty()) {
        out_->flush();
        if (!*out_) Fail(SystemReason());
        done_ = true;
        return;
    }
    // Closed before the temporary is renamed or removed: some systems refuse
    // to delete a file that is still open.
    file_.close();
    if (!file_) Fail(SystemReason());
    if (!tmp_.empty()) {
        std::error_code ec;
        fs::rename(tmp_, target_, ec);
        if (ec) Fail(": " + ec.message());
    }
    done_ = true;
}

}  // namespace vizmo
