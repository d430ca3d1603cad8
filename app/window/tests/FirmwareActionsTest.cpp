// The Software update group and the Flash firmware tab: the update check
// against a local HTTPS server, and flashes from the window into the
// simulated adapter and logger.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window/FirmwareTab.h"
#include "app/window/InfoTab.h"
#include "app/window/SoftwareUpdate.h"
#include "app/window/tests/WindowTestSupport.h"
#include "base/Paths.h"
#include "link/DriverCheck.h"
#include "link/FirmwareContainer.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/WebServer.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::WriteFile;
using windowtest::WaitFor;

// The same phrase goes into the ini as FWPASSPHRASE in Open and encrypts every container built
// here, so the window's worker can open them.
constexpr const char* kPhrase = "field phrase";

// Builds an encrypted container whose records all carry fw. One record at address 0 holds 0, and
// three at 0x0102, 0x0104 and 0x0106 hold 0x1200 + fw, so fw 0x26 stores 0x1226. Containers for
// different fw therefore differ in content, which the ReadFile comparisons rely on.
std::string Container(uint8_t fw) {
    std::string payload = EncodeRecord(209, fw, 0x0000, 0x0000);
    for (uint16_t address : {0x0102, 0x0104, 0x0106})
        payload += EncodeRecord(209, fw, address, uint16_t(0x1200 + fw));
    const std::vector<uint8_t> plain(payload.begin(), payload.end());
    const auto file =
        EncryptContainer({1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}, plain, kPhrase);
    return std::string(file.begin(), file.end());
}

// The body after the header line is fixed, so two logger files differ only in their header. The
// tests read versions from it: "TUPO*54.01.52" is reported as 1.52, and "54.02.51" is a logger
// minor of 51.
std::string LoggerFirmware(const std::string& header) {
    return header +
           "\r\n:100000000C9434000C9446000C9446000C944600A4\r\n:0400100000C9446091\r\n"
           ":00000001FF\r\n";
}

// Answers like ScriptedQuestions and picks the files it is given.
class PickingQuestions final : public UserQuestions {
  public:
    // Records each question as "title: text" and always answers no.
    bool AskYesNo(const QString& title, const QString& text) override {
        asked.push_back((title + ": " + text).toStdString());
        return false;
    }
    void Tell(const QString& text) override { told.push_back(text.toStdString()); }
    // Hands out the queued files in order. An empty queue returns an empty QString, which the
    // tests use as a cancelled choice.
    QString ChooseFile(const QString&) override {
        if (files.empty()) return {};
        const QString file = files.front();
        files.pop_front();
        return file;
    }
    std::deque<QString> files;
    std::vector<std::string> asked, told;
};

// Each test owns the program folder's fw/ subfolder and a fresh config folder. The web server is a
// member, so it starts before the window that queries it.
class FirmwareActionsTest : public ::testing::Test {
  protected:
    // The program folder is the worker's too (the test run's VIZMO_HOME), so
    // what the check downloads is what the worker flashes from.
    void SetUp() override {
        program_ = ProgramFolder();
        // Clearing fw/ in SetUp means each test sees only the firmware files it writes itself.
        fs::remove_all(program_ / "fw");
        fs::create_directories(program_ / "fw");
    }
    void TearDown() override {
        // Resetting the simulated bus keeps one test's adapter and logger state from leaking into
        // the next test.
        sim::TheBus().Reset();
        fs::remove_all(program_ / "fw");
    }

