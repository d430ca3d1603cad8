/*
 * The Calibration tab of the Log view: a soil picker, read-only soil parameters with a pie of
 * clay, silt and sand shares, the dry-count fields, the zero-shift box, and the Calibrate and
 * Export buttons. TabShown reloads the soil list and calls Choose, which asks ChooseSoil whether a
 * recalculation is due. StartRecalculation runs RunVolumeJob on a QThread while a 50 ms timer
 * copies the shared done_ counter into the window's progress bar. RecalculationFinished applies
 * the volumes to the model's table unless a newer choice asked for a rerun. Cancel stops the
 * thread, waits for it and drops the job.
 */
#include "app/window/LogViewCalibration.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <exception>

#include "app/window/LogView.h"
#include "app/window/QtValues.h"
#include "base/NumberFormat.h"
#include "viewer/Calibration.h"

namespace vizmo {

namespace {

// A dry count the user typed, so that a recalculation leaves it alone.
const QColor kUserEnteredTint(0xC0, 0xDC, 0xC0);

}  // namespace

SoilPie::SoilPie(QWidget* parent) : QWidget(parent) {
    setObjectName("soilPie");
    setMinimumSize(72, 72);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Negative shares count as zero; update() schedules the repaint.
void SoilPie::SetShares(double clay, double silt, double sand) {
    shares_ = {std::max(0.0, clay), std::max(0.0, silt), std::max(0.0, sand)};
    update();
}

void SoilPie::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle is 4 px smaller than the shorter side, so the outline stays inside the widget,
    // and it is centred in the spare width or height.
    const int side = std::min(width(), height()) - 4;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    const double total = shares_[0] + shares_[1] + shares_[2];
    // With no share above zero an empty circle is drawn, which also avoids dividing by a zero
    // total.
    if (total <= 0) {
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        return;
    }
    static const QColor colours[] = {Qt::red, Qt::yellow, Qt::blue};
    // Qt counts angles in 1/16 degree, anticlockwise from three o'clock; the
    // slices start at twelve and go clockwise.
    int start = 90 * 16;
    int left = 360 * 16;
    for (std::size_t i = 0; i < shares_.size(); ++i) {
        // The last slice takes whatever angle is left instead of its own rounded share, so
        // rounding never leaves a gap or an overlap: shares 1, 1, 1 give 1920 and 1920 sixteenths,
        // and the last slice gets 5760 - 3840 = 1920.
        const int span = i + 1 == shares_.size()
                             ? left
                             : static_cast<int>(std::lround(shares_[i] / total * 360 * 16));
        if (span > 0) {
            painter.setBrush(colours[i]);
            // A negative span makes the slice run clockwise from start.
            painter.drawPie(circle, start, -span);
        }
        start -= span;
        left -= span;
    }
}

// cancel_ and done_ are shared with the worker thread; done_ stays the same object for the panel's
// life, while cancel_ is replaced for each run.
CalibrationPanel::CalibrationPanel(LogView& view, QCheckBox* statisticsBox)
    : view_(view),
      cancel_(std::make_shared<std::atomic<bool>>(false)),
      done_(std::make_shared<std::atomic<long long>>(0)) {
    setObjectName("calibrationPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    layout->addWidget(new QLabel("Select soil type:"));
    soil_ = new QComboBox;
    soil_->setObjectName("soilSelector");
    layout->addWidget(soil_);

    auto* grid = new QGridLayout;
    const char* captions[] = {"par A", "par B", "par C", "clay/%", "silt/%", "sand/%"};
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        auto* field = new QLineEdit;
        field->setReadOnly(true);
        // The object name drops spaces and "/%", so "par A" becomes "parA" and "clay/%" becomes
        // "clay".
        field->setObjectName(QString(captions[i]).replace(" ", "").replace("/%", ""));
        parameters_[i] = field;
        grid->addWidget(new QLabel(captions[i]), static_cast<int>(i), 0);
        grid->addWidget(field, static_cast<int>(i), 1);
    }
    pie_ = new SoilPie;
    // The pie sits in column 2 and spans the three percentage rows (rows 3 to 5).
    grid->addWidget(pie_, 3, 2, 3, 1, Qt::AlignCenter);
    layout->addLayout(grid);

    auto* counts = new QGridLayout;
    minRaw_ = new QLineEdit("50");
    minRaw_->setObjectName("minRaw");
    temperature_ = new QLineEdit("20");
    temperature_->setObjectName("temperature");
    maxRaw_ = new QLineEdit("3635");
    maxRaw_->setObjectName("maxRaw");
    auto* maxLabel = new QLabel("Max/raw");
    counts->addWidget(new QLabel("Min/raw"), 0, 0);
    counts->addWidget(minRaw_, 0, 1);
    counts->addWidget(new QLabel("Temp/C"), 1, 0);
    counts->addWidget(temperature_, 1, 1);
    counts->addWidget(maxLabel, 2, 0);
    counts->addWidget(maxRaw_, 2, 1);
    // The wet count takes no part in the conversion; it is kept, not shown.
    maxLabel->hide();
    maxRaw_->hide();
    layout->addLayout(counts);

    shiftZero_ = new QCheckBox("Shift zero value");
    shiftZero_->setObjectName("shiftZero");
    layout->addWidget(shiftZero_);
    if (statisticsBox) layout->addWidget(statisticsBox);
    calibrate_ = new QPushButton("Calibrate");
    calibrate_->setObjectName("calibrate");
    export_ = new QPushButton("Export");
    export_->setObjectName("export");
    layout->addWidget(calibrate_);
    layout->addWidget(export_);
    layout->addStretch();
    setFixedWidth(240);

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(50);
    // Runs on the window's thread; the count is clamped because the progress bar takes an int.
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        view_.Progress()->setValue(static_cast<int>(std::min<long long>(done_->load(), INT_MAX)));
    });

    // A pick in the list and the Calibrate button both choose with byUser true; TabShown chooses
    // with false.
    connect(soil_, &QComboBox::activated, this, [this] { Choose(true); });
    connect(calibrate_, &QPushButton::clicked, this, [this] { Choose(true); });
    connect(export_, &QPushButton::clicked, this, &CalibrationPanel::ExportClicked);
    connect(minRaw_, &QLineEdit::textEdited, this, &CalibrationPanel::MinRawEdited);
    // The box changes the model through the view; ShowFields later sets the box from the model
    // with its signals blocked, so that does not echo back.
    connect(shiftZero_, &QCheckBox::clicked, this, [this](bool on) { view_.SetZeroShift(on); });
}

