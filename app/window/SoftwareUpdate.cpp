/*
 * Builds the software-update group box: labels for local and web firmware versions, a message
 * line, and buttons to check for updates, flash the adapter, flash the logger and check USB
 * drivers. Bind supplies the configuration, worker, question dialogs and host callbacks; until
 * then the check returns at once and every callback is skipped. CheckForUpdates runs the network
 * check on its own thread while a local event loop keeps the window alive, and every text the
 * check reports comes back through Show on the GUI thread. The flash buttons only set flags on the
 * worker, whose loop does the flashing.
 */
#include "app/window/SoftwareUpdate.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <sstream>
#include <thread>

#include "app/Configuration.h"
#include "app/FirmwareUpdate.h"
#include "app/UpdateServer.h"
#include "app/window/QtValues.h"
#include "base/NumberFormat.h"
#include "base/VersionInfo.h"
#include "link/DriverCheck.h"
#include "worker/Worker.h"

namespace vizmo {

namespace {

// The seam the main window calls, over the group.
class GroupActions final : public UpdateActions {
  public:
    // Forwards every call to the group it was built with; Available is always true because such a
    // group exists.
    explicit GroupActions(SoftwareUpdateGroup& group) : group_(group) {}
    bool Available() const override { return true; }
    bool CheckForUpdates(bool wizard) override { return group_.CheckForUpdates(wizard); }
    QString FlashAdapter() override { return group_.FlashAdapter(); }

