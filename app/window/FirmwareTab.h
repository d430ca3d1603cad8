#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace vizmo {

class Configuration;
class UserQuestions;
class Worker;

// The "Flash firmware" tab: a logger firmware file the user picks (the five
// chosen last are offered, newest first), its header line, and a flash of it
// into the logger on the adapter, whatever that logger runs. The flash runs
// in the worker's option loop; its progress comes back with the worker's
// reports and is logged here.
class FirmwareTab : public QWidget {
    Q_OBJECT
  public:
    explicit FirmwareTab(QWidget* parent = nullptr);

    // `worker` may be null (no link could be made).
    void Bind(Configuration& ini, Worker* worker, std::shared_ptr<UserQuestions> questions);
    void ForgetWorker() { worker_ = nullptr; }

    // While a flash of this tab runs: a progress report of the worker (a
    // negative count of lines at the start, -1 at the end, positions between)
    // and the report that ends it.
    bool Flashing() const { return flashing_; }
    void FlashProgress(int value);
    void FlashEnded(const QString& text);

    // The header line of a firmware file; empty when it is not there.
    QString FirstLine(const QString& name) const;

  private:
    void Refill(const QString& shown);
    void OnBrowse();
    void OnFlash();

    Configuration* ini_ = nullptr;
    Worker* worker_ = nullptr;
    std::shared_ptr<UserQuestions> questions_;
    bool flashing_ = false;
    QString flashedHeader_;

    QComboBox* files_;
    QPushButton* browse_;
    QLabel* version_;
    QPushButton* flash_;
    QTextEdit* log_;
    QProgressBar* progress_;
};

}  // namespace vizmo
