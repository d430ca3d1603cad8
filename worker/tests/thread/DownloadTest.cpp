// The memory download end to end: what the simulated logger's memory holds is
// what the data file must say, line by line, however the read goes.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

#include "base/DatePattern.h"
#include "base/FormatSettings.h"
#include "base/NumberFormat.h"
#include "base/Strings.h"
#include "sim/Fault.h"
#include "sim/MemoryCommands.h"
#include "sim/MemoryScenario.h"
#include "sim/MemoryTruth.h"
#include "store/DataLine.h"
#include "testsupport/TempFolder.h"
#include "testsupport/WorkerHarness.h"
#include "worker/Download.h"

namespace vizmo::testing {
namespace {

namespace fs = std::filesystem;
using S = DeviceState;

constexpr const char* kPattern = "yyyy.mm.dd hh:nn:ss";

// A small soil memory that crosses midnights and changes its zone.
sim::MemoryScenario SmallSoil() {
    sim::MemoryScenario m;
    m.start = EncodeDateTime(2024, 3, 1, 20, 0, 0);
    m.intervalMinutes = 30;
    m.records = 150;
    m.zoneChanges = {{60, -8}, {100, 8}};
    return m;
}

// Equal line lists, or the first place where they part.
::testing::AssertionResult SameLines(const std::vector<std::string>& have,
                                     const std::vector<std::string>& want) {
    for (std::size_t i = 0; i < std::min(have.size(), want.size()); ++i)
        if (have[i] != want[i])
            return ::testing::AssertionFailure()
                   << "line " << i << ": have \"" << have[i] << "\", want \"" << want[i] << "\"";
    if (have.size() != want.size())
        return ::testing::AssertionFailure()
               << have.size() << " lines, want " << want.size() << " (next: \""
               << (have.size() > want.size() ? have[want.size()] : want[have.size()]) << "\")";
    return ::testing::AssertionSuccess();
}

// Runs `action` when the logger has answered `command` for the `after`-th
// time: a fault for the next answer, Esc, a look at the files. Runs on the
// worker's thread inside the simulator, so the moment is exact.
class OnRead final : public sim::CommandFilter {
  public:
    OnRead(std::string command, int after, std::function<void()> action)
        : command_(std::move(command)), after_(after), action_(std::move(action)) {}
    std::optional<sim::Reply> Filter(sim::Logger&, const std::string& command) override {
        if (command == command_ && ++seen_ == after_) action_();
        return std::nullopt;
    }

  private:
    std::string command_;
    int after_;
    int seen_ = 0;
    std::function<void()> action_;
};

// A read pointer that does not move on after a "D" (or any of the read
// commands `reads`), from the `from`-th one on: the read is undone when the
// logger's next command arrives, so that a "S=$" still moves it.
class StuckReadPointer final : public sim::CommandFilter {
  public:
    explicit StuckReadPointer(int from = 1, std::string reads = "D")
        : from_(from), reads_(std::move(reads)) {}
    std::optional<sim::Reply> Filter(sim::Logger& logger, const std::string& command) override {
        if (restore_) logger.Memory().readPointer = *restore_;
        restore_.reset();
        if (command.size() == 1 && reads_.find(command[0]) != std::string::npos &&
            ++count_ >= from_)
            restore_ = logger.Memory().readPointer;
        return std::nullopt;
    }

  private:
    int from_;
    std::string reads_;
    int count_ = 0;
    std::optional<uint32_t> restore_;
};

// The `n`th answer of "F" names an address past the end of any memory, as
// an answer spoiled on the way may.
class FindAnswerPastTheEnd final : public sim::CommandFilter {
  public:
    explicit FindAnswerPastTheEnd(int n) : n_(n) {}
    std::optional<sim::Reply> Filter(sim::Logger&, const std::string& command) override {
        if (command != "F" || ++count_ != n_) return std::nullopt;
        return sim::TextReply("F=$FFFFF8;E;20:30;0AC2;006F;0090;00B1;03");
    }

  private:
    int n_;
    int count_ = 0;
};

class DownloadTest : public WorkerTest {
  protected:
    // A worker over `scenario` whose logger holds `memory`; the data files go
    // to the test's folder.
    void MakeWith(const std::string& scenario, const sim::MemoryScenario& memory) {
        Make(scenario);
        memory_ = memory;
        WithLogger([&](sim::Logger& l) {
            l.MemorySetup() = memory;
            l.RebuildMemory();
        });
        data_->SetDateTimeFormat(kPattern);
        data_->SetDateTimeFormatVadlec(kPattern);
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.SaveFolder = folder_.path().string();
            s.TmpNan = -200;
        });
        pacing_ = FastPacing();
        pacing_.blockRestart = pacing_.repairRestart = 1ms;
        thr_->SetPacing(pacing_);
    }

    // The adapter started and the logger identified, as the session loop
    // leaves them before its memory steps.
    void Attach() {
        ASSERT_EQ(thr_->StartAdapter(), 1);
        ASSERT_TRUE(thr_->ReadIdentity());
        ASSERT_TRUE(thr_->ReadSerial());
    }

    MemoryCapacity Download() { return MemoryDownload().Download(*thr_, false); }

    std::vector<sim::ExpectedRecord> Truth(uint32_t from = 0, bool safe = false) {
        sim::ExpectedReadOptions o;
        o.kind = LoggerNow().kind;
        o.tmpNan = -200;
        o.safeRead = safe;
        return sim::ExpectedRecords(memory_, from, o);
    }

    // The data lines a download of exactly these records writes.
    static std::vector<std::string> Lines(const std::vector<sim::ExpectedRecord>& records) {
        return ExpectedDataLines(records, kPattern);
    }

    std::vector<std::string> FileLines() {
        const std::string file = thr_->DataFile();
        EXPECT_FALSE(file.empty());
        return file.empty() ? std::vector<std::string>{} : LoadTextLines(file);
    }

    std::vector<fs::path> PartialFiles() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder_.path()))
            if (e.path().extension() == ".partial") out.push_back(e.path());
        return out;
    }

    sim::MemoryImage MemoryNow() {
        sim::MemoryImage m;
        WithLogger([&](sim::Logger& l) { m = l.Memory(); });
        return m;
    }

    // From the `after`-th read on (the next one first), the adapter shows
    // `fault` (a fault text as in scenario files).
    void FaultAfterReads(int after, const std::string& fault, const std::string& read = "D") {
        const std::optional<sim::Fault> f = sim::ParseFault(fault);
        ASSERT_TRUE(f.has_value()) << fault;
        OnReadDo(
            after, [f, this] { adapter_->AddFault(*f); }, read);
    }

    void OnReadDo(int after, std::function<void()> action, const std::string& read = "D") {
        ASSERT_TRUE(sim::TheBus().WithAdapter(kAdapter, [&](sim::Adapter& a) {
            adapter_ = &a;
            a.GetLogger()->SetFilter(std::make_shared<OnRead>(read, after, std::move(action)));
        }));
    }

    std::vector<sim::ExpectedRecord> From(std::vector<sim::ExpectedRecord> records, uint32_t from,
                                          uint32_t to = UINT32_MAX) {
        std::erase_if(records, [&](const sim::ExpectedRecord& e) {
            return e.address < from || e.address >= to;
        });
        return records;
    }

    // The address of measurement number `n` of the memory.
    uint32_t AddressOfMeasurement(int64_t n) {
        uint32_t address = 0;
        sim::ForEachPlannedRecord(memory_, [&](const sim::PlannedRecord& p) {
            if (p.measurement == n && p.record.kind != sim::RecordKind::Date) {
                address = p.address;
                return false;
            }
            return true;
        });
        return address;
    }

    // Every report's state and text, one a line, for a failure's message.
    std::string Messages() {
        Drain();
        std::string out;
        for (const WorkerReport& b : reports_)
            out += std::string(ToString(b.devState)) + " " + b.msg + "\n";
        return out;
    }

    bool Said(const std::string& text) {
        Drain();
        return std::any_of(reports_.begin(), reports_.end(), [&](const WorkerReport& b) {
            return b.msg.find(text) != std::string::npos;
        });
    }

    TempFolder folder_;
    sim::MemoryScenario memory_;
    WorkerPacing pacing_;
    sim::Adapter* adapter_ = nullptr;
};