  private:
    SoftwareUpdateGroup& group_;
};

}  // namespace

SoftwareUpdateGroup::SoftwareUpdateGroup(QWidget* parent) : QGroupBox("Software update", parent) {
    auto* grid = new QGridLayout(this);
    // Puts the caption in column 0 and the value label in column 1 of the row, naming the value
    // label so it can be found by its object name.
    const auto addLabel = [&](int row, const char* caption, const char* name) {
        auto* value = new QLabel;
        value->setObjectName(name);
        grid->addWidget(new QLabel(caption), row, 0);
        grid->addWidget(value, row, 1);
        return value;
    };
    localQlt_ = addLabel(0, "QLT firmware:", "localQltFirmware");
    webQlt_ = addLabel(1, "QLT fw on Web:", "webQltFirmware");
    // The web version stays unknown until a check runs, so the label points at the button that
    // fills it in.
    webQlt_->setText("\"Check for update\"");
    localJrn_ = addLabel(2, "JRN firmware: ", "localJrnFirmware");
    webJrn_ = addLabel(3, "JRN fw on Web:", "webJrnFirmware");
    adapter_ = addLabel(4, "JRN adapter:", "adapterVersion");
    message_ = new QLabel;
    message_->setObjectName("firmwareMessage");
    message_->setWordWrap(true);
    // The message spans both columns of row 5.
    grid->addWidget(message_, 5, 0, 1, 2);

    const auto button = [this](const char* caption, const char* name) {
        auto* b = new QPushButton(caption);
        b->setObjectName(name);
        return b;
    };
    check_ = button("Check for update", "checkForUpdate");
    flashAdapter_ = button("Flash JRN adapter", "flashJrnAdapter");
    flashLogger_ = button("Flash QLT", "flashQlt");
    usbDrivers_ = button("Check USB drivers", "checkUsbDrivers");
    grid->addWidget(check_, 6, 0);
    grid->addWidget(usbDrivers_, 6, 1);
    grid->addWidget(flashAdapter_, 7, 0);
    grid->addWidget(flashLogger_, 7, 1);

    // The button is hidden for the check's duration, and the host's holdStart and restartStart
    // calls bracket it.
    connect(check_, &QPushButton::clicked, this, [this] {
        if (host_.holdStart) host_.holdStart();
        check_->hide();
        CheckForUpdates(true);
        check_->show();
        if (host_.restartStart) host_.restartStart();
    });
    connect(flashAdapter_, &QPushButton::clicked, this, [this] {
        const QString line = FlashAdapter();
        // Only a non-empty line is logged, and only when the host gave a memo callback.
        if (!line.isEmpty() && host_.memo) host_.memo(line);
    });
    connect(flashLogger_, &QPushButton::clicked, this, &SoftwareUpdateGroup::FlashLogger);
    connect(usbDrivers_, &QPushButton::clicked, this, &SoftwareUpdateGroup::CheckUsbDrivers);
    // Created last, once the widgets it reaches through the group exist.
    actions_ = std::make_shared<GroupActions>(*this);
}

SoftwareUpdateGroup::~SoftwareUpdateGroup() = default;

void SoftwareUpdateGroup::Bind(Configuration& ini, Worker* worker,
                               std::shared_ptr<UserQuestions> questions, SoftwareUpdateHost host) {
    ini_ = &ini;
    worker_ = worker;
    questions_ = std::move(questions);
    host_ = std::move(host);
}

std::shared_ptr<UpdateActions> SoftwareUpdateGroup::Actions() {
    return actions_;
}

void SoftwareUpdateGroup::SetButtonsEnabled(bool enabled) {
    // The USB driver button is left out of the list, so it stays usable during a check.
    for (QPushButton* b : {check_, flashAdapter_, flashLogger_}) b->setEnabled(enabled);
}

void SoftwareUpdateGroup::Show(int where, const QString& text) {
    // The integer is cast back to UpdateText; a value matching no named member falls through every
    // case and shows nothing.
    switch (static_cast<UpdateText>(where)) {
        case UpdateText::Message:
            message_->setText(text);
            break;
        case UpdateText::Memo:
            if (host_.memo) host_.memo(text);
            break;
        case UpdateText::MainMessage:
            if (host_.mainMessage) host_.mainMessage(text);
            break;
        case UpdateText::LocalLogger:
            localQlt_->setText(text);
            break;
        case UpdateText::WebLogger:
            webQlt_->setText(text);
            break;
        case UpdateText::WebAdapter:
            webJrn_->setText(text);
            break;
    }
}

bool SoftwareUpdateGroup::CheckForUpdates(bool wizard) {
    // A call arriving while the local event loop runs, for example from FlashAdapter, returns
    // false without starting a second check.
    if (checking_ || ini_ == nullptr) return false;
    checking_ = true;
    SetButtonsEnabled(false);
    if (host_.clearMemo) host_.clearMemo();

    UpdateSetup setup;
    setup.baseUrl = UpdateBaseUrl(ini_->UpdateUrl);
    setup.downloadFolder = ini_->ProgramFolder();
    setup.programFolder = ini_->ProgramFolder();
    setup.loggerFiles = {ini_->ThirdGenerationFirmware, ini_->LoggerFirmware};
    // With F97 set, the NB-IoT firmware file becomes a third file to check.
    if (ini_->F97) setup.loggerFiles.push_back(ini_->NbIotFirmware);
    setup.passPhrase = ini_->FirmwarePassPhrase;
    std::error_code ec;
    // The error_code overload does not throw; on failure ec is set and the folder is an empty
    // path.
    setup.workingFolder = std::filesystem::current_path(ec);

    // Written only by the thread and read only after join, so no locking is needed.
    struct Outcome {
        bool ok = false;
        std::string error;
        bool noteFetched = false;
        ProgramUpdateNote note;
        std::string noteError;
    } outcome;
    QEventLoop loop;
    // Everything the thread shows reaches the group as a queued call, in the
    // order it was said; the call that ends the wait comes after them all.
    std::thread check([this, &setup, &outcome, &loop, wizard] {
        // Each report becomes a queued call on the group; the text is converted to a QString on
        // the thread and copied into the call.
        const UpdateReport report = [this](UpdateText where, const std::string& text) {
            QMetaObject::invokeMethod(
                this, [this, where, t = Q(text)] { Show(int(where), t); }, Qt::QueuedConnection);
        };
        // Any std::exception from the check leaves ok false and keeps its text for the message
        // line.
        try {
            setup.localAdapterFirmware =
                LocalAdapterFirmware(setup.programFolder, setup.workingFolder, setup.passPhrase);
            const auto fetcher = MakeHttpFetcher(HttpFetchOptions::FromEnvironment());
            outcome.ok = CheckFirmwareUpdates(setup, *fetcher, report);
            // The program update note is fetched only on a wizard check whose firmware check
            // succeeded.
            if (outcome.ok && wizard)
                outcome.noteFetched = FetchProgramUpdateNote(setup.baseUrl, *fetcher, outcome.note,
                                                             outcome.noteError);
        } catch (const std::exception& e) {
            outcome.ok = false;
            outcome.error = e.what();
        }
        // Posted after every report call, so the loop ends only after the texts already queued.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Blocks here but keeps dispatching events, the thread's queued Show calls among them.
    loop.exec();
    // Joined before setup, outcome and loop, all captured by reference, go out of scope.
    check.join();
    // A wait ended early (the program is closing) leaves texts queued; they
    // are shown before the result is acted on.
    QCoreApplication::sendPostedEvents(this);

    // An error goes both to the message line and to the memo.
    if (!outcome.error.empty()) {
        message_->setText(Q(outcome.error));
        if (host_.memo) host_.memo(Q(outcome.error));
    }
    if (outcome.ok && wizard)
        OfferProgramUpdate(outcome.noteFetched, outcome.note, outcome.noteError);
    // Buttons and the guard are restored on every path that reaches the end, failed checks
    // included.
    SetButtonsEnabled(true);
    checking_ = false;
    return outcome.ok;
}

void SoftwareUpdateGroup::OfferProgramUpdate(bool fetched, const ProgramUpdateNote& note,
                                             const std::string& error) {
    // Without a note, the memo gets the fetch error instead of a dialog.
    if (!fetched) {
        if (host_.memo) host_.memo(Q("Program update: " + error));
        return;
    }
    const std::string running = VersionInfo().FileVersion();
    // No dialog when the web version is not newer; the memo names both versions.
    if (!NewerProgramVersion(note.version, running)) {
        if (host_.memo)
            host_.memo(Q(Format("No newer program on the web (this is %s, the web has %s)", running,
                                note.version)));
        return;
    }
    std::string text = Format("Version %s of the program is available", note.version);
    // The date and the release notes are optional; notes follow after a blank line.
    if (!note.date.empty()) text += Format(" (%s)", note.date);
    text += ".";
    if (!note.notes.empty()) text += "\n\n" + note.notes;
    // Without an address there is nothing to open, so the user is only told.
    if (note.address.empty()) {
        if (questions_) questions_->Tell(Q(text));
        return;
    }
    text += Format("\n\nOpen %s in the browser?", note.address);
    // The browser opens only on a yes answer.
    if (questions_ && questions_->AskYesNo("Program update", Q(text)))
        QDesktopServices::openUrl(QUrl(Q(note.address)));
}

QString SoftwareUpdateGroup::FlashAdapter() {
    message_->show();
    // Unless ForceFlashAdapter is set, a silent check runs first; while another check is running,
    // it returns at once.
    if (ini_ != nullptr && !ini_->ForceFlashAdapter) CheckForUpdates(false);
    if (worker_ == nullptr) {
        message_->setText("No adapter link: nothing to flash");
        // The text is returned so the caller can log the same line it shows.
        return message_->text();
    }
    worker_->SetForceAdapterFw(true);
    worker_->SetDevState(DeviceState::tStart);
    message_->setText("Flashing JRN");
    // Again, after tStart: the option loop goes to the adapter check with it.
    worker_->SetForceAdapterFw(true);
    return message_->text();
}

void SoftwareUpdateGroup::FlashLogger() {
    if (worker_ == nullptr) {
        message_->setText("No adapter link: nothing to flash");
        return;
    }
    // Unlike the adapter, only the flag is set; the device state is not changed.
    worker_->SetForceLoggerFw(true);
    message_->setText("Flashing QLT");
}

void SoftwareUpdateGroup::CheckUsbDrivers() {
    DriverCheck check;
    // If GetFTState throws, the state stays Error and that value decides whether a repair follows.
    DriverState state = DriverState::Error;
    QString text;
    try {
        state = check.GetFTState();
        text = Q(DriverStateToString(state));
    } catch (const DriverCheckError& e) {
        text = Q(e.what());
    }
    if (host_.memo) host_.memo(text);
    message_->setText(text);
    // An installed driver ends here, after the state has been reported.
    if (DriverInstalled(state)) return;
#ifdef _WIN32
    // Repair when the update server answers (the scripts fetch drivers),
    // reinstall from what is on this computer otherwise; then start again.
    QTimer::singleShot(2000, this, [this] {
        HttpFetchOptions options = HttpFetchOptions::FromEnvironment();
        // Short timeouts make the probe answer within about a second when offline.
        options.connectTimeout = std::chrono::milliseconds(200);
        options.totalTimeout = std::chrono::milliseconds(1000);
        std::string body, error;
        const bool online = MakeHttpFetcher(options)->Fetch(
            UpdateBaseUrl(ini_ ? ini_->UpdateUrl : std::string()) + "proj2.INF", body, error);
        DriverCheck driver;
        try {
            // The script paths are relative, so they depend on the working directory.
            driver.DoRunScript(online ? ".\\usb\\RepairUsbDrivers.ps1"
                                      : ".\\usb\\ReinstallUsbDrivers.ps1");
        } catch (const DriverCheckError& e) {
            if (host_.memo) host_.memo(Q(e.what()));
        }
        const QString done = "Script finished, restarting ...";
        if (host_.memo) host_.memo(done);
        message_->setText(done);
        // Five seconds after the script, the host ends the program with the same text.
        QTimer::singleShot(5000, this, [this, done] {
            if (host_.endProgram) host_.endProgram(done);
        });
    });
#else
    // Here nothing is run for the user: the check says what to do.
    std::istringstream advice(check.RepairAdvice(state));
    // Each line of the advice goes to the memo as a separate entry.
    for (std::string line; std::getline(advice, line);)
        if (host_.memo) host_.memo(Q(line));
#endif
}

void SoftwareUpdateGroup::OptionsShown(LoggerKind kind) {
    // The message is reset before the configuration check, so it resets even when unbound.
    message_->setText("_____________");
    if (ini_ == nullptr) return;
    const std::string& file =
        kind == LoggerKind::dVizmo3 ? ini_->ThirdGenerationFirmware : ini_->LoggerFirmware;
    // The local version is read and shown at once through Show, with no thread or network.
    ShowLocalFirmware(
        file, ini_->ProgramFolder(),
        [this](UpdateText where, const std::string& text) { Show(int(where), Q(text)); });
}

}  // namespace vizmo
