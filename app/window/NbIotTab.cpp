/*
 * Builds the NBIOT tab, which has two pages. The first page lists the logger's diagnostic pages
 * beside its modem status and two command buttons. The second is a trace grid that
 * DiagnosticTraceModel fills from the data store's diagnostic table. FillDiagnostics walks kLines
 * to fill the list and, once a data store is bound, rebuilds and saves the store's head table from
 * the same values. The grid takes a fresh copy of the table only when its page comes to the front.
 * Commands go out on a helper thread through the worker and return to the GUI thread as a queued
 * call; pending_ and the disabled buttons refuse a second command until then.
 */
#include "app/window/NbIotTab.h"

#include <QDate>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <optional>
#include <utility>

#include "app/window/QtValues.h"
#include "base/DatePattern.h"
#include "base/DateTime.h"
#include "base/NumberParse.h"
#include "store/DataStore.h"
#include "worker/Worker.h"

namespace vizmo {

namespace {

// One line of the diagnostic list: its caption, the field it shows and the
// name the head file gives it. Bookmark addresses are hexadecimal, and say so.
struct DiagnosticLine {
    // Text shown in the list's name column.
    const char* caption;
    // Member of NbDiagnosticPages whose text becomes the shown value and the head table entry.
    std::string NbDiagnosticPages::*field;
    // Name under which the value is stored in the data store's head table; it need not equal
    // caption.
    const char* headName;
    // When true, the list shows the value with a "$" in front, while the head table still gets the
    // bare text.
    bool hex;
};

using P = NbDiagnosticPages;
// Walked front to back by FillDiagnostics, so this order is both the row order of the list and the
// order of head table entries.
const DiagnosticLine kLines[] = {
    {"qlt_status", &P::logger_status, "qlt_status", false},
    {"qlt_bookm", &P::logger_bookm, "qlt_bookm", false},
    {"qlt_id", &P::logger_ID, "qlt_id", false},
    {"qlt_days", &P::logger_days, "qlt_days", false},
    {"qlt_days_LO", &P::logger_days_ok, "qlt_days_LO", false},
    {"qlt_led", &P::logger_led, "qlt_led", false},
    {"qlt_bat", &P::logger_bat, "qlt_bat", false},
    {"nb_slot", &P::nb_slot, "nb_slo", false},
    {"nb_attempt", &P::nb_attempt, "nb_attempt", false},
    {"nb_reason", &P::nb_reason, "nb_reason", false},
    {"nb_bookm", &P::nb_bookm, "nb_bookm", true},
    {"nb_closem", &P::nb_closem, "nb_closem", true},
    {"nb_emergday", &P::nb_emergencyday, "nb_emergday", false},
    {"nb_finalday", &P::nb_finalday, "nb_finalday", false},
    {"nb_qccid", &P::nb_qccid, "nb_qccid", false},
    {"nb_sign", &P::nb_sign, "nb_sign", false},
    {"nb_battery", &P::nb_battery, "nb_battery", false},
    {"nb_packet", &P::nb_packet, "nb_packet", false},
    {"nb_operator", &P::nb_operator, "nb_operator", false},
    {"nb_startups", &P::nb_startups, "nb_startups", false},
    {"nb_broadcastw", &P::nb_broadcastw, "nb_broadcastw", false},
    {"nb_broadcastw_LO", &P::nb_broadcastw_ok, "nb_broadcastw_LO", false},
    {"nb_broadcast", &P::nb_broadcast, "nb_broadcast", false},
    {"nb_broadcast_LO", &P::nb_broadcast_ok, "nb_broadcast_ok", false},
    {"nb_tracking", &P::nb_tracking, "nb_tracking", false},
    {"nb_eutran", &P::nb_eutran, "nb_eutran", false},
    {"nb_qcsq", &P::nb_qcsq, "nb_qcsq", false},
    {"nb_rsrp", &P::nb_eu_rsrp, "nb_rsrp", false},
    {"nb_sinr", &P::nb_eu_sinr, "nb_sinr", false},
    {"nb_rsrq", &P::nb_eu_rsrq, "nb_rsrq", false},
};

// One trace grid column; its position in kTraceColumns is the column number that
// DiagnosticTraceModel::data switches on.
struct TraceColumn {
    const char* caption;
    int width;
};
// Ten columns, matching cases 0 to 9 in DiagnosticTraceModel::data; a column added here without a
// case there shows only empty cells.
const TraceColumn kTraceColumns[] = {
    {"datetime", 115}, {"raw", 86},    {"code", 31}, {"slot", 30},   {"packet", 40},
    {"attempt", 46},   {"reason", 40}, {"rnb", 30},  {"brdcst", 39}, {"statusMsg", 150},
};
// Bounds both columnCount and the header lookup, so the captions array alone decides how many
// columns the grid has.
constexpr int kTraceColumnCount = int(std::size(kTraceColumns));

// Converts an optional trace field into a cell value. An unset field gives an empty QVariant, so
// the cell stays blank. A string goes through Q, and any other type is widened to qlonglong. For
// example, a slot of 3 shows 3 and a missing slot shows nothing.
template <class T>
QVariant Optional(const std::optional<T>& value) {
    if (!value) return {};
    // Chosen at compile time, so the string conversion is never instantiated for numeric fields
    // and the qlonglong cast never for strings.
    if constexpr (std::is_same_v<T, std::string>)
        return Q(*value);
    else
        return QVariant::fromValue(qlonglong(*value));
}

// Keeps only the calendar day that DecodeDate extracts; any time of day in the value is dropped.
QDate ToQDate(DateTime day) {
    int year = 0, month = 0, dayOfMonth = 0;
    DecodeDate(day, year, month, dayOfMonth);
    return QDate(year, month, dayOfMonth);
}

}  // namespace

// ---- The trace grid ---------------------------------------------------------------

void DiagnosticTraceModel::Refresh(DataStore& data) {
    // The reset pair makes attached views drop their cached row count and ask again; swapping
    // rows_ outside it would leave a view reading rows that no longer exist.
    beginResetModel();
    // rows_ is a value member holding its own vector, so rows the table gains afterwards appear
    // only at the next Refresh.
    rows_ = data.WithDiagnosticTable([](const auto& table) { return table.Rows(); });
    endResetModel();
}

// Same order as kTraceColumns, so widths[i] belongs to column i.
std::vector<int> DiagnosticTraceModel::ColumnWidths() {
    std::vector<int> widths;
    for (const TraceColumn& c : kTraceColumns) widths.push_back(c.width);
    return widths;
}

// A flat table: any valid parent is a request for children, and there are none.
int DiagnosticTraceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int DiagnosticTraceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kTraceColumnCount;
}

