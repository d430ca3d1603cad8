// The main window driven as a user meets it, against the in-process
// simulator: what the Info tab, the status row and the files on disk say
// after what the logger did.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTimeZone>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/window/InfoTab.h"
#include "app/window/MainWindow.h"
#include "app/window/StatusRow.h"
#include "app/window/tests/WindowTestSupport.h"
#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "base/NumberFormat.h"
#include "link/FirmwareContainer.h"
#include "protocol/FieldReaders.h"
#include "protocol/MeasuringMode.h"
#include "sim/Bus.h"
#include "sim/LoggerModel.h"
#include "sim/MemoryTruth.h"
#include "testsupport/SessionSupport.h"
#include "testsupport/TempFolder.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::WriteFile;

using windowtest::ScriptedQuestions;
using windowtest::WaitFor;

QString Text(const MainWindow& window, const char* name) {
    const auto* label = window.findChild<QLabel*>(name);
    return label ? label->text() : QString("(no label %1)").arg(name);
}

std::size_t LineCount(const fs::path& file) {
    std::istringstream in(ReadFile(file));
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

class MainWindowTest : public ::testing::Test {
  protected:
    void TearDown() override { sim::TheBus().Reset(); }

    // The configuration and the program folder live in the test's folder.
    std::unique_ptr<MainWindow> Open(GlobalOptions options,
                                     std::chrono::milliseconds startDelay = 100ms,
                                     const std::function<void(MainWindowSetup&)>& tweak = nullptr) {
        options.configFile = ConfigFile();
        MainWindowSetup setup;
        setup.options = std::move(options);
        setup.environment =
            ConfigurationEnvironment{folder_ / "program", '.', [] { return Now(); }};
        setup.prepareWorker = [](Worker& w) { w.SetPacing(testing::FastPacing()); };
        setup.startDelay = startDelay;
        setup.questions = questions_;
        // Not the viewer: a download would open it, modally by default.
        setup.viewer = NoViewer();
        if (tweak) tweak(setup);
        auto window = std::make_unique<MainWindow>(std::move(setup));
        window->show();
        return window;
    }

    static void WithLogger(const std::function<void(sim::Logger&)>& fn) {
        ASSERT_TRUE(sim::TheBus().WithAdapter(0, [&](sim::Adapter& a) {
            ASSERT_NE(a.GetLogger(), nullptr);
            fn(*a.GetLogger());
        }));
    }

    fs::path ConfigFile() const { return folder_ / "vizmo.ini"; }

    testing::TempFolder folder_;
    std::shared_ptr<ScriptedQuestions> questions_ = std::make_shared<ScriptedQuestions>();
};

QString Degrees(int code) {
    return QString::number(TempFromCode(code), 'f', 1) + QChar(0x00B0) + "C";
}

TEST_F(MainWindowTest, ASoilLoggerSessionFillsTheInfoTabAndWritesItsDataFile) {
    // Clock setting off, so the clock the window compares is the one the
    // logger came with.
    WriteFile(ConfigFile(),
              "[OPTIONS]\r\nSAVEFOLDER=field data\r\nSetTimeSetup=0\r\n"
              "ShowGraphAfterRead=0\r\n");
    const struct {
        double clockOffset;
        int zoneQuarters;
        QString sign;
        QColor colour;
        int rowCode;
        QString zone;
    } cases[] = {{0, 4, "-", Qt::black, 1, "+1 h"},
                 {40, -8, "+", Qt::red, 2, "-2 h"},
                 {-40, 0, "-", Qt::red, 2, "+0 h"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clockOffset);
        GlobalOptions options;
        options.simulate = "soil4";
        const auto window = Open(options);
        // The link is chosen when the window opens; the session starts with
        // the start timer.
        sim::LoggerConfig logger;
        sim::MemoryScenario memory;
        WithLogger([&](sim::Logger& l) {
            l.Config().clockOffsetSeconds = c.clockOffset;
            l.Config().zoneQuarters = c.zoneQuarters;
            logger = l.Config();
            memory = l.MemorySetup();
        });
        InfoTab& info = window->Info();
        ASSERT_TRUE(WaitFor([&] {
            return info.Row().Text(5) == "FIN" &&
                   info.MainMessage() == "Transfer of the data is finished !";
        })) << info.MainMessage().toStdString()
            << "\n"
            << info.Memo().toStdString();

        EXPECT_EQ(Text(*window, "serialValue").toStdString(), logger.serial);
        EXPECT_EQ(Text(*window, "firmwareValue"),
                  QString("%1.%2^%3")
                      .arg(logger.fwMajor)
                      .arg(logger.fwMinor)
                      .arg(QString::fromStdString(logger.configWord)));
        EXPECT_EQ(Text(*window, "temp1Value"), Degrees(logger.t1));
        EXPECT_EQ(Text(*window, "temp2Value"), Degrees(logger.t2));
        EXPECT_EQ(Text(*window, "temp3Value"), Degrees(logger.t3));
        EXPECT_EQ(Text(*window, "moistureValue"), QString::number(logger.moisture));

        // The logger's clock (UTC), its own zone in hours, and how far it is
        // from the computer's.
        const QString clock = Text(*window, "loggerClock");
        EXPECT_EQ(clock.mid(19).toStdString(), (" UTC, zone " + c.zone).toStdString());
        QDateTime shownUtc = QDateTime::fromString(clock.left(19), "dd.MM.yyyy HH:mm:ss");
        shownUtc.setTimeZone(QTimeZone::utc());
        const qint64 off = QDateTime::currentDateTimeUtc().secsTo(shownUtc);
        EXPECT_NEAR(double(off), c.clockOffset, 10) << clock.toStdString();
        const auto* delta = window->findChild<QLabel*>("deltaValue");
        ASSERT_NE(delta, nullptr);
        EXPECT_TRUE(delta->text().startsWith(c.sign)) << delta->text().toStdString();
        EXPECT_EQ(delta->palette().color(QPalette::WindowText), c.colour);
        EXPECT_TRUE(info.Row().Text(0).startsWith("Tm:"));
        EXPECT_EQ(info.Row().Code(0), c.rowCode);

        // The mode as text, picture and cell; the firmware's cell; the end.
        EXPECT_EQ(Text(*window, "modeValue").toStdString(), ModeName(uint8_t(logger.mode)));
        EXPECT_EQ(info.Sign().ModePicture(), "mode-basic.svg");
        EXPECT_EQ(info.Row().Text(3).toStdString(), ModeName(uint8_t(logger.mode)));
        EXPECT_EQ(info.Row().Code(3), 1);
        EXPECT_FALSE(info.Row().Text(1).isEmpty());
        EXPECT_EQ(info.Row().Code(5), 1);

        // What the simulator holds is what the file says, each record once:
        // the window's copies never reach the data store again.
        const fs::path file = window->DeviceView().dataFile;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(file.parent_path(), folder_ / "program" / "field data");
        const std::size_t records = sim::ExpectedRecords(memory, 0, {}).size();
        ASSERT_GT(records, 1u);
        EXPECT_EQ(LineCount(file), records);
        EXPECT_EQ(window->MeasurementsReceived(), records);
        fs::remove(file);
        // A state report finds the status bar up to date: it shows the
        // read's last address, though the window skips most of those sent.
        uint32_t endPointer = 0;
        WithLogger([&](sim::Logger& l) { endPointer = l.Memory().endPointer; });
        const QString last = QString("%1").arg(endPointer, 6, 16, QChar('0')).toUpper();
        EXPECT_EQ(window->PanelText(1).toStdString(),
                  QString("Addr: %1;$%1/$%1").arg(last).toStdString());

        // The note stays a while, though the loop has gone on to find the
        // logger read already.
        QTest::qWait(1000);
        EXPECT_EQ(info.MainMessage(), "Transfer of the data is finished !");
    }
}

TEST_F(MainWindowTest, NoLoggerIsReadOnTheOptionsTabUntilTheInfoTabIsBack) {
    WriteFile(ConfigFile(), "[OPTIONS]\r\nSetTimeSetup=0\r\n");
    GlobalOptions options;
    options.simulate = "soil4";
    const auto window = Open(options);
    InfoTab& info = window->Info();
    ASSERT_TRUE(WaitFor([&] {
        return info.MainMessage() == "You've already read this device !!!";
    })) << info.Memo().toStdString();
    // While the worker waits for the next logger the status bar keeps
    // turning its beat.
    std::set<QString> signs;
    EXPECT_TRUE(WaitFor(
        [&] {
            signs.insert(window->PanelText(2));
            return signs.size() >= 3;
        },
        3s))
        << signs.size();
    auto* tabs = window->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->tabText(1), "Options");

    tabs->setCurrentIndex(1);
    // The worker leaves the session loop at its next pass, a few
    // milliseconds away with these pauses.
    QTest::qWait(500);
    sim::LoggerConfig next = sim::DefaultLoggerConfig(sim::LoggerModel::TempOnly);
    next.serial = "95999999";
    sim::TheBus().AttachLogger(0, next);
    QTest::qWait(1500);
    EXPECT_FALSE(info.Memo().contains("95999999")) << info.Memo().toStdString();
    EXPECT_EQ(Text(*window, "serialValue"), "94123456");

    // Back on the Info tab the new logger is read, its one sensor at the top.
    tabs->setCurrentIndex(0);
    ASSERT_TRUE(WaitFor([&] { return Text(*window, "serialValue") == "95999999"; }))
        << info.Memo().toStdString();
    EXPECT_EQ(Text(*window, "temp3Value"), Degrees(next.t1));
    EXPECT_EQ(Text(*window, "temp1Value"), "");
}

