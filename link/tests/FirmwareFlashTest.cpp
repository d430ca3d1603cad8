/*
 * Drives AdapterLink's firmware handling against the simulated bus. Adapter containers are built
 * in a temporary folder from plain fixtures, then decrypted and scanned into a version table. They
 * are flashed word by word, and the fixture collects the progress values and heartbeats along the
 * way. The adapter tests check which words reach the simulated flash, whether the new version is
 * committed, and which step and reason a FlashResult names when a file is unusable or the adapter
 * is unplugged, silenced or stopped part-way. The logger tests write text firmware files, let the
 * simulated logger refuse lines, and inspect what it accepted and installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/Strings.h"
#include "link/AdapterLink.h"
#include "link/D2xxTransport.h"
#include "link/FirmwareContainer.h"
#include "link/tests/FirmwareFixtures.h"
#include "link/tests/LinkTestSupport.h"
#include "sim/AdapterModel.h"
#include "sim/LoggerFirmware.h"
#include "sim/LoggerModel.h"
#include "testsupport/LoggerOrder.h"
#include "testsupport/TempFolder.h"

namespace vizmo {
namespace {

using testing::Bytes;
using testing::LoggerOrder;
using testing::MakeFault;
using testing::TempFolder;

// Pass phrase for every container that Container builds. The wrong-phrase cases change only its
// first letter, so the length stays 26.
constexpr char kPhrase[] = "abcdefghijklmnopqrstuvwxyz";

Bytes ReadFixture(const std::string& name) {
    return testing::ReadFirmwareFixture(name);
}

// Binary mode keeps newline translation from altering container bytes. The file is closed when out
// leaves scope.
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// True when any collected message contains part as a substring, so checks need not match whole
// message texts.
bool Has(const std::vector<std::string>& messages, const std::string& part) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

class FirmwareFlashTest : public testing::SimLinkTest {
  protected:
    // A link to an adapter (with a logger), reporting into bars_ and hearts_.
    AdapterLink& Open() {
        AdapterLink& link = OpenAdapterWithLogger();
        // Every progress value is appended in order, so tests can compare the whole sequence,
        // negative markers included, against one expected vector.
        link.SetOnProgress([this](int p) { bars_.push_back(p); });
        // Counts heartbeats. Tests compare the count with the number of flashed words or use it to
        // stop a flash part-way.
        link.SetOnHeart([this] { ++hearts_; });
        return link;
    }

    // A container of the payload of a fixture, made with kPhrase.
    std::string Container(const std::string& plainFixture) {
        // The name comes from the fixture name, so a second call for the same fixture overwrites
        // the same file in folder_.
        const std::filesystem::path path = folder_.path() / (plainFixture + ".tau");
        // The same two fixed 8-byte arguments and kPhrase are used for every container built here,
        // so only the payload differs between files.
        WriteBytes(path, EncryptContainer({1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1},
                                          ReadFixture(plainFixture), kPhrase));
        return path.string();
    }

    template <typename T>
    T FromAdapter(T (*get)(sim::Adapter&)) {
        T value{};
        bus().WithAdapter(adapter_, [&](sim::Adapter& a) { value = get(a); });
        return value;
    }
    std::map<uint16_t, uint16_t> Flashed() {
        // The unary plus turns the capture-less lambda into a plain function pointer, which is the
        // parameter type FromAdapter takes.
        return FromAdapter(+[](sim::Adapter& a) { return a.FlashedCode(); });
    }
    uint8_t AdapterFirmware() {
        // Tests compare this with 37, the version the simulated adapter reports before any commit,
        // and with 6 after a commit.
        return FromAdapter(+[](sim::Adapter& a) { return a.Config().firmware; });
    }

    TempFolder folder_;
    std::vector<int> bars_;
    int hearts_ = 0;
};

TEST_F(FirmwareFlashTest, VersionTableOfAContainer) {
    AdapterLink& link = Open();
    const std::string file = Container("test.plain");
    // A return of 0 means the container decrypted and its records parsed. The table then holds
    // three hardware/firmware pairs, indexed from 1.
    EXPECT_EQ(link.AnalyzeAdapterFW(file, kPhrase), 0);
    ASSERT_EQ(link.TauCount(), 3);
    const std::pair<int, int> versions[] = {{209, 5}, {209, 6}, {210, 3}};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(link.GetTauInfo(i).hw, versions[i - 1].first);
        EXPECT_EQ(link.GetTauInfo(i).fw, versions[i - 1].second);
    }
    // An index past the end of the table yields an entry with hw 0 instead of failing.
    EXPECT_EQ(link.GetTauInfo(4).hw, 0);

    // The count of one version, kept in its entry only.
    std::vector<uint8_t> stream;
    EXPECT_EQ(link.DecryptFile(file, kPhrase, stream), 0);
    EXPECT_EQ(stream, ReadFixture("test.plain"));
    int count = 0;
    // Counting records for hardware 209, version 6 finds 9. The count is stored only in table
    // entry 2, which holds that pair, and entry 1 keeps 0.
    link.AnalyzeStream(stream, 209, count, 6);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(link.GetTauInfo(2).fwcount, 9);
    EXPECT_EQ(link.GetTauInfo(1).fwcount, 0);

    // A bad record ends the scan and the table keeps its count.
    link.AnalyzeStream(ReadFixture("badcrc.plain"), 209, count, 6);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(link.TauCount(), 3);
    EXPECT_EQ(messages_, std::vector<std::string>{"Wrong CRC."});
    // A wrong pass phrase decrypts to something that is not a record.
    EXPECT_EQ(link.AnalyzeAdapterFW(file, "zbcdefghijklmnopqrstuvwxyz"), 0);
    EXPECT_EQ(messages_.back(), "Cannot convert to HEXA from encrypted stream");
    EXPECT_EQ(link.TauCount(), 3);

    // The table holds 20 versions; later ones are still scanned and counted.
    std::string many;
    // Builds 22 records for hardware 209 with versions 1 to 22, each at the same address and word,
    // so the scan sees 22 distinct versions.
    for (int fw = 1; fw <= 22; ++fw) many += EncodeRecord(209, uint8_t(fw), 0x0100, 0x1234);
    messages_.clear();
    link.AnalyzeStream(std::vector<uint8_t>(many.begin(), many.end()), 209, count, 22);
    // Version 22 lies past the 20-entry cap yet is still counted once. The table keeps versions 1
    // to 20, and a message reports the overflow.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(link.TauCount(), 20);
    EXPECT_EQ(link.GetTauInfo(20).fw, 20);
    EXPECT_TRUE(Has(messages_, "More than 20 firmware versions"));

    // Without a pass phrase, or without a file, nothing decrypts.
    for (const auto& [name, phrase] : {std::pair<std::string, std::string>{file, ""},
                                       {(folder_.path() / "none.tau").string(), kPhrase}}) {
        // Seeded with bytes so the test can see DecryptFile clear its output on failure.
        stream = {1, 2};
        EXPECT_EQ(link.DecryptFile(name, phrase, stream), AdapterLink::kDecryptFailed);
        EXPECT_TRUE(stream.empty());
        // An empty phrase and a missing file both give 238 and empty the table, unlike the wrong
        // phrase above, which returned 0 and kept 3 entries.
        EXPECT_EQ(link.AnalyzeAdapterFW(name, phrase), 238);
        EXPECT_EQ(link.TauCount(), 0);
    }
}

TEST_F(FirmwareFlashTest, FlashingWritesTheVersionsWordsAndCommitsIt) {
    AdapterLink& link = Open();
    // The last argument asks for flashing. The call verifies the container, writes the words for
    // 209/6 and commits them.
    EXPECT_TRUE(link.FirmwareExists(Container("test.plain"), kPhrase, 209, 6, true));

    // Negative values mark stages: -9 after verification, -100 as writing begins and -1 at the
    // end. The six positive values line up with six heartbeats, six flashed words and six boot
    // frames.
    EXPECT_EQ(bars_, (std::vector<int>{-9, -100, 22, 33, 44, 67, 78, 89, -1}));
    EXPECT_EQ(hearts_, 6);
    // Compared as a whole map, so any extra or missing address fails the check.
    EXPECT_EQ(Flashed(), (std::map<uint16_t, uint16_t>{{0x0102, 0x12F5},
                                                       {0x0104, 0x12FC},
                                                       {0x0106, 0x1303},
                                                       {0x010A, 0x1311},
                                                       {0x010C, 0x1318},
                                                       {0x010E, 0x131F}}));
    // After the write the simulated adapter must have left its boot loader, having taken all six
    // frames and refused none.
    bus().WithAdapter(adapter_, [](sim::Adapter& a) {
        EXPECT_EQ(a.BootFrames().size(), 6u);
        EXPECT_EQ(a.RefusedBootFrames(), 0);
        EXPECT_FALSE(a.InBootLoader());
    });
    uint8_t hw = 0, fw = 0;
    // Reading the versions back over the link shows the commit took effect: the firmware now reads
    // 6 instead of 37.
    EXPECT_TRUE(link.ReadHwFw(hw, fw));
    EXPECT_EQ(fw, 6);
    // The streamed front() is evaluated only when the expectation fails, that is, when messages_
    // is not empty.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
}

TEST_F(FirmwareFlashTest, TheFixtureContainersThemselvesOpenAndFlash) {
    // Made elsewhere with the whole 32-byte key: they must open as they are.
    const char* const phrase = "quickbrownfoxjumpsoverdogs";
    // Copies a stored fixture container unchanged into folder_, so the link reads the pre-made
    // file instead of one built by Container.
    const auto fixture = [&](const std::string& name) {
        const std::filesystem::path path = folder_.path() / ("fixture-" + name + ".tau");
        WriteBytes(path, ReadFixture(name + ".tau"));
        return path.string();
    };
    AdapterLink& link = Open();
    for (const std::string name : {"test", "badcrc"}) {
        std::vector<uint8_t> stream;
        // Both stored containers decrypt to exactly their plain fixtures, the bad one included:
        // decryption does not check records.
        EXPECT_EQ(link.DecryptFile(fixture(name), phrase, stream), 0) << name;
        EXPECT_EQ(stream, ReadFixture(name + ".plain")) << name;
    }

    EXPECT_EQ(link.AnalyzeAdapterFW(fixture("test"), phrase), 0);
    EXPECT_EQ(link.TauCount(), 3);
    EXPECT_TRUE(link.FirmwareExists(fixture("test"), phrase, 209, 6, true));
    EXPECT_EQ(bars_, (std::vector<int>{-9, -100, 22, 33, 44, 67, 78, 89, -1}));
    EXPECT_EQ(Flashed().size(), 6u);

    // The bad container decrypts but fails record verification, so FirmwareExists returns false.
    EXPECT_FALSE(link.FirmwareExists(fixture("badcrc"), phrase, 209, 6, true));
    EXPECT_TRUE(Has(messages_, "CRC8 firmware error"));
}

TEST_F(FirmwareFlashTest, NothingReachesTheAdapterFromAContainerThatCannotBeVerified) {
    // Each case names a failure found before the adapter is touched. said lists message fragments
    // that must all appear.
    const struct {
        const char* name;
        const char* plain;  // payload fixture; null: no file
        std::string phrase;
        int fw;
        bool flash;
        std::vector<int> bars;
        std::vector<std::string> said;
    } cases[] = {
        {"bad record",
         "badcrc.plain",
         kPhrase,
         6,
         true,
         {-3},
         {"Wrong CRC.", "CRC8 firmware error", "record 11 fails its check byte"}},
        {"no pass phrase", "test.plain", "", 6, true, {0}, {"no pass phrase"}},
        {"wrong pass phrase",
         "test.plain",
         "zbcdefghijklmnopqrstuvwxyz",
         6,
         true,
         {0},
         {"Cannot convert to HEXA", "Crypt error", "wrong pass phrase or damaged file"}},
        {"no file", nullptr, kPhrase, 6, true, {0}, {"cannot be read"}},
        {"version not there", "test.plain", kPhrase, 9, true, {0}, {"nothing to write"}},
        {"flash not asked", "test.plain", kPhrase, 6, false, {-9}, {"Zapni FLASH checkbox"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bus and the collected output are reset each round so cases do not see each other's
        // traffic. Open then adds a fresh adapter and link.
        bus().Reset();
        bars_.clear();
        messages_.clear();
        AdapterLink& link = Open();
        // Line state is sampled after opening, so the later comparison shows that a refused flash
        // neither toggles RTS or DTR nor purges.
        const sim::LineSettings lines = bus().Lines(adapter_);
        const std::string file =
            c.plain ? Container(c.plain) : (folder_.path() / "missing.tau").string();
        EXPECT_FALSE(link.FirmwareExists(file, c.phrase, 209, uint8_t(c.fw), c.flash));
        // bars shows where each check stopped. A bad record reports -3. No phrase, an unreadable
        // file or an absent version report 0. A verified file with flashing not asked reports -9.
        EXPECT_EQ(bars_, c.bars);
        for (const std::string& part : c.said) EXPECT_TRUE(Has(messages_, part)) << part;
        EXPECT_FALSE(Has(messages_, kPhrase)) << "the pass phrase is never logged";
        // Not one byte may reach the adapter, so every refusal happens before the link talks to
        // the device.
        EXPECT_TRUE(bus().BytesWritten(adapter_).empty());
        EXPECT_EQ(bus().Lines(adapter_).rts, lines.rts);
        EXPECT_EQ(bus().Lines(adapter_).dtr, lines.dtr);
        EXPECT_EQ(bus().Lines(adapter_).purges, lines.purges);
    }
}

TEST_F(FirmwareFlashTest, WritingRefusesABadStreamAndFailsOnAMissedFrameOrAStop) {
    AdapterLink& link = Open();
    // FlashAdapter takes a plain stream directly. The bad record is found before anything is sent,
    // leaving only the -100 progress value.
    EXPECT_FALSE(link.FlashAdapter(ReadFixture("badcrc.plain"), 209, 9, 6));
    EXPECT_EQ(bars_, std::vector<int>{-100});
    EXPECT_TRUE(Has(messages_, "CRC8 firmware error"));
    EXPECT_TRUE(bus().BytesWritten(adapter_).empty());

    // The first frame goes unanswered: the later ones are still sent, but the
    // write as a whole has failed and is not committed.
    const std::string file = Container("test.plain");
    bars_.clear();
    bool silenced = false;
    // Installs a one-shot silence on the adapter at the first positive progress value, so exactly
    // one frame goes unanswered.
    link.SetOnProgress([&](int p) {
        bars_.push_back(p);
        if (p > 0 && !silenced) {
            silenced = true;
            bus().AddFault(adapter_,
                           MakeFault(sim::FaultKind::Silence, true, sim::FaultTarget::Adapter));
        }
    });
    EXPECT_FALSE(link.FirmwareExists(file, kPhrase, 209, 6, true));
    EXPECT_TRUE(Has(messages_, "SendCode error"));
    // -1 is still reported on failure, so it marks the end of a flash rather than success.
    EXPECT_EQ(bars_.back(), -1);
    EXPECT_EQ(AdapterFirmware(), 37) << "not committed";

    // Stopped after the second frame: no commit either.
    bus().Reset();
    bars_.clear();
    hearts_ = 0;
    AdapterLink& again = Open();
    again.SetOnHeart([&] {
        // Stopping at the second heartbeat lets exactly two words reach the flash, matching the
        // two positive progress values before -1.
        if (++hearts_ == 2) again.SetTerminated(true);
    });
    EXPECT_FALSE(again.FirmwareExists(file, kPhrase, 209, 6, true));
    EXPECT_EQ(bars_, (std::vector<int>{-9, -100, 22, 33, -1}));
    EXPECT_EQ(Flashed().size(), 2u);
    EXPECT_EQ(AdapterFirmware(), 37);
}

TEST_F(FirmwareFlashTest, EachStepOfAnAdapterFlashEndsWithItsOwnResult) {
    // When, by the progress the flash reports, the adapter is spoilt.
    enum class When { Never, Verified, WriteBegins, FirstWord, Written };
    enum class Spoil { Unplug, Silence, Stop };
    const struct {
        const char* name;
        const char* plain;
        int fw;
        bool flash;
        When when;
        Spoil spoil;
        FlashStep step;
        FlashReason reason;
    } cases[] = {
        {"bad record", "badcrc.plain", 6, true, When::Never, Spoil::Stop, FlashStep::VerifyFile,
         FlashReason::FileUnusable},
        {"version not there", "test.plain", 9, true, When::Never, Spoil::Stop,
         FlashStep::VerifyFile, FlashReason::NothingToWrite},
        {"flash not asked", "test.plain", 6, false, When::Never, Spoil::Stop, FlashStep::VerifyFile,
         FlashReason::NotAsked},
        {"unplugged before the boot loader", "test.plain", 6, true, When::Verified, Spoil::Unplug,
         FlashStep::EnterBootLoader, FlashReason::DriverRefused},
        {"boot loader does not answer", "test.plain", 6, true, When::WriteBegins, Spoil::Silence,
         FlashStep::Write, FlashReason::NoAnswer},
        {"stopped while writing", "test.plain", 6, true, When::FirstWord, Spoil::Stop,
         FlashStep::Write, FlashReason::Stopped},
        {"unplugged after the write", "test.plain", 6, true, When::Written, Spoil::Unplug,
         FlashStep::Reopen, FlashReason::DeviceGone},
        {"commit not answered", "test.plain", 6, true, When::Written, Spoil::Silence,
         FlashStep::Commit, FlashReason::NoAnswer},
        {"all goes well", "test.plain", 6, true, When::Never, Spoil::Stop, FlashStep::Commit,
         FlashReason::Flashed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus().Reset();
        AdapterLink& link = Open();
        bool spoilt = false;
        link.SetOnProgress([&](int p) {
            // Maps each progress value to a point in the flash. -100 is the start of writing and
            // -1 the end. Any other negative value is the verified file, and a positive value is a
            // written word.
            const When now = p == -100 ? When::WriteBegins
                             : p == -1 ? When::Written
                             : p < 0   ? When::Verified
                                       : When::FirstWord;
            // Spoils at most once, at the first progress value that matches the case's point.
            if (spoilt || now != c.when) return;
            spoilt = true;
            if (c.spoil == Spoil::Unplug)
                bus().Unplug(adapter_);
            else if (c.spoil == Spoil::Silence)
                bus().AddFault(
                    adapter_, MakeFault(sim::FaultKind::Silence, false, sim::FaultTarget::Adapter));
            else
                link.SetTerminated(true);
        });
        const FlashResult result =
            link.FlashAdapterFile(Container(c.plain), kPhrase, 209, uint8_t(c.fw), c.flash);
        EXPECT_EQ(result.step, c.step) << result;
        EXPECT_EQ(result.reason, c.reason) << result;
        EXPECT_EQ(spoilt, c.when != When::Never);
        // A result carries text exactly when it is not a success.
        EXPECT_EQ(result.text.empty(), result.Flashed()) << result;
        // Nothing before the commit changes the firmware; a commit that is
        // not answered may still have been taken.
        EXPECT_EQ(AdapterFirmware(), c.step == FlashStep::Commit ? 6 : 37);
    }
}

// ---- Logger firmware files.

class LoggerFlashTest : public FirmwareFlashTest {
  protected:
    // Always writes QLT.txt, so each call replaces the previous file in folder_.
    std::string FirmwareFile(const std::vector<std::string>& lines) {
        const std::filesystem::path path = folder_.path() / "QLT.txt";
        SaveTextLines(path, lines);
        return path.string();
    }
    sim::LoggerFirmwareWrite& Write() {
        sim::LoggerFirmwareWrite* write = nullptr;
        bus().WithAdapter(adapter_,
                          [&](sim::Adapter& a) { write = sim::FirmwareWriteOf(*a.GetLogger()); });
        return *write;  // lives as long as the logger; read only between link calls
    }
};

TEST_F(LoggerFlashTest, LinesAreSentUntilAcceptedAndTheLoggerRunsTheNewVersion) {
    AdapterLink& link = Open();
    // Leading and trailing spaces and an empty line check that lines are trimmed and empty ones
    // skipped.
    const std::vector<std::string> lines = {"TUPO*54.02.60;test build",
                                            "  :100000000C9434000C9446000C9446000C944600A4 ", "",
                                            ":0400100000C9446091", ":00000001FF"};
    bus().WithAdapter(adapter_, [](sim::Adapter& a) {
        sim::LoggerFirmwareWrite* write = sim::FirmwareWriteOf(*a.GetLogger());
        // The logger refuses the lines at indices 1 and 2, with different codes, before accepting
        // them.
        write->RefuseLine(1, 0x01);
        write->RefuseLine(2, 0xFE);
    });
    EXPECT_TRUE(link.FlashLogger(FirmwareFile(lines)));

    // The empty line is skipped; the refused ones are reported once accepted.
    EXPECT_EQ(bars_, (std::vector<int>{-5, 0, 1, 3, 4, 5, -1}));
    std::vector<std::string> sent;
    // Builds the expected accepted lines: the file's non-empty lines, trimmed.
    for (const std::string& line : lines)
        if (!Trim(line).empty()) sent.push_back(Trim(line));
    bus().WithAdapter(adapter_, [&](sim::Adapter& a) {
        const sim::LoggerFirmwareWrite* write = sim::FirmwareWriteOf(*a.GetLogger());
        EXPECT_EQ(write->Accepted(), sent);
        EXPECT_EQ(write->Refused(), (std::vector<std::pair<int, uint8_t>>{{1, 0x01}, {2, 0xFE}}));
        EXPECT_EQ(write->Installed(), 1);
    });

    // A refused line goes again only after the next platform touch.
    const Bytes touch = {0x01, 0xC0};
    // For each refused line, the link log must hold its frame exactly twice, with a platform touch
    // frame between the first and second send.
    for (const std::string& line : {sent[1], sent[2]}) {
        const Bytes frame =
            testing::ToBytes(std::string(1, char(line.size() + 3)) + "\x55\x40" + line + "\r");
        std::vector<std::size_t> at;
        const std::vector<sim::LogEntry> log = bus().Log(adapter_);
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i].direction == sim::Direction::ToDevice && log[i].bytes == frame)
                at.push_back(i);
        ASSERT_EQ(at.size(), 2u) << line;
        bool touched = false;
        for (std::size_t i = at[0] + 1; i < at[1]; ++i) touched |= log[i].bytes == touch;
        EXPECT_TRUE(touched) << line;
    }

    std::string reply;
    // A transaction after the flash returns a reply that carries the new version, so the logger
    // runs what was installed.
    EXPECT_EQ(link.RunLoggerTransaction(LoggerOrder(" "), reply), TransactionState::xFinal);
    EXPECT_NE(reply.find("%02.60&54"), std::string::npos) << reply;
}

TEST_F(LoggerFlashTest, AFileThatCannotBeVerifiedIsNotSent) {
    const struct {
        const char* name;
        std::vector<std::string> lines;  // empty: no file
        const char* said;
    } cases[] = {
        {"no header",
         {":100000000C9434000C9446000C9446000C944600A4", "TUP*54.02.60"},
         "no valid header line"},
        {"empty file", {""}, "no valid header line"},
        {"line too long", {"TUP*54.02.60", std::string(97, 'A')}, "longer than 96"},
        {"no file", {}, "cannot be read"},
    };
    // In the no-header case a header-like line comes second and is not accepted, so the header
    // must come first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus().Reset();
        bars_.clear();
        messages_.clear();
        AdapterLink& link = Open();
        const std::string file =
            c.lines.empty() ? (folder_.path() / "missing.txt").string() : FirmwareFile(c.lines);
        // Each case fails at verification. The messages say why, progress shows only the final -1,
        // and nothing is written to the adapter.
        EXPECT_FALSE(link.FlashLogger(file));
        EXPECT_TRUE(Has(messages_, c.said));
        EXPECT_EQ(bars_, std::vector<int>{-1});
        EXPECT_TRUE(bus().BytesWritten(adapter_).empty());
    }
}

TEST_F(LoggerFlashTest, WithoutALoggerItPollsUntilStopped) {
    AdapterLink& link = Open();
    // With the logger detached, the flash keeps polling for one; the third heartbeat stops it.
    bus().DetachLogger(adapter_);
    link.SetOnHeart([&] {
        if (++hearts_ == 3) link.SetTerminated(true);
    });
    TransactionState state = TransactionState::xJRNBug;
    // The state passed in as xJRNBug comes back unchanged.
    EXPECT_FALSE(link.FlashLogger(FirmwareFile({"TUP*54.02.60", ":00000001FF"}), state));
    // Only -2 and the closing -1 are reported, since no line is ever sent.
    EXPECT_EQ(bars_, (std::vector<int>{-2, -1}));
    EXPECT_EQ(state, TransactionState::xJRNBug);
}

TEST_F(LoggerFlashTest, ALoggerFlashEndsWithTheStepItReached) {
    const std::vector<std::string> good = {"TUPO*54.02.60;", ":00000001FF"};
    const struct {
        const char* name;
        std::vector<std::string> lines;
        bool logger;
        FlashStep step;
        FlashReason reason;
        const char* text;
    } cases[] = {
        {"no header",
         {":00000001FF"},
         true,
         FlashStep::VerifyFile,
         FlashReason::FileUnusable,
         "no valid header line"},
        {"stopped without a logger", good, false, FlashStep::Write, FlashReason::Stopped,
         "stopped after 0 of 2 lines"},
        {"every line taken", good, true, FlashStep::Write, FlashReason::Flashed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus().Reset();
        hearts_ = 0;
        AdapterLink& link = Open();
        if (!c.logger) {
            // Without a logger the flash waits for one until it is stopped.
            bus().DetachLogger(adapter_);
            link.SetOnHeart([&] {
                if (++hearts_ == 3) link.SetTerminated(true);
            });
        }
        const FlashResult result = link.FlashLoggerFile(FirmwareFile(c.lines));
        EXPECT_EQ(result.step, c.step) << result;
        EXPECT_EQ(result.reason, c.reason) << result;
        // find with an empty text matches at 0, so the success case accepts any text. The Flashed
        // check above already ties empty text to success.
        EXPECT_NE(result.text.find(c.text), std::string::npos) << result;
        if (c.logger) {
            // Installed counts completed installs on the logger: 1 after success, 0 when
            // verification failed.
            EXPECT_EQ(Write().Installed(), result.Flashed() ? 1 : 0);
        }
    }
}

}  // namespace
}  // namespace vizmo
