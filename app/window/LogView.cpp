#include "app/window/LogView.h"

#include <qcustomplot.h>

#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <utility>

#include "app/window/LogViewCalibration.h"
#include "app/window/LogViewFilePanel.h"
#include "app/window/LogViewRange.h"
#include "app/window/LogViewStatistics.h"
#include "app/window/QtValues.h"
#include "app/window/SpanGraph.h"
#include "viewer/DataFile.h"

namespace vizmo {

namespace fs = std::filesystem;

namespace {

// Day numbers count from 30 December 1899; the chart's time axis counts
// seconds from 1970 and shows them as UTC, so a record's clock reads on the
// axis as it reads in the file.
constexpr double kUnixEpochDay = 25569.0;

double ChartX(DateTime dt) {
    return (dt - kUnixEpochDay) * 86400.0;
}

DateTime FromChartX(double x) {
    return x / 86400.0 + kUnixEpochDay;
}

constexpr int kMarkRole = Qt::UserRole + 1;

// Series with more points than this are drawn without smoothed edges.
constexpr qsizetype kSmoothedPoints = 20000;

}  // namespace

// The measurement table as Qt's views read it. Rows are made on request by
// the MeasurementTable; the row count is the one last announced, so records
// a download appends stay out of the view until the window takes them.
class MeasurementTableModel final : public QAbstractTableModel {
  public:
    MeasurementTableModel(MeasurementTable& table, QObject* parent)
        : QAbstractTableModel(parent), table_(table) {}

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : kTableColumnCount;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rows_) return {};
        const auto column = static_cast<TableColumn>(index.column());
        const auto row = static_cast<std::size_t>(index.row());
        switch (role) {
            case Qt::DisplayRole:
                return Q(table_.Text(row, column));
            case Qt::BackgroundRole:
                if (index.column() == table_.SortedColumn()) return QColor(0xF7, 0xF7, 0xF7);
                return {};
            case kMarkRole:
                if (column != TableColumn::DateTimeCol) return {};
                return static_cast<int>(table_.Mark(row));
            default:
                return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return QString(ColumnCaption(static_cast<TableColumn>(section)));
    }

    void Reset() {
        beginResetModel();
        rows_ = static_cast<int>(table_.RowCount());
        endResetModel();
    }

    void Sort(int column) {
        emit layoutAboutToBeChanged();
        table_.SortBy(static_cast<TableColumn>(column));
        emit layoutChanged();
        emit headerDataChanged(Qt::Horizontal, 0, kTableColumnCount - 1);
    }

  private:
    MeasurementTable& table_;
    int rows_ = 0;
};

namespace {

// Frames the date cells the table marks: red for no date, fuchsia for a
// clock that was never set.
class DateMarkDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const QVariant mark = index.data(kMarkRole);
        if (!mark.isValid()) return;
        QColor colour;
        switch (static_cast<DateMark>(mark.toInt())) {
            case DateMark::Red:
                colour = Qt::red;
                break;
            case DateMark::Fuchsia:
                colour = Qt::magenta;
                break;
            case DateMark::None:
                return;
        }
        painter->save();
        painter->setPen(QPen(colour, 2));
        painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
        painter->restore();
    }
};

QColor SeriesColour(const SeriesStyle& style, int index) {
    if (style.colour) {
        const std::uint32_t c = *style.colour;
        return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
    // The chart's own palette for the series that name no colour.
    static const QColor palette[] = {QColor(0x1F, 0x4E, 0xC8), QColor(0xE0, 0x30, 0x30),
                                     QColor(0x20, 0xA0, 0x20), QColor(0xE0, 0x90, 0x00),
                                     QColor(0x80, 0x40, 0xC0), QColor(0x80, 0x00, 0x00)};
    return palette[index % 6];
}

}  // namespace

struct LogView::LoadResult {
    MeasurementColumns columns;
    std::string error;
    std::optional<FileSummary> summary;
};