TEST_F(MainWindowTest, TheLastStatusPanelNamesTheLink) {
    const struct {
        const char* configured;  // com-port of the configuration file
        std::vector<std::string> args;
        QString panel;
    } cases[] = {
        // Port 0 is a serial port here (/dev/ttyUSB0), so only a negative
        // one means the driver.
        {"3", {}, "COM: 3"},
        {"0", {}, "COM: 0"},
        {"-1", {}, "D2XX"},
        {"-1", {"--com", "5"}, "COM: 5"},
        {"3", {"--d2xx"}, "D2XX"},
        // A device named by path is the link, whatever the configuration says.
        {"-1", {"--port", "/dev/pts/77"}, "COM: /dev/pts/77"},
        {"3", {"--port", "/dev/ttyACM0"}, "COM: /dev/ttyACM0"},
        {"-1", {"--sim"}, "SIM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.configured) + " " + (c.args.empty() ? "" : c.args.front()));
        WriteFile(ConfigFile(), std::string("[OPTIONS]\r\nCOMPORT=") + c.configured + "\r\n");
        // No session: the worker would soon write its own texts there.
        const auto window = Open(ParseGlobalOptions(c.args), 3600s);
        EXPECT_EQ(window->PanelText(5).toStdString(), c.panel.toStdString());
    }
}

TEST_F(MainWindowTest, TheClocksTickBetweenTheWorkersReports) {
    WriteFile(ConfigFile(), "[OPTIONS]\r\nSetTimeSetup=0\r\nShowGraphAfterRead=0\r\n");
    GlobalOptions options;
    options.simulate = "soil4";
    const auto window = Open(options);
    InfoTab& info = window->Info();
    ASSERT_TRUE(WaitFor([&] { return info.Row().Text(5) == "FIN"; })) << info.Memo().toStdString();
    // On the Options tab the worker reports nothing for as long as the user
    // stays; every clock goes on all the same.
    window->ShowTab("Options");
    QTest::qWait(300);
    const std::string local = window->PanelText(3).toStdString();
    const std::string utc = window->PanelText(4).toStdString();
    const std::string pc = Text(*window, "pcClock").toStdString();
    const QString logger = Text(*window, "loggerClock");
    QTest::qWait(2100);
    EXPECT_NE(window->PanelText(3).toStdString(), local);
    EXPECT_NE(window->PanelText(4).toStdString(), utc);
    EXPECT_NE(Text(*window, "pcClock").toStdString(), pc);
    const QString later = Text(*window, "loggerClock");
    EXPECT_NE(later.toStdString(), logger.toStdString());
    // The logger's clock goes on from its own time, not from the computer's.
    QDateTime read = QDateTime::fromString(logger.left(19), "dd.MM.yyyy HH:mm:ss");
    QDateTime now = QDateTime::fromString(later.left(19), "dd.MM.yyyy HH:mm:ss");
    EXPECT_NEAR(double(read.secsTo(now)), 2, 1)
        << logger.toStdString() << " " << later.toStdString();
    EXPECT_TRUE(later.endsWith(" UTC, zone +1 h")) << later.toStdString();
}

TEST_F(MainWindowTest, TheKKeyCutsTheLinkOnlyWhenNoTextFieldHasTheFocus) {
    WriteFile(ConfigFile(), "[OPTIONS]\r\nSetTimeSetup=0\r\nShowGraphAfterRead=0\r\n");
    GlobalOptions options;
    options.simulate = "soil4";
    Worker* worker = nullptr;
    const auto window = Open(options, 100ms, [&](MainWindowSetup& s) {
        s.prepareWorker = [&worker](Worker& w) {
            w.SetPacing(testing::FastPacing());
            worker = &w;
        };
    });
    InfoTab& info = window->Info();
    ASSERT_TRUE(WaitFor([&] { return info.Row().Text(5) == "FIN"; })) << info.Memo().toStdString();
    ASSERT_NE(worker, nullptr);
    // The worker's loops mend a cut link at once; with the worker ended, the
    // link keeps whatever the key did to it.
    window->ShowTab("Options");
    worker->SetLoopType(LoopType::ltFin);
    ASSERT_TRUE(worker->WaitForEnd(5s));
    worker->SetTerminateNip(false);
    auto* folder = window->findChild<QLineEdit*>("saveFolder");
    ASSERT_NE(folder, nullptr);
    folder->setFocus();
    folder->clear();
    QTest::keyClicks(folder, "kk");
    QTest::qWait(100);
    EXPECT_EQ(folder->text(), "kk");
    EXPECT_FALSE(worker->TerminateNip());

    auto* tabs = window->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setFocus();
    QTest::keyClick(tabs, Qt::Key_K);
    QTest::qWait(100);
    EXPECT_TRUE(worker->TerminateNip());

    // The About tab names the key.
    bool named = false;
    for (const QLabel* line : window->findChildren<QLabel*>("shortcut"))
        named = named || line->text().startsWith("K ");
    EXPECT_TRUE(named);
}

// Keeps what the window hands the viewer after a download.
class RecordingViewer final : public DataViewer {
  public:
    bool Available() const override { return true; }
    void BeginDownload(bool, int) override {}
    void AddRecord(const Measurement&) override {}
    void EndDownload() override {}
    void ShowDownload(const DownloadHandOver& handOver) override { handOvers.push_back(handOver); }
    bool ShowFolder(const FolderView&) override { return false; }
    void Close() override {}
    std::vector<DownloadHandOver> handOvers;
};

TEST_F(MainWindowTest, TheViewerAfterADownloadIsTitledWithItsFileAndTheDownloadTime) {
    WriteFile(ConfigFile(), "[OPTIONS]\r\nSetTimeSetup=0\r\nShowGraphAfterRead=1\r\n");
    GlobalOptions options;
    options.simulate = "soil4";
    auto viewer = std::make_shared<RecordingViewer>();
    const auto window = Open(options, 100ms, [&](MainWindowSetup& s) { s.viewer = viewer; });
    ASSERT_TRUE(WaitFor([&] { return !viewer->handOvers.empty(); }))
        << window->Info().Memo().toStdString();
    const DownloadHandOver& handOver = viewer->handOvers.front();
    const std::string file = fs::path(handOver.dataFile.toStdString()).filename().string();
    ASSERT_FALSE(file.empty());
    const QRegularExpression caption(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(QString::fromStdString(file)) + ", downloaded in \\d+ s"));
    EXPECT_TRUE(caption.match(handOver.caption).hasMatch()) << handOver.caption.toStdString();
}

