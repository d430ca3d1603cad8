/*
 * Builds the options tab's three columns of reading choices, behaviour switches and measuring
 * mode, and keeps them in step with the Configuration and the Worker's settings. Bind must run
 * first: it stores the configuration, data store, question helper and worker, and fills every
 * control from the configuration. After that, most handlers check the pointers they need and write
 * single fields straight into the worker through ModifySettings or into the configuration.
 * ApplyOptions copies the whole tab into the worker's settings at once and throws when those
 * pointers are missing. CopyToConfiguration writes the tab back into the configuration. The mode
 * list, the change-mode box and the mode picture are kept in step mainly through OnModeChoice.
 */
#include "app/window/OptionsTab.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "app/Configuration.h"
#include "app/ConfigurationKeys.h"
#include "app/window/BookmarkDialog.h"
#include "app/window/QtValues.h"
#include "app/window/SignPicture.h"
#include "app/window/WindowSeams.h"
#include "base/DateTime.h"
#include "protocol/MeasuringMode.h"
#include "store/DataStore.h"
#include "worker/Worker.h"

namespace vizmo {

namespace {

// The first day the loggers of this family kept data.
const QDate kEarliestReadDate(2013, 4, 30);
// List index of the "Experiment-Vadlec" entry that Bind may append after the six ModeEntries; its
// choice number in kChoices is one higher, 7.
constexpr int kVadlecIndex = 6;
// Number of ModeEntries; the configuration's Mode counts these from 1, so Mode 3 is list index 2,
// "Smart".
constexpr int kModeEntryCount = 6;
// Added to the mode code when Disable measurement is ticked.
constexpr int kSwitchedOff = 128;
// Whole-hour zone range, shared by the edit's validator and ZoneHours.
constexpr int kZoneLow = -12;
constexpr int kZoneHigh = 14;

// Check box with an object name and an optional tool tip; an empty hint leaves the tip unset.
QCheckBox* Box(const QString& caption, const char* name, const QString& hint = {}) {
    auto* box = new QCheckBox(caption);
    box->setObjectName(name);
    if (!hint.isEmpty()) box->setToolTip(hint);
    return box;
}

}  // namespace

// Index i of this list is configuration Mode i+1 and choice i+1 in ShowModeChoice's table.
QStringList OptionsTab::ModeEntries() {
    return {"Basic", "Meteo", "Smart", "Intensive", "Experiment", "Hour"};
}

// The left column holds the reading group, then sideColumn_, where AddGroup puts further groups
// above the stretch.
OptionsTab::OptionsTab(QWidget* parent) : QWidget(parent) {
    setObjectName("optionsTab");
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(BuildReadGroup());
    sideColumn_ = new QVBoxLayout;
    left->addLayout(sideColumn_);
    left->addStretch(1);
    layout->addLayout(left, 1);
    layout->addWidget(BuildBehaviourGroup(), 1);
    auto* right = new QVBoxLayout;
    right->addWidget(BuildModeGroup());
    right->addStretch(1);
    layout->addLayout(right, 1);
}

void OptionsTab::AddGroup(QWidget* group) {
    // Groups land under the reading group in call order.
    sideColumn_->addWidget(group);
}

QWidget* OptionsTab::BuildReadGroup() {
    readGroup_ = new QGroupBox("Reading");
    auto* layout = new QVBoxLayout(readGroup_);
    readData_ = Box("&Read data", "readData", "CTRL+R");
    layout->addWidget(readData_);
    readAll_ = new QRadioButton("Read all");
    readAll_->setObjectName("readAll");
    readFromBookmark_ = new QRadioButton("Read from bookmark");
    readFromBookmark_->setObjectName("readFromBookmark");
    readFromDate_ = new QRadioButton("Read from date");
    readFromDate_->setObjectName("readFromDate");
    // The ids 0, 1 and 2 are what ReadOption returns; with no button checked it returns -1.
    readOption_ = new QButtonGroup(this);
    readOption_->addButton(readAll_, 0);
    readOption_->addButton(readFromBookmark_, 1);
    readOption_->addButton(readFromDate_, 2);
    auto* options = new QVBoxLayout;
    // Indents the three read options under the Read data box they depend on.
    options->setContentsMargins(16, 0, 0, 0);
    options->addWidget(readAll_);
    options->addWidget(readFromBookmark_);
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(readFromDate_);
    readDate_ = new QDateEdit;
    readDate_->setObjectName("readDate");
    readDate_->setDisplayFormat("dd.MM.yyyy");
    readDate_->setCalendarPopup(true);
    readDate_->setMinimumDate(kEarliestReadDate);
    // Lets eventFilter raise the picker's last day before the calendar opens.
    readDate_->installEventFilter(this);
    dateRow->addWidget(readDate_);
    dateRow->addStretch(1);
    options->addLayout(dateRow);
    layout->addLayout(options);
    createBookmark_ = Box("Create bookmark", "createBookmark");
    showGraph_ = Box("Show graph after download", "showGraphAfterRead");
    layout->addWidget(createBookmark_);
    layout->addWidget(showGraph_);
    layout->addWidget(new QLabel("Save folder"));
    auto* folderRow = new QHBoxLayout;
    saveFolder_ = new QLineEdit;
    saveFolder_->setObjectName("saveFolder");
    browse_ = new QToolButton;
    browse_->setObjectName("browseSaveFolder");
    browse_->setText("...");
    folderRow->addWidget(saveFolder_, 1);
    folderRow->addWidget(browse_);
    layout->addLayout(folderRow);

    // clicked fires only for user clicks, not for setChecked, which is why Bind calls
    // EnableReadOptions itself.
    connect(readData_, &QCheckBox::clicked, this, [this](bool on) { EnableReadOptions(on); });
    connect(readOption_, &QButtonGroup::idClicked, this, [this] { OnReadOption(); });
    // Any date change switches the worker to read from that date. FillReadDate blocks this signal
    // so its own fills do not.
    connect(readDate_, &QDateEdit::dateChanged, this, [this] {
        if (!worker_) return;
        const double day = PickedDate();
        worker_->ModifySettings([day](WorkerSettings& s) {
            s.ReadFromDate = true;
            s.ReadDate = day;
        });
    });
    connect(browse_, &QToolButton::clicked, this, [this] {
        if (!questions_) return;
        const QString folder = questions_->ChooseFolder(saveFolder_->text());
        // An empty answer, as from a cancelled chooser, leaves the folder text as it was.
        if (!folder.isEmpty()) saveFolder_->setText(folder);
    });
    return readGroup_;
}

QWidget* OptionsTab::BuildBehaviourGroup() {
    auto* group = new QGroupBox("Behaviour");
    auto* layout = new QVBoxLayout(group);
    setupAd_ = Box("Setup &AD", "setupAd", "Setup AD /CTRL+A");
    jumpOverFfff_ = Box("Jump over FFFF ", "jumpOverFfff",
                        "Jump over empty space to next valid data block (Fixes situation when "
                        "wrong firmware force)");
    eMode_ = Box("E. Mode", "eMode");
    recovery_ = Box("Recovery mode", "recoveryMode");
    workingZero_ = Box("Set bookmark without reading data", "bookmarkWithoutReading");
    nbIot_ = Box("support NBIOT", "supportNbIot");
    for (QWidget* w : {setupAd_, jumpOverFfff_, eMode_, recovery_, workingZero_, nbIot_})
        layout->addWidget(w);

    auto* zoneRow = new QHBoxLayout;
    timeZone_ = Box("Set time zone", "setTimeZone");
    zone_ = new QLineEdit;
    zone_->setObjectName("timeZone");
    zone_->setValidator(new QIntValidator(kZoneLow, kZoneHigh, zone_));
    zone_->setMaximumWidth(60);
    zoneRow->addWidget(timeZone_);
    zoneRow->addWidget(zone_);
    zoneRow->addStretch(1);
    layout->addLayout(zoneRow);

    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel("Time format"));
    dateTimeFormat_ = new QLineEdit;
    dateTimeFormat_->setObjectName("dateTimeFormat");
    dateTimeFormatButton_ = new QPushButton("Set");
    dateTimeFormatButton_->setObjectName("setDateTimeFormat");
    formatRow->addWidget(dateTimeFormat_, 1);
    formatRow->addWidget(dateTimeFormatButton_);
    layout->addLayout(formatRow);