QVariant DiagnosticTraceModel::data(const QModelIndex& index, int role) const {
    // Only display text is served; an index past the copied rows yields an empty cell rather than
    // reading outside rows_.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(rows_.size())) return {};
    const DiagnosticRow& r = rows_[std::size_t(index.row())];
    switch (index.column()) {
        case 0:
            return Q(FormatDateTime("yyyy.mm.dd hh:nn:ss", r.datetime));
        case 1:
            return Q(r.chunk);
        case 2:
            return Q(r.code);
        case 3:
            return Optional(r.slot);
        case 4:
            return Optional(r.packet);
        case 5:
            return Optional(r.attempt);
        case 6:
            return Optional(r.reason);
        case 7:
            return Optional(r.rnb);
        case 8:
            return Optional(r.broadCast);
        case 9:
            return Optional(r.statusMsg);
        default:
            return {};
    }
}

QVariant DiagnosticTraceModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    // Vertical headers, other roles and out-of-range sections fall back to the base class, so only
    // the column captions come from kTraceColumns.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
        section >= kTraceColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString(kTraceColumns[section].caption);
}

// ---- The tab ---------------------------------------------------------------------

NbIotTab::NbIotTab(QWidget* parent) : QWidget(parent) {
    pages_ = new QTabWidget;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);

    auto* diagnosticPage = new QWidget;
    auto* diagnosticLayout = new QHBoxLayout(diagnosticPage);
    // Two columns, name and value, filled row by row in FillDiagnostics.
    list_ = new QTreeWidget;
    list_->setObjectName("diagnosticList");
    list_->setHeaderLabels({"name", "value"});
    list_->setColumnWidth(0, 170);
    list_->setColumnWidth(1, 250);
    // Items are top level only, so the expand decorations would be empty space.
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    diagnosticLayout->addWidget(list_, 1);

    auto* side = new QVBoxLayout;
    auto* statusGroup = new QGroupBox("Staus");
    auto* statusLayout = new QVBoxLayout(statusGroup);
    status_ = new QLabel;
    status_->setObjectName("nbStatusText");
    statusLayout->addWidget(status_);
    // Builds a labelled, read-only date row inside the status group and hands back the edit; the
    // Start and Stop dates share it.
    const auto addDate = [&](const char* caption, const char* name) {
        auto* row = new QHBoxLayout;
        auto* edit = new QDateEdit;
        edit->setObjectName(name);
        edit->setDisplayFormat("dd.MM.yyyy");
        edit->setReadOnly(true);
        row->addWidget(new QLabel(caption));
        row->addWidget(edit, 1);
        statusLayout->addLayout(row);
        return edit;
    };
    start_ = addDate("Start", "nbStart");
    stop_ = addDate("Stop", "nbStop");
    // Mouse-selectable so the user can copy the telegram text that ShowNbStatus puts here.
    telegram_ = new QLabel("Full telegram");
    telegram_->setObjectName("fullTelegram");
    telegram_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLayout->addWidget(telegram_);
    side->addWidget(statusGroup);

    auto* connectivity = new QGroupBox("Connectivity");
    auto* connectivityLayout = new QVBoxLayout(connectivity);
    sendId_ = new QPushButton("Send ID to LiveObject");
    sendId_->setObjectName("sendId");
    connectivityLayout->addWidget(sendId_);
    // For the service bench: asks the logger's diagnostic answer.
    diagnostic_ = new QPushButton("Diagnostic");
    diagnostic_->setObjectName("diagnosticCommand");
    // The Diagnostic button and its answer field start hidden.
    diagnostic_->setVisible(false);
    connectivityLayout->addWidget(diagnostic_);
    answer_ = new QLineEdit;
    answer_->setObjectName("commandAnswer");
    answer_->setVisible(false);
    connectivityLayout->addWidget(answer_);
    side->addWidget(connectivity);
    side->addStretch(1);
    diagnosticLayout->addLayout(side);
    pages_->addTab(diagnosticPage, "Diagnostic");

    // Parented to the tab, so Qt deletes the model with it.
    traceModel_ = new DiagnosticTraceModel(this);
    traces_ = new QTableView;
    traces_->setObjectName("diagnosticTraces");
    traces_->setModel(traceModel_);
    traces_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    traces_->verticalHeader()->setDefaultSectionSize(18);
    const std::vector<int> widths = DiagnosticTraceModel::ColumnWidths();
    // Widths come from the same table as the captions, so each width sits on its matching column.
    for (std::size_t i = 0; i < widths.size(); ++i) traces_->setColumnWidth(int(i), widths[i]);
    pages_->addTab(traces_, "DiagTraces");
    // The copy is taken only when the trace page becomes current; while the page stays open, new
    // trace rows show only after leaving and returning or a RefreshTraces call.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
        if (pages_->widget(index) == traces_) RefreshTraces();
    });

    // Send ID passes no callback; its answer reaches listeners only through commandAnswered.
    connect(sendId_, &QPushButton::clicked, this, [this] { CommandViaWorker("J"); });
    connect(diagnostic_, &QPushButton::clicked, this, [this] {
        // The Diagnostic button's answer is also written into answer_ once the queued completion
        // runs.
        CommandViaWorker("O", [this](const QString& answer) { answer_->setText(answer); });
    });
}