LogView::LogView(QWidget* parent)
    : QDialog(parent),
      position_(std::make_shared<std::atomic<long long>>(0)),
      maximum_(std::make_shared<std::atomic<long long>>(0)) {
    setWindowTitle("Log view");
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(1000, 700);

    // The Graph tab: the range controls above the chart.
    auto* graphPage = new QWidget;
    auto* controls = new QHBoxLayout;
    range_ = new LogViewRange;
    auto* savePicture = new QPushButton("Save picture");
    savePicture->setObjectName("savePicture");
    fileViewer_ = new QCheckBox("File viewer");
    fixTime_ = new QPushButton("Fix Time");
    fixTime_->setObjectName("fixTimeButton");
    localTime_ = new QCheckBox("Show Local time");
    localTime_->setObjectName("localTimeBox");
    controls->addWidget(range_);
    controls->addWidget(savePicture);
    controls->addWidget(fileViewer_);
    controls->addWidget(fixTime_);
    controls->addWidget(localTime_);
    statistics_ = new StatisticsControls(*this);
    controls->addWidget(statistics_->GraphBox());
    controls->addWidget(statistics_->SaveFilePanel());
    controls->addStretch();

    chart_ = new QCustomPlot;
    chart_->setObjectName("chart");
    chart_->setMinimumHeight(250);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat("dd.MM.yy\nhh:mm");
    ticker->setTimeZone(QTimeZone::utc());
    chart_->xAxis->setTicker(ticker);
    chart_->yAxis2->setVisible(true);
    const auto& styles = ChartSeriesStyles();
    for (int i = 0; i < kChartSeriesCount; ++i) {
        const SeriesStyle& style = styles[i];
        // Registers itself with the chart, which owns it.
        QCPGraph* graph = new SpanGraph(
            chart_->xAxis, style.axis == ValueAxis::Left ? chart_->yAxis : chart_->yAxis2);
        graph->setName(style.title);
        graph->setPen(QPen(SeriesColour(style, i), style.lineWidth));
        if (style.kind == SeriesKind::Points) {
            graph->setLineStyle(QCPGraph::lsNone);
            graph->setScatterStyle(QCPScatterStyle(style.marks == SeriesMarks::Cross
                                                       ? QCPScatterStyle::ssCross
                                                       : QCPScatterStyle::ssSquare,
                                                   7));
        }
    }
    chart_->legend->setVisible(true);
    // A thick polyline over a whole file is one huge self-crossing outline
    // to fill; segment by segment it draws in a fraction of the time.
    chart_->setPlottingHint(QCP::phFastPolylines, true);
    // Nothing is drawn on the overlay (no selection rectangle): drawn with
    // the rest, it needs no paint buffer of its own, a window-sized picture.
    chart_->layer("overlay")->setMode(QCPLayer::lmLogical);
    // Zoom and pan move through time; the value axes keep their scale.
    chart_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    chart_->axisRect()->setRangeDrag(Qt::Horizontal);
    chart_->axisRect()->setRangeZoom(Qt::Horizontal);
    connect(chart_, &QCustomPlot::legendClick, this,
            [this](QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
                auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
                if (!entry) return;
                for (int i = 0; i < kChartSeriesCount; ++i)
                    if (chart_->graph(i) == entry->plottable()) LegendClicked(i);
            });
    // Every replot lays the chart out before it draws: the one place that
    // sees each new range (zoom, pan, the range pickers) and each new size.
    connect(chart_, &QCustomPlot::afterLayout, this, &LogView::UpdateChartDetail);

    auto* graphLayout = new QVBoxLayout(graphPage);
    graphLayout->addLayout(controls);
    graphLayout->addWidget(chart_, 1);

    // The table, where the calibration will sit beside it.
    auto* tablePage = new QWidget;
    tableModel_ = new MeasurementTableModel(model_.Table(), this);
    table_ = new QTableView;
    table_->setObjectName("measurementTable");
    table_->setModel(tableModel_);
    table_->setItemDelegateForColumn(static_cast<int>(TableColumn::DateTimeCol),
                                     new DateMarkDelegate(table_));
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setDefaultSectionSize(20);
    table_->horizontalHeader()->setSectionsClickable(true);
    FitDateTimeColumn();
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { tableModel_->Sort(column); });
    calibration_ = new CalibrationPanel(*this, statistics_->CalibrationBox());
    auto* tableLayout = new QHBoxLayout(tablePage);
    tableLayout->addWidget(calibration_);
    tableLayout->addWidget(table_, 1);
    calibrationPage_ = tablePage;

    tabs_ = new QTabWidget;
    tabs_->addTab(graphPage, "Graph");
    tabs_->addTab(tablePage, "Calibration");
    connect(tabs_, &QTabWidget::currentChanged, this, &LogView::TabChanged);

    // The bottom panel: the folders and the chosen folder's data files.
    panel_ = new LogViewFilePanel;
    panel_->hide();
    connect(panel_, &LogViewFilePanel::fileClicked, this, &LogView::FileClicked);
    connect(panel_, &LogViewFilePanel::progress, this, &LogView::JobProgress);
    connect(panel_, &LogViewFilePanel::converted, this, &LogView::ConversionDone);
    connect(panel_, &LogViewFilePanel::listed, this, [this] {
        UpdateProgressBar();
        if (!panel_->ListError().isEmpty())
            SetStatus(panel_->ListError());
        else
            SetStatus(QString("%1 data files in %2").arg(Files().size()).arg(panel_->Folder()));
        emit filesListed();
    });

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(tabs_);
    splitter->addWidget(panel_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    auto* statusBar = new QStatusBar;
    status_ = new QLabel;
    status_->setMinimumWidth(600);
    statusRight_ = new QLabel;
    statusRight_->setMinimumWidth(50);
    progress_ = new QProgressBar;
    progress_->setMaximumWidth(200);
    progress_->setValue(0);
    // Shown only while something runs, so an idle window never reads "0%".
    progress_->hide();
    cancel_ = new QPushButton("Cancel");
    cancel_->setObjectName("cancelButton");
    cancel_->hide();
    statusBar->addWidget(status_, 1);
    statusBar->addWidget(statusRight_);
    statusBar->addPermanentWidget(progress_);
    statusBar->addPermanentWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addWidget(statusBar);

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(50);
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        const long long max = maximum_->load();
        if (max <= 0) return;
        progress_->setMaximum(static_cast<int>(std::min<long long>(max, INT_MAX)));
        progress_->setValue(static_cast<int>(std::min<long long>(position_->load(), INT_MAX)));
    });

    connect(range_, &LogViewRange::showClicked, this, &LogView::ShowClicked);
    connect(fixTime_, &QPushButton::clicked, this, &LogView::FixTime);
    connect(cancel_, &QPushButton::clicked, this, &LogView::CancelJob);
    connect(localTime_, &QCheckBox::toggled, this, &LogView::SetShowLocalTime);
    connect(savePicture, &QPushButton::clicked, this, &LogView::SavePictureClicked);
    chart_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* saveBitmap = new QAction("SaveBitmap", chart_);
    chart_->addAction(saveBitmap);
    connect(saveBitmap, &QAction::triggered, this, &LogView::SaveChartToDataFolder);
    connect(statistics_, &StatisticsControls::viewsChanged, this, &LogView::Refresh);
    connect(statistics_, &StatisticsControls::columnsChanged, this,
            &LogView::ApplyColumnVisibility);
    connect(calibration_, &CalibrationPanel::statusChanged, this, &LogView::SetStatus);
    connect(fileViewer_, &QCheckBox::clicked, this, [this](bool on) { panel_->setVisible(on); });
}

