/*
 * Simulates the adapter's side of the serial link. Receive gathers the bytes the program writes
 * and splits them into count-prefixed frames, or into 8-byte frames while in the boot loader.
 * HandleFrame sends each frame to an identity or firmware answer, a platform touch, or a logger
 * command, whose Reply is turned into wire bytes by ToWire and Append. Faults set with AddFault
 * are picked per answer by TakeFaults; they can change an answer's code, reshape or corrupt its
 * bytes, and Emit can delay it or drop it. Between calls the adapter keeps its unread input, the
 * boot-loader and restart flags, the remaining faults and the random generator.
 */
#include "sim/AdapterModel.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "sim/FrameBytes.h"
#include "sim/LoggerFirmware.h"
#include "sim/MemoryFaults.h"
#include "sim/RandomAnswer.h"

namespace vizmo::sim {

namespace {

// Platform answer while a restart is pending; it repeats until Reopened clears the latch.
constexpr uint8_t kRestartCode = 0xFF;
constexpr uint8_t kReadyCode = 0x55;
constexpr uint8_t kDefaultOtherCode = 0x33;
// Defaults for the repeat, garbage and slow faults, used when the fault's value is 0, or for
// garbage and slow also when it is negative.
constexpr uint8_t kDefaultRepeatByte = 0x01;
constexpr int kDefaultGarbage = 3;
constexpr int kDefaultSlowMs = 300;
// Bytes that no frame type starts with, so the program skips them.
constexpr uint8_t kGarbage[] = {0x11, 0x5A, 0xA5, 0x13, 0x22, 0x99};

// One frame on the wire: its bytes from the type byte on, and its end byte
// when it has one.
struct WireFrame {
    std::vector<uint8_t> body;
    std::optional<uint8_t> end;
};

// Builds one WireFrame per reply frame. Only Text and Hex frames get an end byte: kMore for every
// frame but the last, kLast for the last. Two Text frames "A" and "B" give '@' 'A' CR kMore '@'
// 'B' CR kLast.
std::vector<WireFrame> ToWire(const Reply& reply) {
    std::vector<WireFrame> frames;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        const ReplyFrame& f = reply[i];
        const uint8_t end = i + 1 < reply.size() ? kMore : kLast;
        WireFrame w;
        switch (f.type) {
            case ReplyFrame::Type::Text:
                w.body.push_back('@');
                w.body.insert(w.body.end(), f.data.begin(), f.data.end());
                w.body.push_back(kCr);
                w.end = end;
                break;
            case ReplyFrame::Type::Hex:
                w.body.push_back('~');
                // A Hex frame always has exactly 7 data bytes after '~': shorter data is padded
                // with zeros, and longer data is cut to 7.
                for (std::size_t k = 0; k < 7; ++k)
                    w.body.push_back(k < f.data.size() ? static_cast<uint8_t>(f.data[k]) : 0);
                w.end = end;
                break;
            // Block and Raw frames carry no end byte, even when another frame follows.
            case ReplyFrame::Type::Block:
                w.body.push_back('0');
                w.body.insert(w.body.end(), f.data.begin(), f.data.end());
                break;
            case ReplyFrame::Type::Raw:
                w.body.insert(w.body.end(), f.data.begin(), f.data.end());
                break;
        }
        frames.push_back(std::move(w));
    }
    return frames;
}

void Append(std::vector<uint8_t>& out, const WireFrame& frame) {
    out.insert(out.end(), frame.body.begin(), frame.body.end());
    if (frame.end) out.push_back(*frame.end);
}

bool Has(const std::vector<Fault>& faults, FaultKind kind) {
    return std::any_of(faults.begin(), faults.end(),
                       [kind](const Fault& f) { return f.kind == kind; });
}

// Returns the first match, so when several faults of one kind apply, only the earliest set counts.
// The pointer refers into the given vector and is valid as long as that vector is.
const Fault* Find(const std::vector<Fault>& faults, FaultKind kind) {
    for (const Fault& f : faults)
        if (f.kind == kind) return &f;
    return nullptr;
}

}  // namespace

std::vector<uint8_t> FrameReply(const Reply& reply) {
    std::vector<uint8_t> out;
    for (const WireFrame& w : ToWire(reply)) Append(out, w);
    return out;
}

Adapter::Adapter(AdapterConfig config) : config_(config) {}

// The input is cleared as well, so the bytes of a frame half-written before the reopen are not
// joined to the next write.
void Adapter::Reopened() {
    restartLatch_ = false;
    bootLoader_ = false;
    input_.clear();
}

bool Adapter::TakeWriteStall() {
    // Only the first write-stall fault counts. Returning right after the erase keeps the now
    // invalid iterator from being used.
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != FaultKind::WriteStall) continue;
        if (it->once) faults_.erase(it);
        return true;
    }
    return false;
}

void Adapter::AttachLogger(LoggerConfig config) {
    logger_ = std::make_unique<Logger>(std::move(config));
    logger_->SetFilter(std::make_shared<LoggerFirmwareWrite>());
}