TEST_F(MainWindowTest, EscBeforeTheStartTimerKeepsTheWorkerFromStarting) {
    GlobalOptions options;
    options.simulate = "soil4";
    const auto window = Open(options, 300ms);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::qWait(1000);
    // A started worker would have reported the adapter and the logger.
    EXPECT_EQ(window->Info().MainMessage(), "No JRN Adapter !");
    EXPECT_EQ(window->Info().Memo(), "");
    EXPECT_EQ(window->DeviceView().adapterNumber, "");
}

TEST_F(MainWindowTest, ClosingBeforeAnyAdapterWasFoundSavesTheConfigurationOnce) {
    GlobalOptions options;
    options.port = (folder_ / "no-such-tty").string();
    auto window = Open(options, 10ms);
    // The worker runs and finds nothing.
    ASSERT_TRUE(WaitFor([&] { return !window->Info().Memo().isEmpty(); }));
    EXPECT_EQ(window->DeviceView().adapterNumber, "");
    ASSERT_FALSE(fs::exists(ConfigFile()));

    QElapsedTimer closing;
    closing.start();
    EXPECT_TRUE(window->close());
    EXPECT_LT(closing.elapsed(), 5000);
    EXPECT_TRUE(window->Info().Memo().contains("Closing"));
    ASSERT_TRUE(fs::exists(ConfigFile()));
    EXPECT_NE(ReadFile(ConfigFile()).find("TYPZARIZENI="), std::string::npos);

    // Destroying the closed window saves nothing more.
    fs::remove(ConfigFile());
    window.reset();
    EXPECT_FALSE(fs::exists(ConfigFile()));
}

