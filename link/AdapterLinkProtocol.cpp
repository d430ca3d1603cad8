// The frame protocol of AdapterLink: command texts, adapter commands, and the
// logger transaction with its answer-frame reader.

#include <algorithm>
#include <exception>
#include <vector>

#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Paths.h"
#include "base/Strings.h"
#include "base/TextFunctions.h"
#include "link/AdapterLink.h"
#include "link/Tick.h"

namespace vizmo {

namespace {

constexpr std::size_t kMaxFields = 100;
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kMore = 0x7F;     // end byte: another frame follows; also ends a text
constexpr uint8_t kMoreAlt = 0x7E;  // end byte with the same meaning
constexpr uint8_t kAdapterTimeOut = 0xFE;
constexpr uint8_t kReadFailed = 0xFF;
constexpr uint8_t kShortAnswer = 0x3C;
constexpr uint8_t kNoAnswer = 255;
constexpr uint8_t kPlatformReady = 0x55;
constexpr uint8_t kPlatformRestart = 0xFF;
constexpr uint8_t kPlatformTimeOut = 0xFE;
constexpr std::size_t kMaxFrameText = 557;

// The reply text of one frame: from the type byte up to, not including, the
// first CR or 7F. A NUL ends it as well: the buffer is cleared before each
// frame, so a NUL marks where the frame's bytes stopped (a "~" frame ended by
// 00 has no CR).
std::string FrameText(const FrameBuffer& answer) {
    std::string text;
    for (std::size_t i = 0; i < kMaxFrameText; ++i) {
        const uint8_t b = answer[i];
        if (b == kCR || b == kMore || b == 0) break;
        text += static_cast<char>(b);
    }
    return text;
}

bool IsFinished(TransactionState state) {
    switch (state) {
        case TransactionState::xTimeOut:
        case TransactionState::xFinal:
        case TransactionState::xTerminated:
        case TransactionState::xNoAdapter:
        case TransactionState::xJRNBug:
        case TransactionState::xErrorRespond:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool AdapterLink::TextToBuf(const std::string& text, int& lastField) {
    std::vector<std::string> fields;
    SplitText(text, ";", fields, false);
    lastField = static_cast<int>(fields.size()) - 1;
    if (profile_.refuseLongFrames && fields.size() > profile_.frameSize) {
        // The note names the limit that applies: the buffer's, or the
        // conversion's own beyond it.
        const std::size_t limit = fields.size() > kMaxFields ? kMaxFields : profile_.frameSize;
        Diagnose(Format("pri vycitani z adapteru byl vraceny paket (%d) delsi nez maximum %d",
                        static_cast<int>(fields.size()), static_cast<int>(limit)));
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        int32_t value = 0;
        if (i >= kMaxFields || !TryStrToInt(fields[i], value)) {
            // The frame still goes out with zeros in place of what did not
            // convert; the fields are kept for whoever looks into the fault.
            try {
                SaveTextLines(ProgramFolder() / "err.txt", fields);
            } catch (const std::exception&) {
                // Nowhere to leave the note; the send goes on regardless.
            }
            return true;
        }
        fBuf[i] = static_cast<uint8_t>(value);
    }
    return true;
}

bool AdapterLink::SendFrame(const std::string& text) {
    if (!PurgeQueues()) return false;
    fBuf.fill(0);
    int lastField = -1;
    if (!TextToBuf(text, lastField)) return false;
    WriteBuf(static_cast<std::size_t>(lastField + 1));
    return WaitForQueued(1, fRst_TimeOut);
}

bool AdapterLink::SendCommand(const std::string& text, uint32_t answerLength) {
    if (!PurgeQueues()) return false;
    fBuf.fill(0);
    int lastField = -1;
    if (!TextToBuf(text, lastField)) return false;
    WriteBuf(static_cast<std::size_t>(lastField + 1));
    if (!WaitForQueued(1, fRst_TimeOut)) {
        fBuf[0] = kNoAnswer;
        return false;
    }
    fBuf[0] = ReadChar();
    if (answerLength <= 1) return true;
    const uint32_t rest = answerLength - 1;
    if (!WaitForQueued(rest, fRst_TimeOut)) {
        fBuf[0] = kShortAnswer;
        return false;
    }
    return ReadData(static_cast<uint16_t>(rest));
}

std::string AdapterLink::AdapterNumber() {
    fBuf[0] = kNoAnswer;
    SendCommand("$01;$F0", 5);
    if (fBuf[0] != 0) return std::string();
    fID = {0, 0, 0, fBuf[1], fBuf[2], fBuf[3], fBuf[4], 0};
    fID[7] = IdCrc8(fID);
    fAdapterNumber = IdToText(fID);
    return fAdapterNumber;
}

bool AdapterLink::ReadHwFw(uint8_t& hw, uint8_t& fw) {
    SendCommand("$01;$F1", 3);
    hw = fBuf[1];
    fw = fBuf[2];
    return fBuf[0] == 0;
}

bool AdapterLink::PlatformTouch(uint8_t& plat) {
    const bool sent = SendCommand("1;$C0", 1);
    plat = fBuf[0];
    if (plat != 0) return sent;
    if (!WaitForQueued(1, kIdentifierWaitMs)) return false;
    return ReadData(8);
}

bool AdapterLink::RestartAdapter() {
    CloseCommunication();
    SleepMs(5);
    StartCommunication();
    return !AdapterNumber().empty();
}

bool AdapterLink::AdapterPresent() {
    HubCount();
    bool present = !AdapterNumber().empty();
    if (fAdapterNumber.empty()) {
        fAdapterNumber.clear();
        present = RestartAdapter();
        if (fAdapterNumber.empty()) {
            present = false;
        } else if (present && fOnRestartAdapter) {
            fOnRestartAdapter(fAdapterNumber);
        }
    }
    return present;
}

uint8_t AdapterLink::SendLoggerCommand(const std::string& text, FrameBuffer& answer, int& count) {
    fTerminated = false;
    if (!SendFrame(text)) return 0;
    return ReadTextData(answer, count);
}

void AdapterLink::EndAnswer() {
    if (fOnEndByte) fOnEndByte(1);
}

uint8_t AdapterLink::ReadTextData(FrameBuffer& answer, int& count) {
    enum class Step { FrameStart, Text, Hex, Block, EndByte, Done };
    Step step = Step::FrameStart;
    uint8_t result = 0;
    uint64_t t0 = 0;
    std::size_t last = 0;  // position of the frame's last stored byte
    const auto frameTimeUp = [&] { return MsSince(t0) > kFrameTimeOutMs; };
    // Every byte taken counts, read or not, so that an answer of noise is
    // told from none.
    const auto takeChar = [&] {
        ++fAnswerBytes;
        return ReadChar();
    };
    const auto pause = [&] { PollPacer(t0, kFrameTimeOutMs).Pause(); };
    // Waits for the next byte of the frame; false when the frame's second ran
    // out first. Bytes already taken from the driver need no wait and no look
    // at the clock; the time still gets checked at least once per driver read.
    const auto nextByteQueued = [&] {
        if (AheadCount() > 0) return true;
        while (GetInCount() == 0) {
            if (frameTimeUp()) return false;
            pause();
        }
        return true;
    };

    while (step != Step::Done) {
        switch (step) {
            case Step::FrameStart: {
                answer.fill(0);
                count = 1;
                last = 0;
                t0 = TickMs();
                if (!nextByteQueued()) return kReadFailed;
                const uint8_t type = takeChar();
                answer[0] = type;
                if (type == kAdapterTimeOut) {
                    result = kAdapterTimeOut;
                    step = Step::Done;
                } else if (type == kMore) {
                    step = Step::EndByte;
                } else if (type == '@') {
                    step = Step::Text;
                } else if (type == '~') {
                    step = Step::Hex;
                } else if (type == '0') {
                    step = Step::Block;
                }
                break;
            }
            case Step::Text: {
                // Text past the buffer is read and passed on but not kept;
                // the last position stays free for the end marker.
                for (;;) {
                    if (AheadCount() == 0) {
                        if (frameTimeUp()) break;
                        if (GetInCount() == 0) {
                            pause();
                            continue;
                        }
                    }
                    const uint8_t b = takeChar();
                    if (last + 1 < answer.size() - 1) {
                        answer[++last] = b;
                        ++count;
                    }
                    if (fOnByte) fOnByte(b);
                    if (b == kCR || b == kMore) break;
                }
                step = Step::EndByte;
                break;
            }
            case Step::Hex: {
                int taken = 0;
                while (taken < 7) {
                    if (AheadCount() == 0) {
                        if (frameTimeUp()) break;
                        if (GetInCount() == 0) {
                            pause();
                            continue;
                        }
                    }
                    const std::string hex = ByteToHex(takeChar());
                    answer[++last] = static_cast<uint8_t>(hex[0]);
                    answer[++last] = static_cast<uint8_t>(hex[1]);
                    ++taken;
                }
                step = Step::EndByte;
                break;
            }
            case Step::Block:
                t0 = TickMs();
                while (!frameTimeUp()) pause();
                result = kAdapterTimeOut;
                step = Step::Done;
                break;
            case Step::EndByte: {
                if (!nextByteQueued()) return kReadFailed;
                result = takeChar();
                if (result == 0x00 || result == '.' || result == kEsc) {
                    step = Step::Done;
                } else if (result == 0x01 || result == '!') {
                    step = Step::FrameStart;
                } else if (result == kMore || result == kMoreAlt) {
                    if (answer[0] != kMore) answer[last + 1] = kMore;
                    if (fOnByte) fOnByte(kMore);
                    ++count;
                    step = Step::Done;
                }
                break;
            }
            case Step::Done:
                break;
        }
    }
    EndAnswer();
    return result;
}

int AdapterLink::ReadRawAnswer(const std::string& text, FrameBuffer& answer, int length) {
    fBuf.fill(0);
    fTerminated = false;
    if (!SendFrame(text)) return 0;
    answer.fill(0);
    const int limit = std::clamp(length, 0, static_cast<int>(answer.size()));
    int taken = 0;
    while (GetInCount() > 0 && taken < limit) {
        if (fTerminated) return 0;
        const uint8_t b = ReadChar();
        answer[static_cast<std::size_t>(taken++)] = b;
        if (fOnByte) fOnByte(b);
    }
    EndAnswer();
    return taken;
}

uint8_t AdapterLink::TransactionCode(TransactionState state) const {
    const auto code = static_cast<uint8_t>(state);
    // Without the doubled-end state every later state moves down by one.
    if (!profile_.doubledEndState && state > TransactionState::xJRNBug) return code - 1;
    return code;
}

TransactionState AdapterLink::RunLoggerTransaction(const std::string& order, std::string& reply) {
    fTransactionState = TransactionState::xPesCip;
    fAnswerBytes = 0;
    reply.clear();
    int count = 0;
    fLastTickCount = TickMs();
    fBuf.fill(0);
    FrameBuffer answer{};
    uint8_t result = 0;

    for (;;) {
        const TransactionState before = fTransactionState;
        switch (fTransactionState) {
            case TransactionState::xStart:
                if (RestartAdapter()) {
                    fTransactionState = TransactionState::xUx;
                    reply.clear();
                    return fTransactionState;
                }
                if (!AdapterPresent()) fTransactionState = TransactionState::xNoAdapter;
                break;
            case TransactionState::xPesCip: {
                if (!AdapterPresent()) fTransactionState = TransactionState::xNoAdapter;
                uint8_t plat = 0;
                if (PlatformTouch(plat)) {
                    reply.clear();
                    if (plat == kPlatformReady) {
                        fTransactionState = TransactionState::xUx;
                    } else if (plat == kPlatformRestart) {
                        fTransactionState = TransactionState::xStart;
                    } else if (plat == kPlatformTimeOut) {
                        fTransactionState = TransactionState::xTimeOut;
                    }
                }
                break;
            }
            case TransactionState::xUx:
                result = SendLoggerCommand(order, answer, count);
                fTransactionState = TransactionState::xSetState;
                break;
            case TransactionState::xRepeat:
                result = ReadTextData(answer, count);
                fTransactionState = TransactionState::xSetState;
                break;
            case TransactionState::xSetState: {
                const auto at = [&](int i) { return i >= 0 ? answer[std::size_t(i)] : 0; };
                if (result == kAdapterTimeOut) {
                    fTransactionState = TransactionState::xTimeOut;
                } else if (result == kMore || result == kMoreAlt) {
                    reply += FrameText(answer);
                    const bool doubled = profile_.doubledEndState && at(count - 2) == kMore &&
                                         at(count - 1) == kMore;
                    fTransactionState =
                        doubled ? TransactionState::xJRNBug : TransactionState::xRepeat;
                } else if (result == kReadFailed) {
                    fTransactionState = TransactionState::xErrorRespond;
                } else if (result == 0x00 || result == '.') {
                    if (count == 0) {
                        // The command frame got no answer at all: nothing of
                        // this transaction arrived, so it must not pass as a
                        // complete (empty) answer.
                        reply.clear();
                        fTransactionState = TransactionState::xTimeOut;
                    } else {
                        reply += FrameText(answer);
                        const bool doubled = profile_.doubledEndState && at(count - 1) == kMore;
                        fTransactionState =
                            doubled ? TransactionState::xJRNBug : TransactionState::xFinal;
                    }
                }
                break;
            }
            default:
                break;
        }
        if (IsFinished(fTransactionState) || fTerminated ||
            MsSince(fLastTickCount) > kTransactionBudgetMs) {
            break;
        }
        // A step that changed nothing (polling a platform that is not ready,
        // an ESC end byte) is repeated until the budget ends; pause between
        // the passes rather than spin.
        if (fTransactionState == before) PollPacer(fLastTickCount, kTransactionBudgetMs).Pause();
    }
    return fTransactionState;
}

}  // namespace vizmo