NbIotTab::~NbIotTab() {
    // A std::thread destroyed while still joinable ends the program, so a command in flight is
    // waited for here.
    JoinCommand();
}

void NbIotTab::Bind(DataStore& data, Worker* worker) {
    // Stores pointers only and owns neither; before this call FillDiagnostics fills only the list,
    // RefreshTraces does nothing, and commands are refused.
    data_ = &data;
    worker_ = worker;
}

void NbIotTab::ForgetWorker() {
    // Joining first lets the helper thread's call into the worker finish before the pointer goes.
    // The queued completion then finds worker_ null and skips SetStop.
    JoinCommand();
    worker_ = nullptr;
}

void NbIotTab::JoinCommand() {
    // Blocks the GUI thread until the helper thread's CommandAndWait returns; a thread already
    // joined or never started is skipped.
    if (command_.joinable()) command_.join();
}

void NbIotTab::FillDiagnostics(const Measurement& info) {
    // Precondition: info.eeprom97 must point at diagnostic pages, since it is dereferenced without
    // a check.
    const NbDiagnosticPages& pages = *info.eeprom97;
    // The list and head table are emptied first, so a second logger's values replace the first's
    // instead of being appended.
    list_->clear();
    if (data_) data_->ClearDiagnosticHeadTable();
    for (const DiagnosticLine& line : kLines) {
        const std::string& value = pages.*line.field;
        // For example, a hex line holding "1A2F" shows as "$1A2F", while the head table below
        // still receives "1A2F".
        const QString shown = line.hex ? "$" + Q(value) : Q(value);
        list_->addTopLevelItem(new QTreeWidgetItem({line.caption, shown}));
        if (data_) data_->AddDiagnosticHead(line.headName, value);
    }
    // Without a data store, only the list is filled and no serial or file is touched.
    if (!data_) return;
    std::int32_t serial = 0;
    // The serial is tried as written, then with a "$" prefix; when both fail it becomes 0 rather
    // than keeping a half-parsed value.
    if (!TryStrToInt(info.serial, serial) && !TryStrToInt("$" + info.serial, serial)) serial = 0;
    data_->SetSerial(serial);
    // A failed save leaves the list filled and the head table as added; only the note reports it.
    try {
        data_->SaveDiagnosticHeadTable();
    } catch (const std::exception& e) {
        // The list is shown all the same; the memo says why the file is not.
        emit note(Q(e.what()));
    }
}