TEST_F(MainWindowTest, ReadAgainReadsTheLoggerReadAlreadyOnceMore) {
    WriteFile(ConfigFile(), "[OPTIONS]\r\nSetTimeSetup=0\r\nShowGraphAfterRead=0\r\n");
    GlobalOptions options;
    options.simulate = "soil4";
    const auto window = Open(options);
    InfoTab& info = window->Info();
    auto* readAgain = window->findChild<QPushButton*>("readAgain");
    ASSERT_NE(readAgain, nullptr);
    ASSERT_TRUE(WaitFor([&] {
        return info.MainMessage() == "You've already read this device !!!";
    })) << info.Memo().toStdString();
    EXPECT_TRUE(readAgain->isVisible());
    const fs::path first = window->DeviceView().dataFile;
    ASSERT_TRUE(fs::exists(first)) << first;
    const std::size_t lines = LineCount(first);
    fs::remove(first);

    QTest::mouseClick(readAgain, Qt::LeftButton);
    EXPECT_EQ(info.MainMessage(), "Duplicity allowed");
    EXPECT_FALSE(readAgain->isVisible());
    // Read from the start again, into a file of its own.
    ASSERT_TRUE(WaitFor([&] {
        const std::string file = window->DeviceView().dataFile;
        return !file.empty() && fs::exists(file);
    })) << info.Memo().toStdString();
    ASSERT_TRUE(WaitFor([&] {
        return info.MainMessage() == "You've already read this device !!!";
    })) << info.Memo().toStdString();
    EXPECT_EQ(LineCount(window->DeviceView().dataFile), lines);
}

