// The Info tab on its own: how it shows what it is handed.

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <functional>

#include "app/window/InfoTab.h"
#include "base/DateTime.h"

namespace vizmo {
namespace {

// Throwing instead of returning null ends the test with the label's name, rather than
// dereferencing a null pointer.
const QLabel& Label(const InfoTab& tab, const char* name) {
    const auto* label = tab.findChild<QLabel*>(name);
    if (!label) throw std::runtime_error(std::string("no label ") + name);
    return *label;
}

TEST(InfoTabTest, TheClockDeltaTurnsRedBeyondThirtySeconds) {
    // Logger times are now plus an offset. Beyond 30 s in either direction the label turns red and
    // the result is 2; exactly 30 s stays black with result 1. Zero and 0.05 s both show
    // "-00:00:00", so a non-positive offset gets the minus sign and fractions of a second are
    // dropped. 3723 s is 1 h 2 min 3 s.
    const DateTime now = EncodeDateTime(2024, 3, 15, 12, 0, 0, 0);
    const struct {
        double loggerAhead;  // seconds
        const char* text;
        QColor colour;
        int code;
    } cases[] = {
        {31, "+00:00:31", Qt::red, 2},    {30, "+00:00:30", Qt::black, 1},
        {0, "-00:00:00", Qt::black, 1},   {0.05, "-00:00:00", Qt::black, 1},
        {-29, "-00:00:29", Qt::black, 1}, {-31, "-00:00:31", Qt::red, 2},
        {3723, "+01:02:03", Qt::red, 2},
    };
    InfoTab tab;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loggerAhead);
        // DateTime counts in days, so seconds are divided by 86400.
        EXPECT_EQ(tab.ShowTimeDelta(now + c.loggerAhead / 86400.0, now), c.code);
        const QLabel& delta = Label(tab, "deltaValue");
        EXPECT_EQ(delta.text(), c.text);
        EXPECT_EQ(delta.palette().color(QPalette::WindowText), c.colour);
    }
}

TEST(InfoTabTest, LoggersWithOneSensorShowItAtTheTop) {
    InfoTab tab;
    tab.show();
    Measurement m;
    // A temperature-only logger shows t1 in the top row (temp3Value), blanks the other
    // temperatures, hides the moisture bar and keeps the "Temp 1:" caption visible.
    m.DeviceType = LoggerKind::dTempOnly;
    m.t1 = 21.5;
    m.t2 = 7;
    m.t3 = 8;
    tab.ShowDeviceInfo(m, 0);
    // U+00B0 is the degree sign.
    const QString degrees = QString(QChar(0x00B0)) + "C";
    EXPECT_EQ(Label(tab, "temp3Value").text(), "21.5" + degrees);
    EXPECT_EQ(Label(tab, "temp2Value").text(), "");
    EXPECT_EQ(Label(tab, "temp1Value").text(), "");
    EXPECT_FALSE(tab.findChild<QProgressBar*>("moistureBar")->isVisible());
    bool topCaption = false;
    for (const QLabel* l : tab.findChildren<QLabel*>())
        if (l->text() == "Temp 1:" && l->isVisible()) topCaption = true;
    EXPECT_TRUE(topCaption);

    // A soil logger brings the rest back, its top sensor third.
    m.DeviceType = LoggerKind::dVizmo4;
    m.hum = 4200;
    // A count of 4200 is beyond the bar's maximum.
    tab.ShowDeviceInfo(m, 0);
    EXPECT_EQ(Label(tab, "temp3Value").text(), "8.0" + degrees);
    EXPECT_EQ(Label(tab, "temp1Value").text(), "21.5" + degrees);
    const auto* moisture = tab.findChild<QProgressBar*>("moistureBar");
    EXPECT_TRUE(moisture->isVisible());
    // A count beyond the scale fills the bar.
    EXPECT_EQ(moisture->value(), moisture->maximum());
    EXPECT_EQ(Label(tab, "moistureValue").text(), "4200");
}

TEST(InfoTabTest, TheDendrometerValue) {
    const struct {
        int reading;
        bool micrometres;
        QString shown;
    } cases[] = {
        {0, false, ""}, {1234, false, "1234"}, {1234, true, "1234 um"}, {4095, false, "65535"}};
    InfoTab tab;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading);
        tab.ShowDeviceKind(LoggerKind::dAD, c.reading, c.micrometres, 65535);
        EXPECT_EQ(Label(tab, "adValue").text(), c.shown);
    }
}