LogView::~LogView() {
    // The recalculation reads only its own copy, but is not left running.
    calibration_->Cancel();
    // The loading thread writes into the result this window shares; it
    // finishes before the window goes.
    if (loader_) {
        loader_->wait();
        delete loader_;
    }
}

void LogView::SetDataFolder(const QString& folder) {
    const fs::path resolved = ResolveDataFolder(
        folder.toStdString(), QCoreApplication::applicationDirPath().toStdString());
    dataFolder_ = QString::fromStdString(resolved.string());
    SetEnableViewer(true);
}

void LogView::SetEnableViewer(bool on) {
    panel_->setVisible(on);
    // Set without the box's click handler, which would do this again.
    fileViewer_->setChecked(on);
    if (on && !dataFolder_.isEmpty()) {
        panel_->ShowFolder(dataFolder_);
        UpdateProgressBar();
    }
}

void LogView::FileClicked(const DataFileNode& node) {
    // The file of the folder the list shows, which the tree may have moved
    // away from the data folder.
    dataFile_ = Q((fs::path(panel_->Folder().toStdString()) / node.fileName).string());
    range_->SetRange(node.dataFrom, node.dataTo);
    LoadFile(dataFile_.toStdString(), node.dataFrom, node.dataTo);
}

void LogView::ShowClicked() {
    if (dataFile_.isEmpty()) return;
    LoadFile(dataFile_.toStdString(), range_->FromDate(), range_->ToDate());
}