void Adapter::AddFault(Fault fault) {
    // The generator is reseeded from the low 32 bits of the value each time a random-answer fault
    // is added, so the same value gives the same random answers.
    if (fault.kind == FaultKind::RandomAnswer)
        random_.seed(static_cast<uint64_t>(static_cast<uint32_t>(fault.value)));
    faults_.push_back(std::move(fault));
}

std::vector<Fault> Adapter::TakeFaults(FaultTarget sort, const std::string& command) {
    std::vector<Fault> taken;
    for (auto it = faults_.begin(); it != faults_.end();) {
        // Write-stall faults are never taken here; they act only through TakeWriteStall, on the
        // write path.
        const FaultTarget target = EffectiveTarget(*it);
        bool applies =
            it->kind != FaultKind::WriteStall && (target == FaultTarget::Any || target == sort);
        // A fault bound to a command applies only to logger answers whose command text begins with
        // that command; rfind at position 0 tests for the prefix.
        if (applies && !it->command.empty())
            applies = sort == FaultTarget::Logger && command.rfind(it->command, 0) == 0;
        // For logger answers, MemoryFaultActsOn can still rule the fault out.
        if (applies && sort == FaultTarget::Logger) applies = MemoryFaultActsOn(*it, command);
        if (!applies) {
            ++it;
            continue;
        }
        taken.push_back(*it);
        // Once-faults leave the list as soon as they are taken; the others stay and act on every
        // matching answer.
        it = it->once ? faults_.erase(it) : it + 1;
    }
    return taken;
}

void Adapter::Emit(std::vector<Answer>& out, std::vector<uint8_t> bytes,
                   const std::vector<Fault>& faults) {
    // The answer starts with the configured latency as its delay.
    Answer answer{std::move(bytes), config_.latency};
    for (const Fault& f : faults) {
        // A silence fault drops the answer, even when a slow fault comes before it in the list.
        if (f.kind == FaultKind::Silence) return;
        // Slow faults add up: two with values 100 and 0 add 100 + 300 ms.
        if (f.kind == FaultKind::Slow)
            answer.delay += std::chrono::milliseconds(f.value > 0 ? f.value : kDefaultSlowMs);
    }
    // An empty answer is never queued, so the program sees nothing rather than a zero-length
    // answer.
    if (!answer.bytes.empty()) out.push_back(std::move(answer));
}

std::vector<Adapter::Answer> Adapter::Receive(std::span<const uint8_t> bytes) {
    std::vector<Answer> out;
    // Input is kept across calls, so a frame split over several writes is handled once its last
    // byte arrives.
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    std::size_t pos = 0;
    while (pos < input_.size()) {
        // The flag is checked on every pass, so bytes that follow an FA frame in the same write
        // are already read as boot-loader frames.
        if (bootLoader_) {
            if (input_.size() - pos < 8) break;
            std::array<uint8_t, 8> frame;
            std::copy_n(input_.begin() + static_cast<std::ptrdiff_t>(pos), 8, frame.begin());
            pos += 8;
            bootFrames_.push_back(frame);
            BootWrite write;
            const bool written = ReadBootFrame(frame, config_.hardware, write);
            if (written)
                flashedCode_[write.address] = write.data;
            else
                ++refusedBootFrames_;
            // The program does not look at the answer byte; a spoilt frame
            // shows in RefusedBootFrames and in what was written.
            Emit(out, {0x00}, TakeFaults(FaultTarget::Adapter, ""));
            continue;
        }
        const std::size_t count = input_[pos];
        // A zero count byte carries no frame and is skipped.
        if (count == 0) {
            ++pos;
            continue;
        }
        // An incomplete frame stops the loop, and its bytes wait in input_ for the next call. A
        // count of 5 followed by only 3 bytes waits.
        if (input_.size() - pos < count + 1) break;
        std::vector<uint8_t> body(input_.begin() + static_cast<std::ptrdiff_t>(pos + 1),
                                  input_.begin() + static_cast<std::ptrdiff_t>(pos + 1 + count));
        pos += count + 1;
        HandleFrame(body, out);
    }
    // Only the consumed bytes are removed.
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(pos));
    return out;
}

void Adapter::HandleFrame(std::span<const uint8_t> body, std::vector<Answer>& out) {
    std::vector<uint8_t> answer;
    if (body.size() == 1) {
        switch (body[0]) {
            case 0xF0:
                answer = {0x00, config_.number[0], config_.number[1], config_.number[2],
                          config_.number[3]};
                break;
            case 0xF1:
                answer = {0x00, config_.hardware, config_.firmware};
                break;
            case 0xC0:
                Touch(out);
                return;
            case 0xFA:
                answer = {0x00};
                bootLoader_ = true;
                break;
            default:
                return;
        }
    } else if (body.size() == 3 && body[0] == 0x60) {
        // Only the third byte is used, as the new firmware; the second byte is not checked.
        config_.firmware = body[2];
        answer = {0x00};
    } else if (body.size() >= 2 && body[0] == 0x55 && body[1] == 0x40) {
        std::string text(body.begin() + 2, body.end());
        // The trailing CR is stripped before the text goes to the logger.
        if (!text.empty() && static_cast<uint8_t>(text.back()) == kCr) text.pop_back();
        LoggerCommand(text, out);
        return;
    } else {
        // Unknown frames return before TakeFaults, so they use up no once-fault.
        return;
    }
    std::vector<Fault> faults = TakeFaults(FaultTarget::Adapter, "");
    // A short-answer fault leaves only the status byte, and only for answers longer than one byte.
    if (answer.size() > 1 && Has(faults, FaultKind::ShortAnswer)) answer.resize(1);
    Emit(out, std::move(answer), faults);
}