    noLed_ = Box("No &LED light", "noLedLight", "&No Led Light");
    setTime_ = Box("Set time", "setTime");
    layout->addWidget(noLed_);
    layout->addWidget(setTime_);
    auto* separatorRow = new QHBoxLayout;
    separatorRow->addWidget(new QLabel("Decimal separator:"));
    decimalSeparator_ = new QLineEdit;
    decimalSeparator_->setObjectName("decimalSeparator");
    decimalSeparator_->setMaxLength(1);
    decimalSeparator_->setMaximumWidth(30);
    separatorRow->addWidget(decimalSeparator_);
    separatorRow->addStretch(1);
    layout->addLayout(separatorRow);
    showMicro_ = Box("Show micrometers (only dendrometer)", "showMicro");
    average_ = Box("Average graphical preview", "averageGraph",
                   "Average in graphical preview enhance performance during download");
    saveAverages_ = Box("Save Averages", "saveAverages", "Saving into files with prefix: avg_");
    // Starts disabled; only its visibility follows the Average box.
    saveAverages_->setEnabled(false);
    forceQlt_ = Box("Enforce QLT firmware update", "forceQltFirmware");
    for (QWidget* w : {showMicro_, average_, saveAverages_, forceQlt_}) layout->addWidget(w);
    layout->addStretch(1);

