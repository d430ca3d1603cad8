/*
 * Builds the Info tab's widgets once in the constructor and afterwards only changes their text,
 * visibility, colours and enabled state as the public methods are called. ShowDeviceInfo fills the
 * values from one measurement and keeps the logger's clock, its zone and the local time of that
 * reading, which TickClocks then uses to move the shown logger clock on between reports. Which
 * picture and which temperature rows show depends on the logger kind, and ShowDeviceInfo,
 * ShowSoilParts and ShowDeviceKind all set the same widgets, so the last one called decides. Every
 * mode, ring and warning picture goes through the one SignPicture, sign_.
 */
#include "app/window/InfoTab.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/window/QtValues.h"
#include "app/window/StatusRow.h"
#include "base/DatePattern.h"
#include "base/NumberFormat.h"

// The pictures live in this static library; the linker keeps them only
// when something names them.
static void LoadPictures() {
    Q_INIT_RESOURCE(pictures);
}

namespace vizmo {

namespace {

// One pattern for both the logger's clock and the computer's, so the two rows line up.
constexpr const char* kClockPattern = "dd.mm.yyyy hh:nn:ss";
// Full scale of the moisture bar; a higher count fills it and turns it red, while the label beside
// it still shows the count itself.
constexpr int kMoistureScale = 4000;
// A clock off by more than this many milliseconds needs setting.
constexpr long long kClockTolerance = 30000;

// The logger keeps UTC and knows its zone apart; both are said in words, as
// the command line says them.
QString LoggerClockText(DateTime utc, int zoneHours) {
    // Only a negative zone takes a minus sign, so -3 reads " UTC, zone -3 h" and 0 reads " UTC,
    // zone +0 h".
    return Q(FormatDateTime(kClockPattern, utc) +
             Format(" UTC, zone %s%d h", zoneHours < 0 ? "-" : "+", std::abs(zoneHours)));
}

QString Temperature(double value) {
    // One decimal, so 21.46 shows as "21.5" followed by the degree sign and C.
    return Q(Format("%2.1f", value)) + QChar(0x00B0) + "C";
}

// Three bands, the last tenth of the scale alarming and the fifth before it
// warning, so a full memory or a wet sensor stands out at a glance.
void SetBanded(QProgressBar* bar, int value) {
    // The bands use integer thresholds: on a scale of 100, 90 and above is red and 70 to 89 is
    // yellow; on 4000, from 3600 and from 2800.
    const int scale = bar->maximum();
    const int clamped = std::clamp(value, 0, scale);
    bar->setValue(clamped);
    const char* colour = clamped >= scale * 9 / 10   ? "#d04040"
                         : clamped >= scale * 7 / 10 ? "#e0c030"
                                                     : "#40a040";
    // The whole style sheet is replaced each call, so only the latest colour stays.
    bar->setStyleSheet(QString("QProgressBar::chunk { background-color: %1; }").arg(colour));
}

// Only the battery bar shows its number as text; the memory and moisture bars do not.
QProgressBar* Bar(const char* name, int scale, bool text) {
    auto* bar = new QProgressBar;
    bar->setObjectName(name);
    bar->setRange(0, scale);
    bar->setValue(0);
    bar->setTextVisible(text);
    return bar;
}

QLabel* Caption(const QString& text) {
    return new QLabel(text);
}

QSvgWidget* Picture(const char* name, const QString& file, QSize size) {
    // Resource path of the pictures that LoadPictures registers before any Picture is made.
    auto* picture = new QSvgWidget(":/pictures/" + file);
    picture->setObjectName(name);
    // The drawings keep their proportions only at a size of the same shape.
    picture->setFixedSize(size);
    return picture;
}

}  // namespace

// The design text stays on show until the first report fills the label.
QLabel* InfoTab::ValueLabel(const char* name, const QString& design) {
    auto* label = new QLabel(design);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPixelSize(16);
    font.setWeight(QFont::Black);
    label->setFont(font);
    return label;
}

InfoTab::InfoTab(QWidget* parent) : QWidget(parent) {
    LoadPictures();
    row_ = new StatusRow;
    row_->setObjectName("statusRow");

    // The logger's own values, from the top sensor down to the moisture, in
    // the order they sit on the logger.
    auto* values = new QGridLayout;
    // Row counter shared with place by reference. Widgets added by hand at r - 1 join the row just
    // placed, and those added at r++ get a row of their own.
    int r = 0;
    const auto place = [&](QLabel* caption, QWidget* value, QLabel* dashes = nullptr) {
        values->addWidget(caption, r, 0);
        values->addWidget(value, r, 1);
        if (dashes) values->addWidget(dashes, r, 2);
        ++r;
    };
    const auto makeDashes = [](int i) {
        auto* d = new QLabel("-------------");
        // Names run temp1Dashes to temp3Dashes, matching the sensor numbers that
        // ShowTemperatureDashes takes.
        d->setObjectName(QString("temp%1Dashes").arg(i + 1));
        d->setStyleSheet("color: red;");
        d->hide();
        return d;
    };
    for (int i = 0; i < 3; ++i) dashes_[i] = makeDashes(i);

    temp3Caption_ = Caption("Temp 3:");
    temp3_ = ValueLabel("temp3Value", "xxxx");
    place(temp3Caption_, temp3_, dashes_[2]);
    serial_ = ValueLabel("serialValue", "xxxx");
    place(Caption("Serial:"), serial_);
    battery_ = Bar("batteryBar", 100, true);
    place(Caption("Battery:"), battery_);
    memory_ = Bar("memoryBar", 100, false);
    place(Caption("Used memory:"), memory_);
    temp2Caption_ = Caption("Temp 2:");
    temp2_ = ValueLabel("temp2Value", "xxxx");
    place(temp2Caption_, temp2_, dashes_[1]);
    modeValue_ = ValueLabel("modeValue", "xxxx");
    place(Caption("Mod: "), modeValue_);
    led_ = Picture("ledBulb", "bulb.svg", {28, 30});
    led_->hide();
    // The LED sits in column 2 of the mode row that place has just filled.
    values->addWidget(led_, r - 1, 2);
    sign_ = new SignPicture;
    connect(sign_, &SignPicture::clicked, this, &InfoTab::signClicked);
    // Until an adapter answers, something is missing.
    sign_->SetWarning(SignPicture::Warning::Triangle);
    values->addWidget(sign_, r++, 1);
    temp1Caption_ = Caption("Temp 1:");
    temp1_ = ValueLabel("temp1Value", "xxxx");
    place(temp1Caption_, temp1_, dashes_[0]);
    moistureCaption_ = Caption("Soil moisture count:");
    // The moisture caption spans two columns on its own row; the bar goes on the row below, behind
    // an empty caption, with the count in column 2.
    values->addWidget(moistureCaption_, r++, 0, 1, 2);
    moistureBar_ = Bar("moistureBar", kMoistureScale, false);
    moisture_ = ValueLabel("moistureValue", "xxxx");
    place(new QLabel, moistureBar_);
    values->addWidget(moisture_, r - 1, 2);
    adValue_ = ValueLabel("adValue", QString());
    adValue_->hide();
    // Spans all three columns and stays hidden until ShowDeviceKind reports a dendrometer.
    values->addWidget(adValue_, r++, 0, 1, 3);
    // Stretch on the row after the last one, so spare height gathers below the values.
    values->setRowStretch(r, 1);
    // Serial and the upper temperatures stand out as the designed labels do.
    for (QLabel* l : {serial_, temp2_, temp3_})
        l->setStyleSheet("color: black; background-color: rgb(192, 220, 192);");

    clock_ = new QGroupBox;
    clock_->setObjectName("clockGroup");
    auto* clockGrid = new QGridLayout(clock_);
    loggerClock_ = ValueLabel("loggerClock", "__________");
    pcClock_ = ValueLabel("pcClock", "__________");
    delta_ = ValueLabel("deltaValue", "__________");
    loggerClockCaption_ = Caption("QLT:");
    clockGrid->addWidget(loggerClockCaption_, 0, 0);
    clockGrid->addWidget(loggerClock_, 0, 1);
    clockGrid->addWidget(Caption("PC Time:"), 1, 0);
    clockGrid->addWidget(pcClock_, 1, 1);
    clockGrid->addWidget(Caption("Delta:"), 2, 0);
    clockGrid->addWidget(delta_, 2, 1);
    clockGrid->setColumnStretch(1, 1);

    auto* firmwareRow = new QHBoxLayout;
    firmware_ = ValueLabel("firmwareValue", "xxxx");
    firmwareRow->addWidget(Caption("QLT firmware:"));
    firmwareRow->addWidget(firmware_, 1);

    memo_ = new QPlainTextEdit;
    memo_->setObjectName("memo");
    memo_->setReadOnly(true);
    // Reports come by the thousand in a long session; the oldest go.
    memo_->setMaximumBlockCount(2000);

    // Matches the triangle set above; both hold until a logger is read.
    message_ = new QLabel("No JRN Adapter !");
    message_->setObjectName("mainMessage");
    QFont bold = message_->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    message_->setFont(bold);
    message_->setWordWrap(true);
    // Without filling its own background, the Window colour set below would not be painted.
    message_->setAutoFillBackground(true);
    QPalette messagePalette = message_->palette();
    messagePalette.setColor(QPalette::WindowText, QColor(128, 0, 0));
    messagePalette.setColor(QPalette::Window, messagePalette.color(QPalette::Highlight));
    message_->setPalette(messagePalette);

    auto* buttons = new QHBoxLayout;
    auto* showData = new QPushButton("Show data");
    showData->setObjectName("showData");
    connect(showData, &QPushButton::clicked, this, &InfoTab::showDataClicked);
    buttons->addWidget(showData);
    readAgain_ = new QPushButton("Read again");
    readAgain_->setObjectName("readAgain");
    readAgain_->hide();
    connect(readAgain_, &QPushButton::clicked, this, &InfoTab::readAgainClicked);
    buttons->addWidget(readAgain_);
    buttons->addStretch(1);

    auto* right = new QVBoxLayout;
    right->addWidget(clock_);
    right->addLayout(firmwareRow);
    right->addWidget(memo_, 1);
    right->addWidget(message_);
    right->addLayout(buttons);

    // One picture of the logger's kind at a time, as tall as the values.
    const QSize loggerSize(64, 240);
    // The soil picture shows by default; the other two stay hidden until a kind asks for them.
    soilPicture_ = Picture("soilPicture", "soil-logger.svg", loggerSize);
    thermometerPicture_ = Picture("thermometerPicture", "thermometer.svg", loggerSize);
    dendrometerPicture_ = Picture("dendrometerPicture", "dendrometer.svg", loggerSize);
    thermometerPicture_->hide();
    dendrometerPicture_->hide();
    auto* pictures = new QVBoxLayout;
    pictures->addWidget(soilPicture_);
    pictures->addWidget(thermometerPicture_);
    pictures->addWidget(dendrometerPicture_);
    pictures->addStretch(1);

    auto* body = new QHBoxLayout;
    body->addLayout(pictures);
    body->addLayout(values, 2);
    body->addLayout(right, 3);

    auto* top = new QVBoxLayout(this);
    top->addWidget(row_);
    top->addLayout(body, 1);
}

void InfoTab::ShowDeviceInfo(const Measurement& r, DateTime localNow) {
    // Every kind except the three named counts as soil here, but ShowSoilParts(true) runs only for
    // the three kinds listed below.
    const bool soil = !(r.DeviceType == LoggerKind::dTempOnly || r.DeviceType == LoggerKind::dAD ||
                        r.DeviceType == LoggerKind::dAdMicro);
    // All pictures are hidden first. The soil picture comes back only through ShowSoilParts(true),
    // the other two only through the setVisible calls below.
    soilPicture_->hide();
    thermometerPicture_->hide();
    dendrometerPicture_->hide();
    if (!soil) ShowSoilParts(false);
    if (r.DeviceType == LoggerKind::dVizmo3 || r.DeviceType == LoggerKind::dVizmo4 ||
        r.DeviceType == LoggerKind::d97)
        ShowSoilParts(true);
    thermometerPicture_->setVisible(r.DeviceType == LoggerKind::dTempOnly);
    dendrometerPicture_->setVisible(r.DeviceType == LoggerKind::dAD ||
                                    r.DeviceType == LoggerKind::dAdMicro);
    serial_->setText(Q(r.serial));
    // Firmware 2, sub 15 gives "2.15^" followed by the configuration word.
    firmware_->setText(Q(Format("%d.%d^%s", int(r.fw), int(r.sub), r.configWord)));
    // Kept so TickClocks can move the logger clock on from this reading.
    loggerClockRead_ = true;
    loggerClockAtRead_ = r.dateTime;
    localAtRead_ = localNow;
    loggerZone_ = r.gtm;
    loggerClock_->setText(LoggerClockText(r.dateTime, r.gtm));
    modeValue_->setText(Q(r.Modes));
    // A logger answered, so the missing-adapter triangle goes.
    sign_->SetWarning(SignPicture::Warning::None);
    ShowModeIcon(r.Mode);
    pcClock_->setText(Q(FormatDateTime(kClockPattern, localNow)));
    moisture_->setText(QString::number(r.hum));
    // The label shows the raw count; the bar clamps it to 0..kMoistureScale.
    SetBanded(moistureBar_, r.hum);
    temp1_->setText(Temperature(r.t1));
    temp2_->setText(Temperature(r.t2));
    if (soil) {
        temp3_->setText(Temperature(r.t3));
    } else {
        // These kinds have one sensor, shown at the top.
        temp1_->clear();
        temp2_->clear();
        // The single sensor of these kinds shows in the top row, which ShowSoilParts(false) has
        // relabelled "Temp 1:".
        temp3_->setText(Temperature(r.t1));
    }
    SetBanded(battery_, r.Battery);
    SetBanded(memory_, r.CapUsed);
}

void InfoTab::TickClocks(DateTime localNow) {
    // The shown logger clock is the reading plus the local time that has passed since. A logger
    // read at 12:00:00 shows 12:00:03 three seconds later, and its zone stays as read.
    pcClock_->setText(Q(FormatDateTime(kClockPattern, localNow)));
    // A greyed clock belongs to a logger that has gone; it stays as read.
    if (loggerClockRead_ && loggerClock_->isEnabled())
        loggerClock_->setText(
            LoggerClockText(loggerClockAtRead_ + (localNow - localAtRead_), loggerZone_));
}

void InfoTab::ShowSoilParts(bool v) {
    // Only the widgets that soil loggers use; the top temperature row always stays.
    for (QWidget* w : std::initializer_list<QWidget*>{moistureCaption_, moistureBar_, moisture_,
                                                      temp2Caption_, temp2_, temp1Caption_, temp1_})
        w->setVisible(v);
    soilPicture_->setVisible(v);
    led_->setVisible(v);
    temp3Caption_->setText(v ? "Temp 3:" : "Temp 1:");
    // Showing the soil parts also hides the other pictures and the dendrometer value. Hiding them
    // leaves those to the caller.
    if (v) {
        thermometerPicture_->hide();
        dendrometerPicture_->hide();
        adValue_->hide();
    }
}

void InfoTab::EnableInfoLabels(bool e) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{temp1_, temp2_, temp3_, modeValue_, memory_, moisture_,
                                         loggerClock_, pcClock_, delta_, serial_, firmware_})
        w->setEnabled(e);
    // A disabled logger clock also stops TickClocks from moving it on. Enabling again leaves the
    // sign empty until the next report.
    if (!e) {
        sign_->ClearMode();
        sign_->SetWarning(SignPicture::Warning::None);
        sign_->SetRing(false);
    }
}

