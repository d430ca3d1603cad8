/*
 * Lists a folder's data files in a sortable table beside a folder tree, and runs the listing and
 * the "conv_" conversion on a separate QThread. FileListModel keeps the file nodes, hands sorting
 * to FileListSort and greys the sorted column in cells and header alike. The panel holds at most
 * one Job at a time: StartJob starts the thread, which writes files, outcome or error into the
 * shared Job, and JobFinished on the window's thread takes that result, emits listed or converted,
 * then lists any folder asked for meanwhile. Progress reaches the window through queued calls; the
 * cancel flag is the only Job member both threads touch while it runs.
 */
#include "app/window/LogViewFilePanel.h"

#include <QColor>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <atomic>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "app/window/QtValues.h"
#include "store/DataStore.h"

namespace vizmo {

namespace fs = std::filesystem;

namespace {

// Columns 0 to 6: data, headerData and the seven-entry width table in the constructor all assume
// this count.
constexpr int kFileColumnCount = 7;

}  // namespace

void FileListModel::SetFiles(std::vector<DataFileNode> files) {
    beginResetModel();
    files_ = std::move(files);
    // A fresh FileListSort leaves the new listing unsorted, and the header is told it changed so
    // the grey of a column sorted before is cleared.
    sort_ = FileListSort();
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, kFileColumnCount - 1);
}

bool FileListModel::HeaderClick(int column) {
    if (column < 0 || column >= kFileColumnCount) return false;
    // The sort reorders files_ in place, so views are told of a layout change around it; after a
    // real sort every cell is reported changed because the grey background moves to the new
    // column.
    emit layoutAboutToBeChanged();
    const bool sorted = sort_.HeaderClick(files_, static_cast<FileColumn>(column));
    emit layoutChanged();
    if (sorted) emit dataChanged(index(0, 0), index(rowCount() - 1, kFileColumnCount - 1));
    return sorted;
}

int FileListModel::SortedColumn() const {
    return sort_.sorted() ? static_cast<int>(sort_.column()) : -1;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(files_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kFileColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    // Guards against an index left over from before a reset.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const DataFileNode& node = files_[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<FileColumn>(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return Q(FileListCellText(node, column));
        case Qt::ToolTipRole:
            // Why a file shows no summary.
            return node.error.empty() ? QVariant() : QVariant(Q(node.error));
        case Qt::BackgroundRole:
            // The same grey as headerData, so the sorted column is marked from header to last row.
            if (index.column() == SortedColumn()) return QColor(0xF7, 0xF7, 0xF7);
            return {};
        case Qt::TextAlignmentRole:
            if (column == FileColumn::count)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        default:
            return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kFileColumnCount) return {};
    if (role == Qt::DisplayRole)
        return Q(std::string(FileColumnCaption(static_cast<FileColumn>(section))));
    if (role == Qt::BackgroundRole && section == SortedColumn()) return QColor(0xF7, 0xF7, 0xF7);
    return {};
}

// What a job and the window share. The thread writes the result and the
// window reads it only after the thread finished; the cancel flag is the one
// thing both touch while it runs.
struct LogViewFilePanel::Job {
    // kind, folder and datePattern are set before the thread starts; files, outcome and error are
    // written only by the thread and read only in JobFinished.
    enum class Kind { List, Convert } kind = Kind::List;
    fs::path folder;
    std::string datePattern;
    std::atomic<bool> cancel{false};
    std::vector<DataFileNode> files;
    ConvertOutcome outcome;
    std::string error;
};

LogViewFilePanel::LogViewFilePanel(QWidget* parent) : QWidget(parent) {
    folders_ = new QFileSystemModel(this);
    // Folders and drives only, without "." and "..", since the list beside it shows the files.
    folders_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    folders_->setRootPath(QDir::rootPath());
    tree_ = new QTreeView;
    tree_->setObjectName("folderTree");
    tree_->setModel(folders_);
    tree_->setHeaderHidden(true);
    // Keeps just the name column; the model's size, type and date columns are hidden.
    for (int c = 1; c < folders_->columnCount(); ++c) tree_->hideColumn(c);
    connect(tree_, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { ShowFolder(folders_->filePath(index)); });
    // The tree reads folders in the background and sorts them later, which
    // moves the folder pointed at out of view; it is brought back until the
    // user scrolls the tree.
    connect(folders_, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
        // The pointed folder only gets a valid index once its ancestors are loaded, so each loaded
        // prefix of it tries again; PointTreeAt does nothing while the index is still invalid.
        if (!folder_.isEmpty() && folder_.startsWith(path)) PointTreeAt(folder_);
    });
    const auto reveal = [this] {
        if (!revealPending_) return;
        // Deferred to the next event loop turn so the view has taken in the model change before it
        // scrolls.
        QTimer::singleShot(0, this, [this] {
            if (revealPending_ && tree_->currentIndex().isValid())
                tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
        });
    };
    connect(folders_, &QAbstractItemModel::layoutChanged, this, reveal);
    connect(folders_, &QAbstractItemModel::rowsInserted, this, reveal);
    connect(tree_->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { revealPending_ = false; });

    model_ = new FileListModel(this);
    list_ = new QTableView;
    list_->setObjectName("fileList");
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->setVisible(false);
    list_->verticalHeader()->setDefaultSectionSize(20);
    list_->horizontalHeader()->setSectionsClickable(true);
    list_->horizontalHeader()->setHighlightSections(false);
    // Wide enough for a data file's name and the dates, so that the whole
    // row fits beside the tree.
    const struct {
        FileColumn column;
        int width;
    } widths[] = {{FileColumn::serial, 80},   {FileColumn::count, 60},  {FileColumn::filename, 235},
                  {FileColumn::dataFrom, 80}, {FileColumn::dataTo, 80}, {FileColumn::created, 115},
                  {FileColumn::devId, 55}};
    for (const auto& w : widths) list_->setColumnWidth(static_cast<int>(w.column), w.width);
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (!model_->HeaderClick(column)) return;
        // The indicator is shown only after a real sort, so a click on the file name leaves it as
        // it was.
        list_->horizontalHeader()->setSortIndicatorShown(true);
        list_->horizontalHeader()->setSortIndicator(
            column, model_->SortedAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    connect(list_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.row() >= static_cast<int>(model_->Files().size())) return;
        // A copy: the slot may list the folder again, which replaces the node.
        const DataFileNode node = model_->Files()[static_cast<std::size_t>(index.row())];
        emit fileClicked(node);
    });

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(tree_);
    splitter->addWidget(list_);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({200, 720});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
}