    // Wires a box so that each user click copies its state into one WorkerSettings field. Boxes
    // not wired this way reach the worker only through ApplyOptions.
    const auto toWorker = [this](QCheckBox* box, bool WorkerSettings::*field) {
        connect(box, &QCheckBox::clicked, this, [this, field](bool on) {
            if (worker_) worker_->ModifySettings([&](WorkerSettings& s) { s.*field = on; });
        });
    };
    toWorker(setupAd_, &WorkerSettings::SetupAD);
    toWorker(jumpOverFfff_, &WorkerSettings::JumpOverFFFF);
    toWorker(noLed_, &WorkerSettings::LedDiodeOff);
    toWorker(setTime_, &WorkerSettings::SetupTime);
    connect(recovery_, &QCheckBox::clicked, this, &OptionsTab::OnRecoveryClicked);
    connect(workingZero_, &QCheckBox::clicked, this, &OptionsTab::OnWorkingZeroClicked);
    connect(nbIot_, &QCheckBox::clicked, this, [this](bool on) {
        // The NB-IoT choice goes only into the configuration and out through nbIotTicked; the
        // worker's settings are not touched here.
        if (ini_) ini_->F97 = on;
        emit nbIotTicked(on);
    });
    connect(timeZone_, &QCheckBox::clicked, this, &OptionsTab::OnTimeZoneClicked);
    connect(dateTimeFormatButton_, &QPushButton::clicked, this,
            &OptionsTab::OnDateTimeFormatButton);
    connect(decimalSeparator_, &QLineEdit::editingFinished, this,
            &OptionsTab::OnDecimalSeparatorLeft);
    connect(showMicro_, &QCheckBox::clicked, this, [this](bool on) {
        if (ini_) ini_->ShowMicro = on;
    });
    connect(average_, &QCheckBox::clicked, this, &OptionsTab::OnAverageClicked);
    connect(forceQlt_, &QCheckBox::clicked, this, [this](bool on) {
        if (ini_) ini_->ForceLoggerFirmware = on;
    });
    return group;
}

QWidget* OptionsTab::BuildModeGroup() {
    auto* group = new QGroupBox("Mode");
    auto* layout = new QGridLayout(group);
    changeMode_ = Box("&Change mode to", "changeMode", "CTRL+C");
    modes_ = new QComboBox;
    modes_->setObjectName("modeList");
    modes_->addItems(ModeEntries());
    layout->addWidget(changeMode_, 0, 0);
    layout->addWidget(modes_, 0, 1);
    modePicture_ = new SignPicture;
    modePicture_->setObjectName("modeChoicePicture");
    modePicture_->setVisible(false);
    layout->addWidget(modePicture_, 1, 0, 1, 2, Qt::AlignLeft);
    interval_ = new QLabel("None");
    interval_->setObjectName("modeInterval");
    interval_->setWordWrap(true);
    layout->addWidget(interval_, 2, 0, 1, 2);
    disableMeasurement_ = Box("Disable measurement", "disableMeasurement");
    disableMeasurement_->setVisible(false);
    layout->addWidget(disableMeasurement_, 3, 0, 1, 2);
    setVadlec_ = new QPushButton("Set Exp. Vadlec");
    setVadlec_->setObjectName("setExpVadlec");
    setVadlec_->setVisible(false);
    layout->addWidget(setVadlec_, 4, 0, 1, 2);
    setProperties_ = new QPushButton("Set properties");
    setProperties_->setObjectName("setProperties");
    setProperties_->setVisible(false);
    layout->addWidget(setProperties_, 5, 0, 1, 2);
    layout->setColumnStretch(1, 1);

    connect(changeMode_, &QCheckBox::clicked, this, &OptionsTab::OnChangeModeClicked);
    // activated fires only for a pick by the user, so this path may ask for confirmation, unlike
    // Bind's OnModeChoice(false).
    connect(modes_, &QComboBox::activated, this, [this] { OnModeChoice(true); });
    // Resends the list's code with kSwitchedOff added or dropped, following the box.
    connect(disableMeasurement_, &QCheckBox::clicked, this, &OptionsTab::SendModeCode);
    connect(setVadlec_, &QPushButton::clicked, this, &OptionsTab::OnSetVadlec);
    connect(setProperties_, &QPushButton::clicked, this, [this] {
        // Sends the worker to its tHead state.
        if (worker_) worker_->SetDevState(DeviceState::tHead);
    });
    return group;
}