// A running recalculation is stopped and waited for, so the thread never outlives the panel.
CalibrationPanel::~CalibrationPanel() {
    Cancel();
}

void CalibrationPanel::TabShown() {
    std::filesystem::path file;
    if (soilFile_) {
        file = *soilFile_;
    } else {
        try {
            file = SoilFilePath();
        } catch (const std::exception&) {
            // No program folder: the built-in soils.
        }
    }
    // The soil id shown before the reload; the rebuilt list keeps it when present, else falls back
    // to the first row.
    const int previous = soil_->currentIndex() >= 0 ? soil_->currentData().toInt() : -1;
    const std::string error = ReloadSoils(soils_, file);
    {
        // Signals stay blocked while the combo is cleared and refilled, so the rebuild itself
        // triggers nothing.
        const QSignalBlocker quiet(soil_);
        soil_->clear();
        for (const SoilRow& row : soils_.Rows()) soil_->addItem(Q(row.name), row.id);
        const int keep = soil_->findData(previous);
        if (soil_->count() > 0) soil_->setCurrentIndex(keep >= 0 ? keep : 0);
    }
    // A load error is reported only after the list is filled, and choosing still goes ahead with
    // whatever soils were loaded.
    if (!error.empty()) view_.Questions().Tell(Q(error));
    Choose(false);
}

void CalibrationPanel::Choose(bool byUser) {
    // Nothing to choose while the list is empty.
    if (soil_->currentIndex() < 0) return;
    const std::int32_t id = soil_->currentData().toInt();
    ViewerModel& model = view_.Model();
    const SoilChoice choice =
        ChooseSoil(Calib(), soils_, id, model.Counts(), model.Series().DeviceType(), byUser);
    if (const SoilRow* row = soils_.FindId(id)) ShowSoil(*row);
    if (!choice.note.empty()) emit statusChanged(Q(choice.note));
    // The parameters and pie show the soil in every case; a failure is then told and stops, a
    // message without failure is announced under kCannotCalibrateTitle and stops, and only
    // otherwise may a recalculation start.
    if (choice.failed) {
        view_.Questions().Tell(Q(choice.message));
        return;
    }
    if (!choice.message.empty()) {
        view_.Questions().Announce(kCannotCalibrateTitle, Q(choice.message));
        return;
    }
    if (choice.recalculate) StartRecalculation();
}

void CalibrationPanel::ShowSoil(const SoilRow& soil) {
    // The parameters use the table's decimal separator, so they read like the table.
    const char separator = view_.Model().Table().Format().settings.decimalSeparator;
    const double values[] = {soil.par_a,     soil.par_b,     soil.par_c,
                             soil.perc_clay, soil.perc_silt, soil.perc_salt};
    for (std::size_t i = 0; i < parameters_.size(); ++i)
        parameters_[i]->setText(Q(FloatToStr(values[i], separator)));
    pie_->SetShares(soil.perc_clay, soil.perc_silt, soil.perc_salt);
}