TEST_F(DownloadTest, WholeMemoryMatchesItThenBookmarkAndClockAreSetUnlessInRecoveryMode) {
    for (const bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery mode" : "normal");
        MakeWith("soil4", SmallSoil());
        WithLogger([](sim::Logger& l) { l.Config().clockOffsetSeconds = 300; });
        thr_->ModifySettings([&](WorkerSettings& s) { s.SafeMode = recovery; });
        Attach();
        const MemoryCapacity cap = Download();

        const auto truth = Truth();
        ASSERT_EQ(truth.size(), 150u);
        EXPECT_TRUE(SameLines(FileLines(), Lines(truth)));
        EXPECT_EQ(cap.iCount, 150);
        EXPECT_EQ(thr_->Info().iCount, 150u);
        EXPECT_TRUE(PartialFiles().empty());
        EXPECT_TRUE(HeardCommand("D"));
        const sim::MemoryImage memory = MemoryNow();
        EXPECT_EQ(memory.bookmark, recovery ? 0u : memory.endPointer);
        EXPECT_NEAR(LoggerNow().clockOffsetSeconds, recovery ? 300 : 0, 2.0);
        thr_.reset();
    }
}

TEST_F(DownloadTest, EveryLoggerKindInFastAndSafeReads) {
    struct Case {
        const char* scenario;
        sim::MeasurementStyle style;
        uint32_t vadlecBurst;
        bool safe;
        bool micrometres;
    } cases[] = {
        {"soil4", sim::MeasurementStyle::Soil, 0, true, false},
        {"soil4 hourly", sim::MeasurementStyle::Soil, 0, true, false},
        {"soil3", sim::MeasurementStyle::Soil, 0, false, false},
        {"temp-only", sim::MeasurementStyle::TempOnly, 0, false, false},
        {"temp-only", sim::MeasurementStyle::TempOnly, 0, true, false},
        {"dendrometer", sim::MeasurementStyle::Adc, 0, false, true},
        {"dendrometer", sim::MeasurementStyle::Adc, 0, true, true},
        {"dendrometer", sim::MeasurementStyle::Adc, 0, false, false},
        {"vadlec", sim::MeasurementStyle::Soil, 3, false, false},
        {"vadlec", sim::MeasurementStyle::Soil, 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + (c.safe ? " safe" : " fast") +
                     (c.micrometres ? " micrometres" : ""));
        // Safe reads take one command per record: fewer of them.
        sim::MemoryScenario memory = SmallSoil();
        memory.records = c.safe ? 30 : 60;
        memory.zoneChanges = {{10, -8}, {20, 8}};
        memory.style = c.style;
        memory.vadlecBurst = c.vadlecBurst;
        std::string scenario = c.scenario;
        if (scenario == "soil4 hourly") {
            // Records of the same minute of different hours.
            memory.intervalMinutes = 60;
            scenario = "soil4";
        }
        MakeWith(scenario, memory);
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.EMode = c.safe;
            s.ShowMicro = c.micrometres;
        });
        Attach();
        Download();

        std::vector<sim::ExpectedRecord> truth = Truth(0, c.safe);
        if (c.micrometres) {
            // The program shows a dendrometer's counts in micrometres.
            ReplyParser conversion;
            conversion.SetShowMicro(true);
            conversion.SetMicroSlope(thr_->Settings().MicroSlope);
            conversion.SetMicroInter(thr_->Settings().MicroInter);
            for (sim::ExpectedRecord& e : truth) {
                e.hum = conversion.MicroConv(e.hum);
                e.mvs = 206;
            }
        }
        ASSERT_GE(truth.size(), memory.records);
        EXPECT_TRUE(SameLines(FileLines(), Lines(truth)));
        EXPECT_TRUE(HeardCommand(c.safe ? "E" : "D"));
        EXPECT_FALSE(HeardCommand(c.safe ? "D" : "E"));
        thr_.reset();
    }
}

TEST_F(DownloadTest, FromTheBookmark) {
    struct Case {
        const char* name;
        int measurement;  // where the bookmark points; -1: the address below
        uint32_t address;
        bool askedByLogger;  // bit 23 of the bookmark
        bool safe;
        bool wholeMemory;
        int garbledAfterReads = 0;  // the next read is garbled once
    } cases[] = {
        {"middle of a day, asked by the logger", 70, 0, true, false, false},
        {"middle of a day, safe read", 50, 0, false, true, false},
        // The look back for the date before the bookmark reads the day's
        // date record garbled, and must read it again.
        {"middle of a day, safe read, date record garbled", 50, 0, false, true, false, 9},
        {"not a record boundary", -1, 0x000104, false, false, true},
        {"beyond the end pointer", -1, 0x3FFF00, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWith("soil4", SmallSoil());
        const uint32_t bookmark =
            c.measurement >= 0 ? AddressOfMeasurement(c.measurement) : c.address;
        WithLogger([&](sim::Logger& l) {
            l.Memory().bookmark = bookmark;
            l.Memory().readFromBookmark = c.askedByLogger;
        });
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.ReadFromBookMark = !c.askedByLogger;
            s.EMode = c.safe;
        });
        if (c.garbledAfterReads > 0) FaultAfterReads(c.garbledAfterReads, "garbled-read once", "E");
        Attach();
        Download();
        // Dated like a read of the whole memory: the records before the
        // bookmark tell the date of those after it up to the next date record.
        const auto truth = Truth(0, c.safe);
        const auto want = c.wholeMemory ? truth : From(truth, bookmark);
        ASSERT_LT(want.front().hour, 23);
        EXPECT_TRUE(SameLines(FileLines(), Lines(want)));
        EXPECT_TRUE(thr_->Settings().ReadFromBookMark);
        EXPECT_EQ(MemoryNow().bookmark, MemoryNow().endPointer);
        thr_.reset();
    }
}

TEST_F(DownloadTest, FromABookmarkWhoseLookBackStartsInTheMiddleOfADay) {
    // The look back for the bookmark's date starts in the middle of the day
    // before, so its first line has no date yet; the first midnight after
    // the bookmark then falls on the line that ends an answer, which must
    // take the date of the date record before it.
    sim::MemoryScenario memory;
    memory.start = EncodeDateTime(2024, 3, 1, 0, 0, 0);
    memory.intervalMinutes = 15;
    memory.records = 300;
    MakeWith("soil4", memory);
    const uint32_t bookmark = AddressOfMeasurement(131);
    WithLogger([&](sim::Logger& l) { l.Memory().bookmark = bookmark; });
    thr_->ModifySettings([](WorkerSettings& s) { s.ReadFromBookMark = true; });
    Attach();
    Download();
    EXPECT_TRUE(SameLines(FileLines(), Lines(From(Truth(), bookmark))));
}

TEST_F(DownloadTest, FromABookmarkWithAReadPointerThatSticks) {
    // A logger that writes its date once a day, read from a bookmark late in
    // the day: the look back reads many answers, every other one spoiled.
    sim::MemoryScenario memory;
    memory.start = EncodeDateTime(2024, 3, 1, 0, 30, 0);
    memory.intervalMinutes = 1;
    memory.records = 600;
    MakeWith("soil4", memory);
    const uint32_t bookmark = AddressOfMeasurement(500);
    WithLogger([&](sim::Logger& l) {
        l.Memory().bookmark = bookmark;
        l.SetFilter(std::make_shared<StuckReadPointer>());
    });
    thr_->ModifySettings([](WorkerSettings& s) { s.ReadFromBookMark = true; });
    Attach();
    Download();
    EXPECT_TRUE(SameLines(FileLines(), Lines(From(Truth(), bookmark))));
    EXPECT_EQ(MemoryNow().bookmark, MemoryNow().endPointer);
}