void OptionsTab::Bind(Configuration& ini, DataStore& data, std::shared_ptr<UserQuestions> questions,
                      Worker* worker, const QString& dataFolder) {
    ini_ = &ini;
    data_ = &data;
    questions_ = std::move(questions);
    worker_ = worker;

    readData_->setChecked(ini.ReadData);
    (ini.ReadAll            ? readAll_
     : ini.ReadFromBookMark ? readFromBookmark_
                            : readFromDate_)
        ->setChecked(ini.ReadAll || ini.ReadFromBookMark || ini.ReadFromDate);
    // The statement above checks the button of the first set flag among ReadAll and
    // ReadFromBookMark, else the date button. It checks that button only when at least one flag is
    // set. With none set, no button is checked, ReadOption gives -1, and CopyToConfiguration later
    // stores that as ReadAll.
    FillReadDate();
    // Enabled only for the date option; EnableReadOptions at the end of Bind also applies the Read
    // data box.
    readDate_->setEnabled(ReadOption() == 2);
    createBookmark_->setChecked(ini.CreateBookMark);
    showGraph_->setChecked(ini.ShowGraphAfterRead);
    // The configured folder as the user wrote it, unless it had to give
    // way to the program folder's own.
    std::error_code ec;
    // An absolute SaveFolder replaces the program folder in this join, so it is checked as
    // written.
    const std::filesystem::path configured =
        std::filesystem::path(ini.ProgramFolder()) / ini.SaveFolder;
    // The error_code form lets an unreadable path count as not a folder instead of throwing, in
    // which case the caller's dataFolder is shown.
    saveFolder_->setText(!ini.SaveFolder.empty() && std::filesystem::is_directory(configured, ec)
                             ? Q(ini.SaveFolder)
                             : dataFolder);
    setupAd_->setChecked(ini.SetupAD);
    jumpOverFfff_->setChecked(ini.JumpOverFFFF);
    eMode_->setChecked(ini.EMode);
    recovery_->setChecked(ini.SafeMode);
    // Bookmark-without-reading always starts unticked, whatever the configuration holds.
    workingZero_->setChecked(false);
    nbIot_->setChecked(ini.F97);
    // The NB-IoT and time zone controls are shown only when the configuration already has them on.
    nbIot_->setVisible(ini.F97);
    timeZone_->setChecked(ini.TimeZoneFromIni);
    timeZone_->setVisible(ini.TimeZoneFromIni);
    zone_->setVisible(ini.TimeZoneFromIni);
    // Without an explicit zone, the hours come from the system bias; a bias of -60 minutes shows
    // as 1.
    zone_->setText(QString::number(
        ini.ExplicitTimeZone == kNoExplicitTimeZone ? -TimeZoneBias() / 60 : ini.ExplicitTimeZone));
    dateTimeFormat_->setText(Q(ini.DateTimeFormat));
    noLed_->setChecked(ini.LedDiodeOff);
    setTime_->setChecked(ini.SetTimeSetup);
    showMicro_->setChecked(ini.ShowMicro);
    average_->setChecked(ini.AverageGraph);
    average_->setVisible(ini.AverageGraph);
    // The Average box is shown and usable only when the configuration already has averaging on.
    average_->setEnabled(ini.AverageGraph);
    saveAverages_->setChecked(ini.SaveAverages);
    saveAverages_->setVisible(ini.AverageGraph);
    forceQlt_->setChecked(ini.ForceLoggerFirmware);
    changeMode_->setChecked(ini.ChangeMode);
    modes_->setEnabled(ini.ChangeMode);
    // Mode 1 to 6 with change-mode ticked selects index Mode-1; otherwise the list shows no entry,
    // which OnModeChoice turns into choice 0, "None".
    modes_->setCurrentIndex(
        ini.ChangeMode && ini.Mode >= 1 && ini.Mode <= kModeEntryCount ? ini.Mode - 1 : -1);
    // false: filling from the configuration asks no confirmation, yet still shows the picture and
    // sends the code to the worker.
    OnModeChoice(false);
    // The entry is offered only where the configuration asks for it; the
    // list then starts on "Hour", not on the added entry.
    if (ini.ExperimentVadlec) {
        modes_->addItem("Experiment-Vadlec");
        modes_->setCurrentIndex(kModeEntryCount - 1);
        OnModeChoice(false);
    }
    // Runs last, after readData_ is set, so the read options follow it and the worker receives
    // ReadData.
    EnableReadOptions(readData_->isChecked());
}

void OptionsTab::FillReadDate() {
    // Without the blocker, each setDate below would fire dateChanged and push ReadFromDate into
    // the worker.
    const QSignalBlocker quiet(readDate_);
    const QDate today = QDate::currentDate();
    readDate_->setMaximumDate(today);
    // Clamped to the picker's range: a day before the earliest date becomes the day after it, and
    // a future day becomes today.
    const QDate configured = DateOfDay(ini_->ReadDate);
    if (configured < kEarliestReadDate)
        readDate_->setDate(kEarliestReadDate.addDays(1));
    else if (configured > today)
        readDate_->setDate(today);
    else
        readDate_->setDate(configured);
}

