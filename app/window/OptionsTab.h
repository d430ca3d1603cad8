#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace vizmo {

class Configuration;
class DataStore;
class SignPicture;
class UserQuestions;
class Worker;

// The Options tab: what the next logger session does (read, bookmark, clock,
// zone, mode, LED, recovery) and the formats of the data files. Most
// controls act on the worker at once; all of them reach it again through
// ApplyOptions whenever the window switches the worker's loop, and they are
// copied into the configuration when the window closes.
class OptionsTab : public QWidget {
    Q_OBJECT
  public:
    explicit OptionsTab(QWidget* parent = nullptr);

    // The six entries of the mode list, as the bookmark dialog shows them
    // too.
    static QStringList ModeEntries();

    // Fills the controls from the configuration and keeps what they act on.
    // `worker` may be null (no link could be made); `dataFolder` is the save
    // folder the window settled on at start.
    void Bind(Configuration& ini, DataStore& data, std::shared_ptr<UserQuestions> questions,
              Worker* worker, const QString& dataFolder);
    // The worker has gone (the window is closing).
    void ForgetWorker() { worker_ = nullptr; }
    // Room beside the mode group for the window's own groups.
    void AddGroup(QWidget* group);

    // Copies every control into the worker and the data store; throws
    // std::logic_error without a worker.
    void ApplyOptions();
    void EnableReadOptions(bool on);
    void ShowModeChoice(int choice);
    bool ConfirmMode(int choice);
    // Ctrl+B ... Ctrl+E: mode 1 ... 5 when "Change mode to" is ticked.
    void ModeShortcut(int mode);
    // The controls back into the configuration, as closing saves them.
    void CopyToConfiguration();

    // The controls the window's shortcuts act on.
    QCheckBox* ReadDataBox() const { return readData_; }
    QCheckBox* ChangeModeBox() const { return changeMode_; }
    QCheckBox* SetupAdBox() const { return setupAd_; }
    QCheckBox* NoLedBox() const { return noLed_; }
    bool ShowGraphAfterRead() const;
    QString IntervalText() const;
    const SignPicture& ModePicture() const { return *modePicture_; }

  signals:
    void wantOptionsTab();
    void wantInfoTab();
    void nbIotTicked(bool ticked);
    // Recovery mode was switched and the user agreed to restart.
    void restartWanted();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* BuildReadGroup();
    QWidget* BuildBehaviourGroup();
    QWidget* BuildModeGroup();
    void FillReadDate();
    void OnReadOption();
    void OnChangeModeClicked();
    void OnModeChoice(bool fromUser);
    void OnRecoveryClicked();
    void OnWorkingZeroClicked();
    void RestoreFromConfiguration();
    void OnTimeZoneClicked();
    void OnDateTimeFormatButton();
    void OnDecimalSeparatorLeft();
    void OnAverageClicked();
    void OnSetVadlec();
    // Ticks "Change mode to" as a user would, its handling included, when
    // its state changes.
    void SetChangeMode(bool ticked);
    // The mode code the list stands for, with the switched-off bit; none
    // for "Experiment-Vadlec", which is set by a command of its own.
    std::optional<int> ListModeCode() const;
    void SendModeCode();
    int ZoneHours() const;
    int ReadOption() const;
    double PickedDate() const;

    Configuration* ini_ = nullptr;
    DataStore* data_ = nullptr;
    Worker* worker_ = nullptr;
    std::shared_ptr<UserQuestions> questions_;
    bool saveDateTimeFormat_ = false;
    QString previousSeparator_;

    QVBoxLayout* sideColumn_;
    QGroupBox* readGroup_;
    QCheckBox* readData_;
    QButtonGroup* readOption_;
    QRadioButton* readAll_;
    QRadioButton* readFromBookmark_;
    QRadioButton* readFromDate_;
    QDateEdit* readDate_;
    QCheckBox* createBookmark_;
    QCheckBox* showGraph_;
    QLineEdit* saveFolder_;
    QToolButton* browse_;
    QCheckBox* setupAd_;
    QCheckBox* jumpOverFfff_;
    QCheckBox* eMode_;
    QCheckBox* recovery_;
    QCheckBox* workingZero_;
    QCheckBox* nbIot_;
    QCheckBox* timeZone_;
    QLineEdit* zone_;
    QLineEdit* dateTimeFormat_;
    QPushButton* dateTimeFormatButton_;
    QCheckBox* noLed_;
    QCheckBox* setTime_;
    QLineEdit* decimalSeparator_;
    QCheckBox* showMicro_;
    QCheckBox* average_;
    QCheckBox* saveAverages_;
    QCheckBox* forceQlt_;
    QCheckBox* changeMode_;
    QComboBox* modes_;
    QCheckBox* disableMeasurement_;
    QPushButton* setVadlec_;
    QPushButton* setProperties_;
    QLabel* interval_;
    SignPicture* modePicture_;
};

}  // namespace vizmo