TEST_F(DownloadTest, LookBackForTheBookmarksDateTakesNoAnswerReadTwiceFromOnePlace) {
    // The read pointer sticks from an early read of the look back on, so an
    // answer comes again from where the one before it began. Taken for the
    // records just before the bookmark, it would date them, and those after
    // the bookmark up to the next date record, by the date record before.
    struct Case {
        const char* name;
        const char* scenario;
        sim::LoggerModel kind;
        DateTime start;
        int intervalMinutes;
        uint32_t records;
        int zone;
        std::vector<sim::ZoneChange> zoneChanges;
        uint32_t dateEvery;
        uint32_t bookmark;
        int stuckFrom;  // the first read that does not move the pointer
    } cases[] = {
        // The bookmark three records before a date record of the next day.
        {"soil3, a date record every 5 measurements",
         "soil3",
         sim::LoggerModel::Soil3,
         EncodeDateTime(2020, 10, 4, 5, 11, 0),
         10,
         221,
         0,
         {},
         5,
         0x0004D0,
         2},
        // The bookmark after a zone change that moved the date to the next day.
        {"thermometer, zone changes",
         "temp-only",
         sim::LoggerModel::TempOnly,
         EncodeDateTime(2017, 8, 20, 16, 23, 0),
         10,
         32,
         -20,
         {{5, 20}, {23, 4}},
         0,
         0x0000C0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::MemoryScenario memory = sim::DefaultMemoryScenario(c.kind);
        memory.start = c.start;
        memory.intervalMinutes = c.intervalMinutes;
        memory.records = c.records;
        memory.zoneQuarters = c.zone;
        memory.zoneChanges = c.zoneChanges;
        memory.dateEvery = c.dateEvery;
        memory.bookmark = c.bookmark;
        MakeWith(c.scenario, memory);
        WithLogger(
            [&](sim::Logger& l) { l.SetFilter(std::make_shared<StuckReadPointer>(c.stuckFrom)); });
        thr_->ModifySettings([](WorkerSettings& s) { s.ReadFromBookMark = true; });
        Attach();
        Download();
        EXPECT_TRUE(SameLines(FileLines(), Lines(From(Truth(), c.bookmark))));
        // The third generation's hardware is read in safe mode, which sets
        // no bookmark.
        EXPECT_EQ(MemoryNow().bookmark,
                  thr_->Settings().SafeMode ? c.bookmark : MemoryNow().endPointer);
        thr_.reset();
    }
}

TEST_F(DownloadTest, WithAReadPointerThatSticksTheBookmarkMovesOnlyAfterTheWholeMemory) {
    // Every read is answered twice from one place, so every other answer is
    // thrown away and its block read again; the bookmark moves to the end
    // pointer only when the read got there.
    struct Case {
        const char* name;
        bool erased;         // erased records from the 100th measurement on
        int skewedFromRead;  // every read's address is off from here
        bool complete;
    } cases[] = {
        {"read to its end", false, 0, true},
        {"gives up in erased memory", true, 0, false},
        {"five restarts at one place", false, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::MemoryScenario memory = SmallSoil();
        memory.records = 300;
        MakeWith("soil4", memory);
        const uint32_t bookmark = AddressOfMeasurement(40);
        if (c.erased) {
            const uint32_t hole = AddressOfMeasurement(100);
            memory.erased = {{hole, (sim::NaturalEndPointer(memory) - hole) / 8}};
        }
        memory.bookmark = bookmark;
        MakeWith("soil4", memory);
        WithLogger([](sim::Logger& l) { l.SetFilter(std::make_shared<StuckReadPointer>()); });
        if (c.skewedFromRead > 0) FaultAfterReads(c.skewedFromRead, "pointer-skew");
        thr_->ModifySettings([](WorkerSettings& s) { s.ReadFromBookMark = true; });
        Attach();
        Download();
        const auto lines = FileLines();
        const auto want = Lines(From(Truth(), bookmark));
        if (c.complete) {
            EXPECT_TRUE(SameLines(lines, want));
            EXPECT_EQ(MemoryNow().bookmark, MemoryNow().endPointer);
        } else {
            // What was read is the beginning of the memory after the bookmark
            // (all of its measurements, when erased memory ended the read).
            ASSERT_LE(lines.size(), want.size());
            ASSERT_GT(lines.size(), 1u);
            EXPECT_TRUE(SameLines(
                lines, std::vector<std::string>(want.begin(), want.begin() + lines.size())));
            EXPECT_TRUE(Said("The memory was read up to"));
            EXPECT_EQ(MemoryNow().bookmark, bookmark);
        }
        thr_.reset();
    }
}

TEST_F(DownloadTest, SeekFindsTheFirstOfADaysSeveralDateRecords) {
    // A date record every fifth record besides the one after midnight, and
    // zones that change: a probe inside the day sought meets a later date
    // record of it, which is no place to start from.
    sim::MemoryScenario memory = SmallSoil();
    memory.intervalMinutes = 120;
    memory.records = 900;  // 75 days
    memory.dateEvery = 5;
    memory.zoneChanges = {{80, -4}, {280, 8}};
    MakeWith("soil4", memory);
    Attach();
    for (DateTime day = EncodeDate(2024, 3, 2); day < EncodeDate(2024, 5, 14); day += 5) {
        SCOPED_TRACE(FormatDateTime("yyyy/mm/dd", day));
        const std::optional<uint32_t> first = sim::DateRecordOfDay(memory, day);
        ASSERT_TRUE(first.has_value());
        const MemoryCapacity seek = MemoryDownload().SeekToDate(*thr_, day);
        EXPECT_TRUE(seek.Result);
        EXPECT_EQ(seek.Addr, *first);
    }
}

TEST_F(DownloadTest, SeekOnALoggerWithSamplesAfterEachMeasurement) {
    // Three samples follow each one-minute measurement, all with its minute:
    // a probe that counted one record a measurement would jump a quarter of
    // the way to midnight and read thousands of lines before a date record.
    class CountSafeReads final : public sim::CommandFilter {
      public:
        explicit CountSafeReads(int& count) : count_(count) {}
        std::optional<sim::Reply> Filter(sim::Logger&, const std::string& command) override {
            if (command == "E") ++count_;
            return std::nullopt;
        }

      private:
        int& count_;
    };
    sim::MemoryScenario memory;
    memory.start = EncodeDateTime(2024, 3, 1, 21, 17, 0);
    memory.intervalMinutes = 1;
    memory.vadlecBurst = 3;
    memory.records = 6 * 1440;
    MakeWith("vadlec", memory);
    sim::TheBus().SetLatency(kAdapter, 0us);
    int safeReads = 0;
    WithLogger([&](sim::Logger& l) { l.SetFilter(std::make_shared<CountSafeReads>(safeReads)); });
    Attach();
    for (const DateTime day : {EncodeDate(2024, 3, 3), EncodeDate(2024, 3, 6)}) {
        SCOPED_TRACE(FormatDateTime("yyyy/mm/dd", day));
        safeReads = 0;
        const MemoryCapacity seek = MemoryDownload().SeekToDate(*thr_, day);
        const std::optional<uint32_t> first = sim::DateRecordOfDay(memory, day);
        ASSERT_TRUE(first.has_value());
        EXPECT_TRUE(seek.Result);
        EXPECT_EQ(seek.Addr, *first);
        // About twenty probes of a few lines each, and the read-back.
        EXPECT_LT(safeReads, 400);
    }
}

TEST_F(DownloadTest, SeekWithAReadPointerThatSticks) {
    // Every safe read is answered twice from one place. The halving's probes
    // must not take the repeat for the next record (an interval of a minute,
    // which sends them a day of minutes past the date record they look for):
    // they would find none, and the walk with "F" from the first day does
    // not reach a day a month on.
    sim::MemoryScenario memory = SmallSoil();
    memory.intervalMinutes = 60;
    memory.records = 30 * 24;
    memory.zoneChanges.clear();
    MakeWith("soil4", memory);
    const DateTime day = EncodeDate(2024, 3, 26);
    WithLogger([](sim::Logger& l) { l.SetFilter(std::make_shared<StuckReadPointer>(1, "DE")); });
    thr_->ModifySettings([&](WorkerSettings& s) {
        s.ReadFromDate = true;
        s.ReadDate = day;
    });
    Attach();
    MemoryDownload ops;
    const MemoryCapacity seek = ops.SeekToDate(*thr_, day);
    const std::optional<uint32_t> dateRecord = sim::DateRecordOfDay(memory, day);
    ASSERT_TRUE(dateRecord.has_value());
    EXPECT_TRUE(seek.Result);
    EXPECT_EQ(seek.Addr, *dateRecord);
    thr_->Work().fCapRec = seek;
    ops.Download(*thr_, false);
    EXPECT_TRUE(SameLines(FileLines(), Lines(Truth(*dateRecord))));
}

TEST_F(DownloadTest, FromADateFoundBySeeking) {
    sim::MemoryScenario memory = SmallSoil();
    memory.intervalMinutes = 60;
    memory.records = 200;  // 1 to 9 March
    struct Case {
        const char* name;
        DateTime day;
        bool found;
        const char* fault = nullptr;  // shown by the logger while it seeks
    } cases[] = {
        {"a middle day", EncodeDate(2024, 3, 5), true},
        {"the second day", EncodeDate(2024, 3, 2), true},
        {"the last day", EncodeDate(2024, 3, 9), true},
        {"before the memory", EncodeDate(2024, 2, 20), true},
        {"after the logger's clock", EncodeDate(2099, 1, 1), false},
        // A place that does not read back is no start: the whole memory is
        // read instead.
        {"every address read 16 off", EncodeDate(2024, 3, 5), false, "pointer-skew value=16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWith("soil4", memory);
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.ReadFromDate = true;
            s.ReadDate = c.day;
        });
        Attach();
        if (c.fault) sim::TheBus().AddFault(kAdapter, *sim::ParseFault(c.fault));
        MemoryDownload ops;
        const MemoryCapacity seek = ops.SeekToDate(*thr_, c.day);
        sim::TheBus().ClearFaults(kAdapter);
        EXPECT_EQ(seek.Result, c.found);
        uint32_t from = 0;
        if (c.day > EncodeDate(2024, 3, 1) && c.found) {
            const std::optional<uint32_t> dateRecord = sim::DateRecordOfDay(memory, c.day);
            ASSERT_TRUE(dateRecord.has_value());
            from = *dateRecord;
        }
        if (c.found) {
            EXPECT_EQ(seek.Addr, from);
        } else {
            EXPECT_TRUE(Said(c.fault ? "does not read back" : "Last data in QLT"));
        }

        thr_->Work().fCapRec = seek;
        ops.Download(*thr_, false);
        EXPECT_TRUE(SameLines(FileLines(), Lines(Truth(from))));
        // The user is told when the file holds more than was asked for.
        Drain();
        const WorkerReport* told = FindReport(S::tBigMessage);
        EXPECT_EQ(told != nullptr, !c.found);
        if (told && !c.found) {
            EXPECT_EQ(told->msg, "The date " + FormatDateTime("ddddd", c.day) +
                                     " was not found: reading the whole memory");
        }
        reports_.clear();
        thr_.reset();
    }
}

TEST_F(DownloadTest, ADayWhoseDateRecordWasZeroedIsNotTakenForNoData) {
    // The logger measured from 1 March 20:00 into 2 March, but zeros took
    // the date record of 2 March's midnight and there is no later one. A
    // seek for 2 March passes every date record; saying "no data from that
    // day on" would save an empty file over a memory that holds the day.
    sim::MemoryScenario memory = SmallSoil();
    memory.records = 40;  // to 2 March 15:30
    memory.zoneChanges.clear();
    const DateTime day = EncodeDate(2024, 3, 2);
    const std::optional<uint32_t> midnight = sim::DateRecordOfDay(memory, day);
    ASSERT_TRUE(midnight.has_value());
    memory.zeros = {{*midnight, 2}};
    MakeWith("soil4", memory);
    thr_->ModifySettings([&](WorkerSettings& s) {
        s.ReadFromDate = true;
        s.ReadDate = day;
    });
    Attach();
    MemoryDownload ops;
    const MemoryCapacity seek = ops.SeekToDate(*thr_, day);
    EXPECT_FALSE(seek.Result);
    thr_->Work().fCapRec = seek;
    ops.Download(*thr_, false);
    EXPECT_TRUE(SameLines(FileLines(), Lines(Truth(0))));
}

TEST_F(DownloadTest, AFindAnswerNamingAnAddressPastTheEndDoesNotEndTheSeek) {
    // The day sought is the memory's second: the walk with "F" starts at
    // the first date record. Its second answer, spoiled, names an address
    // past the end; taken at its word, the seek would start at the end and
    // save nothing of the memory.
    sim::MemoryScenario memory = SmallSoil();
    memory.zoneChanges.clear();
    const DateTime day = EncodeDate(2024, 3, 2);
    const std::optional<uint32_t> dateRecord = sim::DateRecordOfDay(memory, day);
    ASSERT_TRUE(dateRecord.has_value());
    MakeWith("soil4", memory);
    WithLogger([](sim::Logger& l) { l.SetFilter(std::make_shared<FindAnswerPastTheEnd>(2)); });
    thr_->ModifySettings([&](WorkerSettings& s) {
        s.ReadFromDate = true;
        s.ReadDate = day;
    });
    Attach();
    MemoryDownload ops;
    const MemoryCapacity seek = ops.SeekToDate(*thr_, day);
    EXPECT_TRUE(seek.Result);
    EXPECT_EQ(seek.Addr, *dateRecord);
    thr_->Work().fCapRec = seek;
    ops.Download(*thr_, false);
    EXPECT_TRUE(SameLines(FileLines(), Lines(Truth(*dateRecord))));
}

TEST_F(DownloadTest, FromADateHoldsExactlyTheRecordsFromThatDayOnAtEveryInterval) {
    // Date records at the start and at each midnight only, and an "F" that
    // looks through one record per answer: the walk from the day before has
    // a whole day of records to pass. The logger stopped from 2 March noon
    // to 4 March 06:00, so 3 March has no records; the last are of 6 March.
    const DateTime stopped = EncodeDateTime(2024, 3, 2, 12, 0, 0);
    const DateTime resumed = EncodeDateTime(2024, 3, 4, 6, 0, 0);
    const DateTime last = EncodeDateTime(2024, 3, 6, 12, 0, 0);
    const struct {
        int interval;
        DateTime start;
    } memories[] = {
        {1, EncodeDateTime(2024, 2, 27, 22, 0, 0)},
        {5, EncodeDateTime(2024, 2, 27, 0, 0, 0)},  // begins at a midnight
        {15, EncodeDateTime(2024, 2, 27, 22, 0, 0)},
        {60, EncodeDateTime(2024, 2, 27, 13, 0, 0)},
    };
    const struct {
        const char* name;
        DateTime day;
    } days[] = {
        {"a day in the middle", EncodeDate(2024, 3, 1)},
        {"the day before the pause", EncodeDate(2024, 3, 2)},
        {"a day without records", EncodeDate(2024, 3, 3)},
        {"the day after the pause", EncodeDate(2024, 3, 4)},
        {"the first day", EncodeDate(2024, 2, 27)},
        {"the last day", EncodeDate(2024, 3, 6)},
        {"a day after the last record", EncodeDate(2024, 3, 8)},
    };
    const auto minutes = [](DateTime from, DateTime to) {
        return static_cast<uint32_t>(std::llround((to - from) * 1440));
    };
    for (const auto& m : memories) {
        SCOPED_TRACE(std::to_string(m.interval) + "-minute records");
        sim::MemoryScenario memory;
        memory.start = m.start;
        memory.intervalMinutes = m.interval;
        const uint32_t beforeStop = minutes(m.start, stopped) / m.interval;
        memory.records = beforeStop + minutes(resumed, last) / m.interval;
        memory.pauses = {
            {beforeStop, minutes(m.start + beforeStop * m.interval / 1440.0, resumed)}};
        MakeWith("soil4", memory);
        // Some thousand answers a seek: no time on the wire.
        sim::TheBus().SetLatency(kAdapter, 0us);
        Attach();
        for (const auto& d : days) {
            SCOPED_TRACE(d.name);
            thr_->ModifySettings([&](WorkerSettings& s) {
                s.ReadFromDate = true;
                s.ReadDate = d.day;
            });
            MemoryDownload ops;
            const MemoryCapacity seek = ops.SeekToDate(*thr_, d.day);
            const uint32_t from = sim::ReadFromDayAddress(memory, d.day);
            EXPECT_TRUE(seek.Result);
            EXPECT_EQ(seek.Addr, from);
            thr_->Work().fCapRec = seek;
            ops.Download(*thr_, false);
            const auto want = Truth(from);
            EXPECT_TRUE(SameLines(FileLines(), want.empty()
                                                   ? std::vector<std::string>{"File is empty"}
                                                   : Lines(want)));
            if (!want.empty()) {
                EXPECT_GE(want.front().dateTime, d.day);
            }
            EXPECT_EQ(FindReport(S::tBigMessage), nullptr);
            reports_.clear();
        }
    }
}

TEST_F(DownloadTest, CapacityScanFindsTheEndAndTheFirstRecordAndKeepsNothing) {
    MakeWith("soil4", SmallSoil());
    Attach();
    const MemoryCapacity cap = MemoryDownload().Download(*thr_, true);
    EXPECT_EQ(cap.LastAddress, MemoryNow().endPointer);
    EXPECT_EQ(cap.iCount, 1);
    EXPECT_EQ(cap.FirstEvent, EncodeDateTime(2024, 3, 1, 20, 0, 0));
    EXPECT_TRUE(data_->DataLines().empty());
    EXPECT_TRUE(fs::is_empty(folder_.path()));
    EXPECT_EQ(MemoryNow().bookmark, 0u);
    EXPECT_FALSE(HeardCommand("C="));

    // An empty memory: nothing found, the end pointer 0.
    MakeWith("soil4", [] {
        sim::MemoryScenario m;
        m.records = 0;
        return m;
    }());
    Attach();
    const MemoryCapacity empty = MemoryDownload().Download(*thr_, true);
    EXPECT_EQ(empty.LastAddress, 0u);
    EXPECT_EQ(empty.iCount, 0);
}

TEST_F(DownloadTest, EmptyMemoryWritesFileIsEmptyAndStillSetsTheBookmark) {
    sim::MemoryScenario memory;
    memory.records = 0;
    MakeWith("soil4", memory);
    WithLogger([](sim::Logger& l) { l.Memory().bookmark = 0x40; });
    Attach();
    const MemoryCapacity cap = Download();
    EXPECT_EQ(cap.iCount, 0);
    EXPECT_EQ(FileLines(), std::vector<std::string>{"File is empty"});
    EXPECT_EQ(MemoryNow().bookmark, 0u);
}

TEST_F(DownloadTest, ErasedRecordsWithAReadPointerThatSticks) {
    // Every read is answered twice from the same place. Erased records in
    // the data are still got through, jumped over or walked through, and
    // nothing after them is lost.
    for (const bool jump : {true, false}) {
        SCOPED_TRACE(jump ? "jumped over" : "walked through");
        sim::MemoryScenario memory = SmallSoil();
        MakeWith("soil4", memory);
        memory.erased = {{AddressOfMeasurement(100), 20}};
        MakeWith("soil4", memory);
        WithLogger([](sim::Logger& l) { l.SetFilter(std::make_shared<StuckReadPointer>()); });
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.JumpOverFFFF = jump;
            s.CheckOverFlow = true;
        });
        Attach();
        Download();
        EXPECT_TRUE(SameLines(FileLines(), Lines(Truth())));
        EXPECT_EQ(MemoryNow().bookmark, MemoryNow().endPointer);
        thr_.reset();
    }
}