bool OptionsTab::eventFilter(QObject* watched, QEvent* event) {
    // The program may run past midnight: the picker's last day is today's
    // whenever the user opens it.
    if (watched == readDate_ && event->type() == QEvent::MouseButtonPress) {
        // Lowering the maximum can move the shown date; blocked so that move does not reach the
        // worker as a user pick.
        const QSignalBlocker quiet(readDate_);
        readDate_->setMaximumDate(QDate::currentDate());
    }
    return QWidget::eventFilter(watched, event);
}

int OptionsTab::ReadOption() const {
    // -1 when no read option is checked.
    return readOption_->checkedId();
}

double OptionsTab::PickedDate() const {
    // Converts the shown calendar date back to the DateTime day number that the worker and
    // configuration store.
    return DayOfDate(readDate_->date());
}

void OptionsTab::OnReadOption() {
    readDate_->setEnabled(ReadOption() == 2);
}

void OptionsTab::EnableReadOptions(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{readAll_, readFromBookmark_, readFromDate_,
                                                      createBookmark_, showGraph_})
        w->setEnabled(on);
    // The date edit needs both Read data on and the date option chosen.
    readDate_->setEnabled(on && ReadOption() == 2);
    // Every call, Bind's included, also sets the worker's ReadData.
    if (worker_) worker_->ModifySettings([on](WorkerSettings& s) { s.ReadData = on; });
}

bool OptionsTab::ShowGraphAfterRead() const {
    return showGraph_->isChecked();
}

QString OptionsTab::IntervalText() const {
    return interval_->text();
}

// ---- Measuring mode ---------------------------------------------------------------

void OptionsTab::ShowModeChoice(int choice) {
    // Both are hidden first, so only the chosen entry turns them back on.
    modePicture_->setVisible(false);
    setVadlec_->setVisible(false);
    // Indexed by choice, which is list index + 1. Index -1, no selection, lands on "None", and
    // choice 7 is the Vadlec entry.
    static const struct {
        const char* text;
        int pictureCode;  // -1: no picture
        const char* hint;
    } kChoices[] = {
        {"None", -1, ""},
        {"Basic 15 minutes", kModeBasic, "Basic CTRL+B"},
        {"Meteo 10 minutes", kModeMeteo, "Meteo CTRL+M"},
        {"Smart: Basic+Meteo (10,15,20,30,40,45,50,0)", kModeSmart, "Smart CTRL+S"},
        {"Intensive: 5 minutes", kModeIntensive, "Intensive CTRL+I"},
        {"Experiment: 1 minute", kModeExperiment, "Experiment CTRL+E"},
        {"Hourly mode", kModeHourly, ""},
        {"Experiment-Vadlec", kModeExperiment, "Experiment CTRL+E"},
        {"Off: Vizmo is OFF", -1, ""},
    };
    // A choice outside the table shows "Unknown mode" with no picture.
    if (choice < 0 || choice >= int(std::size(kChoices))) {
        interval_->setText("Unknown mode");
        modePicture_->ClearMode();
        return;
    }
    const auto& c = kChoices[choice];
    interval_->setText(c.text);
    if (c.pictureCode >= 0) {
        modePicture_->SetMode(c.pictureCode);
        modePicture_->setToolTip(c.hint);
        modePicture_->setVisible(true);
    } else {
        modePicture_->ClearMode();
    }
    // Only the Vadlec entry offers its own button.
    if (choice == kVadlecIndex + 1) setVadlec_->setVisible(true);
}

bool OptionsTab::ConfirmMode(int choice) {
    // Choices 4, 5 and 6, which are Intensive, Experiment and Hour, need a yes; without a question
    // helper they pass unasked.
    if (choice < 4 || choice > 6) return true;
    return !questions_ || questions_->AskYesNo(QApplication::applicationName(),
                                               "Enter hour/experiment/intensive mode setting ?");
}

std::optional<int> OptionsTab::ListModeCode() const {
    const int index = modes_->currentIndex();
    // The Vadlec entry has no list code; callers keep the worker's current MeteoIndex.
    if (index == kVadlecIndex) return std::nullopt;
    int code = ModeIndexToCode(index);
    if (disableMeasurement_->isChecked()) code += kSwitchedOff;
    return code;
}

void OptionsTab::SendModeCode() {
    const std::optional<int> code = ListModeCode();
    // "Experiment-Vadlec" has no code of the list: the worker keeps the one
    // it has, and the Vadlec mode goes through its own button.
    if (worker_ && code) worker_->ModifySettings([&](WorkerSettings& s) { s.MeteoIndex = *code; });
}

