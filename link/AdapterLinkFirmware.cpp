// Firmware of AdapterLink: adapter firmware containers and the adapter's boot
// loader, and logger firmware files sent line by line.
//
// Nothing is flashed that has not been checked whole first. A write broken
// off half-way can leave an adapter or a logger unusable in the field, so a
// damaged container or file is refused before the first byte goes out rather
// than discovered at its bad record.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "base/NumberFormat.h"
#include "base/Rounding.h"
#include "base/Strings.h"
#include "base/TextFunctions.h"
#include "link/AdapterLink.h"
#include "link/D2xxApi.h"
#include "link/FirmwareContainer.h"
#include "link/LoggerFirmwareFile.h"
#include "link/Tick.h"

namespace vizmo {

namespace {

// Flashes two kinds of firmware over the adapter link: encrypted adapter firmware containers,
// written word by word into the adapter's boot loader, and logger firmware files, sent line by
// line through the adapter. For the adapter, DecryptFile gives the record stream, AnalyzeStream
// counts the records of the wanted hardware and firmware pair and fills the version table, and the
// whole stream is scanned before the RTS and DTR lines take the adapter into its boot loader;
// FlashAdapter then sends the records, and the link is reopened before the commit. For loggers, a
// state machine restarts the adapter, polls the platform until it is ready, and sends each line
// until it is accepted. Both paths clear fTerminated at their start and stop when it is set. Both
// report through fOnProgress: a negative value announces a total or a phase, and -1 ends the bar.
constexpr uint8_t kPlatformReady = 0x55;
constexpr uint8_t kPlatformRestart = 0xFF;
constexpr uint8_t kLineAccepted = 0x7F;
// Answer bytes that ask for the current line again: the platform is polled once more and the same
// line is resent later.
constexpr uint8_t kLineAgain = 0x01;
constexpr uint8_t kLineAgainTimeOut = 0xFE;
// Most bytes read from the logger's answer to one line; ReadRawAnswer also clamps this to the
// answer buffer's size.
constexpr int kLineAnswerLength = 557;
// Pause of a FlashLogger pass that found the adapter missing or the platform
// not ready: the loop polls until it is stopped, without spinning.
constexpr uint64_t kIdlePassMs = 10;

// An empty file reads as success with no bytes; false only when the file cannot be opened or the
// stream failed while being read.
bool ReadWholeFile(const std::string& fileName, std::vector<uint8_t>& bytes) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// What the boot loader would be fed from this stream, checked before anything
// is sent: empty when every record reads and passes its check byte.
std::string StreamProblem(const PayloadScan& scan) {
    if (scan.complete) return std::string();
    return Format(
        "record %d %s", static_cast<int>(scan.badRecord),
        scan.badStatus == RecordStatus::NotHex ? "is not hexadecimal" : "fails its check byte");
}

// The leading field count is the line's length plus 3, for the fixed fields $55, $40 and $0D
// around the text's own fields.
std::string LoggerFrameText(const std::string& line) {
    return Format("%d;$55;$40;%s$0D", static_cast<int>(line.size()) + 3, TextToHexFields(line));
}

}  // namespace

// Returns 0 on success, otherwise kDecryptFailed: no pass phrase, an unreadable file or a
// container that does not decrypt. The stream is cleared first, so any failure leaves it empty.
uint8_t AdapterLink::DecryptFile(const std::string& fileName, const std::string& passPhrase,
                                 std::vector<uint8_t>& stream) {
    stream.clear();
    std::vector<uint8_t> file;
    if (passPhrase.empty() || !ReadWholeFile(fileName, file)) return kDecryptFailed;
    return DecryptContainer(file, passPhrase, stream) ? 0 : kDecryptFailed;
}

// Walks whole records only; a trailing partial record is ignored. On the first record that does
// not decode, it logs and returns without updating fTauCount.
void AdapterLink::AnalyzeStream(const std::vector<uint8_t>& stream, uint8_t hw, int& count,
                                uint8_t fw) {
    count = 0;
    int groups = 0;
    int current = -1;
    uint8_t groupHw = 0;
    uint8_t groupFw = 0;
    bool overflowTold = false;
    const std::span<const uint8_t> all(stream);
    for (std::size_t at = 0; at + kFirmwareRecordSize <= all.size(); at += kFirmwareRecordSize) {
        FirmwareRecord r;
        const RecordStatus status = DecodeRecord(all.subspan(at, kFirmwareRecordSize), r);
        if (status == RecordStatus::NotHex) {
            Loguj("Cannot convert to HEXA from encrypted stream");
            return;
        }
        if (status == RecordStatus::BadCheck) {
            Loguj("Wrong CRC.");
            return;
        }
        // A group is a run of consecutive records with the same pair, so a pair that comes back
        // later opens a new group: records A, A, B, A make three groups.
        if (current < 0 || r.hw != groupHw || r.fw != groupFw) {
            current = groups++;
            groupHw = r.hw;
            groupFw = r.fw;
            if (current < static_cast<int>(fTauInfo.size())) {
                // A fresh entry: a count left from an earlier container
                // would be read as this version's.
                fTauInfo[static_cast<std::size_t>(current)] = FirmwareTableEntry{r.hw, r.fw, 0};
            } else if (!overflowTold) {
                Loguj(
                    Format("More than %d firmware versions in the container; the table keeps "
                           "the first %d",
                           static_cast<int>(fTauInfo.size()), static_cast<int>(fTauInfo.size())));
                overflowTold = true;
            }
        }
        // The count runs over the whole stream, and each group keeps the running total reached in
        // it. With A, A, B, A and A wanted, count ends at 3, the first group holds 2 and the third
        // holds 3.
        if (r.hw == hw && r.fw == fw) {
            ++count;
            if (current < static_cast<int>(fTauInfo.size()))
                fTauInfo[static_cast<std::size_t>(current)].fwcount = count;
        }
    }
    // With an empty stream no record is read, so the table count becomes 0.
    fTauCount = std::min(groups, static_cast<int>(fTauInfo.size()));
}

// Passes pair 0/0 only to fill the version table. A failed decrypt gives an empty stream and so an
// empty table, and the decrypt result is still returned.
int AdapterLink::AnalyzeAdapterFW(const std::string& fileName, const std::string& passPhrase) {
    std::vector<uint8_t> stream;
    const uint8_t result = DecryptFile(fileName, passPhrase, stream);
    int count = 0;
    AnalyzeStream(stream, 0, count, 0);
    return result;
}

// The index is 1-based; anything outside 1..fTauCount gives a default entry.
FirmwareTableEntry AdapterLink::GetTauInfo(int index) const {
    if (index < 1 || index > fTauCount) return FirmwareTableEntry{};
    return fTauInfo[static_cast<std::size_t>(index - 1)];
}

bool AdapterLink::FirmwareExists(const std::string& fileName, const std::string& passPhrase,
                                 uint8_t hw, uint8_t fw, bool flash) {
    return FlashAdapterFile(fileName, passPhrase, hw, fw, flash).Flashed();
}

FlashResult AdapterLink::FlashAdapterFile(const std::string& fileName,
                                          const std::string& passPhrase, uint8_t hw, uint8_t fw,
                                          bool flash) {
    fTerminated = false;
    std::vector<uint8_t> stream;
    const uint8_t decrypted = DecryptFile(fileName, passPhrase, stream);
    int count = 0;
    AnalyzeStream(stream, hw, count, fw);
    // The negative count announces how many records of this pair the bar will cover.
    if (fOnProgress) fOnProgress(-count);
    if (!flash) {
        Loguj("Zapni FLASH checkbox");
        return {FlashStep::VerifyFile, FlashReason::NotAsked, "flashing was not asked for"};
    }

    // Everything about the container is settled before the adapter is
    // touched: its boot loader must never be left with half a firmware
    // because of something the file could have told beforehand.
    const PayloadScan scan = ScanPayload(stream);
    // The checks run in this order and the first one that fails decides the reason; an empty text
    // means every check passed.
    FlashResult verified{FlashStep::VerifyFile, FlashReason::FileUnusable, ""};
    if (passPhrase.empty()) {
        verified.text = "no pass phrase for adapter firmware containers is set";
    } else if (decrypted != 0) {
        verified.text = Format("%s cannot be read as a firmware container", fileName);
    } else if (!scan.complete) {
        Loguj(scan.badStatus == RecordStatus::NotHex ? "Crypt error" : "CRC8 firmware error");
        verified.text = Format("%s cannot be verified: %s (wrong pass phrase or damaged file)",
                               fileName, StreamProblem(scan));
    } else if (scan.Total(hw, fw).written == 0) {
        verified.reason = FlashReason::NothingToWrite;
        verified.text = Format("%s holds nothing to write for hardware %d firmware %d", fileName,
                               static_cast<int>(hw), static_cast<int>(fw));
    }
    if (!verified.text.empty()) {
        Loguj("Adapter firmware not flashed: " + verified.text);
        return verified;
    }

    const auto lineRefused = [](const std::string& what) {
        return FlashResult{FlashStep::EnterBootLoader, FlashReason::DriverRefused,
                           "the driver refused to " + what};
    };
    // Line sequence for the boot loader: RTS and DTR low, 2 ms, both high, at least 2 ms more,
    // then purge and the request. The DTR result is checked only after the pause, and the first
    // RTS result is not checked.
    transport_->SetRts(false);
    const uint32_t dtrStatus = transport_->SetDtr(false);
    SleepMs(2);
    if (dtrStatus != d2xx::kOk) return lineRefused("lower DTR");
    if (transport_->SetRts(true) != d2xx::kOk) {
        Loguj("FT_SetRTS");
        return lineRefused("raise RTS");
    }
    if (transport_->SetDtr(true) != d2xx::kOk) {
        Loguj("FT_SetDTR");
        return lineRefused("raise DTR");
    }
    // The wait polls the tick in 1 ms sleeps, so at least 2 ms pass by the tick clock, not just by
    // two sleeps.
    const uint64_t raised = TickMs();
    while (MsSince(raised) < 2) SleepMs(1);
    if (!PurgeQueues()) return lineRefused("purge the queues");
    // The adapter's answer to the request is not looked at: a boot loader
    // that is not there shows at the first word it does not answer.
    if (!EnterFlashMode()) return lineRefused("take the adapter into its boot loader");

    // FlashAdapter also fails when it is stopped; fTerminated tells that case from a word that got
    // no answer.
    if (!FlashAdapter(stream, hw, count, fw)) {
        if (fTerminated) return {FlashStep::Write, FlashReason::Stopped, "the write was stopped"};
        return {FlashStep::Write, FlashReason::NoAnswer,
                "the boot loader did not answer every word"};
    }
    if (!CloseCommunication())
        return {FlashStep::Reopen, FlashReason::DeviceGone, "the adapter could not be closed"};
    if (!StartCommunication())
        return {FlashStep::Reopen, FlashReason::DeviceGone,
                "the adapter could not be opened again after the write"};
    // Reading the adapter number here asks the reopened adapter for its ID before the commit is
    // sent.
    AdapterNumber();
    if (!CommitFirmware(0, fw)) {
        const uint8_t status = fBuf[0];
        // 255 and 0x3C are the statuses SendCommand stores when no answer came or the answer was
        // too short.
        if (status == 255 || status == 0x3C)
            return {FlashStep::Commit, FlashReason::NoAnswer,
                    "the adapter did not answer the commit"};
        return {FlashStep::Commit, FlashReason::DeviceRefused,
                Format("the adapter refused the commit with status %d", static_cast<int>(status))};
    }
    return {FlashStep::Commit, FlashReason::Flashed, ""};
}

bool AdapterLink::FlashAdapter(const std::vector<uint8_t>& stream, uint8_t hw, int fwCount,
                               uint8_t fw) {
    if (fOnProgress) fOnProgress(-100);
    // Scanned again here because this method can also be called without FlashAdapterFile's checks.
    const PayloadScan scan = ScanPayload(stream);
    if (!scan.complete) {
        Loguj(scan.badStatus == RecordStatus::NotHex ? "Crypt error" : "CRC8 firmware error");
        Loguj("Adapter firmware not flashed: " + StreamProblem(scan));
        return false;
    }

    // Every frame must be answered for the write to count: committing a
    // firmware with a word missing would leave the adapter unusable.
    int sent = 0;
    bool allAnswered = true;
    int k = 0;
    const std::span<const uint8_t> all(stream);
    std::size_t at = 0;
    for (; at + kFirmwareRecordSize <= all.size() && !fTerminated; at += kFirmwareRecordSize) {
        FirmwareRecord r;
        DecodeRecord(all.subspan(at, kFirmwareRecordSize), r);
        if (r.hw != hw || r.fw != fw) continue;
        // k counts every record of the pair, including those at address 0, which are skipped
        // unsent but still move the bar. With k = 50 and fwCount = 200 the bar shows 25; with
        // fwCount 0 it shows 100.
        ++k;
        if (r.address == 0) continue;
        if (!fTerminated) {
            const int percent =
                fwCount > 0 ? static_cast<int>(Round(static_cast<double>(k) / fwCount * 100)) : 100;
            if (fOnProgress) fOnProgress(percent);
            if (fOnHeart) fOnHeart();
        }
        ++sent;
        if (!SendCode(hw, r.address, true, r.data)) {
            allAnswered = false;
            Loguj("SendCode error");
        }
    }
    // The loop leaves early only when fTerminated is set, and then at still points at an unread
    // whole record.
    const bool stopped = at + kFirmwareRecordSize <= all.size();
    if (fOnProgress) fOnProgress(-1);
    // A stream with no record to send counts as a failure.
    return sent > 0 && allAnswered && !stopped;
}

// When random is set, a fresh generator seeded from the steady clock gives the frame's noise byte.
// The result is whether one answer byte could be read after waiting up to kLinkTimeOutMs.
bool AdapterLink::SendCode(uint8_t hw, uint16_t address, bool random, uint16_t data) {
    uint8_t noise = 0;
    if (random) {
        std::minstd_rand generator(
            static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        noise = static_cast<uint8_t>(generator() & 0xFF);
    }
    const ContainerBlock frame = BootLoaderFrame(hw, address, data, noise);
    std::copy(frame.begin(), frame.end(), fBuf.begin());
    WriteBuf(frame.size());
    WaitForQueued(1, kLinkTimeOutMs);
    return ReadData(1);
}

// The answer to $01;$FA is not checked. Reading the modem status only tests that the driver still
// answers after RTS is cleared.
bool AdapterLink::EnterFlashMode() {
    SendCommand("$01;$FA", 1);
    if (transport_->SetRts(false) != d2xx::kOk) {
        Loguj("FT_ClrRTS");
        return false;
    }
    uint32_t modem = 0;
    return transport_->ModemStatus(modem) == d2xx::kOk;
}

bool AdapterLink::CommitFirmware(uint8_t first, uint8_t fw) {
    // ByteToHex gives two digits, so first 0 and fw 0x12 send "$03;$60;$00;$12". Success means the
    // status byte is 0.
    SendCommand(Format("$03;$60;$%s;$%s", ByteToHex(first), ByteToHex(fw)), 1);
    return fBuf[0] == 0;
}

// The transaction state argument is ignored.
bool AdapterLink::FlashLogger(const std::string& fileName, TransactionState&) {
    return FlashLogger(fileName);
}

bool AdapterLink::FlashLogger(const std::string& fileName) {
    return FlashLoggerFile(fileName).Flashed();
}

FlashResult AdapterLink::FlashLoggerFile(const std::string& fileName) {
    fTerminated = false;
    // Only the local state below drives this loop.
    fTransactionState = TransactionState::xStart;
    const LoggerFirmwareFile file = ReadLoggerFirmwareFile(fileName);
    if (!file.problem.empty()) {
        Loguj("Logger firmware not flashed: " + file.problem);
        if (fOnProgress) fOnProgress(-1);
        return {FlashStep::VerifyFile, FlashReason::FileUnusable, file.problem};
    }
    const std::vector<std::string>& lines = file.lines;
    // The negative line count announces the total.
    if (fOnProgress) fOnProgress(-static_cast<int>(lines.size()));

    TransactionState state = TransactionState::xStart;
    std::size_t i = 0;
    FrameBuffer answer{};
    for (;;) {
        bool heartbeat = true;
        bool idle = false;
        switch (state) {
            case TransactionState::xStart:
                // Presence is checked after the restart and overrides it. A restart that fails
                // while the adapter is still present leaves the state at xStart, so the restart is
                // tried again on the next pass.
                if (RestartAdapter()) state = TransactionState::xPesCip;
                // xNoAdapter falls to the default branch, which idles until the loop is stopped.
                if (!AdapterPresent()) state = TransactionState::xNoAdapter;
                break;
            case TransactionState::xPesCip: {
                uint8_t plat = 0;
                const bool touched = PlatformTouch(plat);
                if (touched && plat == kPlatformReady) {
                    state = TransactionState::xPutText;
                } else if (touched && plat == kPlatformRestart) {
                    // The adapter asks to be restarted and will not answer
                    // otherwise; waiting for the stop flag would hang here.
                    state = TransactionState::xStart;
                } else {
                    // No answer, or a platform byte other than ready or restart, keeps polling
                    // with a pause.
                    idle = true;
                }
                break;
            }
            case TransactionState::xPutText: {
                const std::string line = Trim(lines[i]);
                // Blank lines after trimming are skipped without being sent and without a progress
                // report.
                if (line.empty()) {
                    ++i;
                    heartbeat = false;
                } else if (ReadRawAnswer(LoggerFrameText(line), answer, kLineAnswerLength) > 0) {
                    if (answer[0] == kLineAgainTimeOut || answer[0] == kLineAgain) {
                        state = TransactionState::xPesCip;
                        heartbeat = false;
                    } else if (answer[0] == kLineAccepted) {
                        if (fOnProgress) fOnProgress(static_cast<int>(i));
                        ++i;
                    }
                }
                if (i >= lines.size()) state = TransactionState::xWaitForSpace;
                break;
            }
            case TransactionState::xWaitForSpace:
                state = TransactionState::xFinal;
                heartbeat = false;
                break;
            default:
                idle = true;
                break;
        }
        // Passes that only skipped a line or went back to polling give no heartbeat.
        if (heartbeat && fOnHeart) fOnHeart();
        // If the file holds no lines, the first pass still restarts the adapter before this ends
        // the loop.
        if (fTerminated || i >= lines.size()) break;
        if (idle) SleepMs(kIdlePassMs);
    }

    // The line index only grows, so reaching the end means every non-blank line was accepted.
    const bool complete = i >= lines.size();
    if (complete && fOnProgress) fOnProgress(static_cast<int>(i));
    if (fOnProgress) fOnProgress(-1);
    if (complete) return {FlashStep::Write, FlashReason::Flashed, ""};
    // The loop above only ends early when it is stopped: a logger that is
    // not on the platform, or refuses its lines, is waited for.
    return {FlashStep::Write, FlashReason::Stopped,
            Format("stopped after %d of %d lines", static_cast<int>(i),
                   static_cast<int>(lines.size()))};
}

}  // namespace vizmo
