#include "soak/SoakSession.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "base/BoundedQueue.h"
#include "base/NumberFormat.h"
#include "base/NumberParse.h"
#include "base/Strings.h"
#include "link/AdapterLink.h"
#include "link/D2xxBinding.h"
#include "link/D2xxTransport.h"
#include "protocol/ReplyParser.h"
#include "sim/Bus.h"
#include "sim/Fault.h"
#include "sim/InProcessD2xx.h"
#include "sim/MemoryFaults.h"
#include "sim/MemoryTruth.h"
#include "sim/Scenario.h"
#include "soak/RecordCheck.h"
#include "store/DataStore.h"
#include "testsupport/SessionSupport.h"
#include "worker/WorkerContext.h"

namespace vizmo::soak {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr sim::DeviceId kAdapter = 0;
constexpr const char* kPattern = "yyyy.mm.dd hh:nn:ss";
constexpr uint32_t kAddressBits = 0x7FFFFF;  // a bookmark without its read request
constexpr int kTmpNan = -200;
// A worker that was told to end and has not within this long is hung; the
// watchdog, whose bound is longer, then names the session.
constexpr auto kEndWait = 30s;

bool IsMemoryRead(const std::string& command) {
    return command == "D" || command == "E" || command == "F";
}

// Whether the simulated adapter applies `fault` to the answer of `command`
// (a platform fault acts on the touch before every logger command).
bool Applies(const sim::Fault& fault, const std::string& command) {
    if (sim::EffectiveTarget(fault) == sim::FaultTarget::Platform) return true;
    if (!fault.command.empty() && command.rfind(fault.command, 0) != 0) return false;
    return sim::MemoryFaultActsOn(fault, command);
}

// The address after `marker` in `text` (six hexadecimal digits).
std::optional<uint32_t> AddressAfter(const std::string& text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return std::nullopt;
    int32_t value = 0;
    if (!TryStrToInt("$" + text.substr(at + marker.size(), 6), value) || value < 0)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Sees every command the logger gets (on the worker's thread, under the bus
// lock): counts the memory reads, gives the adapter each planned fault when
// its read has come, and keeps the read pointer from moving while it is to be
// stuck (a stuck read is undone when the next command arrives).
class ReadScript final : public sim::CommandFilter {
  public:
    struct Entry {
        PlannedFault planned;
        sim::Fault fault;
        bool added = false;
        int meetings = 0;  // answers after it was given that it applies to
        bool met = false;
        // The first answer it applied to: the count of memory reads then, and
        // of this command's reads (a once-fault acts on that answer).
        int firstMeetingRead = 0;
        int firstMeetingOfCommand = 0;
        int firstMeetingCommand = 0;       // of all commands
        uint32_t firstMeetingAddress = 0;  // where that read began
    };

    ReadScript(sim::Adapter& adapter, const SessionDraw& draw, SessionProgress& progress,
               std::vector<std::string>& problems)
        : adapter_(adapter),
          progress_(progress),
          stuckFrom_(draw.stuckFromRead),
          stuckReads_(draw.stuckReads) {
        for (const PlannedFault& p : draw.faults) {
            const std::optional<sim::Fault> f = sim::ParseFault(p.text);
            if (!f) {
                problems.push_back("the simulator does not take the fault \"" + p.text + "\"");
                continue;
            }
            entries_.push_back({p, *f});
            if (p.afterReads == 0) {
                adapter_.AddFault(*f);
                entries_.back().added = true;
            }
        }
    }

    std::optional<sim::Reply> Filter(sim::Logger& logger, const std::string& command) override {
        if (restore_) {
            logger.Memory().readPointer = *restore_;
            restore_.reset();
        }
        const int seq = ++commands_;
        const int ofCommand = ++commandCounts_[command];
        const int readsThen = reads_ + (IsMemoryRead(command) ? 1 : 0);
        for (Entry& e : entries_)
            if (e.added && Applies(e.fault, command) && e.meetings++ == 0) {
                e.firstMeetingRead = readsThen;
                e.firstMeetingOfCommand = ofCommand;
                e.firstMeetingCommand = seq;
                e.firstMeetingAddress = logger.Memory().readPointer;
            }
        // Only a download asks for the bookmark, before it reads: the last
        // answer tells where the session's last download began.
        if (command == "B") lastBookmarkAsked_ = logger.Memory().bookmark;
        if (!IsMemoryRead(command)) return std::nullopt;
        const int read = ++reads_;
        progress_.memoryReads.store(read);
        for (Entry& e : entries_)
            if (!e.added && e.planned.afterReads == read) {
                adapter_.AddFault(e.fault);
                e.added = true;
            }
        if (stuckFrom_ > 0 && read >= stuckFrom_ &&
            (stuckReads_ == 0 || read < stuckFrom_ + stuckReads_) && command != "F") {
            restore_ = logger.Memory().readPointer;
            ++stuckMet_;
        }
        return std::nullopt;
    }

    // After the session: a once-fault was met when the adapter has used it
    // up (an answer it replaced never reached the logger, so the count of
    // answers seen cannot tell); a lasting one when an answer came after it.
    void Settle(const std::vector<sim::Fault>& remaining) {
        for (Entry& e : entries_) {
            if (!e.fault.once) {
                e.met = e.meetings > 0;
                continue;
            }
            e.met = e.added && std::none_of(remaining.begin(), remaining.end(),
                                            [&](const sim::Fault& f) { return Same(f, e.fault); });
        }
    }

    const std::vector<Entry>& Entries() const { return entries_; }
    int StuckMet() const { return stuckMet_; }
    std::optional<uint32_t> LastBookmarkAsked() const { return lastBookmarkAsked_; }

  private:
    static bool Same(const sim::Fault& a, const sim::Fault& b) {
        return a.kind == b.kind && a.once == b.once && a.value == b.value && a.target == b.target &&
               a.command == b.command;
    }

    sim::Adapter& adapter_;
    SessionProgress& progress_;
    std::vector<Entry> entries_;
    int stuckFrom_;
    int stuckReads_;
    int reads_ = 0;
    int commands_ = 0;
    std::map<std::string, int> commandCounts_;
    int stuckMet_ = 0;
    std::optional<uint32_t> restore_;
    std::optional<uint32_t> lastBookmarkAsked_;
};

// What the data file may hold after a session, given the faults it met.
enum class Allowed { Complete, LeadingPart, Nothing };

class Session {
  public:
    Session(const SessionDraw& draw, fs::path folder, SessionProgress& progress)
        : draw_(draw), folder_(std::move(folder)), progress_(progress) {}

    SessionOutcome Run() {
        const Clock::time_point begin = Clock::now();
        std::error_code ec;
        fs::create_directories(folder_, ec);
        if (Setup()) {
            Drive();
            Stop();
            Inspect();
            Check();
        }
        sim::TheBus().Reset();
        outcome_.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        return std::move(outcome_);
    }

  private:
    void Fail(const std::string& text) { outcome_.failures.push_back(text); }

    bool Setup() {
        sim::Bus& bus = sim::TheBus();
        bus.Reset();
        const std::string error = sim::LoadScenario(bus, sim::LoggerKindName(draw_.kind));
        if (!error.empty()) {
            Fail("the scenario did not load: " + error);
            return false;
        }
        const bool found = bus.WithAdapter(kAdapter, [&](sim::Adapter& a) {
            sim::Logger& logger = *a.GetLogger();
            logger.MemorySetup() = draw_.memory;
            logger.RebuildMemory();
            logger.Config().clockOffsetSeconds = draw_.clockOffsetSeconds;
            script_ = std::make_shared<ReadScript>(a, draw_, progress_, outcome_.failures);
            logger.SetFilter(script_);
        });
        if (!found || !outcome_.failures.empty()) {
            Fail("the simulated adapter could not be set up");
            return false;
        }
        bus.SetLatency(kAdapter, std::chrono::microseconds(draw_.latencyMicroseconds));
        if (draw_.unplug == UnplugMoment::AfterCalls)
            bus.UnplugAfterCalls(kAdapter, draw_.unplugAfter);
        if (draw_.unplug == UnplugMoment::AfterBytes)
            bus.UnplugAfterBytes(kAdapter, draw_.unplugAfter);

        data_ = std::make_unique<DataStore>();
        data_->SetDateTimeFormat(kPattern);
        data_->SetDateTimeFormatVadlec(kPattern);
        thr_ = std::make_unique<WorkerContext>(*data_, [](int) -> std::unique_ptr<AdapterLink> {
            return std::make_unique<AdapterLink>(std::make_unique<D2xxTransport>(
                std::make_shared<D2xxBinding>(sim::InProcessD2xxApi())));
        });
        thr_->SetComPort(-1);
        thr_->SetReportQueue(bar_);
        thr_->SetMeasurementQueue(bct_);
        WorkerPacing pacing = testing::FastPacing();
        pacing.blockRestart = pacing.repairRestart = 1ms;
        thr_->SetPacing(pacing);
        // The observer runs on the worker thread, where the simulated logger
        // counts its reads too: the count at the read step is exact.
        thr_->SetStepObserver([&progress = progress_](DeviceState step) {
            progress.step.store(step);
            if (step == DeviceState::tReadData)
                progress.readsBeforeDownload.store(progress.memoryReads.load());
        });
        const SessionDraw& d = draw_;
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.SaveFolder = folder_.string();
            s.TmpNan = kTmpNan;
            s.EMode = d.safeRead && !d.Is97();
            s.ShowMicro = d.showMicro;
            s.ReadFromBookMark = d.readFromBookmark;
            s.JumpOverFFFF = s.CheckOverFlow = d.jumpOverEmpty;
            s.ReadFromDate = d.seekDay.has_value();
            s.ReadDate = d.seekDay.value_or(0);
            s.SetupTime = d.setupTime;
        });
        // The NB-IoT download takes its read command from the safe mode.
        if (d.Is97() && d.safeRead) thr_->SetSafeMode(true);
        microSlope_ = thr_->Settings().MicroSlope;
        microInter_ = thr_->Settings().MicroInter;
        return true;
    }

    void Drain() {
        bar_->Drain([&](BoundedQueue<WorkerReport>::Message&& m) {
            if (m.value.typ != WorkerReportKind::tLog) return;
            if (m.value.devState == DeviceState::tReadSameDevice) handled_ = true;
            reports_.push_back(std::move(m.value));
            progress_.reports.store(static_cast<int>(reports_.size()));
        });
        bct_->Drain([](BoundedQueue<Measurement>::Message&&) {});
    }

    // Runs the worker until it has handled the logger and is watching for
    // another one; plugs the adapter back in when it was pulled.
    void Drive() {
        sim::Bus& bus = sim::TheBus();
        thr_->Start();
        std::optional<Clock::time_point> plugAt;
        bool pluggedBack = false;
        for (;;) {
            Drain();
            if (handled_) break;
            if (draw_.unplug != UnplugMoment::Never && !pluggedBack) {
                if (!plugAt && !bus.IsPlugged(kAdapter)) {
                    unplugged_ = true;
                    progress_.unplugged.store(true);
                    plugAt = Clock::now() + std::chrono::milliseconds(draw_.plugBackMs);
                }
                if (plugAt && Clock::now() >= *plugAt) {
                    bus.Plug(kAdapter);
                    pluggedBack = true;
                }
            }
            bar_->WaitNotEmpty(plugAt && !pluggedBack ? 1ms : 5ms);
        }
    }

    void Stop() {
        progress_.ending.store(true);
        thr_->Terminate();
        if (!thr_->WaitForEnd(kEndWait)) Fail("the worker did not end when told to");
        dataFile_ = thr_->DataFile();
        safeMode_ = thr_->Settings().SafeMode;
        thr_.reset();  // joins the thread
        Drain();
    }

    void Inspect() {
        sim::TheBus().WithAdapter(kAdapter, [&](sim::Adapter& a) {
            if (sim::Logger* logger = a.GetLogger()) {
                bookmarkAfter_ = logger->Memory().bookmark & kAddressBits;
                logger->SetFilter(nullptr);
            }
            script_->Settle(a.Faults());
        });
    }

    // Index of the last report of `state` before `before`; -1 when none.
    std::ptrdiff_t LastReport(DeviceState state, std::size_t before) const {
        for (std::size_t i = std::min(before, reports_.size()); i-- > 0;)
            if (reports_[i].devState == state) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }

    bool Said(std::string_view text, std::size_t from) const {
        for (std::size_t i = from; i < reports_.size(); ++i)
            if (reports_[i].msg.find(text) != std::string::npos) return true;
        return false;
    }

    void Check() {
        const bool is97 = draw_.Is97();
        const uint32_t end = sim::EndPointerOf(draw_.memory);
        const uint32_t bookmarkBefore = draw_.memory.bookmark & kAddressBits;
        for (const WorkerReport& b : reports_)
            if (b.devState == DeviceState::tError) outcome_.loopExceptions.push_back(b.msg);

        // The last download decides the file; what came before it only
        // decides where it began.
        const std::ptrdiff_t download = LastReport(DeviceState::tStartReadData, reports_.size());
        const std::size_t downloadAt = download < 0 ? reports_.size() : std::size_t(download);

        // Which faults were met.
        bool anyMet = unplugged_;
        Allowed allowed = Allowed::Complete;
        std::vector<std::string> why;
        if (unplugged_) {
            outcome_.met.push_back(FaultKind::Unplug);
            allowed = Allowed::LeadingPart;
            why.push_back("the adapter was unplugged");
        }
        bool jrnFault = false;
        // Answers the other faults may have spoiled: one each, or any number.
        int spoiled = 0;
        for (const ReadScript::Entry& e : script_->Entries()) {
            if (!e.met) continue;
            anyMet = true;
            outcome_.met.push_back(e.planned.kind);
            spoiled += e.fault.once ? 1 : kNbIotReadsWithoutProgress;
            if (e.planned.kind == FaultKind::DoubledEndPersists) {
                jrnFault = true;
                why.push_back("the adapter doubled every end byte");
            } else if (e.planned.kind == FaultKind::RestartsAtAddress) {
                allowed = Allowed::LeadingPart;
                why.push_back("every read had a wrong address");
            }
        }
        // Two answers in a row that end in a doubled end byte are what the
        // adapter's firmware fault looks like: the read again after the first
        // meets the second, and the program asks for the adapter to be
        // flashed, as it does for a lasting one. "In a row" counts the reads
        // with that command only: the probe of the memory's end ("E")
        // between two data reads does not part them. Only a fast download's
        // reads count: the capacity scan and the seek before it read on past
        // one, and a safe read's answer again from address 0 never holds the
        // fast records that end that read again at once, so it reads on to a
        // good answer.
        // A doubled end byte on an answer that another fault took away
        // (silence, a time-out code, a cut, a restart request) never reached
        // the program.
        const auto seen = [&](const ReadScript::Entry& d) {
            return std::none_of(script_->Entries().begin(), script_->Entries().end(),
                                [&](const ReadScript::Entry& o) {
                                    return &o != &d && o.met &&
                                           o.firstMeetingCommand == d.firstMeetingCommand &&
                                           (o.planned.kind == FaultKind::Silence ||
                                            o.planned.kind == FaultKind::TimeoutCode ||
                                            o.planned.kind == FaultKind::CutFrame ||
                                            o.planned.kind == FaultKind::AdapterRestart);
                                });
        };
        // The download's own reads begin at the bookmark or the day sought;
        // the look for the last date before that place reads below it and
        // answers a doubled end by reading the same place again.
        uint32_t readStart = 0;
        if (!is97 && (draw_.readFromBookmark || draw_.memory.readFromBookmark)) {
            if (const std::optional<uint32_t> asked = script_->LastBookmarkAsked())
                readStart = *asked & kAddressBits;
        } else if (draw_.seekDay) {
            const std::ptrdiff_t seek = LastReport(DeviceState::tSeekToDate, reports_.size());
            if (seek >= 0)
                readStart = AddressAfter(reports_[std::size_t(seek)].msg, "beginning on Address=")
                                .value_or(0);
        }
        const int downloadReads = progress_.readsBeforeDownload.load();
        for (const ReadScript::Entry& a : script_->Entries())
            for (const ReadScript::Entry& b : script_->Entries())
                if (!draw_.safeRead && a.met && b.met && a.planned.kind == FaultKind::DoubledEnd &&
                    b.planned.kind == FaultKind::DoubledEnd && seen(a) && seen(b) &&
                    a.fault.command == b.fault.command && a.firstMeetingRead > downloadReads &&
                    (a.firstMeetingAddress & kAddressBits) >= readStart &&
                    b.firstMeetingOfCommand == a.firstMeetingOfCommand + 1 && !jrnFault) {
                    jrnFault = true;
                    why.push_back("two answers in a row ended in a doubled end byte");
                }
        // An NB-IoT logger's all-zero line lacks a field; garbled, it is no
        // longer recognised as zeros, and a line short of fields is, to the
        // NB-IoT download, the adapter's firmware fault.
        if (is97 && !draw_.memory.zeros.empty())
            for (const ReadScript::Entry& e : script_->Entries())
                if (e.met && e.planned.kind == FaultKind::PointerMismatch &&
                    e.planned.text.find("garbled-read") != std::string::npos && !jrnFault) {
                    jrnFault = true;
                    why.push_back("a garbled read may have met an all-zero line");
                }
        if (jrnFault) allowed = is97 || unplugged_ ? Allowed::LeadingPart : Allowed::Nothing;
        bool nbIotGivesUp = false;
        if (script_->StuckMet() > 0) {
            anyMet = true;
            outcome_.met.push_back(FaultKind::StuckPointer);
            if (is97 && draw_.StuckPointerMayEndNbIotRead(spoiled)) {
                if (allowed == Allowed::Complete) {
                    allowed = Allowed::LeadingPart;
                    nbIotGivesUp = true;
                }
                why.push_back("the read pointer did not move");
            }
        }

        // Where a correct download begins.
        uint32_t start = 0;
        if (draw_.seekDay) {
            const std::optional<uint32_t> want = sim::DateRecordOfDay(draw_.memory, *draw_.seekDay);
            const std::ptrdiff_t seek = LastReport(DeviceState::tSeekToDate, downloadAt);
            const std::optional<uint32_t> found =
                seek < 0 ? std::nullopt
                         : AddressAfter(reports_[std::size_t(seek)].msg, "beginning on Address=");
            if (found) {
                // A zeroed region may have taken the day's date record: the
                // seek then lands on the first date record of a later day.
                const uint32_t right =
                    want ? *want : sim::ReadFromDayAddress(draw_.memory, *draw_.seekDay);
                if (*found != right)
                    Fail(Format("the seek found $%s, the day's first date record is at $%s",
                                IntToHex(uint64_t{*found}, 6),
                                want ? IntToHex(uint64_t{*want}, 6)
                                     : "(none; the first later one at $" +
                                           IntToHex(uint64_t{right}, 6) + ")"));
                start = *found;
            } else if (want && !anyMet && draw_.memory.dateEvery == 0) {
                // The last stretch of a seek walks at most 21 date records,
                // a few days' worth unless the logger writes extra ones; when
                // it gives up, the whole memory is read.
                Fail("the seek did not find a day the memory holds, with no fault met");
            }
        }
        const bool fromBookmark =
            !is97 && (draw_.readFromBookmark || draw_.memory.readFromBookmark);
        if (fromBookmark)
            start = bookmarkBefore <= end && bookmarkBefore % 8 == 0 ? bookmarkBefore : 0;

        for (const sim::MemoryRegion& r : draw_.memory.zeros)
            if (r.address >= start && r.address < end)
                outcome_.met.push_back(FaultKind::ZeroRegion);
        for (const sim::MemoryRegion& r : draw_.memory.erased)
            if (r.address >= start && r.address < end)
                outcome_.met.push_back(FaultKind::EmptyRegion);

        // What a correct download of [from, to) writes.
        sim::ExpectedReadOptions options;
        options.kind = draw_.kind;
        options.tmpNan = kTmpNan;
        options.safeRead = draw_.safeRead;
        std::vector<sim::ExpectedRecord> memoryTruth =
            sim::ExpectedRecords(draw_.memory, 0, options);
        if (draw_.showMicro) {
            // The program shows a dendrometer's counts in micrometres.
            ReplyParser conversion;
            conversion.SetShowMicro(true);
            conversion.SetMicroSlope(microSlope_);
            conversion.SetMicroInter(microInter_);
            for (sim::ExpectedRecord& e : memoryTruth) {
                e.hum = conversion.MicroConv(e.hum);
                e.mvs = 206;
            }
        }
        const auto between = [&](uint32_t from, uint32_t to) {
            std::vector<sim::ExpectedRecord> part;
            for (const sim::ExpectedRecord& e : memoryTruth)
                if (e.address >= from && e.address < to) part.push_back(e);
            return part;
        };

        // An earlier download of the session (before an unplug started the
        // session over) may have read from the bookmark and moved it; the
        // last one then begins there, and the earlier one's file must hold
        // what lies before.
        const std::optional<uint32_t> lastAsked = script_->LastBookmarkAsked();
        if (fromBookmark && lastAsked && (*lastAsked & kAddressBits) > start &&
            (*lastAsked & kAddressBits) <= end && (*lastAsked & kAddressBits) % 8 == 0 &&
            reports_.end() != std::find_if(reports_.begin(), reports_.begin() + downloadAt,
                                           [](const WorkerReport& r) {
                                               return r.devState == DeviceState::tStartReadData;
                                           })) {
            const uint32_t movedTo = *lastAsked & kAddressBits;
            const std::vector<std::string> before =
                testing::ExpectedDataLines(between(start, movedTo), kPattern);
            bool held = false;
            std::error_code listError;
            for (const auto& e : fs::directory_iterator(folder_, listError)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("data", 0) != 0 || e.path().string() == dataFile_) continue;
                if (CheckComplete(LoadTextLines(e.path().string()), before).Ok()) held = true;
            }
            if (!held)
                Fail(Format(
                    "an earlier download moved the bookmark from $%s to $%s, but no "
                    "data file holds the %d records between",
                    IntToHex(uint64_t{start}, 6), IntToHex(uint64_t{movedTo}, 6), before.size()));
            start = movedTo;
        }
        const std::vector<sim::ExpectedRecord> truth = between(start, UINT32_MAX);
        const std::vector<std::string> expected = testing::ExpectedDataLines(truth, kPattern);
        outcome_.recordsExpected = expected.size();

        // How much of it must be there: everything before a large erased
        // region with no data after it (from its start, when the read starts
        // inside one), and everything before where the program says it read
        // up to.
        uint32_t holdBelow = 0;
        if (const std::optional<uint32_t> hole = draw_.ReadEndsInErasedMemory(start, end);
            hole && !is97 && *hole < end) {
            if (allowed == Allowed::Complete) {
                allowed = Allowed::LeadingPart;
                holdBelow = *hole;
            }
            why.push_back("a large erased region was not jumped over");
        }
        for (std::size_t i = downloadAt; i < reports_.size(); ++i)
            if (const std::optional<uint32_t> upTo =
                    AddressAfter(reports_[i].msg, "The memory was read up to $"))
                holdBelow = std::max(holdBelow, *upTo);
        const std::size_t atLeast = static_cast<std::size_t>(
            std::count_if(truth.begin(), truth.end(),
                          [&](const sim::ExpectedRecord& e) { return e.address < holdBelow; }));

        std::string because;
        for (const std::string& w : why) because += (because.empty() ? "" : "; ") + w;

        // Nothing of the download may linger half-written.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder_, ec))
            if (e.path().extension() == ".partial")
                Fail("a partial file was left behind: " + e.path().filename().string());

        if (dataFile_.empty()) {
            if (allowed == Allowed::Nothing) {
                outcome_.result = DownloadResult::NothingSaved;
                for (const auto& e : fs::directory_iterator(folder_, ec))
                    if (e.path().filename().string().rfind("command", 0) != 0)
                        Fail("nothing may be saved (" + because + "), but there is " +
                             e.path().filename().string());
            } else {
                outcome_.result = DownloadResult::Interrupted;
                if (allowed == Allowed::Complete)
                    Fail(Format("no data file, but the download had to complete (%d records)",
                                expected.size()));
                else if (atLeast > 0)
                    Fail(Format("no data file, but %d records must have been saved", atLeast));
            }
        } else {
            const std::vector<std::string> lines = LoadTextLines(dataFile_);
            const FileVerdict complete = CheckComplete(lines, expected);
            if (allowed == Allowed::Nothing) {
                Fail("a data file was saved although " + because + ": " + dataFile_);
            } else if (complete.Ok()) {
                outcome_.result = DownloadResult::Complete;
                outcome_.recordsChecked = complete.records;
            } else if (allowed == Allowed::Complete) {
                Fail(Format("the data file is not the memory (%s at line %d: %s)",
                            LineFaultName(complete.fault), complete.line, complete.detail));
                outcome_.recordsChecked = complete.records;
            } else {
                const FileVerdict part = CheckLeadingPart(lines, expected, atLeast);
                outcome_.result = DownloadResult::Interrupted;
                outcome_.recordsChecked = part.records;
                // A download that kept only the beginning must say where it
                // stopped: nothing else tells the user that the rest of the
                // memory is unread. (An earlier download of the session may
                // have saved the file, so its reports count too.)
                if (part.Ok() && part.records < expected.size() && !is97 &&
                    !Said("The memory was read up to", 0))
                    Fail(
                        Format("the download kept %d of %d records without saying where it "
                               "stopped",
                               part.records, expected.size()));
                if (nbIotGivesUp && part.Ok() && part.records < expected.size() &&
                    !Said("PLEASE TRY TO READ DEVICE IN SAFE MODE", 0))
                    Fail(Format("the download kept %d of %d records without saying why",
                                part.records, expected.size()));
                if (!part.Ok())
                    Fail(
                        Format("the data file of the interrupted download (%s) is wrong: %s at "
                               "line %d: %s",
                               because.empty() ? std::string("no fault that ends it") : because,
                               LineFaultName(part.fault), part.line, part.detail));
            }
        }

        // A bookmark marks what has been read: never past memory left unread.
        // The safe mode and NB-IoT loggers set none, nor does a read that
        // stopped early (in erased memory at the end, say) although the file
        // holds every record.
        if (!unplugged_ && bookmarkAfter_) {
            const bool complete = outcome_.result == DownloadResult::Complete &&
                                  !Said("The memory was read up to", downloadAt);
            if (!is97 && !safeMode_ && complete) {
                if (*bookmarkAfter_ != end && !Said("Cannot set bookmark", downloadAt) &&
                    !Said("Setting bookmark failed", downloadAt) &&
                    !Said("Cannot get pointer for final address", downloadAt) &&
                    outcome_.loopExceptions.empty())
                    Fail(Format("the bookmark is $%s after a complete download, want $%s",
                                IntToHex(uint64_t{*bookmarkAfter_}, 6),
                                IntToHex(uint64_t{end}, 6)));
            } else if (*bookmarkAfter_ != bookmarkBefore) {
                Fail(Format(
                    "the bookmark moved from $%s to $%s although the memory was not read "
                    "to its end",
                    IntToHex(uint64_t{bookmarkBefore}, 6), IntToHex(uint64_t{*bookmarkAfter_}, 6)));
            }
        }
    }