void OptionsTab::OnModeChoice(bool fromUser) {
    // No selection, index -1, gives choice 0.
    int choice = modes_->currentIndex() + 1;
    if (fromUser && !ConfirmMode(choice)) {
        // A refused choice falls back to Basic, index 0 and choice 1.
        modes_->setCurrentIndex(0);
        choice = 1;
    }
    ShowModeChoice(choice);
    if (choice == kVadlecIndex + 1) {
        // The Vadlec choice locks the list and unticks change-mode, since that mode is set through
        // its own button.
        modes_->setEnabled(false);
        changeMode_->setChecked(false);
    } else {
        // The list only matters while the mode is to be changed; an enabled
        // list beside an unticked box would offer a choice nothing uses.
        modes_->setEnabled(changeMode_->isChecked());
    }
    // Each mode choice ends by sending the resulting code, unless it is Vadlec.
    SendModeCode();
}

void OptionsTab::OnChangeModeClicked() {
    // Brings the options tab forward even when the click arrives programmatically through
    // SetChangeMode.
    emit wantOptionsTab();
    const bool ticked = changeMode_->isChecked();
    modes_->setEnabled(ticked);
    if (ticked) modes_->setFocus();
    if (ticked) {
        // An empty list takes the configured Mode back. Mode 1 is left to the next line, which
        // also gives index 0.
        if (modes_->currentIndex() < 0 && ini_ && ini_->Mode >= 2 && ini_->Mode <= kModeEntryCount)
            modes_->setCurrentIndex(ini_->Mode - 1);
        if (modes_->currentIndex() < 0) modes_->setCurrentIndex(0);
        // Ticking again never resumes Vadlec: the list goes to Basic and the configuration forgets
        // the Vadlec entry.
        if (modes_->currentIndex() == kVadlecIndex) {
            modes_->setCurrentIndex(0);
            if (ini_) ini_->ExperimentVadlec = false;
        }
    } else {
        // Unticking keeps the last choice in the configuration's Mode, then empties the list so
        // OnModeChoice shows "None".
        if (modes_->currentIndex() >= 0 && ini_) ini_->Mode = modes_->currentIndex() + 1;
        modes_->setCurrentIndex(-1);
    }
    OnModeChoice(false);
}

void OptionsTab::SetChangeMode(bool ticked) {
    // Returns early when already in that state, so OnChangeModeClicked does not run twice for one
    // change.
    if (changeMode_->isChecked() == ticked) return;
    changeMode_->setChecked(ticked);
    OnChangeModeClicked();
}

void OptionsTab::ModeShortcut(int mode) {
    emit wantOptionsTab();
    // Shortcuts act only while change-mode is ticked. Mode n selects list index n-1, and a refused
    // mode 4 to 6 falls back to Basic.
    if (!changeMode_->isChecked()) return;
    modes_->setCurrentIndex(mode - 1);
    if (ConfirmMode(mode)) {
        // Bypasses OnModeChoice, so the list's enabled state and the change-mode box stay as they
        // were.
        ShowModeChoice(mode);
    } else {
        modes_->setCurrentIndex(0);
        ShowModeChoice(1);
    }
    SendModeCode();
}

void OptionsTab::OnSetVadlec() {
    if (questions_) questions_->Tell("Please attach the device to the JRN");
    emit wantInfoTab();
    if (!worker_) return;
    // The flag goes to the worker and its loop is restarted, so the next pass starts with it set.
    worker_->ModifySettings([](WorkerSettings& s) { s.SetVadlecMode = true; });
    worker_->RestartLoop();
}

// ---- Other handlers ---------------------------------------------------------------

void OptionsTab::OnRecoveryClicked() {
    // The recovery mode changes how the logger is read from its first
    // command; the running session cannot take it over.
    if (!questions_ || !questions_->AskYesNo(QApplication::applicationName(), "Restart required"))
        return;
    // Stored only after a yes; the restart is left to restartWanted listeners.
    if (ini_) ini_->SafeMode = recovery_->isChecked();
    emit restartWanted();
}

void OptionsTab::OnWorkingZeroClicked() {
    const bool ticked = workingZero_->isChecked();
    // Ticking turns reading off; the dialog below then picks the mode and time setup for the
    // bookmark.
    if (worker_) worker_->ModifySettings([ticked](WorkerSettings& s) { s.WorkingZero = ticked; });
    readData_->setChecked(!ticked);
    EnableReadOptions(!ticked);
    if (ticked) {
        BookmarkDialog dialog(this);
        // The dialog starts from the current list index, and Meteo() hands one back; a negative
        // value unticks change-mode and empties the list.
        dialog.SetMeteo(modes_->currentIndex());
        dialog.SetSetupTime(setTime_->isChecked());
        if (questions_ && questions_->RunDialog(dialog)) {
            const int meteo = dialog.Meteo();
            SetChangeMode(meteo >= 0);
            modes_->setEnabled(meteo >= 0);
            modes_->setCurrentIndex(meteo);
            OnModeChoice(true);
            setTime_->setChecked(dialog.SetupTime());
            if (worker_) {
                const bool setTime = dialog.SetupTime();
                worker_->ModifySettings([setTime](WorkerSettings& s) { s.SetupTime = setTime; });
            }
            // A confirmed dialog keeps its choices and skips the restore below.
            return;
        }
        workingZero_->setChecked(false);
        // No bookmark without reading after all: the worker must not set
        // one at the next logger either.
        if (worker_) worker_->ModifySettings([](WorkerSettings& s) { s.WorkingZero = false; });
    }
    // Reached when the box is unticked or the dialog is cancelled; both put reading and mode back
    // as configured.
    RestoreFromConfiguration();
}