QTableView* LogView::FileList() const {
    return panel_->List();
}

QDateEdit* LogView::FromPicker() const {
    return range_->FromPicker();
}

QDateEdit* LogView::ToPicker() const {
    return range_->ToPicker();
}

const std::vector<DataFileNode>& LogView::Files() const {
    return panel_->Files();
}

bool LogView::Listing() const {
    return panel_->Listing();
}

bool LogView::Converting() const {
    return panel_->Converting();
}

void LogView::SetShowLocalTime(bool on) {
    if (localTime_->isChecked() != on) localTime_->setChecked(on);
    model_.Table().Format().localTime = on;
    table_->viewport()->update();
}

void LogView::FixTime() {
    if (panel_->Busy() || panel_->Folder().isEmpty()) return;
    const QString title = QString(kConvertQuestionTitle).replace("%s", panel_->Folder());
    if (!questions_->AskYesNo(title, kConvertQuestionText)) return;
    if (!panel_->StartConversion(Q(model_.Table().Format().dateTimePattern))) return;
    fixTime_->setEnabled(false);
    cancel_->show();
    SetStatus("Fix Time: " + panel_->Folder());
    UpdateProgressBar();
}

void LogView::CancelJob() {
    panel_->Cancel();
}

void LogView::done(int result) {
    // A listing goes on (the list stays whole for the next opening); a batch
    // the user no longer watches stops.
    if (panel_->Converting()) panel_->Cancel();
    QDialog::done(result);
}

void LogView::JobProgress(int number, int total, const QString& fileName) {
    UpdateProgressBar();
    progress_->setMaximum(std::max(total, 1));
    progress_->setValue(std::min(number, std::max(total, 1)));
    SetStatus(fileName);
}

void LogView::ConversionDone(const ConvertOutcome& outcome) {
    fixTime_->setEnabled(true);
    cancel_->hide();
    UpdateProgressBar();
    QString text = QString("%1 %2 written")
                       .arg(outcome.written.size())
                       .arg(outcome.written.size() == 1 ? "copy" : "copies");
    if (!outcome.failed.empty()) text += QString(", %1 not converted").arg(outcome.failed.size());
    if (outcome.cancelled) text += " (cancelled)";
    SetStatus(text);
    if (!outcome.failed.empty() && !outcome.cancelled) {
        // Which files have no copy, and why, so the user can mend them.
        QString detail = text + ":";
        for (const FileFailure& failure : outcome.failed)
            detail += "\n" + Q(failure.fileName) + ": " + Q(failure.message);
        questions_->Tell(detail);
    }
    emit conversionFinished();
}

