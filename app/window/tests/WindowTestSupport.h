#pragma once

// What the window tests share: the real window opened on the in-process
// simulator, a folder of its own for the configuration and the data, and
// the user's answers given by the test.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/MainWindow.h"
#include "sim/Bus.h"
#include "sim/LoggerModel.h"
#include "testsupport/SessionSupport.h"
#include "testsupport/TempFolder.h"

namespace vizmo::windowtest {

// A data file of the given lines, each ended as the program writes them.
inline void WriteLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    testing::WriteFile(file, text);
}

// Lets the window's event loop run until `done` holds or `limit` passes.
inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QTest::qWait(10);
    }
    return true;
}

// Answers in place of the user and keeps what was asked and told.
class ScriptedQuestions final : public UserQuestions {
  public:
    bool AskYesNo(const QString& title, const QString& text) override {
        asked.push_back((title + ": " + text).toStdString());
        return answer;
    }
    void Tell(const QString& text) override { told.push_back(text.toStdString()); }

    bool answer = false;
    std::vector<std::string> asked;
    std::vector<std::string> told;
};

class SimulatedWindowTest : public ::testing::Test {
  protected:
    void TearDown() override { sim::TheBus().Reset(); }

    // The configuration and the program folder live in the test's folder;
    // `worker` is set to the window's worker, for what only the worker's
    // state can show.
    std::unique_ptr<MainWindow> Open(const std::string& simulate, Worker** worker = nullptr) {
        GlobalOptions options;
        options.simulate = simulate;
        options.configFile = ConfigFile();
        MainWindowSetup setup;
        setup.options = std::move(options);
        setup.environment =
            ConfigurationEnvironment{folder_ / "program", '.', [] { return Now(); }};
        setup.prepareWorker = [worker](Worker& w) {
            w.SetPacing(testing::FastPacing());
            if (worker) *worker = &w;
        };
        setup.startDelay = std::chrono::milliseconds(100);
        setup.questions = questions_;
        setup.viewer = viewer_;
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

    std::filesystem::path ConfigFile() const { return folder_ / "vizmo.ini"; }

    testing::TempFolder folder_;
    std::shared_ptr<ScriptedQuestions> questions_ = std::make_shared<ScriptedQuestions>();
    // A download would open the viewer, modally by default; tests of the
    // viewer set this to null for the window's own.
    std::shared_ptr<DataViewer> viewer_ = NoViewer();
};

}  // namespace vizmo::windowtest
