#pragma once

#include <QAbstractTableModel>
#include <QWidget>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/DiagnosticChunk.h"
#include "protocol/Records.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTreeWidget;

namespace vizmo {

class DataStore;
class Worker;

// The data store's diagnostic trace table as a read-only grid. The worker
// appends to the table during a download; the model shows a copy taken at
// Refresh, so the grid never reads rows while they are being written.
class DiagnosticTraceModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    void Refresh(DataStore& data);
    // Pixel widths of the columns, in column order.
    static std::vector<int> ColumnWidths();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    std::vector<DiagnosticRow> rows_;
};

// The NBIOT tab: what an NB-IoT logger says about its modem, its
// transmission window and its last attempts, and the button that makes it
// announce itself to the IoT platform again.
class NbIotTab : public QWidget {
    Q_OBJECT
  public:
    // How long a command sent through the worker may take: the loop may be
    // in the middle of another command (its frame time-out) before it sends
    // ours, which then has a frame time-out of its own.
    static constexpr std::chrono::milliseconds kCommandWait{3000};

    explicit NbIotTab(QWidget* parent = nullptr);
    ~NbIotTab() override;

    void Bind(DataStore& data, Worker* worker);
    // Waits for a command still on its way, then lets go of the worker; the
    // window calls it before the worker goes away.
    void ForgetWorker();

    // The diagnostic pages of the logger `info` as the list and the data
    // store's head file.
    void FillDiagnostics(const Measurement& info);
    // The modem status and transmission window of `info`.
    void ShowNbStatus(const Measurement& info);
    // A command's answer as the worker reports it.
    void ShowCommandAnswer(const QString& text);
    // Takes the diagnostic trace table again.
    void RefreshTraces();

    // Sends `command` to the logger through the worker's running loop and
    // calls `done` with its answer (empty when none came in time) on this
    // thread. The window goes on meanwhile. Does nothing, and returns false,
    // while the worker downloads, while another command is on its way, or
    // without a worker.
    bool CommandViaWorker(const std::string& command,
                          std::function<void(const QString&)> done = nullptr);
    bool CommandPending() const { return pending_; }

    QTreeWidget* DiagnosticList() const { return list_; }
    QTableView* TraceView() const { return traces_; }
    DiagnosticTraceModel* TraceModel() const { return traceModel_; }
    QPushButton* SendIdButton() const { return sendId_; }
    QPushButton* DiagnosticButton() const { return diagnostic_; }
    QLineEdit* AnswerEdit() const { return answer_; }
    QLabel* StatusText() const { return status_; }
    QLabel* FullTelegram() const { return telegram_; }
    QDateEdit* StartDate() const { return start_; }
    QDateEdit* StopDate() const { return stop_; }

  signals:
    // Something the memo should say.
    void note(const QString& text);
    void commandAnswered(const QString& command, const QString& answer);

  private:
    void JoinCommand();

    DataStore* data_ = nullptr;
    Worker* worker_ = nullptr;
    std::thread command_;
    bool pending_ = false;

    QTabWidget* pages_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    QDateEdit* start_ = nullptr;
    QDateEdit* stop_ = nullptr;
    QLabel* telegram_ = nullptr;
    QPushButton* sendId_ = nullptr;
    QPushButton* diagnostic_ = nullptr;
    QLineEdit* answer_ = nullptr;
    QTableView* traces_ = nullptr;
    DiagnosticTraceModel* traceModel_ = nullptr;
};

}  // namespace vizmo