void LogView::UpdateProgressBar() {
    const bool busy = Loading() || panel_->Busy();
    if (busy && progress_->isHidden()) {
        progress_->setValue(0);
        progress_->show();
    } else if (!busy) {
        progress_->hide();
    }
}

fs::path LogView::InDataFolder(const QString& file) const {
    fs::path path = file.toStdString();
    if (path.is_relative() && !dataFolder_.isEmpty())
        path = fs::path(dataFolder_.toStdString()) / path;
    return path;
}

void LogView::SetDataFile(const QString& file) {
    const fs::path path = InDataFolder(file);
    dataFile_ = Q(path.string());
    try {
        const FileSummary summary = ReadFileSummary(path);
        range_->SetRange(summary.dataFrom, summary.dataTo);
    } catch (const std::exception& e) {
        SetStatus(Q(e.what()));
    }
}

void LogView::OpenFile(const QString& file) {
    const fs::path path = InDataFolder(file);
    dataFile_ = Q(path.string());
    RequestLoad({path, -1, -1, true});
}

void LogView::LoadFile(const fs::path& file, DateTime from, DateTime to) {
    RequestLoad({file, from, to});
}

void LogView::RequestLoad(const LoadRequest& request) {
    if (loader_) {
        pending_ = request;
        return;
    }
    StartLoad(request);
}

void LogView::StartLoad(const LoadRequest& request) {
    auto result = std::make_shared<LoadResult>();
    result_ = result;
    position_->store(0);
    maximum_->store(0);
    auto position = position_;
    auto maximum = maximum_;
    loader_ = QThread::create([request, result, position, maximum] {
        if (request.summary) {
            try {
                result->summary = ReadFileSummary(request.file);
            } catch (const std::exception&) {
                // The load below fails the same way and says why.
            }
        }
        try {
            result->columns = LoadDataFile(request.file, request.from, request.to,
                                           [&](std::size_t at, std::size_t of) {
                                               position->store(static_cast<long long>(at));
                                               maximum->store(static_cast<long long>(of));
                                           });
        } catch (const std::exception& e) {
            result->error = e.what();
        }
    });
    connect(loader_, &QThread::finished, this, &LogView::LoadFinished);
    SetStatus("Loading " + Q(request.file.filename().string()));
    progressTimer_->start();
    loader_->start();
    UpdateProgressBar();
}

void LogView::LoadFinished() {
    loader_->deleteLater();
    loader_ = nullptr;
    progressTimer_->stop();
    UpdateProgressBar();
    // The pickers take the opened file's dates whatever became of its load,
    // as they would had they been read before it.
    if (result_->summary) range_->SetRange(result_->summary->dataFrom, result_->summary->dataTo);
    if (pending_) {
        // A newer request: this result is no longer what the user asked for.
        const LoadRequest next = *pending_;
        pending_.reset();
        StartLoad(next);
        return;
    }
    const std::shared_ptr<LoadResult> result = std::move(result_);
    if (!result->error.empty()) {
        // The views keep what they showed.
        SetStatus(Q(result->error));
        emit fileLoaded(false);
        return;
    }
    model_.ShowFile(std::move(result->columns));
    serial_ = Q(model_.Records().serial);
    Refresh();
    SetStatus(dataFile_);
    statusRight_->setText(QString::number(model_.Table().RowCount()));
    emit fileLoaded(true);
}

void LogView::Refresh() {
    tableModel_->Reset();
    ApplyColumnVisibility();
    FillChart();
    calibration_->ShowFields();
    statistics_->Sync();
}

void LogView::ApplyColumnVisibility() {
    const ColumnVisibility& columns = model_.Columns();
    for (int c = 0; c < kTableColumnCount; ++c)
        table_->setColumnHidden(c, !columns.Shown(static_cast<TableColumn>(c)));
}