void OptionsTab::RestoreFromConfiguration() {
    if (!ini_) return;
    SetChangeMode(ini_->ChangeMode);
    modes_->setEnabled(ini_->ChangeMode);
    // A Mode outside 1 to 6 falls back to index 0, Basic.
    modes_->setCurrentIndex(ini_->Mode >= 1 && ini_->Mode <= kModeEntryCount ? ini_->Mode - 1 : 0);
    // true: a configured mode 4 to 6 is confirmed again before being sent.
    OnModeChoice(true);
    setTime_->setChecked(ini_->SetTimeSetup);
    readData_->setChecked(ini_->ReadData);
    // The read options follow the box they belong to, as a click on it
    // would have them.
    EnableReadOptions(ini_->ReadData);
    if (worker_) {
        const bool setTime = ini_->SetTimeSetup;
        worker_->ModifySettings([setTime](WorkerSettings& s) { s.SetupTime = setTime; });
    }
}

// For example, "3" gives 3. "20" is outside -12 to 14, and "-" does not parse, so both fall
// through to the configured or system zone.
int OptionsTab::ZoneHours() const {
    bool ok = false;
    const int hours = zone_->text().toInt(&ok);
    if (ok && hours >= kZoneLow && hours <= kZoneHigh) return hours;
    // A half-typed zone ("-") keeps the one set before.
    if (ini_ && ini_->ExplicitTimeZone != kNoExplicitTimeZone) return ini_->ExplicitTimeZone;
    return -TimeZoneBias() / 60;
}

void OptionsTab::OnTimeZoneClicked() {
    zone_->setVisible(timeZone_->isChecked());
    if (!ini_) return;
    ini_->TimeZoneFromIni = timeZone_->isChecked();
    // Stores the zone from the edit even when the box is unticked.
    ini_->ExplicitTimeZone = ZoneHours();
}

void OptionsTab::OnDateTimeFormatButton() {
    if (!ini_ || !questions_) return;
    if (questions_->AskOkCancel("Set dateTime format",
                                "Do not change if not necessary\r\nmyClim and soiltemp "
                                "compatible format is \u201Cyyyy.mm.dd hh:nn\"")) {
        // The format reaches the configuration and data store only after OK.
        ini_->DateTimeFormat = dateTimeFormat_->text().toStdString();
        if (data_) data_->SetDateTimeFormat(ini_->DateTimeFormat);
        // Marks the format as set, so CopyToConfiguration writes it back; otherwise the configured
        // one stays.
        saveDateTimeFormat_ = true;
    } else {
        // Cancel puts the configured format back in the edit.
        dateTimeFormat_->setText(Q(ini_->DateTimeFormat));
    }
}

void OptionsTab::OnDecimalSeparatorLeft() {
    const QString text = decimalSeparator_->text();
    // Data files need some separator: an emptied edit keeps the one before.
    if (text.isEmpty()) {
        decimalSeparator_->setText(previousSeparator_);
        return;
    }
    // Remembered so a later emptied edit can fall back to this one.
    previousSeparator_ = text;
    if (data_) data_->SetFloatSeparator(text.toStdString());
    if (ini_) ini_->FloatSeparator = text.toStdString();
}

void OptionsTab::OnAverageClicked() {
    const bool on = average_->isChecked();
    saveAverages_->setVisible(on);
    if (!ini_) return;
    ini_->AverageGraph = on;
    // Saved at once, unlike the other options, which wait for CopyToConfiguration.
    ini_->SaveIni();
}

// ---- Into the worker and back into the configuration ------------------------------

