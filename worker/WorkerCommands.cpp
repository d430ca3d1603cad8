// The command primitives every loop uses, and the command log they keep in
// the data store.

#include "base/NumberFormat.h"
#include "link/Tick.h"
#include "worker/WorkerContext.h"

namespace vizmo {

namespace {

constexpr uint8_t kComplete = static_cast<uint8_t>(TransactionState::xFinal);
constexpr uint8_t kBadAnswer = static_cast<uint8_t>(TransactionState::xErrorRespond);
constexpr uint64_t kQuickGapMs = 20;
constexpr uint64_t kQuickBudgetMs = 26;

// Polls ask the same thing over and over; their log lines are folded.
bool IsPoll(const std::string& command) {
    return !command.empty() && (command[0] == 'Q' || command[0] == '#');
}

std::string Visible(const std::string& command) {
    std::string out;
    for (char c : command) {
        if (c == ' ')
            out += "!SPACE";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string WorkerContext::FrameText(const std::string& command) const {
    std::string frame = Format("%d;$55;$40;", static_cast<int>(command.size()) + 3);
    for (unsigned char c : command) frame += "$" + IntToHex(static_cast<uint64_t>(c), 2) + ";";
    frame += "$0D";
    return frame;
}

void WorkerContext::LogCommand(const std::string& command, const std::string& answer, bool pair) {
    if (!pair && IsPoll(command)) {
        if (work_.fWasRepeat) {
            data_.ReplaceLastCommand(command + answer);
        } else {
            data_.LogCommand(command + answer, sCommand);
            work_.fWasRepeat = true;
        }
        return;
    }
    data_.LogCommandAndReply(Visible(command), answer);
    work_.fWasRepeat = false;
}

void WorkerContext::CountUnreadable(TransactionState state) {
    // Bytes came, but they made no answer: not a silent logger nor an absent
    // one (whose adapter says time-out), but one that cannot be understood.
    const bool heard = state != TransactionState::xFinal && state != TransactionState::xTimeOut &&
                       state != TransactionState::xNoAdapter &&
                       state != TransactionState::xTerminated && fLink->LastAnswerBytes() > 0;
    if (heard) CountUnreadable();
}

bool WorkerContext::SendCmd(const std::string& command, std::string& answer) {
    answer.clear();
    if (!fLink) return false;
    fLink->SetOnEndByte(nullptr);
    const TransactionState state = fLink->RunLoggerTransaction(FrameText(command), answer);
    LogCommand(command, answer, false);
    if (state == TransactionState::xNoAdapter) adapterGone_ = true;
    CountUnreadable(state);
    return state == TransactionState::xFinal;
}

uint8_t WorkerContext::SendDataCmd(const std::string& command, std::string& answer) {
    answer.clear();
    if (!fLink) return static_cast<uint8_t>(TransactionState::xNoAdapter);
    fLink->SetOnEndByte(nullptr);
    const TransactionState state = fLink->RunLoggerTransaction(FrameText(command), answer);
    uint8_t status = static_cast<uint8_t>(state);
    LogCommand(command, answer, true);
    CountUnreadable(state);
    if (status == static_cast<uint8_t>(TransactionState::xNoAdapter)) adapterGone_ = true;
    if (status == kComplete) {
        // A memory answer is "@D...", "@x=..." or "@x." ("@xT" for a time-out
        // line); anything else of three characters or more is garbage.
        const std::size_t at = answer.find('@');
        const std::string rest = answer.substr(at == std::string::npos ? 0 : at + 1);
        if (rest.size() >= 3 && rest[1] != '.' && rest[1] != '=' && rest[1] != 'T' &&
            rest[0] != 'D')
            status = kBadAnswer;
    }
    return status;
}

bool WorkerContext::SendCmdRetry(const std::string& command, std::string& answer) {
    answer.clear();
    if (!fLink) return false;
    if (!terminated_.load()) fLink->SetTerminated(false);
    for (;;) {
        if (!fLink->AdapterPresent()) {
            adapterGone_ = true;
            return false;
        }
        const bool ok = SendCmd(command, answer);
        PostBeat();
        if (ok) return true;
        // The link clears its own mark when a command starts, so an Esc or a
        // termination that lands just then is caught by its own flag.
        if (fLink->Terminated() || fDevState.load() == DeviceState::tTerminated ||
            terminated_.load() || fRestartLoop.load())
            return false;
        // A logger that never answers keeps a pass here for good (waiting for
        // the next logger, say), so the window's requests are met between
        // the attempts rather than only between passes.
        ServeExtCommand();
        HoldWhileStopped(fLoopType.load());
    }
}

bool WorkerContext::SendCmdQuick(const std::string& command, std::string& answer) {
    answer.clear();
    if (!fLink) return false;
    fLink->SetTerminated(false);
    if (MsSince(work_.fLast) < kQuickGapMs) return false;
    const uint64_t start = TickMs();
    bool ok = false;
    do {
        if (!fLink->AdapterPresent()) {
            adapterGone_ = true;
            break;
        }
        ok = SendCmd(command, answer);
        PostBeat();
        if (ok || fLink->Terminated()) break;
    } while (MsSince(start) < kQuickBudgetMs);
    work_.fLast = TickMs();
    return ok;
}

}  // namespace vizmo