void LogView::FillChart() {
    chartDetail_ = std::make_unique<ChartDetail>(model_.Chart());
    const ChartPoints& points = chartDetail_->Points();
    const ChartSetup& setup = model_.Series();
    const auto byTime = [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; };
    for (int i = 0; i < kChartSeriesCount; ++i) {
        const auto id = static_cast<ChartSeriesId>(i);
        QCPGraph* graph = chart_->graph(i);
        if (ChartSeriesStyles()[i].kind == SeriesKind::Line) {
            // Filled from the detail below, for the range and the width.
            graph->data()->clear();
            // Smoothing the edges of a series with more points than the
            // chart has pixels shows nothing but costs most of a redraw.
            graph->setAntialiased(static_cast<qsizetype>(points.LineCount()) < kSmoothedPoints);
        } else {
            // The marks are few: handed over whole.
            QVector<QCPGraphData> data;
            for (std::size_t p = 0; p < points.MarkCount(id); ++p) {
                const ChartPoints::Point point = points.MarkPoint(id, p);
                data.append(QCPGraphData(ChartX(point.x), point.y));
            }
            // A clock set back leaves a file's records out of time order;
            // only then do they need sorting.
            graph->data()->set(data, std::is_sorted(data.cbegin(), data.cend(), byTime));
            graph->setAntialiased(data.size() < kSmoothedPoints);
        }
        graph->setName(Q(setup.Title(id)));
        graph->setVisible(setup.Active(id));
        if (QCPPlottableLegendItem* entry = chart_->legend->itemWithPlottable(graph))
            entry->setTextColor(setup.Active(id) ? Qt::black : Qt::gray);
    }
    // The whole span first, so the line series hold their ends and each
    // column's extremes, and the axes rescale to what every point spans.
    if (!chartDetail_->Empty())
        chart_->xAxis->setRange(ChartX(chartDetail_->FirstX()), ChartX(chartDetail_->LastX()));
    detailColumns_ = 0;
    UpdateChartDetail();
    chart_->xAxis->rescale(true);
    chart_->yAxis->rescale(true);
    chart_->yAxis2->rescale(true);
    chart_->replot();
}

void LogView::UpdateChartDetail() {
    // Records emptied under the chart keep what it drew until it refills.
    if (!chartDetail_ || chartDetail_->Stale()) return;
    const QCPRange range = chart_->xAxis->range();
    // Device pixels, so a HiDPI screen gets its full resolution.
    const int columns =
        std::max(1, qRound(chart_->axisRect()->width() * chart_->bufferDevicePixelRatio()));
    if (columns == detailColumns_ && range.lower == detailLower_ && range.upper == detailUpper_)
        return;
    detailColumns_ = columns;
    detailLower_ = range.lower;
    detailUpper_ = range.upper;
    const DateTime lower = FromChartX(range.lower);
    const DateTime upper = FromChartX(range.upper);
    const ChartDetail::Layout layout = chartDetail_->Plan(lower, upper, columns);
    for (int i = 0; i < kChartSeriesCount; ++i) {
        // A hidden series is filled when the legend shows it again.
        if (ChartSeriesStyles()[i].kind != SeriesKind::Line || !chart_->graph(i)->visible())
            continue;
        const std::vector<ChartPoints::Point> shown =
            chartDetail_->Visible(static_cast<ChartSeriesId>(i), layout);
        QVector<QCPGraphData> data;
        data.reserve(static_cast<qsizetype>(shown.size()));
        for (const ChartPoints::Point& point : shown)
            data.append(QCPGraphData(ChartX(point.x), point.y));
        // In time order already.
        chart_->graph(i)->data()->set(data, true);
    }
}

void LogView::LegendClicked(int series) {
    const auto id = static_cast<ChartSeriesId>(series);
    const bool on = !model_.Series().Active(id);
    model_.Series().SetActive(id, on);
    QCPGraph* graph = chart_->graph(series);
    graph->setVisible(on);
    if (QCPPlottableLegendItem* entry = chart_->legend->itemWithPlottable(graph))
        entry->setTextColor(on ? Qt::black : Qt::gray);
    // A series shown again takes its points for the range on this replot.
    detailColumns_ = 0;
    chart_->replot();
}