void OptionsTab::ApplyOptions() {
    // All three come from Bind; without them there is nothing to apply to.
    if (!worker_ || !ini_ || !data_) throw std::logic_error("fTh not assigned");
    WorkerSettings now = worker_->Settings();
    // Starts from the worker's current settings, so fields not set here keep their values, and the
    // whole struct is written back in a single ModifySettings.
    WorkerSettings s = now;
    s.ChangeMode = changeMode_->isChecked();
    // The Vadlec entry leaves MeteoIndex as the worker has it.
    if (const std::optional<int> code = ListModeCode()) s.MeteoIndex = *code;

    data_->SetLogFolder(ini_->LogFolder);
    std::filesystem::path folder = saveFolder_->text().toStdString();
    // A folder named without its place lies in the program folder.
    if (folder.is_relative()) folder = std::filesystem::path(ini_->ProgramFolder()) / folder;
    // Relative paths are joined to the program folder, then "." and ".." are removed;
    // "data/../out" becomes the program folder's "out".
    folder = folder.lexically_normal();
    std::error_code ec;
    // The error_code form means a folder that cannot be created does not throw; the settings still
    // name it.
    std::filesystem::create_directories(folder, ec);
    s.SaveFolder = folder.string();
    data_->SetSaveFolder(s.SaveFolder);

    s.TimeZoneFromIni = timeZone_->isChecked();
    s.ExplicitTimeZone = ZoneHours();
    s.LedDiodeOff = noLed_->isChecked();
    s.CreateBookMark = createBookmark_->isChecked();
    s.CheckOverFlow = ini_->CheckOverFlow;
    s.ReadFromBookMark = ReadOption() == 1;
    s.SafeMode = recovery_->isChecked();
    // A one-character read command: 'E' in recovery mode, 'D' otherwise.
    s.CmdRead.assign(1, s.SafeMode ? 'E' : 'D');
    s.EMode = eMode_->isChecked();
    s.RepairMode = false;
    s.FlashAdapter = ini_->FlashAdapter;
    s.ReadFromDate = ReadOption() == 2;
    // Adds one second, 1/86400 of a day, before flooring, so a day number a hair under a whole day
    // rounds up: 45000.99999 gives 45001.
    s.ReadDate = std::floor(PickedDate() + 1.0 / 86400);
    s.ReadData = readData_->isChecked();
    s.AvgGraph = average_->isChecked();
    // Only the flag: each caller of ApplyOptions sets the worker's state
    // itself right after, and the logger firmware is checked at the
    // logger's step anyway.
    s.ForceLoggerFw = forceQlt_->isChecked();
    s.SetupTime = setTime_->isChecked();

    s.SetupAD = setupAd_->isChecked();
    s.JumpOverFFFF = jumpOverFfff_->isChecked();
    s.ShowMicro = showMicro_->isChecked();
    s.MicroSlope = ini_->MicroSlope;
    s.MicroInter = double(ini_->MicroInter);
    // Any positive test temperature turns the check on.
    s.HumidityTestTemperature = ini_->HumidityTestTemp > 0;
    s.WorkingZero = workingZero_->isChecked();
    worker_->ModifySettings([&s](WorkerSettings& w) { w = s; });

    // The separator comes back from the configuration, which OnDecimalSeparatorLeft has already
    // updated, and previousSeparator_ follows it.
    data_->SetFloatSeparator(ini_->FloatSeparator);
    decimalSeparator_->setText(Q(ini_->FloatSeparator));
    previousSeparator_ = decimalSeparator_->text();
}

void OptionsTab::CopyToConfiguration() {
    if (!ini_) return;
    Configuration& c = *ini_;
    // While bookmark-without-reading is ticked, Read data is forced off, so the configured value
    // is kept rather than overwritten.
    if (!workingZero_->isChecked()) c.ReadData = readData_->isChecked();
    const int option = ReadOption();
    // No checked option, -1, is stored as ReadAll.
    c.ReadAll = option <= 0;
    c.ReadFromBookMark = option == 1;
    c.ReadFromDate = option == 2;
    c.ReadDate = PickedDate();
    c.CreateBookMark = createBookmark_->isChecked();
    c.ShowGraphAfterRead = showGraph_->isChecked();
    c.ChangeMode = changeMode_->isChecked();
    // An empty list, index -1, stores Mode 0.
    c.Mode = modes_->currentIndex() + 1;
    c.SafeMode = recovery_->isChecked();
    c.EMode = eMode_->isChecked();
    c.RepairMode = false;
    c.ForceLoggerFirmware = forceQlt_->isChecked();
    c.SetupAD = setupAd_->isChecked();
    c.LedDiodeOff = noLed_->isChecked();
    c.JumpOverFFFF = jumpOverFfff_->isChecked();
    c.SetTimeSetup = setTime_->isChecked();
    c.ShowMicro = showMicro_->isChecked();
    c.SaveFolder = saveFolder_->text().toStdString();
    c.BetaFeatures = true;
    // An empty edit keeps the configured separator.
    if (!decimalSeparator_->text().isEmpty())
        c.FloatSeparator = decimalSeparator_->text().toStdString();
    c.AverageGraph = average_->isChecked();
    c.SaveAverages = saveAverages_->isChecked();
    // Written only after the Set button's OK; otherwise an edited but unconfirmed format is
    // ignored.
    if (saveDateTimeFormat_) c.DateTimeFormat = dateTimeFormat_->text().toStdString();
    c.TimeZoneFromIni = timeZone_->isChecked();
    c.ExplicitTimeZone = ZoneHours();
}

}  // namespace vizmo
