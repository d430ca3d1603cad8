#include "testsupport/FifoReader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace vizmo::testing {

namespace {

constexpr auto kGiveUpAfter = std::chrono::seconds(10);

}  // namespace

FifoReader::FifoReader(std::filesystem::path path) {
    if (mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo " + path.string() + ": " + std::strerror(errno));
    // Not blocking: opening for reading would otherwise wait for a writer.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path.string() + ": " + std::strerror(errno));
    thread_ = std::thread([this] {
        const auto deadline = std::chrono::steady_clock::now() + kGiveUpAfter;
        bool written = false;
        std::array<char, 4096> buffer{};
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, 20);
            const ssize_t n = read(fd_, buffer.data(), buffer.size());
            if (n > 0) {
                received_.append(buffer.data(), static_cast<std::size_t>(n));
                written = true;
                continue;
            }
            // Before any writer came, a read finds the end as well; only
            // after one has been there does the end mean it closed.
            if (n == 0 && (written || (p.revents & POLLHUP) != 0)) break;
        }
    });
}

FifoReader::~FifoReader() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
}

std::string FifoReader::Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
}

}  // namespace vizmo::testing