TEST_F(MainWindowTest, ADownloadCutShortSaysSoAndTheLoggerIsReadAgainWhenItComesBack) {
    // The adapter is pulled about half-way through a download of 3,000
    // records: what was read is saved, but neither the main message nor the
    // status row may say that the download finished. Plugged back in, the
    // same logger is read again, to the end.
    WriteFile(ConfigFile(), "[OPTIONS]\r\nSetTimeSetup=0\r\nShowGraphAfterRead=0\r\n");
    WriteFile(folder_ / "big.txt", "scenario=soil4\nmemory-records=3000\n");
    GlobalOptions options;
    options.simulate = (folder_ / "big.txt").string();
    const auto window = Open(options, 300ms);
    sim::MemoryScenario memory;
    WithLogger([&](sim::Logger& l) { memory = l.MemorySetup(); });
    const std::size_t records = sim::ExpectedRecords(memory, 0, {}).size();
    // Each record takes about 21 bytes on the wire.
    sim::TheBus().UnplugAfterBytes(0, static_cast<int>(records * 21 / 2));

    InfoTab& info = window->Info();
    const QString finished = "Transfer of the data is finished !";
    ASSERT_TRUE(WaitFor([&] {
        return info.MainMessage() == finished || info.MainMessage().startsWith("Incomplete");
    })) << info.MainMessage().toStdString()
        << "\n"
        << info.Memo().toStdString();
    const WorkerView cut = window->DeviceView();
    ASSERT_FALSE(cut.lastRead.complete);
    EXPECT_GT(cut.lastRead.reached, 0u);
    EXPECT_LT(cut.lastRead.reached, cut.lastRead.end);
    EXPECT_EQ(info.MainMessage().toStdString(),
              Format("Incomplete: read up to $%s of $%s, the rest stays in the logger !",
                     IntToHex(uint64_t{cut.lastRead.reached}, 6),
                     IntToHex(uint64_t{cut.lastRead.end}, 6)));
    EXPECT_NE(info.Row().Text(5), "FIN");
    EXPECT_EQ(info.Row().Code(5), -1);
    ASSERT_TRUE(fs::exists(cut.dataFile)) << cut.dataFile;
    const std::size_t kept = LineCount(cut.dataFile);
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, records);

    sim::TheBus().Plug(0);
    ASSERT_TRUE(WaitFor([&] {
        return info.Row().Text(5) == "FIN" && info.MainMessage() == finished;
    })) << info.MainMessage().toStdString()
        << "\n"
        << info.Memo().toStdString();
    const WorkerView whole = window->DeviceView();
    EXPECT_TRUE(whole.lastRead.complete);
    EXPECT_NE(whole.dataFile, cut.dataFile);
    EXPECT_EQ(LineCount(whole.dataFile), records);
    EXPECT_EQ(info.Row().Code(5), 1);
}

