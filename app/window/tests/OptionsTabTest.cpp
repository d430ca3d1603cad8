// The Options tab in the real window against the in-process simulator: what
// its controls, its shortcuts and its questions hand to the worker, the data
// store, the logger and the configuration file.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Configuration.h"
#include "app/window/BookmarkDialog.h"
#include "app/window/InfoTab.h"
#include "app/window/MainWindow.h"
#include "app/window/OptionsTab.h"
#include "app/window/SignPicture.h"
#include "app/window/StatusRow.h"
#include "app/window/tests/WindowTestSupport.h"
#include "base/DateTime.h"
#include "sim/Bus.h"
#include "sim/LoggerModel.h"
#include "testsupport/SessionSupport.h"
#include "testsupport/TempFolder.h"

namespace vizmo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::WriteFile;

using windowtest::WaitFor;

// Answers in place of the user and keeps what was asked.
class ScriptedQuestions final : public UserQuestions {
  public:
    // Records only the text, dropping the title, and answers with `yes`.
    bool AskYesNo(const QString& title, const QString& text) override {
        asked.push_back(text.toStdString());
        (void)title;
        return yes;
    }
    void Tell(const QString& text) override { told.push_back(text.toStdString()); }
    // Records "title: text", the form in which the date format question is checked later, and
    // answers with `ok`.
    bool AskOkCancel(const QString& title, const QString& text) override {
        asked.push_back((title + ": " + text).toStdString());
        return ok;
    }
    // Counts each dialog and lets answerDialog fill it in and accept it; without answerDialog the
    // dialog counts as cancelled.
    bool RunDialog(QDialog& dialog) override {
        ++dialogs;
        return answerDialog ? answerDialog(dialog) : false;
    }

    bool yes = false;
    bool ok = false;
    std::function<bool(QDialog&)> answerDialog;
    int dialogs = 0;
    std::vector<std::string> asked;
    std::vector<std::string> told;
};

// TearDown resets the shared simulated bus so adapters and loggers from one test do not reach the
// next.
class OptionsTabTest : public ::testing::Test {
  protected:
    void TearDown() override { sim::TheBus().Reset(); }