TEST_F(DownloadTest, ErasedRegionIsJumpedOverWhenAsked) {
    sim::MemoryScenario memory = SmallSoil();
    memory.records = 300;
    MakeWith("soil4", memory);
    // 200 erased records in the middle of the data.
    const uint32_t hole = AddressOfMeasurement(100);
    memory.erased = {{hole, 200}};
    MakeWith("soil4", memory);
    thr_->ModifySettings([](WorkerSettings& s) {
        s.JumpOverFFFF = true;
        s.CheckOverFlow = true;
    });
    Attach();
    Download();
    EXPECT_TRUE(SameLines(FileLines(), Lines(Truth())));
    EXPECT_TRUE(Said("WeHaveData"));
    // Far fewer reads than walking the hole record by record.
    const auto heard = Heard();
    EXPECT_LT(std::count(heard.begin(), heard.end(), "D"), 100);
    EXPECT_EQ(MemoryNow().bookmark, MemoryNow().endPointer);

    // Without the jump the read walks into the hole, and since the end
    // pointer lies beyond it, looks for where the data resumes: nothing is
    // lost, it only takes more reads.
    MakeWith("soil4", memory);
    Attach();
    Download();
    EXPECT_TRUE(SameLines(FileLines(), Lines(Truth())));
    EXPECT_EQ(MemoryNow().bookmark, MemoryNow().endPointer);
    EXPECT_TRUE(Said("Erased memory up to $"));
}