void LogView::SetDateTimeFormat(const QString& pattern) {
    if (pattern.isEmpty()) return;
    model_.Table().Format().dateTimePattern = pattern.toStdString();
    FitDateTimeColumn();
    table_->viewport()->update();
}

void LogView::FitDateTimeColumn() {
    // As wide as the pattern makes a date of wide digits, so no date in the
    // table is cut short.
    TableRow sample;
    sample.dateTime = EncodeDateTime(2028, 12, 28, 20, 58, 58);
    const QString text = Q(CellText(sample, TableColumn::DateTimeCol, model_.Table().Format()));
    table_->horizontalHeader()->resizeSection(static_cast<int>(TableColumn::DateTimeCol),
                                              table_->fontMetrics().horizontalAdvance(text) + 16);
}

void LogView::SetDecimalSeparator(const QString& separator) {
    if (separator.isEmpty()) return;
    model_.Table().Format().settings.decimalSeparator = separator.toStdString()[0];
    table_->viewport()->update();
}

void LogView::SetDeviceType(LoggerKind kind) {
    model_.SetDeviceType(kind);
    model_.ApplyBaseColumnRule();
    calibration_->ShowFields();
}

void LogView::SetZeroShift(bool on) {
    model_.SetZeroShift(on);
    ApplyColumnVisibility();
    calibration_->ShowFields();
}

bool LogView::SaveChart(const QString& file) {
    if (file.endsWith(".png", Qt::CaseInsensitive)) return chart_->savePng(file);
    return chart_->saveBmp(file);
}

void LogView::SetCalibrationTab(bool on) {
    tabs_->setTabVisible(tabs_->indexOf(calibrationPage_), on);
}

void LogView::SetShowStatistics(bool on) {
    statistics_->SetShowStatistics(on);
}

void LogView::SetIsAverage(bool on) {
    statistics_->SetIsAverage(on);
}

void LogView::SetCaption(const QString& caption) {
    statistics_->SetPlainCaption(caption);
}

void LogView::SetQuestions(std::shared_ptr<UserQuestions> questions) {
    // Never without someone to ask: no questions given means message boxes.
    questions_ = questions ? std::move(questions) : MessageBoxQuestions();
}

void LogView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each showing starts on the chart, with the columns the zero shift
    // and the statistics ask for.
    tabs_->setCurrentIndex(0);
    statistics_->Sync();
    model_.ApplyBaseColumnRule();
    ApplyColumnVisibility();
}

void LogView::TabChanged(int index) {
    if (tabs_->widget(index) != calibrationPage_) return;
    model_.ApplyStatisticsColumnRule();
    ApplyColumnVisibility();
    calibration_->TabShown();
}

void LogView::SavePictureClicked() {
    const QString file = questions_->ChooseSaveFile(
        "Save picture", dataFolder_, "Bitmap files (*.bmp);;PNG files (*.png)", "bmp", true);
    if (file.isEmpty()) return;
    if (!SaveChart(file)) questions_->Tell("Cannot write " + file);
}

bool LogView::SaveChartToDataFolder() {
    const fs::path picture =
        fs::path(dataFolder_.toStdString()) / ("graph_" + serial_.toStdString() + ".bmp");
    const QString file = Q(picture.string());
    if (SaveChart(file)) return true;
    SetStatus("Cannot write " + file);
    return false;
}

QString LogView::StatusText() const {
    return status_->text();
}

void LogView::SetStatus(const QString& text) {
    status_->setText(text);
}

namespace {

class LogViewer final : public DataViewer {
  public:
    LogViewer(QWidget* parent, std::shared_ptr<UserQuestions> questions)
        : parent_(parent), questions_(std::move(questions)) {}

    bool Available() const override { return true; }

