/*
 * Test helpers for the simulator: RawPort opens a device of TheBus() through the in-process D2XX
 * table, writes byte vectors, and collects answers until they go quiet or a time limit passes.
 * LoggerFrame builds a logger command frame, and B, Text and Cat build byte vectors for requests
 * and expected answers.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "link/D2xxApi.h"
#include "sim/Bus.h"
#include "sim/InProcessD2xx.h"

namespace vizmo::sim::testing {

using Bytes = std::vector<uint8_t>;

// Opens device `index` of TheBus() through the in-process table and talks raw
// bytes to it, the way the link does.
class RawPort {
  public:
    // The open status is kept, not thrown: a test can check openStatus(), and Send and Collect
    // just fail on a device that is not open.
    explicit RawPort(int index = 0) : api_(InProcessD2xxApi()) {
        status_ = api_.Open(index, &handle_);
    }
    // Closes only a handle that Open returned successfully.
    ~RawPort() {
        if (status_ == d2xx::kOk) api_.Close(handle_);
    }
    // Not copyable, so a handle is closed only once.
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    d2xx::Status openStatus() const { return status_; }
    d2xx::Handle handle() const { return handle_; }
    const d2xx::Api& api() const { return api_; }

    // Only the status is returned; the written count is not checked.
    d2xx::Status Send(Bytes bytes) {
        d2xx::Dword written = 0;
        return api_.Write(handle_, bytes.data(), static_cast<d2xx::Dword>(bytes.size()), &written);
    }

    // Everything that becomes readable within `wait` (reading stops early
    // once nothing new has come for a while after the first bytes).
    Bytes Collect(std::chrono::milliseconds wait = std::chrono::milliseconds(100)) {
        Bytes out;
        // The deadline is the upper limit; a finished answer usually ends the loop earlier through
        // the quiet gap below.
        const auto end = std::chrono::steady_clock::now() + wait;
        auto lastByte = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < end) {
            d2xx::Dword queued = 0;
            // A failing queue query, as after an unplug, ends the loop and returns what has come
            // so far.
            if (api_.GetQueueStatus(handle_, &queued) != d2xx::kOk) break;
            if (queued > 0) {
                Bytes chunk(queued);
                d2xx::Dword read = 0;
                // Only the bytes actually read are kept, even if fewer than were queued.
                api_.Read(handle_, chunk.data(), queued, &read);
                out.insert(out.end(), chunk.begin(), chunk.begin() + read);
                lastByte = std::chrono::steady_clock::now();
            } else if (!out.empty() && std::chrono::steady_clock::now() - lastByte >
                                           std::chrono::milliseconds(20)) {
                break;
            }
            // Polls every 200 microseconds, so the loop does not spin.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return out;
    }

  private:
    d2xx::Api api_;
    d2xx::Handle handle_ = nullptr;
    // Stays at kDeviceNotFound unless Open reports otherwise.
    d2xx::Status status_ = d2xx::kDeviceNotFound;
};

// A logger command frame: count, 55, 40, text, CR.
inline Bytes LoggerFrame(const std::string& text) {
    // The count byte covers the two fixed bytes, the text and the CR: "Q" gives 4, 0x55, 0x40,
    // 'Q', CR.
    std::string frame;
    frame += static_cast<char>(text.size() + 3);
    frame += "\x55\x40";
    frame += text;
    frame += '\r';
    return Bytes(frame.begin(), frame.end());
}

// Each int is cut to its low byte, so values are written as 0 to 255.
inline Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Joins the parts in order into one vector.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace vizmo::sim::testing