TEST_F(DownloadTest, ErasedMemoryToTheEndPointerStillEndsTheRead) {
    // The logger's end pointer lies past what it wrote: the search after
    // the erased run finds nothing, and the read ends as it always did, with
    // what came before saved and the bookmark left alone.
    sim::MemoryScenario memory = SmallSoil();
    memory.records = 150;
    MakeWith("soil4", memory);
    const uint32_t hole = AddressOfMeasurement(100);
    memory.erased = {{hole, sim::NaturalEndPointer(memory) / 8 - hole / 8}};
    MakeWith("soil4", memory);
    Attach();
    Download();
    EXPECT_TRUE(SameLines(FileLines(), Lines(From(Truth(), 0, hole))));
    EXPECT_EQ(MemoryNow().bookmark, 0u);
    EXPECT_TRUE(Said("The memory was read up to"));
    EXPECT_FALSE(Said("Erased memory up to $"));
}

TEST_F(DownloadTest, FromABookmarkInsideErasedMemory) {
    // The bookmark lies 60 records before the end of 118 erased ones: every
    // record after them is read, whether the erased ones are jumped over at
    // once or walked into first, and the bookmark moves to the end.
    for (const bool jump : {false, true}) {
        SCOPED_TRACE(jump ? "jumped over" : "read through");
        sim::MemoryScenario memory = SmallSoil();
        memory.records = 300;
        MakeWith("soil4", memory);
        const uint32_t hole = AddressOfMeasurement(100);
        memory.erased = {{hole, 118}};
        const uint32_t bookmark = hole + 8 * (118 - 60);
        memory.bookmark = bookmark;
        MakeWith("soil4", memory);
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.ReadFromBookMark = true;
            s.JumpOverFFFF = jump;
            s.CheckOverFlow = true;
        });
        Attach();
        Download();
        const auto after = From(Truth(), bookmark);
        ASSERT_GT(after.size(), 50u);
        EXPECT_TRUE(SameLines(FileLines(), Lines(after)));
        EXPECT_EQ(MemoryNow().bookmark, MemoryNow().endPointer);
        thr_.reset();
    }
}