    // Writes the ini with the passphrase, READDATA=0 and the test's extra lines, then builds the
    // window with fast worker pacing, a 50 ms start delay, the shared questions and no viewer. An
    // empty simulate string leaves the window without an adapter.
    std::unique_ptr<MainWindow> Open(const std::string& simulate, const std::string& ini) {
        WriteFile(folder_ / "vizmo.ini",
                  "[OPTIONS]\r\nFWPASSPHRASE=" + std::string(kPhrase) + "\r\nREADDATA=0\r\n" + ini);
        GlobalOptions options;
        options.simulate = simulate;
        options.configFile = folder_ / "vizmo.ini";
        MainWindowSetup setup;
        setup.options = std::move(options);
        setup.environment = ConfigurationEnvironment{program_, '.', [] { return Now(); }};
        setup.prepareWorker = [](Worker& w) { w.SetPacing(testing::FastPacing()); };
        setup.startDelay = 50ms;
        setup.questions = questions_;
        setup.viewer = NoViewer();
        setup.useUpdateServer = true;
        auto window = std::make_unique<MainWindow>(std::move(setup));
        window->show();
        return window;
    }

    // Returns a text naming the missing label instead of failing, so a mismatch still prints a
    // readable message.
    static QString Label(const MainWindow& window, const char* name) {
        const auto* label = window.findChild<QLabel*>(name);
        return label ? label->text() : QString("(no label %1)").arg(name);
    }
    static void Click(MainWindow& window, const char* name) {
        auto* button = window.findChild<QPushButton*>(name);
        // ASSERT_NE in a void helper only returns from the helper, so the calling test goes on
        // after a missing button.
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    static uint8_t AdapterFirmware() {
        // Stays 0 when adapter 0 is absent and the lambda never runs.
        uint8_t fw = 0;
        sim::TheBus().WithAdapter(0, [&](sim::Adapter& a) { fw = a.Config().firmware; });
        return fw;
    }
    static int LoggerMinor() {
        // -1 means no adapter or no logger was found.
        int minor = -1;
        sim::TheBus().WithAdapter(0, [&](sim::Adapter& a) {
            if (a.GetLogger()) minor = a.GetLogger()->Config().fwMinor;
        });
        return minor;
    }

    fs::path program_;
    testing::TempFolder folder_;
    testing::WebServer server_;
    // server_ is declared before this member, so it is already constructed when its CA file is
    // passed to the environment.
    ScopedEnv ca_{"VIZMO_UPDATE_CA", server_.CaFile()};
    // A start-up check (the logger firmware file missing) must not reach
    // out of this computer; tests that want the server name it.
    ScopedEnv noServer_{"VIZMO_UPDATE_URL", testing::UnusedLocalUrl()};
    // The same object is handed to the window in Open, so the tests can inspect what the window
    // asked, told or was given.
    std::shared_ptr<PickingQuestions> questions_ = std::make_shared<PickingQuestions>();
};

// The local QLT3.txt is older than the server's copy (1.50 vs 1.52), QLT.txt is the same on both,
// and vizmo.tau is 0x25 locally vs 0x26 on the server. Only the two newer files should be
// replaced, and proj2.INF should yield exactly one program-update question.
TEST_F(FirmwareActionsTest, CheckForUpdateFetchesNewerFilesWhileTheWindowGoesOn) {
    ASSERT_TRUE(server_.Running());
    ScopedEnv url("VIZMO_UPDATE_URL", server_.Url());
    WriteFile(program_ / "fw" / "QLT3.txt", LoggerFirmware("TUPO*54.01.50;old"));
    WriteFile(program_ / "fw" / "QLT.txt", LoggerFirmware("TUPO*54.01.52;same"));
    WriteFile(program_ / "fw" / "vizmo.tau", Container(0x25));
    server_.Put("QLT3.txt", LoggerFirmware("TUPO*54.01.52;new"));
    server_.Put("QLT.txt", LoggerFirmware("TUPO*54.01.52;same"));
    server_.Put("vizmo.tau", Container(0x26));
    server_.Put("proj2.INF",
                "[update]\r\nVersion=999.0\r\nDate=2026-12-01\r\nNotes=Faster\r\n"
                "Address=https://vizmo.example.org/download\r\n");
    auto window = Open("", "");
    window->ShowTab("Options");
    EXPECT_EQ(Label(*window, "firmwareMessage"), "_____________");
    EXPECT_EQ(Label(*window, "webQltFirmware"), "\"Check for update\"");

    // The window answers its timers while the check runs on its own thread.
    int ticks = 0;
    // A 1 ms timer counts ticks while the click runs. Labels are checked right after the click, so
    // the check finishes inside it, and ticks > 0 shows that events kept being processed
    // meanwhile.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    Click(*window, "checkForUpdate");
    ticker.stop();
    EXPECT_GT(ticks, 0);

    EXPECT_EQ(Label(*window, "webQltFirmware"), "local fw QLT.txt (1.52) is actual (web 1.52) ");
    // 209 and 0x26, the values passed to EncodeRecord in Container(0x26), written in hex.
    EXPECT_EQ(Label(*window, "webJrnFirmware"), "Upgraded to $D1.$26");
    EXPECT_EQ(Label(*window, "firmwareMessage"), "Finished !");
    const std::string memo = window->Info().Memo().toStdString();
    EXPECT_NE(memo.find("Downloading QLT3.txt from HTTP\nUpgraded QLT3.txt to 1.52\n"),
              std::string::npos)
        << memo;
    EXPECT_EQ(ReadFile(program_ / "fw" / "QLT3.txt"), LoggerFirmware("TUPO*54.01.52;new"));
    EXPECT_EQ(ReadFile(program_ / "fw" / "vizmo.tau"), Container(0x26));
    // The wizard tells what the newer program is and offers its page.
    ASSERT_EQ(questions_->asked.size(), 1u);
    EXPECT_EQ(questions_->asked[0],
              "Program update: Version 999.0 of the program is available (2026-12-01).\n\n"
              "Faster\n\nOpen https://vizmo.example.org/download in the browser?");
}

TEST_F(FirmwareActionsTest, AnUnreachableServerIsSaidAndTheStartUpRunsAgain) {
    ScopedEnv url("VIZMO_UPDATE_URL", testing::UnusedLocalUrl());
    auto window = Open("", "");
    window->ShowTab("Options");
    // Waits past the 50 ms start delay before clicking.
    QTest::qWait(100);
    Click(*window, "checkForUpdate");
    EXPECT_EQ(window->Info().MainMessage(), "Cannot download QLT3.txt from web");
    EXPECT_NE(window->Info().Memo().indexOf("Cannot download QLT3.txt from web"), -1);
    EXPECT_EQ(Label(*window, "webQltFirmware"), "Cannot find QLT3.txt fw on web");
    EXPECT_EQ(Label(*window, "webJrnFirmware"), "");
    EXPECT_TRUE(questions_->asked.empty());
    // With no simulated adapter, the main message returns to the adapter prompt once the failed
    // check is over.
    EXPECT_TRUE(WaitFor([&] { return window->Info().MainMessage() == "Connect the adapter !!!"; }));
}

TEST_F(FirmwareActionsTest, AStartWithoutLoggerFirmwareChecksAndThenReadsTheLoggerOnTheInfoTab) {
    // A fresh install: no logger firmware in fw/, so the check runs at start,
    // and no update server answers.
    auto window = Open("soil4", "SetTimeSetup=0\r\n");
    std::string serial;
    ASSERT_TRUE(sim::TheBus().WithAdapter(0, [&](sim::Adapter& a) {
        if (a.GetLogger()) serial = a.GetLogger()->Config().serial;
    }));
    // A non-empty serial keeps the next wait from passing trivially on an empty label.
    ASSERT_FALSE(serial.empty());
    ASSERT_TRUE(WaitFor([&] { return Label(*window, "serialValue").toStdString() == serial; }))
        << window->CurrentTab().toStdString() << "\n"
        << window->Info().Memo().toStdString();
    EXPECT_EQ(window->CurrentTab(), "Info");
    // One line says what the check came to, with its reason; its steps are
    // not repeated at every start.
    const QString memo = window->Info().Memo();
    // Exactly one summary line is expected, and the download steps are not logged at start.
    EXPECT_EQ(memo.count("Update check at start: failed ("), 1) << memo.toStdString();
    EXPECT_FALSE(memo.contains("Downloading QLT3.txt from HTTP")) << memo.toStdString();
}

TEST_F(FirmwareActionsTest, FlashJrnAdapterTakesTheNewerContainerAndFlashesIt) {
    ASSERT_TRUE(server_.Running());
    ScopedEnv url("VIZMO_UPDATE_URL", server_.Url());
    // The logger files are the same locally and on the server, so only the adapter container is
    // newer (0x25 locally, 0x26 on the server).
    WriteFile(program_ / "fw" / "QLT3.txt", LoggerFirmware("TUPO*54.02.51;same"));
    WriteFile(program_ / "fw" / "QLT.txt", LoggerFirmware("TUPO*54.02.51;same"));
    WriteFile(program_ / "fw" / "vizmo.tau", Container(0x25));
    server_.Put("QLT3.txt", LoggerFirmware("TUPO*54.02.51;same"));
    server_.Put("QLT.txt", LoggerFirmware("TUPO*54.02.51;same"));
    server_.Put("vizmo.tau", Container(0x26));
    auto window = Open("soil4", "FlashFirmware=1\r\n");
    // An adapter number appears only once the simulated adapter has been read, which must happen
    // before its firmware is compared.
    ASSERT_TRUE(WaitFor([&] { return !window->DeviceView().adapterNumber.empty(); }));
    ASSERT_EQ(AdapterFirmware(), 0x25);
    window->ShowTab("Options");
    Click(*window, "flashJrnAdapter");
    EXPECT_EQ(Label(*window, "webJrnFirmware"), "Upgraded to $D1.$26");
    // The flash runs in the worker, so the test polls the simulated adapter until it reports 0x26.
    ASSERT_TRUE(WaitFor([&] { return AdapterFirmware() == 0x26; }))
        << window->Info().Memo().toStdString();
    EXPECT_TRUE(WaitFor([&] { return Label(*window, "firmwareMessage") == "Flash finished"; }))
        << Label(*window, "firmwareMessage").toStdString();
}

TEST_F(FirmwareActionsTest, TheFlashFirmwareTabFlashesThePickedFileAndLogsIt) {
    const fs::path file = folder_ / "QLT-autumn.txt";
    WriteFile(file, LoggerFirmware("TUPO*54.02.40;autumn"));
    WriteFile(program_ / "fw" / "QLT.txt", LoggerFirmware("TUPO*54.02.51;same"));
    auto window = Open("soil4", "TabFirmware=1\r\nFlashFirmware=1\r\n");
    ASSERT_TRUE(window->TabShown("Flash firmware"));
    // Waits until the simulated logger reports minor 51, so the drop to 40 afterwards can only
    // come from this flash.
    ASSERT_TRUE(WaitFor([&] { return LoggerMinor() == 51; }));
    questions_->files = {QString::fromStdString(file.string())};
    window->ShowTab("Flash firmware");
    Click(*window, "browseFirmware");
    auto* files = window->findChild<QComboBox*>("firmwareFiles");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->currentText().toStdString(), file.string());
    EXPECT_EQ(Label(*window, "firmwareHeader"), "TUPO*54.02.40;autumn");