// Each kind shows exactly one of the three pictures; dVizmo3 shares the soil picture and dAdMicro
// shares the dendrometer picture.
TEST(InfoTabTest, OnePictureForTheLoggersKind) {
    const struct {
        LoggerKind kind;
        const char* picture;
    } cases[] = {{LoggerKind::dVizmo4, "soilPicture"},
                 {LoggerKind::dTempOnly, "thermometerPicture"},
                 {LoggerKind::dAD, "dendrometerPicture"},
                 {LoggerKind::dVizmo3, "soilPicture"},
                 {LoggerKind::dAdMicro, "dendrometerPicture"}};
    // Before any kind is shown, all three pictures must load a valid SVG.
    const char* const pictures[] = {"soilPicture", "thermometerPicture", "dendrometerPicture"};
    InfoTab tab;
    for (const char* name : pictures) {
        const auto* picture = tab.findChild<QSvgWidget*>(name);
        ASSERT_NE(picture, nullptr) << name;
        EXPECT_TRUE(picture->renderer()->isValid()) << name << " has no drawing";
    }
    // Whether the kind comes from the configuration or from a logger's answer.
    const std::function<void(LoggerKind)> shows[] = {
        [&](LoggerKind kind) { tab.ShowDeviceKind(kind, 0, false, 65535); },
        [&](LoggerKind kind) {
            Measurement m;
            m.DeviceType = kind;
            tab.ShowDeviceInfo(m, 0);
        }};
    for (const auto& show : shows) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.picture);
            show(c.kind);
            for (const char* name : pictures) {
                const auto* picture = tab.findChild<QWidget*>(name);
                ASSERT_NE(picture, nullptr) << name;
                // isHidden rather than isVisible, because the tab itself is never shown in this
                // test.
                EXPECT_EQ(!picture->isHidden(), std::string(name) == c.picture) << name;
            }
        }
    }
}

TEST(InfoTabTest, ModePicturesAndTheWarningsOverThem) {
    InfoTab tab;
    const SignPicture& sign = tab.Sign();
    // Until an adapter answers, the triangle stands there.
    EXPECT_EQ(sign.WarningPicture(), "warning.svg");
    tab.ShowWarning(false);
    EXPECT_EQ(sign.WarningPicture(), "");

    const struct {
        int code;
        const char* picture;
    } modes[] = {{0, "mode-hourly.svg"},
                 {1, "mode-basic.svg"},
                 {2, "mode-meteo.svg"},
                 {3, "mode-smart.svg"},
                 {4, "mode-intensive.svg"},
                 {8, "mode-experiment.svg"},
                 {0x81, ""},
                 {0x28, ""},
                 {5, ""}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.code);
        tab.ShowModeRing(true);
        tab.ShowModeIcon(m.code);
        EXPECT_EQ(sign.ModePicture(), m.picture);
        EXPECT_FALSE(sign.RingShown());
    }

    // -1 takes the ring away and leaves the picture.
    tab.ShowModeIcon(2);
    tab.ShowModeRing(true);
    tab.ShowModeIcon(-1);
    EXPECT_EQ(sign.ModePicture(), "mode-meteo.svg");
    EXPECT_FALSE(sign.RingShown());

    // A broken logger's picture covers the mode; the adapter's triangle
    // going away does not take it with it.
    tab.ShowWarningPicture(SignPicture::Warning::DeadFlash);
    tab.ShowWarning(false);
    EXPECT_EQ(sign.WarningPicture(), "dead-flash.svg");
    EXPECT_EQ(sign.accessibleName(), "dead-flash.svg");
    tab.ShowWarningPicture(SignPicture::Warning::None);
    EXPECT_EQ(sign.accessibleName(), "mode-meteo.svg");

    // A new logger's session greys the values and clears the place.
    tab.ShowModeRing(true);
    tab.ShowWarningPicture(SignPicture::Warning::RedTriangle);
    // Turning the info labels off clears the mode picture, the warning and the ring together.
    tab.EnableInfoLabels(false);
    EXPECT_EQ(sign.ModePicture(), "");
    EXPECT_EQ(sign.WarningPicture(), "");
    EXPECT_FALSE(sign.RingShown());

    // Every picture the place can show is one the program carries.
    for (const char* file :
         {"mode-hourly.svg", "mode-basic.svg", "mode-meteo.svg", "mode-smart.svg",
          "mode-intensive.svg", "mode-experiment.svg", "warning.svg", "red-triangle.svg",
          "dead-flash.svg", "dead-battery.svg", "recovery.svg", "bulb.svg"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(QSvgRenderer(QString(":/pictures/") + file).isValid());
    }
}

}  // namespace
}  // namespace vizmo
