#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace vizmo {

// Asked when a bookmark is to be set without reading the data: what else
// goes to the logger with it, its clock and its measuring mode.
class BookmarkDialog : public QDialog {
    Q_OBJECT
  public:
    explicit BookmarkDialog(QWidget* parent = nullptr);

    // The mode list's index, or -1 for "leave the mode alone". Writing keeps
    // the value for the mode box: a value of 0 or more ticks it and selects
    // that entry, a negative one unticks it.
    int Meteo() const;
    void SetMeteo(int index);
    bool SetupTime() const;
    void SetSetupTime(bool value);

    QCheckBox* SetTimeBox() const { return setTime_; }
    QCheckBox* ChangeModeBox() const { return changeMode_; }
    QComboBox* ModeList() const { return modes_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* CancelButton() const { return cancel_; }

  private:
    void ShowStoredMode(bool ticked);

    QCheckBox* setTime_;
    QCheckBox* changeMode_;
    QComboBox* modes_;
    QPushButton* save_;
    QPushButton* cancel_;
    int stored_ = -1;
};

}  // namespace vizmo