void NbIotTab::ShowNbStatus(const Measurement& info) {
    telegram_->setText(Q(info.Full97));
    start_->setDate(ToQDate(info.Start97));
    stop_->setDate(ToQDate(info.Stop97));
    status_->setText(Q(info.St97s));
}

void NbIotTab::ShowCommandAnswer(const QString& text) {
    answer_->setText(text);
}

void NbIotTab::RefreshTraces() {
    // Does nothing before Bind, so the grid keeps whatever rows it last copied.
    if (data_) traceModel_->Refresh(*data_);
}

bool NbIotTab::CommandViaWorker(const std::string& command,
                                std::function<void(const QString&)> done) {
    // A download owns the link; a command in its middle would break it.
    if (!worker_ || pending_ || worker_->DevState() == DeviceState::tReadData) return false;
    // Assigning a new thread to a joinable std::thread ends the program. The previous thread has
    // already posted its completion, because pending_ is false here, so this join returns quickly.
    JoinCommand();
    // pending_ and the two disabled buttons stay set until the queued completion on this thread
    // clears them.
    pending_ = true;
    sendId_->setEnabled(false);
    diagnostic_->setEnabled(false);
    // The worker's loop sends the command at its next pass; waiting for that
    // here would freeze the window for as long.
    Worker* worker = worker_;
    // The command and callback are captured by value or moved in, so they outlive this call and
    // the caller's arguments.
    command_ = std::thread([this, worker, command, done = std::move(done)]() mutable {
        std::string answer;
        // Blocks only the helper thread, for at most kCommandWait.
        worker->CommandAndWait(command, answer, kCommandWait);
        // Queued with the tab as context, so the completion runs on the tab's thread, where
        // widgets may be touched. Qt drops the call if the tab is already destroyed.
        QMetaObject::invokeMethod(
            this,
            [this, command, answer = Q(answer), done = std::move(done)] {
                pending_ = false;
                sendId_->setEnabled(true);
                diagnostic_->setEnabled(true);
                if (worker_) worker_->SetStop(false);
                // The callback runs before the signal, so answer_ already shows the text when
                // commandAnswered listeners react.
                if (done) done(answer);
                emit commandAnswered(Q(command), answer);
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace vizmo
