#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sim/BootLoader.h"
#include "sim/Fault.h"
#include "sim/LoggerModel.h"

namespace vizmo::sim {

struct AdapterConfig {
    // The four number bytes of "01 F0"; 12 34 56 78 reads as 00-000012345678*73.
    std::array<uint8_t, 4> number{0x12, 0x34, 0x56, 0x78};
    uint8_t hardware = 209;
    uint8_t firmware = 37;
    // Platform code while no logger sits on the adapter: any code the program
    // does not know means "nothing to report, poll again".
    uint8_t idleCode = 0x33;
    // The eight bytes after platform code 0x00 (fault "platform-id").
    std::array<uint8_t, 8> platformIdentifier{0x28, 0xFF, 0x4C, 0x1D, 0x60, 0x16, 0x03, 0x9A};
    // Time from a command's arrival until its answer can be read.
    std::chrono::microseconds latency{1000};
};

// The adapter as the program sees it through the driver: it takes the bytes
// the program writes, splits them into frames (count byte, then that many
// bytes), and produces answers. It knows nothing about time; the bus turns
// each answer's delay into a release time. Not thread-safe by itself; the bus
// guards it.
//
// Frames understood:
//   01 F0           status 00, four number bytes
//   01 F1           status 00, hardware byte, firmware byte
//   01 C0           platform touch: 0x55 with a logger, the idle code without
//   01 FA           status 00; the adapter enters its boot loader, which takes
//                   8-byte frames and answers each with one byte, until the
//                   device is reopened; frames that pass their checks write
//                   their data word (FlashedCode)
//   03 60 00 fw     firmware commit: status 00, firmware byte becomes fw
//   N 55 40 text 0D a logger command: the logger's answer frames, or 0xFE
//                   when no logger is attached
// Anything else is dropped without an answer.
class Adapter {
  public:
    struct Answer {
        std::vector<uint8_t> bytes;
        std::chrono::microseconds delay{0};
    };

    explicit Adapter(AdapterConfig config = {});

    // Takes bytes the program wrote; returns the answers in order.
    std::vector<Answer> Receive(std::span<const uint8_t> bytes);

    // A purge of the transmit queue: a half-received frame is forgotten.
    void DropInput() { input_.clear(); }
    // The device was opened after having been closed: the restart request
    // is satisfied and the boot loader left.
    void Reopened();
    // True when the write-stall fault is set (a once-fault is used up here).
    bool TakeWriteStall();

    void AttachLogger(LoggerConfig config);
    void DetachLogger() { logger_.reset(); }
    Logger* GetLogger() { return logger_.get(); }

    void AddFault(Fault fault);
    void ClearFaults() { faults_.clear(); }
    const std::vector<Fault>& Faults() const { return faults_; }

    AdapterConfig& Config() { return config_; }
    const AdapterConfig& Config() const { return config_; }

    bool InBootLoader() const { return bootLoader_; }
    bool RestartPending() const { return restartLatch_; }
    // The 8-byte frames received in the boot loader since construction.
    const std::vector<std::array<uint8_t, 8>>& BootFrames() const { return bootFrames_; }
    // What the boot loader wrote: code address -> data word, from the frames
    // that passed their checks; RefusedBootFrames counts the others.
    const std::map<uint16_t, uint16_t>& FlashedCode() const { return flashedCode_; }
    int RefusedBootFrames() const { return refusedBootFrames_; }

  private:
    // Faults acting on an answer of this sort (and, for logger answers, this
    // command), in the order they were set; once-faults are removed.
    std::vector<Fault> TakeFaults(FaultTarget sort, const std::string& command);
    void Emit(std::vector<Answer>& out, std::vector<uint8_t> bytes,
              const std::vector<Fault>& faults);
    void HandleFrame(std::span<const uint8_t> body, std::vector<Answer>& out);
    void Touch(std::vector<Answer>& out);
    void LoggerCommand(const std::string& text, std::vector<Answer>& out);

    AdapterConfig config_;
    std::unique_ptr<Logger> logger_;
    std::vector<Fault> faults_;
    // The random-answer fault's generator, seeded when the fault is set.
    std::mt19937_64 random_;
    std::vector<uint8_t> input_;
    bool bootLoader_ = false;
    bool restartLatch_ = false;
    std::vector<std::array<uint8_t, 8>> bootFrames_;
    std::map<uint16_t, uint16_t> flashedCode_;
    int refusedBootFrames_ = 0;
};

// The wire bytes of a logger reply: each frame, then 0x7F when another frame
// follows or 0x00 after the last.
std::vector<uint8_t> FrameReply(const Reply& reply);

}  // namespace vizmo::sim
