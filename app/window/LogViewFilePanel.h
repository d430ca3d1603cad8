#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "viewer/DataFileList.h"

class QFileSystemModel;
class QTableView;
class QThread;
class QTreeView;

namespace vizmo {

// The data files of a folder as the file list shows them: one row a file,
// the columns of FileColumn, sorted by header clicks.
class FileListModel final : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    // A new listing: shown in listing order, unsorted.
    void SetFiles(std::vector<DataFileNode> files);
    const std::vector<DataFileNode>& Files() const { return files_; }

    // A click on a column header; false (and no change) for the file name.
    bool HeaderClick(int column);
    // The column the list is sorted by, or -1.
    int SortedColumn() const;
    bool SortedAscending() const { return sort_.ascending(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<DataFileNode> files_;
    FileListSort sort_;
};

// The bottom panel of the "Log view" window: a folder tree beside the data
// files of the chosen folder. Reading a folder opens every file for its
// summary, and "Fix Time" rewrites every file, so both run on a thread of
// their own; the panel reports their progress and hands over the result on
// the window's thread.
class LogViewFilePanel final : public QWidget {
    Q_OBJECT
  public:
    explicit LogViewFilePanel(QWidget* parent = nullptr);
    ~LogViewFilePanel() override;
    QSize sizeHint() const override;
    // Points the tree at the folder and lists its data files. A listing
    // asked for while a job runs starts when that job ends; a listing still
    // running is dropped for it.
    void ShowFolder(const QString& folder);
    // The folder the list shows (or is being filled from).
    const QString& Folder() const { return folder_; }

    // Writes a "conv_" copy of each data file of the listed folder in
    // `datePattern` and the program-wide decimal separator. False, doing
    // nothing, while another job runs.
    bool StartConversion(const QString& datePattern);
    // Asks the running job to stop before its next file.
    void Cancel();
    bool Listing() const;
    bool Converting() const;
    bool Busy() const { return job_ != nullptr; }

    // Why the last listing found nothing: the folder could not be read.
    const QString& ListError() const { return listError_; }
    const std::vector<DataFileNode>& Files() const { return model_->Files(); }
    FileListModel* Model() const { return model_; }
    QTableView* List() const { return list_; }
    QTreeView* Tree() const { return tree_; }

  signals:
    // Before each file a job reads: its running number, of how many, its name.
    void progress(int number, int total, const QString& fileName);
    // The list shows the folder's files.
    void listed();
    void converted(const vizmo::ConvertOutcome& outcome);
    void fileClicked(const vizmo::DataFileNode& node);

  private:
    struct Job;
    void StartListing();
    void StartJob(std::shared_ptr<Job> job);
    void JobFinished();
    void PointTreeAt(const QString& folder);

    QFileSystemModel* folders_ = nullptr;
    QTreeView* tree_ = nullptr;
    QTableView* list_ = nullptr;
    FileListModel* model_ = nullptr;
    QString folder_;
    std::optional<QString> pendingFolder_;
    QString listError_;
    // The tree still brings the pointed folder into view as it fills.
    bool revealPending_ = false;

    QThread* thread_ = nullptr;
    std::shared_ptr<Job> job_;
};

}  // namespace vizmo
