#pragma once

#include <QGroupBox>
#include <QString>
#include <functional>
#include <memory>

#include "app/window/WindowSeams.h"
#include "protocol/Enums.h"

class QLabel;
class QPushButton;

namespace vizmo {

class Configuration;
class Worker;
struct ProgramUpdateNote;

// What the group asks of the window around it.
struct SoftwareUpdateHost {
    std::function<void(const QString&)> memo;
    std::function<void()> clearMemo;
    std::function<void(const QString&)> mainMessage;
    // "Check for update" holds the start-up sequence while it checks and
    // lets it run once more afterwards.
    std::function<void()> holdStart;
    std::function<void()> restartStart;
    // The driver repair on Windows ends the program.
    std::function<void(const QString&)> endProgram;
};

// The Options tab's "Software update" group: the firmware the program holds
// and the update server offers, the update check, the adapter and logger
// flashes through the worker's option loop, and the USB driver check.
//
// The update check runs on a thread of its own; the window keeps painting
// and answering while it waits for it, and the texts it shows arrive as
// queued calls on the window's thread.
class SoftwareUpdateGroup : public QGroupBox {
    Q_OBJECT
  public:
    explicit SoftwareUpdateGroup(QWidget* parent = nullptr);
    ~SoftwareUpdateGroup() override;

    // `worker` may be null (no link could be made).
    void Bind(Configuration& ini, Worker* worker, std::shared_ptr<UserQuestions> questions,
              SoftwareUpdateHost host);
    void ForgetWorker() { worker_ = nullptr; }

    // The update check and the adapter flash as the main window starts
    // them; valid while this group lives.
    std::shared_ptr<UpdateActions> Actions();

    // Checks every firmware file against the server's; with the wizard, then
    // reads what the server says of a newer program and offers its page.
    // True when every file was checked. False at once while a check runs.
    bool CheckForUpdates(bool wizard);
    // "Flash JRN adapter": the check first (unless ForceFlashJRN), then the
    // worker flashes the newest container firmware. Returns a memo line.
    QString FlashAdapter();
    // "Flash QLT": the worker checks the logger against its firmware file and
    // flashes it when the file is newer.
    void FlashLogger();
    // "Check USB drivers".
    void CheckUsbDrivers();
    // The Options tab was shown, with a logger of `kind` last seen.
    void OptionsShown(LoggerKind kind);
    bool Checking() const { return checking_; }

    QLabel* LocalLoggerLabel() const { return localQlt_; }
    QLabel* LocalAdapterLabel() const { return localJrn_; }
    QLabel* AdapterLabel() const { return adapter_; }
    QLabel* MessageLabel() const { return message_; }

  private:
    void Show(int where, const QString& text);
    void OfferProgramUpdate(bool fetched, const ProgramUpdateNote& note, const std::string& error);
    void SetButtonsEnabled(bool enabled);

    Configuration* ini_ = nullptr;
    Worker* worker_ = nullptr;
    std::shared_ptr<UserQuestions> questions_;
    SoftwareUpdateHost host_;
    std::shared_ptr<UpdateActions> actions_;
    bool checking_ = false;

    QLabel* localQlt_;
    QLabel* webQlt_;
    QLabel* localJrn_;
    QLabel* webJrn_;
    QLabel* adapter_;
    QLabel* message_;
    QPushButton* check_;
    QPushButton* flashAdapter_;
    QPushButton* flashLogger_;
    QPushButton* usbDrivers_;
};

}  // namespace vizmo