void Adapter::Touch(std::vector<Answer>& out) {
    // Faults aimed at any target are taken here too, so they can delay or silence the touch
    // answer. Only a fault aimed at the platform itself chooses the code.
    const std::vector<Fault> faults = TakeFaults(FaultTarget::Platform, "");
    std::vector<uint8_t> answer;
    const Fault* platform = nullptr;
    for (const Fault& f : faults) {
        if (EffectiveTarget(f) == FaultTarget::Platform) {
            platform = &f;
            break;
        }
    }
    // A pending restart answers every touch with the restart code, ahead of any fault, until
    // Reopened.
    if (restartLatch_) {
        answer = {kRestartCode};
    } else if (platform != nullptr) {
        switch (platform->kind) {
            case FaultKind::PlatformTimeout:
                answer = {kTimeoutCode};
                break;
            case FaultKind::PlatformRestart:
                restartLatch_ = true;
                answer = {kRestartCode};
                break;
            case FaultKind::PlatformIdentifier:
                answer = {0x00};
                answer.insert(answer.end(), config_.platformIdentifier.begin(),
                              config_.platformIdentifier.end());
                break;
            // Any other platform fault answers with its value as the code, or 0x33 when the value
            // is 0; a value above 255 keeps only its low byte.
            default:
                answer = {static_cast<uint8_t>(platform->value != 0 ? platform->value
                                                                    : kDefaultOtherCode)};
                break;
        }
    } else {
        // Without a platform fault, the code tells whether a logger is attached.
        answer = {logger_ ? kReadyCode : config_.idleCode};
    }
    Emit(out, std::move(answer), faults);
}

void Adapter::LoggerCommand(const std::string& text, std::vector<Answer>& out) {
    const std::vector<Fault> faults = TakeFaults(FaultTarget::Logger, text);
    // Without a logger, or with a logger-timeout fault, the answer is the timeout code; the logger
    // is not asked, so it sees no command.
    if (!logger_ || Has(faults, FaultKind::LoggerTimeout)) {
        Emit(out, {kTimeoutCode}, faults);
        return;
    }
    Reply reply = logger_->Answer(text);
    // A random-answer fault replaces the logger's reply, although the logger is still asked. No
    // memory, end, garbage, repeat or cut faults are applied then.
    if (Has(faults, FaultKind::RandomAnswer)) {
        Emit(out, RandomAnswer(random_, reply), faults);
        return;
    }
    ApplyMemoryFaults(reply, faults);
    std::vector<WireFrame> frames = ToWire(reply);
    // A reply with no frames yields no answer at all, because Emit drops empty bytes.
    if (frames.empty()) {
        Emit(out, {}, faults);
        return;
    }

    if (Has(faults, FaultKind::DoubledEnd)) {
        // The adapter bug the program guards against: the text ends in 0x7F
        // instead of CR and the end byte says "more" although nothing follows.
        WireFrame& last = frames.back();
        if (!last.body.empty() && last.body.back() == kCr) last.body.back() = kMore;
        last.end = kMore;
    }

    std::vector<uint8_t> bytes;
    int garbage = 0;
    // Garbage bytes come first, cycling through kGarbage: a value of 8 gives its six bytes, then
    // 0x11 and 0x5A.
    if (const Fault* f = Find(faults, FaultKind::Garbage)) {
        garbage = f->value > 0 ? f->value : kDefaultGarbage;
        for (int i = 0; i < garbage; ++i)
            bytes.push_back(kGarbage[static_cast<std::size_t>(i) % std::size(kGarbage)]);
    }
    if (const Fault* f = Find(faults, FaultKind::RepeatFrame)) {
        // The first frame, the repeat byte instead of its end byte, then the
        // whole answer again.
        bytes.insert(bytes.end(), frames.front().body.begin(), frames.front().body.end());
        bytes.push_back(static_cast<uint8_t>(f->value != 0 ? f->value : kDefaultRepeatByte));
    }
    for (const WireFrame& w : frames) Append(bytes, w);

    // The cut keeps the fault's value in bytes, or by default the garbage plus half of the first
    // frame's body; 3 garbage bytes and a 10-byte first body keep 8 bytes. A keep at or past the
    // end leaves the bytes whole.
    if (const Fault* f = Find(faults, FaultKind::CutFrame)) {
        const std::size_t keep =
            f->value > 0 ? static_cast<std::size_t>(f->value)
                         : static_cast<std::size_t>(garbage) + frames.front().body.size() / 2;
        if (keep < bytes.size()) bytes.resize(keep);
    }
    Emit(out, std::move(bytes), faults);
}

}  // namespace vizmo::sim