    const SessionDraw& draw_;
    fs::path folder_;
    SessionProgress& progress_;
    SessionOutcome outcome_;

    std::shared_ptr<ReadScript> script_;
    std::unique_ptr<DataStore> data_;
    std::shared_ptr<BoundedQueue<WorkerReport>> bar_ =
        std::make_shared<BoundedQueue<WorkerReport>>(200000);
    std::shared_ptr<BoundedQueue<Measurement>> bct_ =
        std::make_shared<BoundedQueue<Measurement>>(20000);
    std::unique_ptr<WorkerContext> thr_;
    std::vector<WorkerReport> reports_;
    bool handled_ = false;
    bool unplugged_ = false;
    std::string dataFile_;
    std::optional<uint32_t> bookmarkAfter_;
    bool safeMode_ = false;  // on for the session (old logger hardware turns it on)
    double microSlope_ = 0;
    double microInter_ = 0;
};

}  // namespace

std::string SessionProgress::Describe() const {
    return Format("step %s, %d memory reads, %d reports%s%s", std::string(ToString(step.load())),
                  memoryReads.load(), reports.load(),
                  unplugged.load() ? ", the adapter was unplugged" : "",
                  ending.load() ? ", the worker was being stopped" : "");
}

SessionOutcome RunSession(const SessionDraw& draw, const fs::path& folder,
                          SessionProgress& progress) {
    return Session(draw, folder, progress).Run();
}

}  // namespace vizmo::soak