void InfoTab::ShowDeviceKind(LoggerKind kind, int adValue, bool micrometres, int fullScaleValue) {
    const bool dendrometer = kind == LoggerKind::dAD || kind == LoggerKind::dAdMicro;
    soilPicture_->setVisible(kind != LoggerKind::dTempOnly && !dendrometer);
    thermometerPicture_->setVisible(kind == LoggerKind::dTempOnly);
    dendrometerPicture_->setVisible(dendrometer);
    if (dendrometer) {
        // The value 4095 shows as fullScaleValue, so with a full scale of 2500 in micrometres the
        // label reads "2500 um". A value of 0 leaves the label shown but empty.
        const int shown = adValue == 4095 ? fullScaleValue : adValue;
        adValue_->setText(adValue == 0 ? QString()
                                       : Q(Format(micrometres ? "%d um" : "%d", shown)));
        adValue_->show();
    } else {
        adValue_->hide();
    }
}

int InfoTab::ShowTimeDelta(DateTime t, DateTime now) {
    // DateTime counts days, so the difference times 86400 gives seconds. "+" needs the logger more
    // than 0.1 s ahead; exactly equal shows "-".
    const double d = t - now;
    const QString sign = d * 86400.0 > 0.1 ? "+" : "-";
    const long long ms = std::llround(std::abs(d) * 86400000.0);
    // 0.0005 days is 43.2 s, or 43200 ms, which is over 30000 ms: the delta shows "+00:00:43" in
    // red and the method returns 2.
    const bool off = ms > kClockTolerance;
    delta_->setText(sign + Q(FormatDateTime("hh:nn:ss", std::abs(d))));
    QPalette p = delta_->palette();
    p.setColor(QPalette::WindowText, off ? Qt::red : Qt::black);
    delta_->setPalette(p);
    return off ? 2 : 1;
}