    // The simulated adapter's window; the session starts after `startDelay`
    // (never, by default: the controls are what is looked at).
    std::unique_ptr<MainWindow> Open(const std::string& ini,
                                     std::chrono::milliseconds startDelay = 3600s) {
        // The [OPTIONS] header is added here, so callers pass only keys; a "[PRODUCTION]" line
        // inside the string starts its own section.
        WriteFile(ConfigFile(), "[OPTIONS]\r\n" + ini);
        GlobalOptions options;
        options.simulate = "soil4";
        options.configFile = ConfigFile();
        MainWindowSetup setup;
        setup.options = std::move(options);
        setup.environment = ConfigurationEnvironment{Program(), '.', [] { return Now(); }};
        // Fast pacing keeps the simulated exchanges short.
        setup.prepareWorker = [](Worker& w) { w.SetPacing(testing::FastPacing()); };
        setup.startDelay = startDelay;
        // The window takes the questions_ pointer now, so a test that replaces questions_ must do
        // it before calling Open.
        setup.questions = questions_;
        // Not the viewer: a download would open it, modally by default.
        setup.viewer = NoViewer();
        auto window = std::make_unique<MainWindow>(std::move(setup));
        window->show();
        window->activateWindow();
        // The key shortcuts sent by Press need the window to be active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    template <typename T>
    static T* Find(const MainWindow& window, const char* name) {
        // A missing child is reported with its object name, and the null pointer is still
        // returned.
        auto* w = window.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Sends Ctrl plus the key to the window, the form of the tab and mode shortcuts.
    static void Press(MainWindow& window, Qt::Key key) {
        QTest::keyClick(&window, key, Qt::ControlModifier);
    }

    fs::path ConfigFile() const { return folder_ / "vizmo.ini"; }
    fs::path Program() const { return folder_ / "program"; }

    // Each test gets its own temporary folder holding the configuration file and the program
    // folder.
    testing::TempFolder folder_;
    std::shared_ptr<ScriptedQuestions> questions_ = std::make_shared<ScriptedQuestions>();
};

// Asked before Intensive or Experiment is taken; the other mode shortcuts ask nothing.
constexpr const char* kModeQuestion = "Enter hour/experiment/intensive mode setting ?";

TEST_F(OptionsTabTest, ModeShortcutsActOnlyWhileChangeModeIsTicked) {
    auto window = Open("SETMETEO=0\r\nMODE=1\r\n");
    auto* changeMode = Find<QCheckBox>(*window, "changeMode");
    auto* modes = Find<QComboBox>(*window, "modeList");
    ASSERT_EQ(window->CurrentTab(), "Info");

    // Unticked: only the tab changes.
    Press(*window, Qt::Key_B);
    EXPECT_EQ(window->CurrentTab(), "Options");
    // While Change mode is unticked the list shows no entry and is disabled, and the interval
    // reads "None".
    EXPECT_EQ(modes->currentIndex(), -1);
    EXPECT_FALSE(modes->isEnabled());
    EXPECT_EQ(window->Options().IntervalText(), "None");
    EXPECT_TRUE(questions_->asked.empty());

    // Ctrl+C ticks Change mode, and the configured MODE=1 shows as Basic.
    Press(*window, Qt::Key_C);
    ASSERT_TRUE(changeMode->isChecked());
    EXPECT_EQ(modes->currentText(), "Basic");
    // Each case gives a key, the answer to the question, the shown entry, the interval text, the
    // worker's MeteoIndex, and whether the question was asked. A "no" to Intensive or Experiment
    // falls back to Basic, code 1.
    const struct {
        Qt::Key key;
        bool yes;
        const char* entry;
        const char* interval;
        int code;
        bool asks;
    } cases[] = {
        {Qt::Key_I, false, "Basic", "Basic 15 minutes", 1, true},
        {Qt::Key_I, true, "Intensive", "Intensive: 5 minutes", 4, true},
        {Qt::Key_E, false, "Basic", "Basic 15 minutes", 1, true},
        {Qt::Key_E, true, "Experiment", "Experiment: 1 minute", 8, true},
        {Qt::Key_M, false, "Meteo", "Meteo 10 minutes", 2, false},
        {Qt::Key_S, false, "Smart", "Smart: Basic+Meteo (10,15,20,30,40,45,50,0)", 3, false},
        {Qt::Key_B, false, "Basic", "Basic 15 minutes", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        SCOPED_TRACE(c.key);
        questions_->asked.clear();
        questions_->yes = c.yes;
        // Going back to Info first shows that each shortcut also switches to Options.
        window->ShowTab("Info");
        Press(*window, c.key);
        EXPECT_EQ(window->CurrentTab(), "Options");
        EXPECT_EQ(modes->currentText(), c.entry);
        EXPECT_EQ(window->Options().IntervalText(), c.interval);
        EXPECT_EQ(questions_->asked,
                  c.asks ? std::vector<std::string>{kModeQuestion} : std::vector<std::string>{});
        // MeteoIndex follows the shown entry: Basic 1, Meteo 2, Smart 3, Intensive 4, Experiment
        // 8.
        EXPECT_EQ(window->CurrentWorkerSettings().MeteoIndex, c.code);
    }

    // Unticking keeps the choice for the next tick.
    Press(*window, Qt::Key_S);
    ASSERT_EQ(modes->currentText(), "Smart");
    // Unticking empties and disables the list, while the configuration keeps Mode 3 for the next
    // tick.
    changeMode->click();
    EXPECT_EQ(modes->currentIndex(), -1);
    EXPECT_FALSE(modes->isEnabled());
    EXPECT_EQ(window->Config().Mode, 3);
    changeMode->click();
    EXPECT_EQ(modes->currentText(), "Smart");
    EXPECT_TRUE(modes->isEnabled());
    EXPECT_EQ(window->CurrentWorkerSettings().MeteoIndex, 3);

    // A picture of the Info tab leads to the mode list and chooses nothing.
    window->ShowTab("Info");
    QTest::mouseClick(Find<SignPicture>(*window, "signPicture"), Qt::LeftButton);
    EXPECT_EQ(window->CurrentTab(), "Options");
    EXPECT_EQ(modes->currentText(), "Smart");
}

TEST_F(OptionsTabTest, ExperimentVadlecIsOfferedSelectedByHandAndHasNoModeCode) {
    // Mode 3 with SETMETEO=1 shows as Hour with MeteoIndex 0, and ExperimentVadlec=1 adds the
    // seventh entry.
    auto window = Open("SETMETEO=1\r\nMODE=3\r\nExperimentVadlec=1\r\n");
    auto* modes = Find<QComboBox>(*window, "modeList");
    auto* changeMode = Find<QCheckBox>(*window, "changeMode");
    ASSERT_EQ(modes->count(), 7);
    EXPECT_EQ(modes->itemText(6), "Experiment-Vadlec");
    EXPECT_EQ(modes->currentText(), "Hour");
    EXPECT_EQ(window->Options().IntervalText(), "Hourly mode");
    EXPECT_EQ(window->CurrentWorkerSettings().MeteoIndex, 0);

    // Chosen by the user: the view switches, the worker keeps its code.
    window->ShowTab("Options");
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it by hand to run the handler.
    modes->setCurrentIndex(6);
    emit modes->activated(6);
    EXPECT_EQ(window->Options().IntervalText(), "Experiment-Vadlec");
    // After this choice the list is disabled, Change mode is unticked and the setExpVadlec button
    // shows, while MeteoIndex stays 0.
    EXPECT_FALSE(modes->isEnabled());
    EXPECT_FALSE(changeMode->isChecked());
    EXPECT_TRUE(Find<QPushButton>(*window, "setExpVadlec")->isVisible());
    EXPECT_EQ(window->CurrentWorkerSettings().MeteoIndex, 0);
    // The whole of ApplyOptions runs on the tab change with the entry
    // selected: a control copied late in it arrives.
    Find<QCheckBox>(*window, "setupAd")->setChecked(true);
    window->ShowTab("Info");
    EXPECT_TRUE(window->CurrentWorkerSettings().SetupAD);
    EXPECT_FALSE(window->CurrentWorkerSettings().ChangeMode);

    // Ticking again gives up the entry for "Basic".
    changeMode->click();
    EXPECT_EQ(modes->currentText(), "Basic");
    EXPECT_FALSE(window->Config().ExperimentVadlec);
    EXPECT_EQ(window->CurrentWorkerSettings().MeteoIndex, 1);
}

TEST_F(OptionsTabTest, BookmarkWithoutReadingSavedOrCancelled) {
    // Runs once with READDATA on and once off; the bus is reset at the end of each round, since
    // TearDown runs only once per test.
    for (const bool readData : {true, false}) {
        SCOPED_TRACE(readData);
        // A fresh questions object per round, created before Open so the new window takes it.
        questions_ = std::make_shared<ScriptedQuestions>();
        auto window = Open(std::string("SETMETEO=1\r\nMODE=2\r\nSetTimeSetup=1\r\nREADDATA=") +
                           (readData ? "1" : "0") + "\r\n");
        window->ShowTab("Options");
        auto* box = Find<QCheckBox>(*window, "bookmarkWithoutReading");
        auto* read = Find<QCheckBox>(*window, "readData");
        auto* modes = Find<QComboBox>(*window, "modeList");
        auto* setTime = Find<QCheckBox>(*window, "setTime");

        // Cancelled: nothing of it stays.
        box->click();
        // With no answerDialog the dialog counts as cancelled. The box, reading, the Meteo entry
        // from MODE=2 and the clock box all keep their state.
        EXPECT_EQ(questions_->dialogs, 1);
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(read->isChecked(), readData);
        EXPECT_EQ(Find<QRadioButton>(*window, "readAll")->isEnabled(), readData);
        EXPECT_EQ(modes->currentText(), "Meteo");
        EXPECT_TRUE(setTime->isChecked());
        EXPECT_FALSE(window->CurrentWorkerSettings().WorkingZero);

        // Saved with Smart and without the clock: the dialog starts from the
        // tab's choices and its answers become them.
        questions_->answerDialog = [](QDialog& d) {
            auto& dialog = dynamic_cast<BookmarkDialog&>(d);
            EXPECT_EQ(dialog.windowTitle(),
                      "The selected parameters  will be set together with bookmark");
            // Meteo() is the list index, and Meteo is entry 1. Picking entry 2 gives Smart, which
            // reaches the worker as MeteoIndex 3.
            EXPECT_EQ(dialog.Meteo(), 1);
            EXPECT_TRUE(dialog.SetupTime());
            dialog.ModeList()->setCurrentIndex(2);
            dialog.SetTimeBox()->setChecked(false);
            return true;
        };
        box->click();
        EXPECT_TRUE(box->isChecked());
        // Accepting turns reading off and disables the read-all choice, and the worker gets
        // WorkingZero.
        EXPECT_FALSE(read->isChecked());
        EXPECT_FALSE(Find<QRadioButton>(*window, "readAll")->isEnabled());
        EXPECT_EQ(modes->currentText(), "Smart");
        EXPECT_FALSE(setTime->isChecked());
        const WorkerSettings s = window->CurrentWorkerSettings();
        EXPECT_TRUE(s.WorkingZero);
        EXPECT_FALSE(s.ReadData);
        EXPECT_EQ(s.MeteoIndex, 3);
        EXPECT_FALSE(s.SetupTime);
        sim::TheBus().Reset();
    }
}

TEST_F(OptionsTabTest, TheDialogsModeBoxFollowsTheStoredMode) {
    BookmarkDialog dialog;
    // -1 means no stored mode: the box is unticked and the list disabled.
    dialog.SetMeteo(-1);
    EXPECT_FALSE(dialog.ChangeModeBox()->isChecked());
    EXPECT_FALSE(dialog.ModeList()->isEnabled());
    EXPECT_EQ(dialog.Meteo(), -1);
    // Ticked by hand: the first entry when nothing was stored.
    dialog.ChangeModeBox()->click();
    EXPECT_EQ(dialog.Meteo(), 0);
    // SetMeteo with an index enables the list. Unticking then reports -1, but index 4 returns on
    // the next tick.
    dialog.SetMeteo(4);
    EXPECT_TRUE(dialog.ModeList()->isEnabled());
    EXPECT_EQ(dialog.Meteo(), 4);
    dialog.ChangeModeBox()->click();
    EXPECT_FALSE(dialog.ModeList()->isEnabled());
    EXPECT_EQ(dialog.Meteo(), -1);
    dialog.ChangeModeBox()->click();
    EXPECT_EQ(dialog.Meteo(), 4);
}

TEST_F(OptionsTabTest, TheDecimalSeparatorTakesEffectOnLeavingTheEdit) {
    auto window = Open("FLOATSEPARATOR=.\r\n");
    window->ShowTab("Options");
    auto* edit = Find<QLineEdit>(*window, "decimalSeparator");
    ASSERT_EQ(edit->text(), ".");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Only the first character stays in the edit, and the data store keeps "." until focus leaves
    // the edit.
    QTest::keyClicks(edit, ",;");
    EXPECT_EQ(edit->text(), ",");
    EXPECT_EQ(window->Data().FloatSeparator(), ".");
    // Moving focus to another edit finishes the editing, and the separator reaches both the data
    // store and the configuration.
    Find<QLineEdit>(*window, "saveFolder")->setFocus();
    EXPECT_EQ(window->Data().FloatSeparator(), ",");
    EXPECT_EQ(window->Config().FloatSeparator, ",");

    // Emptied: the one before stays.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Backspace);
    Find<QLineEdit>(*window, "saveFolder")->setFocus();
    EXPECT_EQ(edit->text(), ",");
    EXPECT_EQ(window->Data().FloatSeparator(), ",");
}

TEST_F(OptionsTabTest, ApplyOptionsCopiesEveryControlIntoTheWorker) {
    // Every control starts against the worker's value, then is changed
    // without its handler: only ApplyOptions can bring it over.
    const std::string ini =
        "READDATA=1\r\nReadAll=1\r\nCreateBookMark=1\r\nLedDiodeOff=0\r\n"
        "SetTimeSetup=1\r\nSETMETEO=0\r\nMODE=1\r\nEMODE=0\r\nSHOWMICRO=0\r\n"
        "TimezoneFromIni=1\r\nExplicitTimeZone=1\r\nFLOATSEPARATOR=;\r\n"
        "[PRODUCTION]\r\nSetupAD=0\r\nJumpOverFFFF=0\r\n";
    using Check = std::function<void(const WorkerSettings&, const MainWindow&)>;
    // Each case names a control, changes it with setters only and checks the worker settings, in
    // some cases also the window's data store. Each case runs on its own fresh window.
    const struct {
        const char* what;
        std::function<void(MainWindow&)> change;
        Check check;
    } cases[] = {
        {"read data", [](MainWindow& w) { Find<QCheckBox>(w, "readData")->setChecked(false); },
         [](const WorkerSettings& s, const MainWindow&) { EXPECT_FALSE(s.ReadData); }},
        {"from bookmark",
         [](MainWindow& w) { Find<QRadioButton>(w, "readFromBookmark")->setChecked(true); },
         [](const WorkerSettings& s, const MainWindow&) {
             EXPECT_TRUE(s.ReadFromBookMark);
             EXPECT_FALSE(s.ReadFromDate);
         }},
        {"from date",
         [](MainWindow& w) {
             Find<QRadioButton>(w, "readFromDate")->setChecked(true);
             Find<QDateEdit>(w, "readDate")->setDate(QDate(2020, 5, 17));
         },
         [](const WorkerSettings& s, const MainWindow&) {
             EXPECT_TRUE(s.ReadFromDate);
             EXPECT_FALSE(s.ReadFromBookMark);
             EXPECT_EQ(s.ReadDate, EncodeDate(2020, 5, 17));
         }},
        {"create bookmark",
         [](MainWindow& w) { Find<QCheckBox>(w, "createBookmark")->setChecked(false); },
         [](const WorkerSettings& s, const MainWindow&) { EXPECT_FALSE(s.CreateBookMark); }},
        {"led", [](MainWindow& w) { Find<QCheckBox>(w, "noLedLight")->setChecked(true); },
         [](const WorkerSettings& s, const MainWindow&) { EXPECT_TRUE(s.LedDiodeOff); }},
        {"set time", [](MainWindow& w) { Find<QCheckBox>(w, "setTime")->setChecked(false); },
         [](const WorkerSettings& s, const MainWindow&) { EXPECT_FALSE(s.SetupTime); }},
        {"setup AD", [](MainWindow& w) { Find<QCheckBox>(w, "setupAd")->setChecked(true); },
         [](const WorkerSettings& s, const MainWindow&) { EXPECT_TRUE(s.SetupAD); }},
        {"jump", [](MainWindow& w) { Find<QCheckBox>(w, "jumpOverFfff")->setChecked(true); },
         [](const WorkerSettings& s, const MainWindow&) { EXPECT_TRUE(s.JumpOverFFFF); }},
        {"e mode", [](MainWindow& w) { Find<QCheckBox>(w, "eMode")->setChecked(true); },
         [](const WorkerSettings& s, const MainWindow&) { EXPECT_TRUE(s.EMode); }},
        {"recovery", [](MainWindow& w) { Find<QCheckBox>(w, "recoveryMode")->setChecked(true); },
         [](const WorkerSettings& s, const MainWindow&) {
             // Recovery mode also switches the read command to "E".
             EXPECT_TRUE(s.SafeMode);
             EXPECT_EQ(s.CmdRead, "E");
         }},
        {"micrometres", [](MainWindow& w) { Find<QCheckBox>(w, "showMicro")->setChecked(true); },
         [](const WorkerSettings& s, const MainWindow&) { EXPECT_TRUE(s.ShowMicro); }},
        {"force logger firmware",
         [](MainWindow& w) { Find<QCheckBox>(w, "forceQltFirmware")->setChecked(true); },
         [](const WorkerSettings& s, const MainWindow&) { EXPECT_TRUE(s.ForceLoggerFw); }},
        {"mode switched off",
         [](MainWindow& w) {
             Find<QCheckBox>(w, "changeMode")->setChecked(true);
             Find<QComboBox>(w, "modeList")->setCurrentIndex(1);
             Find<QCheckBox>(w, "disableMeasurement")->setChecked(true);
         },
         [](const WorkerSettings& s, const MainWindow&) {
             EXPECT_TRUE(s.ChangeMode);
             // Entry 1 is Meteo, code 2; disabling measurement adds 128, giving 130.
             EXPECT_EQ(s.MeteoIndex, 2 + 128);
         }},
        {"zone",
         [](MainWindow& w) {
             Find<QCheckBox>(w, "setTimeZone")->setChecked(false);
             Find<QLineEdit>(w, "timeZone")->setText("-5");
         },
         [](const WorkerSettings& s, const MainWindow&) {
             EXPECT_FALSE(s.TimeZoneFromIni);
             EXPECT_EQ(s.ExplicitTimeZone, -5);
         }},
        {"save folder",
         [](MainWindow& w) { Find<QLineEdit>(w, "saveFolder")->setText("elsewhere"); },
         [this](const WorkerSettings& s, const MainWindow& w) {
             // A relative folder is taken under the program folder and is created there.
             EXPECT_EQ(fs::path(s.SaveFolder), Program() / "elsewhere");
             EXPECT_EQ(fs::path(w.Data().SaveFolder()), Program() / "elsewhere");
             EXPECT_TRUE(fs::is_directory(Program() / "elsewhere"));
         }},
        {"separator from the configuration",
         [](MainWindow& w) { Find<QLineEdit>(w, "decimalSeparator")->setText(","); },
         [](const WorkerSettings&, const MainWindow& w) {
             // The configuration's ";" wins: the typed "," is dropped, the edit shows ";" again
             // and the store keeps it.
             EXPECT_EQ(w.Data().FloatSeparator(), ";");
             EXPECT_EQ(Find<QLineEdit>(w, "decimalSeparator")->text(), ";");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window per case keeps one change from hiding another, and the bus is reset after
        // each case.
        auto window = Open(ini);
        c.change(*window);
        // Changing tab runs ApplyOptions before CurrentWorkerSettings is read.
        window->ShowTab("Options");
        c.check(window->CurrentWorkerSettings(), *window);
        sim::TheBus().Reset();
    }
}

TEST_F(OptionsTabTest, ASessionSetsTheModeAndTheClockTheOptionsSay) {
    // The configuration says neither; the controls, changed before the
    // session starts, do.
    auto window = Open("SETMETEO=0\r\nSetTimeSetup=0\r\nShowGraphAfterRead=0\r\n", 400ms);
    // The 400 ms start delay leaves time to change the controls first. The simulated logger starts
    // with its clock an hour off and mode 0x01.
    ASSERT_TRUE(sim::TheBus().WithAdapter(0, [](sim::Adapter& a) {
        a.GetLogger()->Config().clockOffsetSeconds = 3600;
        a.GetLogger()->Config().mode = 0x01;
    }));
    Find<QCheckBox>(*window, "changeMode")->setChecked(true);
    Find<QComboBox>(*window, "modeList")->setCurrentIndex(1);
    Find<QCheckBox>(*window, "setTime")->setChecked(true);
    InfoTab& info = window->Info();
    // Column 5 of the status row reads FIN when the session is over, and column 2 reports the
    // clock was set.
    ASSERT_TRUE(WaitFor([&] { return info.Row().Text(5) == "FIN"; })) << info.Memo().toStdString();
    EXPECT_EQ(info.Row().Text(2), "Time set OK");
    ASSERT_TRUE(sim::TheBus().WithAdapter(0, [&](sim::Adapter& a) {
        const sim::Logger& logger = *a.GetLogger();
        // The logger now holds the mode chosen in the list instead of 0x01.
        EXPECT_EQ(logger.Config().mode, 0x02);
        // ClockNow and NowUTC count days, so multiplying by 86400 gives seconds; the two must lie
        // within 5 s, meaning the hour offset was removed.
        EXPECT_NEAR((logger.ClockNow() - NowUTC()) * 86400, 0, 5);
    }));
}

TEST_F(OptionsTabTest, ClosingWritesTheControlsIntoTheConfigurationFile) {
    // One round declines the date format question and one accepts it.
    for (const bool confirmFormat : {false, true}) {
        SCOPED_TRACE(confirmFormat);
        const std::string ini =
            "READDATA=1\r\nReadAll=1\r\nBOOKMARK=0\r\nReadFromDate=0\r\n"
            "ReadDate=43831\r\nSETMETEO=0\r\nMODE=1\r\nLedDiodeOff=0\r\n"
            "SetTimeSetup=1\r\nDATETIMEFORMAT=yyyy.mm.dd hh:nn\r\nSAVEFOLDER=field data\r\n"
            "TimezoneFromIni=1\r\nExplicitTimeZone=2\r\nEMODE=0\r\nBetaFeatures=0\r\n";
        questions_ = std::make_shared<ScriptedQuestions>();
        questions_->ok = confirmFormat;
        auto window = Open(ini);
        window->ShowTab("Options");
        Find<QRadioButton>(*window, "readFromDate")->click();
        Find<QDateEdit>(*window, "readDate")->setDate(QDate(2021, 3, 4));
        Find<QCheckBox>(*window, "changeMode")->click();
        Find<QComboBox>(*window, "modeList")->setCurrentIndex(1);
        // activated is emitted by hand, since setCurrentIndex does not send it.
        emit Find<QComboBox>(*window, "modeList")->activated(1);
        Find<QCheckBox>(*window, "noLedLight")->click();
        Find<QCheckBox>(*window, "setTime")->click();
        Find<QCheckBox>(*window, "eMode")->click();
        Find<QCheckBox>(*window, "setupAd")->click();
        Find<QLineEdit>(*window, "timeZone")->setText("-3");
        Find<QLineEdit>(*window, "dateTimeFormat")->setText("dd.mm.yyyy hh:nn:ss");
        // The button asks before taking the new format. Declining puts the configured format back
        // into both the edit and the data store.
        Find<QPushButton>(*window, "setDateTimeFormat")->click();
        ASSERT_EQ(questions_->asked.size(), 1u);
        EXPECT_EQ(questions_->asked[0],
                  "Set dateTime format: Do not change if not necessary\r\nmyClim and soiltemp "
                  "compatible format is \u201Cyyyy.mm.dd hh:nn\"");
        EXPECT_EQ(Find<QLineEdit>(*window, "dateTimeFormat")->text(),
                  confirmFormat ? "dd.mm.yyyy hh:nn:ss" : "yyyy.mm.dd hh:nn");
        EXPECT_EQ(window->Data().DateTimeFormat(),
                  confirmFormat ? "dd.mm.yyyy hh:nn:ss" : "yyyy.mm.dd hh:nn");
        // Closing writes the configuration file. reset destroys the window before the file is
        // read.
        ASSERT_TRUE(window->close());
        window.reset();

        // What the same configuration saves with the values the controls
        // held.
        WriteFile(folder_ / "expected.ini", "[OPTIONS]\r\n" + ini);
        Configuration expected(folder_ / "expected.ini",
                               ConfigurationEnvironment{Program(), '.', [] { return Now(); }});
        expected.ReadAll = false;
        expected.ReadFromBookMark = false;
        expected.ReadFromDate = true;
        expected.ReadDate = EncodeDate(2021, 3, 4);
        expected.ChangeMode = true;
        expected.Mode = 2;
        expected.LedDiodeOff = true;
        expected.SetTimeSetup = false;
        expected.EMode = true;
        expected.SetupAD = true;
        expected.ExplicitTimeZone = -3;
        expected.BetaFeatures = true;
        expected.LoggerKindSetting = 1;
        if (confirmFormat) expected.DateTimeFormat = "dd.mm.yyyy hh:nn:ss";
        // The Flash firmware tab offers ASCII1 when the history is empty.
        expected.Atx = {expected.Ascii1};
        expected.SaveIni();
        EXPECT_EQ(ReadFile(ConfigFile()), ReadFile(folder_ / "expected.ini"));
        // Each round gets its own bus, since TearDown resets it only once.
        sim::TheBus().Reset();
    }
}

}  // namespace
}  // namespace vizmo