TEST_F(MainWindowTest, AnNbIotLoggerShowsItsTabAndAsksForTheNbIotModeOncePerSerial) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        WriteFile(ConfigFile(), "[OPTIONS]\r\nSetTimeSetup=0\r\nShowGraphAfterRead=0\r\n");
        questions_ = std::make_shared<ScriptedQuestions>();
        questions_->answer = yes;
        GlobalOptions options;
        options.simulate = "nbiot";
        const auto window = Open(options);
        EXPECT_FALSE(window->TabShown("NBIOT"));
        InfoTab& info = window->Info();
        ASSERT_TRUE(WaitFor([&] { return info.Row().Text(5) == "FIN"; }))
            << info.Memo().toStdString();
        EXPECT_TRUE(Text(*window, "serialValue").startsWith("97"));
        EXPECT_TRUE(window->TabShown("NBIOT"));
        ASSERT_EQ(questions_->asked.size(), 1u);
        EXPECT_NE(questions_->asked[0].find("Do you want to switch into NBIOT mode ?"),
                  std::string::npos);
        EXPECT_EQ(window->Config().F97, yes);
        sim::TheBus().Reset();
    }
}

TEST_F(MainWindowTest, ASerialThatIsNoNumberIsOneMemoLineNotAnErrorBox) {
    WriteFile(ConfigFile(), "[OPTIONS]\r\nSetTimeSetup=0\r\n");
    GlobalOptions options;
    options.simulate = "soil4";
    // The simulated adapter exists once the window has chosen its link; the
    // logger on it is swapped before the session starts.
    const auto window = Open(options, 300ms);
    sim::LoggerConfig odd = sim::DefaultLoggerConfig(sim::LoggerModel::Soil4);
    // Neither decimal nor hexadecimal.
    odd.serial = "9Z123456";
    sim::TheBus().AttachLogger(0, odd);
    InfoTab& info = window->Info();
    ASSERT_TRUE(WaitFor([&] { return info.Memo().contains("Cannot convert 9Z123456 to serial"); }))
        << info.Memo().toStdString();
    QTest::qWait(300);
    EXPECT_TRUE(questions_->told.empty());
    EXPECT_TRUE(questions_->asked.empty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(info.Memo().contains("Data saved")) << info.Memo().toStdString();
}

TEST_F(MainWindowTest, TheConfigurationsEditionNamesTheWindowAndItsTabs) {
    const struct {
        const char* options;
        const char* captionStart;
        const char* currentTab;
        bool nbiot, flash;
    } cases[] = {
        {"", "Vizmo ", "Info", false, false},
        {"F97=1", "NB-IOT version Vizmo ", "Info", true, false},
        {"Tarvo=1", "Continual tester for KVL  ", "Utility", false, false},
        {"FlashFirmware=0", "Firmware update is disabled, set flashfirmware=1 in ", "Info", false,
         false},
        {"TabFirmware=1", "Vizmo ", "Info", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        WriteFile(ConfigFile(), std::string("[OPTIONS]\r\n") + c.options + "\r\n");
        const auto window = Open({}, 3600s);
        EXPECT_TRUE(window->windowTitle().startsWith(c.captionStart))
            << window->windowTitle().toStdString();
        // The file to edit is the one the program reads.
        if (std::string(c.options) == "FlashFirmware=0") {
            EXPECT_TRUE(window->windowTitle().startsWith(
                QString(c.captionStart) + QString::fromStdString(ConfigFile().string()) +
                "! Ver: Vizmo "))
                << window->windowTitle().toStdString();
        }
        EXPECT_EQ(window->CurrentTab(), c.currentTab);
        EXPECT_EQ(window->TabShown("NBIOT"), c.nbiot);
        EXPECT_EQ(window->TabShown("Flash firmware"), c.flash);
        EXPECT_TRUE(window->TabShown("About"));
    }
}

TEST_F(MainWindowTest, AnOldBuildSaysSoAndThenAsksToUpdate) {
    const DateTime today = std::floor(Now());
    const struct {
        DateTime built;
        bool outdated, asked;
    } cases[] = {
        {today, false, false},
        {today - 365, false, false},
        {today - 2 * 365 - 1, true, false},
        {today - 2 * 365 - 9, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatDateTime("yyyy-mm-dd", c.built));
        questions_ = std::make_shared<ScriptedQuestions>();
        const auto window = Open({}, 3600s, [&](MainWindowSetup& s) { s.buildDay = c.built; });
        QTest::qWait(50);
        EXPECT_EQ(window->windowTitle() ==
                      "Your software is outdated, please upgrade using \"option/check update",
                  c.outdated)
            << window->windowTitle().toStdString();
        ASSERT_EQ(questions_->asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(questions_->asked[0],
                      "Properties setup: Your software is old. Do You want to download new "
                      "version from WEB ?");
        }
    }
    // The build's own day is never outdated.
    EXPECT_GE(BuildDay(), today - 1);
}

TEST_F(MainWindowTest, TheOptionsTabNamesTheAdapterFirmwareTheProgramHolds) {
    // Without a container the tab says which file it looked for.
    {
        const auto window = Open({}, 10ms);
        QTest::qWait(200);
        EXPECT_EQ(window->LocalAdapterFirmwareText().toStdString(),
                  "file " + (folder_ / "program" / "fw" / "vizmo.tau").string() + " doesnt exists");
    }
    // The newest firmware for the adapter's hardware, not another's.
    std::string payload;
    for (const auto& [hw, fw] : {std::pair{209, 0x25}, {209, 0x26}, {210, 0x40}})
        for (uint16_t address : {0x0100, 0x0101})
            payload += EncodeRecord(uint8_t(hw), uint8_t(fw), address, 0x1234);
    const std::vector<uint8_t> plain(payload.begin(), payload.end());
    const std::vector<uint8_t> container =
        EncryptContainer({1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}, plain, "phrase");
    fs::create_directories(folder_ / "program" / "fw");
    WriteFile(folder_ / "program" / "fw" / "vizmo.tau",
              std::string(container.begin(), container.end()));
    WriteFile(ConfigFile(), "[OPTIONS]\r\nFWPASSPHRASE=phrase\r\n");
    const auto window = Open({}, 10ms);
    QTest::qWait(200);
    EXPECT_EQ(window->LocalAdapterFirmwareText().toStdString(), "$D1.$26");
}

TEST_F(MainWindowTest, AnAdapterFirmwareTooOldToWorkWithEndsTheProgram) {
    const struct {
        uint8_t firmware;
        bool ends;
    } cases[] = {{36, true}, {37, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.firmware));
        questions_ = std::make_shared<ScriptedQuestions>();
        fs::remove(ConfigFile());
        GlobalOptions options;
        options.simulate = "soil4";
        const auto window = Open(options, 300ms);
        ASSERT_TRUE(sim::TheBus().WithAdapter(
            0, [&](sim::Adapter& a) { a.Config().firmware = c.firmware; }));
        ASSERT_TRUE(WaitFor([&] {
            return !window->isVisible() || window->Info().Row().Text(5) == "FIN";
        })) << window->Info().Memo().toStdString();
        if (c.ends) {
            ASSERT_EQ(questions_->told.size(), 1u);
            EXPECT_EQ(questions_->told[0], "Cannot continue with JRN firmware < $25");
            EXPECT_EQ(window->Info().Sign().WarningPicture(), "red-triangle.svg");
            // Ended the usual way: the worker stopped, the options saved once.
            EXPECT_TRUE(fs::exists(ConfigFile()));
            EXPECT_EQ(window->DeviceView().adapterNumber, "");
        } else {
            EXPECT_TRUE(questions_->told.empty());
        }
        sim::TheBus().Reset();
    }
}

TEST_F(MainWindowTest, LoggerFirmwareOlderThanOneFiftyEndsTheProgramOnce) {
    const struct {
        const char* header;
        QString label;
        bool ends;
    } cases[] = {
        {"TUPO*54.01.52;current", "1.52", false},
        {"TUPO*54.01.49;old", "1.49", true},
        {"TUPO*54.00.99;older", "0.99", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        questions_ = std::make_shared<ScriptedQuestions>();
        fs::remove(ConfigFile());
        fs::create_directories(folder_ / "program" / "fw");
        // The soil logger of the third generation is the kind a new configuration
        // remembers.
        WriteFile(folder_ / "program" / "fw" / "QLT3.txt", std::string(c.header) + "\r\n");
        const auto window = Open({}, 10ms);
        QTest::qWait(300);
        EXPECT_EQ(window->LocalLoggerFirmwareText().toStdString(), c.label.toStdString());
        if (c.ends) {
            ASSERT_EQ(questions_->told.size(), 1u);
            EXPECT_EQ(questions_->told[0],
                      "Cannot continue with fw/sub=" + c.label.toStdString().replace(1, 1, "/") +
                          " \nPlease copy QLT3.txt with fw/sub>=1.50 into fw folder");
            EXPECT_FALSE(window->isVisible());
            EXPECT_TRUE(fs::exists(ConfigFile()));
        } else {
            EXPECT_TRUE(questions_->told.empty());
            EXPECT_TRUE(window->isVisible());
            EXPECT_FALSE(fs::exists(ConfigFile()));
        }
    }
}

}  // namespace
}  // namespace vizmo

int main(int argc, char** argv) {
    // Nothing here needs a screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The worker's own files (command log, exceptions) go to a folder of
    // this run, set before any worker thread reads it.
    vizmo::testing::UseTemporaryHome();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