void InfoTab::ShowModeText(const QString& text) {
    modeValue_->setText(text);
}

void InfoTab::ShowTemperatureDashes(int sensor) {
    // Sensor numbers outside 1..3 are ignored.
    if (sensor >= 1 && sensor <= 3) dashes_[sensor - 1]->show();
}

void InfoTab::ShowLed(bool on) {
    led_->setVisible(on);
}

void InfoTab::ShowWarning(bool visible) {
    // Any other warning shown is overwritten by the triangle.
    if (visible)
        sign_->SetWarning(SignPicture::Warning::Triangle);
    else if (sign_->CurrentWarning() == SignPicture::Warning::Triangle)
        sign_->SetWarning(SignPicture::Warning::None);
}

void InfoTab::ShowWarningPicture(SignPicture::Warning warning) {
    sign_->SetWarning(warning);
}

void InfoTab::ShowModeIcon(int code) {
    sign_->SetRing(false);
    // Any negative code only removes the ring.
    if (code >= 0) sign_->SetMode(code);
}

void InfoTab::HideModePictures() {
    sign_->ClearMode();
}

void InfoTab::ShowModeRing(bool shown) {
    sign_->SetRing(shown);
}

void InfoTab::ShowRecoveryLook() {
    // The group must fill its own background for the Window colour to show.
    clock_->setAutoFillBackground(true);
    QPalette group = clock_->palette();
    group.setColor(QPalette::Window, QColor(192, 220, 192));
    clock_->setPalette(group);
    QPalette caption = loggerClockCaption_->palette();
    caption.setColor(QPalette::WindowText, Qt::red);
    loggerClockCaption_->setPalette(caption);
}

void InfoTab::ShowReadAgain(bool visible) {
    readAgain_->setVisible(visible);
}

void InfoTab::SetMainMessage(const QString& text) {
    message_->setText(text);
}

QString InfoTab::MainMessage() const {
    return message_->text();
}

void InfoTab::ClearMemo() {
    memo_->clear();
}

void InfoTab::LogLine(const QString& text) {
    // Past the 2000-block limit the oldest lines drop out, so Memo returns at most the latest
    // 2000.
    memo_->appendPlainText(text);
}

QString InfoTab::Memo() const {
    return memo_->toPlainText();
}

}  // namespace vizmo