    // Older than what the logger runs: flashed all the same, in the worker.
    Click(*window, "flashQltFile");
    ASSERT_TRUE(WaitFor([&] { return LoggerMinor() == 40; }));
    auto* log = window->findChild<QTextEdit*>("flashLog");
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(WaitFor([&] { return log->toPlainText().contains("Flashing went OK"); }))
        << log->toPlainText().toStdString();
    EXPECT_EQ(log->toPlainText(),
              "TUPO*54.02.40;autumn\nFINISHED !!!\nTUPO*54.02.40;autumn\nFlashing went OK");
    const QString html = log->toHtml();
    // In the log's HTML, red appears before "FINISHED", green appears after it, and some text is
    // bold.
    EXPECT_LT(html.indexOf("#ff0000"), html.indexOf("FINISHED"));
    EXPECT_GT(html.indexOf("#008000"), html.indexOf("FINISHED"));
    EXPECT_NE(html.indexOf("font-weight:700"), -1) << html.toStdString();
}

// The same file picked six times leaves a single entry, placed before the default fw/QLT3.txt. Six
// different picks then keep only the last five, so QLT-1 and the default drop out.
TEST_F(FirmwareActionsTest, TheFileListKeepsTheFiveChosenLastNewestFirst) {
    std::vector<QString> names;
    for (int i = 1; i <= 6; ++i) {
        const fs::path file = folder_ / ("QLT-" + std::to_string(i) + ".txt");
        WriteFile(file, LoggerFirmware("TUPO*54.02.5" + std::to_string(i) + ";x"));
        names.push_back(QString::fromStdString(file.string()));
    }
    auto window = Open("", "TabFirmware=1\r\n");
    window->ShowTab("Flash firmware");
    for (int i = 0; i < 6; ++i) questions_->files.push_back(names[0]);
    for (int i = 0; i < 6; ++i) Click(*window, "browseFirmware");
    // One entry for it, before the file offered at the start (ASCII1).
    const std::vector<std::string>& atx = window->Config().Atx;
    ASSERT_EQ(atx.size(), 2u);
    EXPECT_EQ(atx[0], names[0].toStdString());
    EXPECT_EQ(atx[1], (program_ / "fw" / "QLT3.txt").string());
    EXPECT_EQ(std::count(atx.begin(), atx.end(), names[0].toStdString()), 1);
    for (const QString& name : names) questions_->files.push_back(name);
    for (int i = 0; i < 6; ++i) Click(*window, "browseFirmware");
    std::vector<std::string> newestFirst;
    // Indices 5 down to 1 give QLT-6 first and QLT-2 last.
    for (int i = 5; i >= 1; --i) newestFirst.push_back(names[std::size_t(i)].toStdString());
    EXPECT_EQ(window->Config().Atx, newestFirst);
    // Saved at once, and a cancelled choice changes nothing.
    const std::string saved = ReadFile(folder_ / "vizmo.ini");
    EXPECT_NE(saved.find("A1=" + newestFirst[0]), std::string::npos) << saved;
    EXPECT_NE(saved.find("A5=" + newestFirst[4]), std::string::npos) << saved;
    // The file queue is empty now, so this click is a cancelled choice.
    Click(*window, "browseFirmware");
    EXPECT_EQ(window->Config().Atx, newestFirst);
    auto* files = window->findChild<QComboBox*>("firmwareFiles");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->count(), 5);
    // The header is that of QLT-6, whose version was built as "54.02.5" + "6".
    EXPECT_EQ(Label(*window, "firmwareHeader"), "TUPO*54.02.56;x");
}

TEST_F(FirmwareActionsTest, CheckUsbDriversSaysTheDriverStateAndKeepsTheProgramRunning) {
    auto window = Open("", "");
    window->ShowTab("Options");
    Click(*window, "checkUsbDrivers");
    const QString shown = Label(*window, "firmwareMessage");
    bool known = false;
    // The driver state on the test machine is not fixed, so any of the six DriverState texts is
    // accepted.
    for (int s = 0; s <= 5; ++s)
        known = known || shown.toStdString() == DriverStateToString(DriverState(s));
    EXPECT_TRUE(known) << shown.toStdString();
    EXPECT_NE(window->Info().Memo().indexOf(shown), -1);
    QTest::qWait(100);
    EXPECT_TRUE(window->isVisible());
    // The state goes to the label and the memo, never to a Tell message.
    EXPECT_TRUE(questions_->told.empty());
}

}  // namespace
}  // namespace vizmo