QSize LogViewFilePanel::sizeHint() const {
    // Room for a dozen files below the chart.
    return {900, 260};
}

LogViewFilePanel::~LogViewFilePanel() {
    // The job writes into what it shares with this panel until it ends.
    if (thread_) {
        job_->cancel = true;
        thread_->wait();
        delete thread_;
    }
}

void LogViewFilePanel::ShowFolder(const QString& folder) {
    // Set at once, so Folder() names the folder even while it waits behind a job.
    folder_ = folder;
    PointTreeAt(folder);
    // Only the last folder asked for is kept. A listing is cancelled because its result would be
    // dropped anyway; a conversion runs to its end.
    if (job_) {
        pendingFolder_ = folder;
        if (job_->kind == Job::Kind::List) job_->cancel = true;
        return;
    }
    StartListing();
}

void LogViewFilePanel::PointTreeAt(const QString& folder) {
    const QModelIndex index = folders_->index(folder);
    if (!index.isValid()) return;
    // Ancestors are expanded so the index is visible before it is scrolled to; revealPending_ lets
    // later model changes scroll back to it.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
    tree_->setCurrentIndex(index);
    tree_->expand(index);
    tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    revealPending_ = true;
}

void LogViewFilePanel::StartListing() {
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::List;
    job->folder = folder_.toStdString();
    StartJob(std::move(job));
}

bool LogViewFilePanel::StartConversion(const QString& datePattern) {
    if (job_ || folder_.isEmpty()) return false;
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::Convert;
    job->folder = folder_.toStdString();
    job->datePattern = datePattern.toStdString();
    StartJob(std::move(job));
    return true;
}

void LogViewFilePanel::StartJob(std::shared_ptr<Job> job) {
    // Set before the thread exists, so Busy() is true from now on.
    job_ = job;
    // The job tells the window of each file through a queued call: dropped
    // unheard if the panel is gone, which it cannot be before the job ends.
    const auto report = [this](std::int32_t number, std::int32_t total, const std::string& name) {
        QMetaObject::invokeMethod(
            this,
            [this, number, total, name = Q(name)] {
                // Progress is emitted only while the panel holds a job.
                if (job_) emit progress(number, total, name);
            },
            Qt::QueuedConnection);
    };
    // The lambda holds the Job by shared_ptr, so it lives as long as the thread even after
    // JobFinished moves job_ out.
    thread_ = QThread::create([job, report] {
        try {
            if (job->kind == Job::Kind::List) {
                job->files = ListDataFiles(job->folder, report, &job->cancel);
            } else {
                // Each conversion gets its own DataStore, set to the chosen date pattern.
                DataStore store;
                store.SetDateTimeFormat(job->datePattern);
                job->outcome = ConvertDataFiles(job->folder, store, report, &job->cancel);
            }
        } catch (const std::exception& e) {
            // The folder itself went away or cannot be read.
            job->error = e.what();
        }
    });
    // Owned by the panel too, so a thread that ends after the last event
    // loop turn is still freed.
    thread_->setParent(this);
    // finished comes from the worker thread, so JobFinished runs queued on the panel's thread.
    connect(thread_, &QThread::finished, this, &LogViewFilePanel::JobFinished);
    thread_->start();
}

void LogViewFilePanel::JobFinished() {
    // deleteLater because this slot is reached from the thread's own finished signal.
    thread_->deleteLater();
    thread_ = nullptr;
    // Moved out so Busy(), Listing() and Converting() are false while listed and converted are
    // handled, letting a handler start a new job.
    const std::shared_ptr<Job> job = std::move(job_);
    if (job->kind == Job::Kind::Convert) {
        // A throw stops the whole conversion; it is reported as a failure of the folder itself.
        if (!job->error.empty()) job->outcome.failed.push_back({folder_.toStdString(), job->error});
        emit converted(job->outcome);
    } else if (!pendingFolder_) {
        listError_ = Q(job->error);
        model_->SetFiles(std::move(job->files));
        if (model_->rowCount() > 0) list_->selectRow(0);
        emit listed();
    }
    // After either kind of job, the folder asked for last is listed.
    if (pendingFolder_) {
        folder_ = *pendingFolder_;
        pendingFolder_.reset();
        StartListing();
    }
}

void LogViewFilePanel::Cancel() {
    // Only raises the flag; JobFinished still runs and hands over what was done.
    if (job_) job_->cancel = true;
}

bool LogViewFilePanel::Listing() const {
    return job_ && job_->kind == Job::Kind::List;
}

bool LogViewFilePanel::Converting() const {
    return job_ && job_->kind == Job::Kind::Convert;
}

}  // namespace vizmo