    void BeginDownload(bool statistics, int slicesPerDay) override {
        // The table's view keeps its row count until the download ends, so
        // thousands of records do not each redraw it.
        statistics_ = statistics;
        slicesPerDay_ = slicesPerDay;
        LogView& w = Window();
        w.Calibration()->Cancel();
        w.Model().InitAVG();
        w.SetShowStatistics(statistics);
        w.Refresh();
    }

    void AddRecord(const Measurement& record) override {
        ViewerModel& model = Window().Model();
        model.AddToTable(record);
        if (!statistics_) return;
        try {
            model.AddToAverages(record, slicesPerDay_);
        } catch (const std::exception& e) {
            // A slice of a kind without medians is dropped; the next starts
            // clean and the records are all kept.
            Window().ShowStatus(Q(e.what()));
        }
    }

    void EndDownload() override { Window().Refresh(); }

    void ShowDownload(const DownloadHandOver& handOver) override {
        LogView& w = Window();
        w.SetCaption(handOver.caption);
        w.SetDateTimeFormat(handOver.dateTimeFormat);
        try {
            w.SetDataFolder(handOver.dataFolder);
        } catch (const std::exception& e) {
            w.ShowStatus(Q(e.what()));
        }
        w.SetEnableViewer(false);
        w.SetDataFile(handOver.dataFile);
        w.SetDeviceType(handOver.kind);
        w.SetSerial(handOver.serial);
        w.SetDecimalSeparator(handOver.decimalSeparator);
        w.SetCalibrationTab(handOver.calibrationTab);
        w.SetIsAverage(handOver.average);
        w.SetShowStatistics(handOver.average);
        if (handOver.average) {
            try {
                w.Model().FinishAvgAndSave(handOver.averageWindow);
            } catch (const std::exception& e) {
                w.ShowStatus(Q(e.what()));
            }
            w.Model().AvgToGraph();
            if (handOver.saveAverages && !handOver.averagesFile.isEmpty()) {
                const MeasurementTable& table = w.Model().Table();
                try {
                    w.Model().ExportTable(handOver.averagesFile.toStdString(),
                                          table.Format().dateTimePattern, table.Format().settings);
                } catch (const std::exception& e) {
                    w.Questions().Tell(Q(e.what()));
                }
            }
        } else {
            w.Model().AllToGraph();
        }
        w.Refresh();
        // Saved once the series hold the new records, so the picture shows
        // this download.
        if (handOver.autoSaveGraph) w.SaveChartToDataFolder();
        if (handOver.modal) {
            w.exec();
        } else {
            w.show();
            w.raise();
            w.activateWindow();
        }
    }

    bool ShowFolder(const FolderView& view) override {
        LogView& w = Window();
        w.SetCaption("Log view");
        w.SetDateTimeFormat(view.dateTimeFormat);
        w.SetZeroShift(view.calibPlus);
        w.SetCalibrationTab(view.calibrationTab);
        w.SetIsAverage(false);
        w.SetShowStatistics(false);
        try {
            w.SetDataFolder(view.dataFolder);
        } catch (const std::exception&) {
            // The main window checked the folder; one gone since shows empty.
            w.SetEnableViewer(false);
        }
        w.exec();
        return w.ZeroShift();
    }

    void Close() override {
        if (window_ && window_->isVisible()) window_->done(QDialog::Rejected);
    }

  private:
    LogView& Window() {
        if (!window_) {
            window_ = new LogView(parent_);
            window_->SetQuestions(questions_);
        }
        return *window_;
    }

    QPointer<QWidget> parent_;
    std::shared_ptr<UserQuestions> questions_;
    QPointer<LogView> window_;
    bool statistics_ = false;
    int slicesPerDay_ = 1;
};

}  // namespace

std::shared_ptr<DataViewer> LogViewViewer(QWidget* parent,
                                          std::shared_ptr<UserQuestions> questions) {
    return std::make_shared<LogViewer>(parent, std::move(questions));
}

}  // namespace vizmo