void CalibrationPanel::ShowFields() {
    ViewerModel& model = view_.Model();
    const CountFields& fields = model.Counts();
    if (minRaw_->text() != Q(fields.minRaw)) minRaw_->setText(Q(fields.minRaw));
    if (maxRaw_->text() != Q(fields.maxRaw)) maxRaw_->setText(Q(fields.maxRaw));
    QPalette palette = minRaw_->palette();
    // A typed dry count is tinted; otherwise the min field takes maxRaw_'s background, which is
    // never tinted.
    palette.setColor(QPalette::Base, fields.userEntered ? kUserEnteredTint
                                                        : maxRaw_->palette().color(QPalette::Base));
    minRaw_->setPalette(palette);
    const QSignalBlocker quiet(shiftZero_);
    shiftZero_->setChecked(model.ZeroShift());
}

// The typed text goes to the model at once and is marked as user-entered; ShowFields then applies
// the tint.
void CalibrationPanel::MinRawEdited(const QString& text) {
    CountFields& fields = view_.Model().Counts();
    fields.minRaw = text.toStdString();
    fields.userEntered = true;
    ShowFields();
}

void CalibrationPanel::StartRecalculation() {
    if (thread_) {
        // The newest choice wins: the running one stops and this one follows.
        again_ = true;
        // The shared flag asks the running job to stop; when it finishes, again_ makes
        // RecalculationFinished start the new one.
        cancel_->store(true);
        return;
    }
    const SoilRow* soil = soils_.FindId(soil_->currentData().toInt());
    if (!soil) return;
    // The job is built on the window's thread before the worker starts; the lambda captures the
    // shared pointers by value, so the job, result and flags live as long as either side holds
    // them.
    job_ = std::make_shared<VolumeJob>(MakeVolumeJob(
        view_.Model().Table(), *soil, Calib().AirCount(), view_.Serial().toStdString()));
    result_ = std::make_shared<VolumeResult>();
    // Each run gets a fresh flag, so a stop request left over from an earlier job cannot stop this
    // one.
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    done_->store(0);
    auto job = job_;
    auto result = result_;
    auto cancel = cancel_;
    auto done = done_;
    thread_ = QThread::create([job, result, cancel, done] {
        *result = RunVolumeJob(*job, *cancel,
                               [&done](std::size_t n) { done->store(static_cast<long long>(n)); });
    });
    connect(thread_, &QThread::finished, this, &CalibrationPanel::RecalculationFinished);
    // The maximum is the number of counts but at least 1, because a maximum of 0 turns the bar
    // into a busy indicator.
    view_.Progress()->setMaximum(
        static_cast<int>(std::clamp<std::size_t>(job_->counts.size(), 1, INT_MAX)));
    view_.Progress()->setValue(0);
    emit statusChanged("Calibrating " + Q(soil->name));
    progressTimer_->start();
    thread_->start();
}

void CalibrationPanel::RecalculationFinished() {
    // Ignores a call when there is no thread or when it is still running.
    if (!thread_ || !thread_->isFinished()) return;
    thread_->deleteLater();
    thread_ = nullptr;
    progressTimer_->stop();
    view_.Progress()->setValue(0);
    // A newer choice arrived during the run: the cancelled result is discarded and the job
    // restarts from the current selection.
    if (again_) {
        again_ = false;
        StartRecalculation();
        return;
    }
    ViewerModel& model = view_.Model();
    // ApplyVolumes returns false when the table no longer matches the job; the status then asks
    // for another Calibrate.
    const bool applied = ApplyVolumes(model.Table(), model.Counts(), *job_, *result_);
    job_.reset();
    result_.reset();
    ShowFields();
    // Repaints the table so the new values show.
    view_.Table()->viewport()->update();
    emit statusChanged(applied ? "Calibrated: " + soil_->currentText()
                               : QString("The table changed while it was calibrated; "
                                         "press \"Calibrate\" again"));
    emit recalculated(applied);
}

void CalibrationPanel::Cancel() {
    if (!thread_) return;
    // Disconnected first: a finish already queued must not apply anything.
    thread_->disconnect(this);
    cancel_->store(true);
    // Waits for the worker to notice the flag; the thread is finished after the wait, so it is
    // deleted at once rather than with deleteLater.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    // A rerun that was queued is dropped as well.
    again_ = false;
    job_.reset();
    result_.reset();
    progressTimer_->stop();
}

void CalibrationPanel::ExportClicked() {
    UserQuestions& questions = view_.Questions();
    const QString file =
        questions.ChooseSaveFile("Export", view_.DataFolder(), "CSV files (*.csv)", "csv", false);
    if (file.isEmpty()) return;
    // An existing file is overwritten only after the user answers yes.
    if (QFileInfo::exists(file) &&
        !questions.AskYesNo("Export", QString("Replace file %1 ").arg(file)))
        return;
    try {
        const MeasurementTable& table = view_.Model().Table();
        // Exports in the table's own date-time pattern and number settings; any exception is shown
        // to the user rather than passed on.
        view_.Model().ExportTable(file.toStdString(), table.Format().dateTimePattern,
                                  table.Format().settings);
        emit statusChanged("Saved " + file);
    } catch (const std::exception& e) {
        questions.Tell(Q(e.what()));
    }
}

}  // namespace vizmo