TEST_F(DownloadTest, AllZeroRecordsAreTriedAgainThenSteppedOver) {
    struct Case {
        const char* name;
        bool safe;
        bool zeroAtProbe;  // the flash gives zeros at $020000 too
    } cases[] = {
        {"fast, probe address readable", false, false},
        {"fast, zeros at the probe address", false, true},
        {"safe", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::MemoryScenario memory = SmallSoil();
        if (c.safe) memory.records = 30;
        MakeWith("soil4", memory);
        // In the middle of an answer, and at the very start, where a safe
        // read's zero line carries the address 000000.
        memory.zeros = {{AddressOfMeasurement(c.safe ? 20 : 90), 3}, {0, 1}};
        if (c.zeroAtProbe) memory.zeros.push_back({0x020000, 1});
        MakeWith("soil4", memory);
        thr_->ModifySettings([&](WorkerSettings& s) { s.EMode = c.safe; });
        Attach();
        Download();
        // The zeros were no records; everything around them is there.
        EXPECT_TRUE(SameLines(FileLines(), Lines(Truth(0, c.safe))));
        Drain();
        EXPECT_GT(CountReports(c.zeroAtProbe ? S::tSSTError : S::tSStFastError), 0);
        const auto binary = data_->BinaryLines();
        ASSERT_FALSE(binary.empty());
        EXPECT_NE(binary.front().find("<-@E=$000000 ERRROR"), std::string::npos);
        EXPECT_TRUE(std::any_of(binary.begin(), binary.end(), [](const std::string& l) {
            return l.find("<-SKIPPED") != std::string::npos;
        }));
        EXPECT_TRUE(fs::exists(thr_->BinaryFile()));
        EXPECT_TRUE(Said("All-zero records skipped"));
        thr_.reset();
    }
}

TEST_F(DownloadTest, RecordsBeforeAnyDateAreAlikeAsChunksAndAsTailLines) {
    // The memory's first date record is gone: the records up to the next
    // midnight have no date. In a fast read each gives the same line,
    // whether it came as a chunk or as the line that ends an answer.
    sim::MemoryScenario memory = SmallSoil();
    memory.chunksPerRead = 4;
    memory.zeros = {{0, 1}};
    MakeWith("soil4", memory);
    Attach();
    Download();
    const auto want = Lines(Truth());
    ASSERT_TRUE(want.front().empty());
    EXPECT_TRUE(SameLines(FileLines(), want));
}

TEST_F(DownloadTest, NbIotAllZeroRecordsAreNoDataAndNoAdapterFault) {
    struct Case {
        const char* name;
        int64_t measurement;  // where the zeros begin; -1: at `address`
        uint32_t address;
        uint32_t count;
    } cases[] = {
        {"in the middle of an answer", 50, 0, 3},
        // The first answer's 20 chunk records, then its tail line: zeros.
        {"the tail line of an answer", -1, 20 * 8, 1},
        {"the first record", -1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::MemoryScenario memory = SmallSoil();
        MakeWith("nbiot", memory);
        const uint32_t at = c.measurement >= 0 ? AddressOfMeasurement(c.measurement) : c.address;
        memory.zeros = {{at, c.count}};
        MakeWith("nbiot", memory);
        Attach();
        MemoryDownload().Download97(*thr_, 0);
        EXPECT_TRUE(SameLines(FileLines(), Lines(Truth())));
        EXPECT_FALSE(Said("Please flash JRN adapter"));
        EXPECT_TRUE(Said(Format("All-zero records skipped: $%s-$%s", IntToHex(uint64_t{at}, 6),
                                IntToHex(uint64_t{at + 8 * (c.count - 1)}, 6))));
        const auto binary = data_->BinaryLines();
        EXPECT_TRUE(std::any_of(binary.begin(), binary.end(), [](const std::string& l) {
            return l.find("<-SKIPPED") != std::string::npos;
        }));
        thr_.reset();
    }
}

TEST_F(DownloadTest, NbIotAnswerNamingAnotherAddressIsReadAgain) {
    // The answer to the last read names an address 16 bytes off while the
    // pointer moves on as it should: its record must not be placed by the
    // wrong address (past the end, where it would be dropped), but read
    // again from where the read began.
    for (const char* read : {"E", "D"}) {
        for (const char* fault : {"pointer-skew once value=16", "pointer-skew once value=-16"}) {
            SCOPED_TRACE(std::string(fault) + " on " + read);
            const bool safe = std::string(read) == "E";
            sim::MemoryScenario memory = SmallSoil();
            memory.records = safe ? 12 : 30;
            MakeWith("nbiot", memory);
            thr_->ModifySettings([&](WorkerSettings& s) { s.CmdRead = read; });
            // The last answer of the read: one record each for a safe read;
            // the second of two for a fast one (20 records and the tail line
            // each).
            const uint32_t records = MemoryNow().endPointer / 8;
            ASSERT_TRUE(safe || (records > 21 && records <= 42)) << records;
            FaultAfterReads(safe ? static_cast<int>(records) - 1 : 1, fault, read);
            Attach();
            MemoryDownload().Download97(*thr_, 0);
            EXPECT_TRUE(SameLines(FileLines(), Lines(Truth(0, safe))));
            ASSERT_TRUE(sim::TheBus().WithAdapter(
                kAdapter, [](sim::Adapter& a) { EXPECT_TRUE(a.Faults().empty()); }));
            thr_.reset();
        }
    }
}

TEST_F(DownloadTest, NbIotLineThatComesThroughAsZerosIsReadAgainBeforeTheAdapterIsBlamed) {
    // From the fourth read on, the line the adapter relays after the records
    // comes through as zero bytes: once, or every time. Once is read again
    // and the memory read whole; every time is the adapter's fault after a
    // bounded number of reads again, and the three answers read before are
    // kept and said to be only part of the memory.
    constexpr int kReadsBefore = 3;
    constexpr int kReadsAgain = 3;
    for (const char* read : {"D", "E"}) {
        for (const bool lasting : {false, true}) {
            SCOPED_TRACE(std::string(read) + (lasting ? ", every time" : ", once"));
            const bool safe = std::string(read) == "E";
            MakeWith("nbiot", SmallSoil());
            thr_->ModifySettings([&](WorkerSettings& s) { s.CmdRead = read; });
            FaultAfterReads(
                kReadsBefore,
                std::string("zero-line") + (lasting ? "" : " once") + " command=" + read, read);
            Attach();
            const MemoryCapacity cap = MemoryDownload().Download97(*thr_, 0);
            Drain();
            const auto heard = Heard();
            const auto reads = std::count(heard.begin(), heard.end(), std::string(read));
            const ReadOutcome outcome = thr_->View().lastRead;
            if (!lasting) {
                EXPECT_TRUE(SameLines(FileLines(), Lines(Truth(0, safe))));
                EXPECT_EQ(CountReports(S::tFirmwareJrnError), 0) << Messages();
                EXPECT_TRUE(outcome.complete);
                EXPECT_FALSE(Said("The memory was read up to")) << Messages();
            } else {
                // 20 chunk records and a tail record per fast answer.
                const uint32_t upTo = kReadsBefore * (safe ? 1 : 21) * 8;
                const auto want = From(Truth(0, safe), 0, upTo);
                ASSERT_FALSE(want.empty());
                EXPECT_TRUE(SameLines(FileLines(), Lines(want)));
                EXPECT_EQ(cap.iCount, static_cast<int32_t>(want.size()));
                const WorkerReport* jrn = FindReport(S::tFirmwareJrnError);
                ASSERT_NE(jrn, nullptr) << Messages();
                EXPECT_EQ(jrn->msg, "Please flash JRN adapter !");
                EXPECT_EQ(reads, kReadsBefore + 1 + kReadsAgain);
                EXPECT_FALSE(outcome.complete);
                EXPECT_EQ(outcome.reached, upTo);
                EXPECT_EQ(outcome.end, MemoryNow().endPointer);
                EXPECT_TRUE(
                    Said(Format("The memory was read up to $%s of $%s only",
                                IntToHex(uint64_t{upTo}, 6), IntToHex(uint64_t{outcome.end}, 6))))
                    << Messages();
                EXPECT_TRUE(PartialFiles().empty());
            }
            thr_.reset();
        }
    }
}

TEST_F(DownloadTest, ZoneChangeThatRepeatsAMinuteAtTheEndOfAnAnswer) {
    // The zone goes back by one interval: the measurement after the change
    // has the minute of the one before it. When it is the line that ends an
    // answer, it is still a measurement of its own minute, not a sample
    // 10 s after the one before.
    sim::MemoryScenario memory;
    memory.start = EncodeDateTime(2024, 3, 1, 20, 0, 0);
    memory.intervalMinutes = 120;
    memory.zoneQuarters = 8;
    memory.records = 40;
    memory.zoneChanges = {{30, 0}};
    MakeWith("soil4", memory);
    // Answers of `chunks` records and a tail line, read from 0: the tail
    // lines are every (chunks + 1)-th record.
    const uint32_t index = AddressOfMeasurement(30) / 8;
    uint32_t chunks = 4;
    while (chunks <= 20 && (index + 1) % (chunks + 1) != 0) ++chunks;
    ASSERT_LE(chunks, 20u) << "no answer size ends at record " << index;
    memory.chunksPerRead = chunks;
    MakeWith("soil4", memory);
    Attach();
    Download();
    EXPECT_TRUE(SameLines(FileLines(), Lines(Truth())));
}

TEST_F(DownloadTest, SpoiledAnswersAreReadAgainWithoutLossOrRepeat) {
    struct Case {
        const char* fault;
        const char* read;
    } cases[] = {
        {"cut-read once", "D"},
        {"cut-read once value=1", "D"},
        {"pointer-skew once", "D"},
        {"pointer-skew once value=-16", "D"},
        {"garbled-read once", "D"},
        {"cut-frame once target=logger command=D", "D"},
        {"logger-timeout once command=D", "D"},
        {"doubled-end once command=D", "D"},
        {"pointer-skew once", "E"},
        {"garbled-read once", "E"},
        {"logger-timeout once command=E", "E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " on " + c.read);
        const bool safe = std::string(c.read) == "E";
        sim::MemoryScenario memory = SmallSoil();
        if (safe) memory.records = 30;
        MakeWith("soil4", memory);
        thr_->ModifySettings([&](WorkerSettings& s) { s.EMode = safe; });
        // Past midnight and a zone change, so that a block read again must
        // also get its dates back as they were.
        FaultAfterReads(safe ? 12 : 3, c.fault, c.read);
        Attach();
        Download();
        EXPECT_TRUE(SameLines(FileLines(), Lines(Truth(0, safe))));
        EXPECT_EQ(MemoryNow().bookmark, MemoryNow().endPointer);
        // The fault was met.
        ASSERT_TRUE(sim::TheBus().WithAdapter(
            kAdapter, [](sim::Adapter& a) { EXPECT_TRUE(a.Faults().empty()); }));
        thr_.reset();
    }
}

TEST_F(DownloadTest, FiveRestartsAtOnePlaceEndTheReadAndKeepWhatWasRead) {
    MakeWith("soil4", SmallSoil());
    FaultAfterReads(3, "pointer-skew");  // every read from the fourth on
    Attach();
    const MemoryCapacity cap = Download();
    // Three answers of 20 chunk records and their tail record each.
    const auto want = From(Truth(), 0, 3 * 21 * 8);
    EXPECT_TRUE(SameLines(FileLines(), Lines(want)));
    EXPECT_EQ(cap.iCount, static_cast<int32_t>(want.size()));
    Drain();
    EXPECT_EQ(CountReports(S::tSuperBlockError), 1);
    EXPECT_TRUE(Said("PLEASE TRY TO READ DEVICE IN SAFE MODE !!!"));
    EXPECT_EQ(MemoryNow().bookmark, 0u);
}

TEST_F(DownloadTest, EitherDownloadStopsAtTheSameLimitsAndKeepsWhatWasRead) {
    // From the fourth read on, every answer names the wrong address, or none
    // comes at all: both downloads give up after as many tries, and keep the
    // three answers read before (20 chunk records and a tail record each).
    struct Case {
        const char* scenario;
        const char* fault;
        S state;  // reported once per try, or once when the read gave up
        int reports;
        const char* said;  // nullptr: nothing in particular
    } cases[] = {
        {"soil4", "pointer-skew", S::tSuperBlockError, 1,
         "PLEASE TRY TO READ DEVICE IN SAFE MODE !!!"},
        {"nbiot", "pointer-skew", S::tSuperBlockError, 1,
         "PLEASE TRY TO READ DEVICE IN SAFE MODE !!!"},
        {"soil4", "logger-timeout command=D", S::tDeviceTimeOut, 10,
         "Reading stopped: no answer from the logger at $0001F8"},
        {"nbiot", "logger-timeout command=D", S::tDeviceTimeOut, 10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + ", " + c.fault);
        MakeWith(c.scenario, SmallSoil());
        FaultAfterReads(3, c.fault);
        Attach();
        const bool nbIot = std::string(c.scenario) == "nbiot";
        const MemoryCapacity cap = nbIot ? MemoryDownload().Download97(*thr_, 0) : Download();
        const auto want = From(Truth(), 0, 3 * 21 * 8);
        EXPECT_TRUE(SameLines(FileLines(), Lines(want)));
        EXPECT_EQ(cap.iCount, static_cast<int32_t>(want.size()));
        Drain();
        EXPECT_EQ(CountReports(c.state), c.reports) << Messages();
        if (c.said) {
            EXPECT_TRUE(Said(c.said)) << Messages();
        }
        EXPECT_EQ(MemoryNow().bookmark, 0u);
        EXPECT_TRUE(PartialFiles().empty());
        thr_.reset();
    }
}

TEST_F(DownloadTest, SafeReadLostOnTheWayIsNotTakenForTheNextRecord) {
    // Every answer's address is one record short from here on, and the next
    // answer is lost after the logger moved its pointer: the read after it,
    // one record on, then names the very address the download expects.
    sim::MemoryScenario memory = SmallSoil();
    memory.records = 30;
    MakeWith("soil4", memory);
    thr_->ModifySettings([](WorkerSettings& s) { s.EMode = true; });
    OnReadDo(
        12,
        [&] {
            adapter_->AddFault(*sim::ParseFault("pointer-skew value=-8"));
            adapter_->AddFault(*sim::ParseFault("cut-frame once target=logger command=E"));
        },
        "E");
    Attach();
    Download();
    // Only records read before the fault, and in their order.
    const auto lines = FileLines();
    const auto want = Lines(Truth(0, true));
    ASSERT_LT(lines.size(), want.size());
    EXPECT_TRUE(SameLines(lines, {want.begin(), want.begin() + static_cast<long>(lines.size())}));
    EXPECT_TRUE(Said("PLEASE TRY TO READ DEVICE IN SAFE MODE !!!"));
}

TEST_F(DownloadTest, DoubledEndThatPersistsSavesNothingAndReadsNothing) {
    MakeWith("soil4", SmallSoil());
    // The scan's read and the download's first go through.
    FaultAfterReads(2, "doubled-end command=D");
    thr_->Start();
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice)) << Names(ReportStates());
    const WorkerReport* jrn = FindReport(S::tFirmwareJrnError);
    ASSERT_NE(jrn, nullptr);
    EXPECT_EQ(jrn->msg, "Please flash JRN adapter !");
    EXPECT_EQ(CountReports(S::tStartReadData), 1);
    EXPECT_EQ(CountReports(S::tReadOK), 0);
    EXPECT_TRUE(thr_->DataFile().empty());
    for (const auto& e : fs::directory_iterator(folder_.path()))
        EXPECT_EQ(e.path().filename().string().rfind("command", 0), 0u) << e.path();
    EXPECT_EQ(MemoryNow().bookmark, 0u);
}

// Reads the real memory download, but its data read fails with an error
// that escapes the download, as a conversion error of a spoiled answer can.
class ReadThatThrows : public DownloadOps {
  public:
    bool Available() const override { return true; }
    MemoryCapacity Download(WorkerContext& thr, bool capacityOnly) override {
        if (!capacityOnly) throw std::runtime_error("Cannot convert '#' to hum");
        return real_->Download(thr, true);
    }
    MemoryCapacity Download97(WorkerContext& thr, uint32_t start) override {
        return real_->Download97(thr, start);
    }
    MemoryCapacity SeekToDate(WorkerContext& thr, DateTime date) override {
        return real_->SeekToDate(thr, date);
    }

  private:
    std::shared_ptr<DownloadOps> real_ = MakeMemoryDownload();
};

// A window suspends its table when a read starts and resumes it when the read
// ends; a read that ended unannounced would leave the table frozen for good.
TEST_F(DownloadTest, EveryStartedReadIsClosedWhateverBecomesOfIt) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<DeviceState> close;  // none: as the file tells
    };
    const Case cases[] = {
        {"saved", [] {}, S::tReadOK},
        {"doubled end byte persisting", [this] { FaultAfterReads(2, "doubled-end command=D"); },
         S::tReadFailed},
        {"an error escapes the download",
         [this] { thr_->SetDownloadOps(std::make_shared<ReadThatThrows>()); }, S::tReadFailed},
        {"adapter unplugged in the middle", [] { sim::TheBus().UnplugAfterBytes(kAdapter, 2500); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWith("soil4", SmallSoil());
        Drain();
        reports_.clear();
        c.arrange();
        thr_->Start();
        ASSERT_TRUE(WaitForReport(S::tStartReadData)) << Names(ReportStates());
        const auto closed = [&] {
            return CountReports(S::tReadOK) + CountReports(S::tReadFailed) > 0;
        };
        for (int i = 0; i < 250 && !closed(); ++i) WaitForReport(S::tReadOK, 1, 20ms);
        ASSERT_TRUE(closed()) << Names(ReportStates());
        const bool saved = !thr_->DataFile().empty();
        thr_.reset();
        Drain();
        // One close for each start, right after it and before anything
        // else of the read is started.
        int open = 0;
        for (const DeviceState state : ReportStates()) {
            if (state == S::tStartReadData) {
                EXPECT_EQ(open, 0) << Names(ReportStates());
                ++open;
            } else if (state == S::tReadOK || state == S::tReadFailed) {
                EXPECT_EQ(open, 1) << Names(ReportStates());
                open = 0;
            }
        }
        EXPECT_EQ(open, 0) << Names(ReportStates());
        const DeviceState want = c.close.value_or(saved ? S::tReadOK : S::tReadFailed);
        EXPECT_EQ(saved, want == S::tReadOK);
        EXPECT_NE(FindReport(want), nullptr) << Names(ReportStates());
        EXPECT_EQ(FindReport(want == S::tReadOK ? S::tReadFailed : S::tReadOK), nullptr)
            << Names(ReportStates());
        sim::TheBus().ClearFaults(kAdapter);
    }
}

TEST_F(DownloadTest, InterruptedReadKeepsWhatWasReadInOrder) {
    struct Case {
        const char* name;
        bool unplug;
    } cases[] = {{"adapter unplugged", true}, {"Esc pressed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWith("soil4", SmallSoil());
        WithLogger([](sim::Logger& l) { l.Config().clockOffsetSeconds = 300; });
        Attach();
        if (c.unplug)
            sim::TheBus().UnplugAfterBytes(kAdapter, 2500);  // in the middle of an answer
        else
            OnReadDo(4, [&] { thr_->RestartLoop(); });
        Download();
        const auto lines = FileLines();
        const auto truth = Truth();
        ASSERT_GT(lines.size(), 40u);
        ASSERT_LT(lines.size(), truth.size());
        EXPECT_TRUE(SameLines(lines, Lines({truth.begin(), truth.begin() + lines.size()})));
        EXPECT_TRUE(PartialFiles().empty());
        EXPECT_TRUE(Said("------FINISHED !"));
        EXPECT_EQ(MemoryNow().bookmark, 0u);
        EXPECT_NEAR(LoggerNow().clockOffsetSeconds, 300, 2);
        thr_.reset();
    }
}

TEST_F(DownloadTest, ConsumerThatStopsDrainingLosesNothingFromTheFile) {
    MakeWith("soil4", SmallSoil());
    auto display = std::make_shared<BoundedQueue<Measurement>>(5);
    thr_->SetMeasurementQueue(display);
    Attach();
    Download();
    EXPECT_TRUE(SameLines(FileLines(), Lines(Truth())));
    // The window saw the first records, in order.
    std::vector<int32_t> shown;
    display->Drain([&](BoundedQueue<Measurement>::Message&& m) { shown.push_back(m.value.idx); });
    EXPECT_EQ(shown, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST_F(DownloadTest, PartialFileHoldsTheRecordsReadSoFar) {
    // Slow reads of few records each: a second's worth of lines is far less
    // than a file buffer, so only the flush puts them on disk in time.
    sim::MemoryScenario memory = SmallSoil();
    memory.records = 55;
    memory.chunksPerRead = 5;
    MakeWith("soil4", memory);
    sim::TheBus().AddFault(kAdapter, *sim::ParseFault("slow value=150 target=logger command=D"));
    std::vector<std::string> seen;
    std::string partialName;
    OnReadDo(9, [&] {
        for (const fs::path& p : PartialFiles()) {
            partialName = p.filename().string();
            seen = LoadTextLines(p.string());
        }
    });
    Attach();
    Download();
    // Eight answers (about 45 lines) into the read, 1.2 s after its start,
    // the lines of all but the last second were on disk.
    const auto lines = FileLines();
    ASSERT_GE(seen.size(), 15u);
    ASSERT_LT(seen.size(), lines.size());
    EXPECT_TRUE(SameLines(seen, {lines.begin(), lines.begin() + seen.size()}));
    EXPECT_EQ(partialName, fs::path(thr_->DataFile()).filename().string() + ".partial");
    EXPECT_TRUE(PartialFiles().empty());
}

TEST_F(DownloadTest, NbIotLoggerInTheSessionWithItsDiagnosticTrace) {
    sim::MemoryScenario memory = SmallSoil();
    memory.diagnosticEvery = 10;
    memory.diagnosticCode = 0x20EC;
    MakeWith("nbiot", memory);
    // Once the session has read (whatever it found), reads are spoiled now
    // and then.
    FaultAfterReads(3, "cut-read once");
    // What an earlier logger's seek found is no start for this one.
    MemoryCapacity stale;
    stale.Result = true;
    stale.Addr = 0x100;
    thr_->Work().fCapRec = stale;
    thr_->Start();
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice)) << Names(ReportStates());
    thr_->Terminate();
    ASSERT_TRUE(thr_->WaitForEnd(5s));

    EXPECT_TRUE(SameLines(FileLines(), Lines(Truth())));
    std::vector<std::string> want;
    sim::ForEachPlannedRecord(memory_, [&](const sim::PlannedRecord& p) {
        if (p.record.kind == sim::RecordKind::Diagnostic)
            want.push_back("0x" + IntToHex(uint64_t{p.address}, 4) + ";20EC;" +
                           p.record.diagnosticData);
        return true;
    });
    ASSERT_EQ(want.size(), 15u);
    std::vector<std::string> trace;
    for (const auto& e : fs::directory_iterator(folder_.path()))
        if (e.path().filename().string().rfind("diagnostic", 0) == 0)
            trace = LoadTextLines(e.path().string());
    ASSERT_EQ(trace.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NE(trace[i].find(want[i]), std::string::npos) << trace[i] << " / " << want[i];
}

TEST_F(DownloadTest, SessionSeeksReadsAndThenSetsBookmarkAndClock) {
    sim::MemoryScenario memory = SmallSoil();
    memory.intervalMinutes = 60;
    memory.records = 200;
    MakeWith("soil4", memory);
    WithLogger([](sim::Logger& l) { l.Config().clockOffsetSeconds = 300; });
    thr_->ModifySettings([](WorkerSettings& s) {
        s.ReadFromDate = true;
        s.ReadDate = EncodeDate(2024, 3, 5);
        s.SetupTime = false;
    });
    thr_->Start();
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice)) << Names(ReportStates());

    const uint32_t from = *sim::DateRecordOfDay(memory, EncodeDate(2024, 3, 5));
    EXPECT_TRUE(Said("beginning on Address=" + IntToHex(uint64_t{from}, 6)));
    const auto want = Truth(from);
    EXPECT_TRUE(SameLines(FileLines(), Lines(want)));
    EXPECT_EQ(thr_->Info().iCount, want.size());
    EXPECT_TRUE(InOrder(ReportStates(), {S::tInfo, S::tSeekToDate, S::tStartReadData, S::tSetTimeOK,
                                         S::tReadOK, S::tFinal}))
        << Names(ReportStates());
    EXPECT_EQ(MemoryNow().bookmark, MemoryNow().endPointer);
    EXPECT_LT(std::fabs(LoggerNow().clockOffsetSeconds), 2.0);
}

TEST_F(DownloadTest, SessionSaysWhereAReadFromADateBegins) {
    sim::MemoryScenario memory = SmallSoil();
    memory.intervalMinutes = 60;
    memory.records = 200;  // 1 to 9 March
    const uint32_t end = sim::NaturalEndPointer(memory);
    const struct {
        const char* kind;
        DateTime day;
        uint32_t from;
        std::string said;
    } cases[] = {
        {"soil4", EncodeDate(2024, 3, 5), *sim::DateRecordOfDay(memory, EncodeDate(2024, 3, 5)),
         "beginning on Address="},
        {"soil4", EncodeDate(2024, 3, 20), end,
         "No data from " + FormatDateTime("ddddd", EncodeDate(2024, 3, 20)) +
             " on: the memory ends at Address=" + IntToHex(uint64_t{end}, 6)},
        // The NB-IoT download has no bookmark to win over the date.
        {"nbiot", EncodeDate(2099, 1, 1), 0, "was not found: reading the whole memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + FormatDateTime(" yyyy/mm/dd", c.day));
        MakeWith(c.kind, memory);
        thr_->ModifySettings([&](WorkerSettings& s) {
            s.ReadFromDate = true;
            s.ReadDate = c.day;
            s.SetupTime = false;
        });
        thr_->Start();
        ASSERT_TRUE(WaitForReport(S::tReadSameDevice)) << Names(ReportStates());
        EXPECT_TRUE(Said(c.said)) << Messages();
        const auto want = Truth(c.from);
        EXPECT_TRUE(SameLines(
            FileLines(), want.empty() ? std::vector<std::string>{"File is empty"} : Lines(want)));
        reports_.clear();
    }
}

TEST_F(DownloadTest, EscInTheSessionKeepsWhatWasReadAndTouchesNothing) {
    MakeWith("soil4", SmallSoil());
    WithLogger([](sim::Logger& l) { l.Config().clockOffsetSeconds = 300; });
    thr_->ModifySettings([](WorkerSettings& s) { s.SetupTime = false; });
    // The scan reads once; Esc lands while the download reads its fourth
    // answer.
    OnReadDo(5, [&] { thr_->RestartLoop(); });
    thr_->Start();
    ASSERT_TRUE(WaitForReport(S::tFinal)) << Names(ReportStates());
    ASSERT_TRUE(WaitForReport(S::tReadSameDevice)) << Names(ReportStates());

    const auto lines = FileLines();
    const auto truth = Truth();
    ASSERT_GT(lines.size(), 40u);
    ASSERT_LT(lines.size(), truth.size());
    EXPECT_TRUE(SameLines(lines, Lines({truth.begin(), truth.begin() + lines.size()})));
    EXPECT_EQ(FindReport(S::tFinal)->msg, "Esc ... quit reading !");
    EXPECT_TRUE(Said("------FINISHED !"));
    EXPECT_EQ(MemoryNow().bookmark, 0u);
    EXPECT_NEAR(LoggerNow().clockOffsetSeconds, 300, 2);
}

}  // namespace
}  // namespace vizmo::testing
