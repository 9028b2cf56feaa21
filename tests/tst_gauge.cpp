// The battery gauge (animation, clamping, ranges, painting geometry and
// colours), the main tab bar's tab size and the sliders that drive the gauges.
#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "widgets/battery.h"
#include "widgets/customtabstyle.h"

#include <QPainter>
#include <QSlider>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

// Most gauge tests call updateValue() by hand, so they can step the animation one tick at a time.
class TestGauge : public QObject
{
    Q_OBJECT

private slots:
    void reachesTargetInSteps();
    void runsOnItsOwnTimer();
    void clampsToRange_data();
    void clampsToRange();
    void valueEqualToDrawnValueIsIgnored();
    void reAimsDuringAnimation();
    void invalidRangesChangeNothing_data();
    void invalidRangesChangeNothing();
    void narrowerRangeMovesValue();
    void lastStepOvershoots();
    void alarmColours_data();
    void alarmColours();
    void geometry();
    void publishedProperties();
    void mainTabsAre180x80();
    void mainTabLabels();
    void tabLabelLooks_data();
    void tabLabelLooks();
    void hoveredTabTextIsLarger();
    void sliderDrivesGauge_data();
    void sliderDrivesGauge();

private:
    // Steps the animation by hand until it stops and returns the number of ticks; the limit ends
    // the loop if the animation never settles.
    static int ticksUntilIdle(Battery &b, int limit = 1000)
    {
        int n = 0;
        while (b.isAnimating() && n < limit) {
            b.updateValue();
            ++n;
        }
        return n;
    }
};

void TestGauge::reachesTargetInSteps()
{
    Battery b;
    QSignalSpy changed(&b, &Battery::valueChanged);
    // The signal fires at once with the new target, before any animation step.
    b.setValue(100);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toDouble(), 100.0);
    QVERIFY(b.isAnimating());
    QCOMPARE(b.displayValue(), 0.0); // nothing drawn before the first tick

    // With the default step of 0.5, going from 0 to 100 takes 200 ticks, so after 199 the drawn
    // value is 99.5 and still moving.
    for (int i = 0; i < 199; ++i)
        b.updateValue();
    QCOMPARE(b.displayValue(), 99.5);
    QVERIFY(b.isAnimating());
    b.updateValue();
    QCOMPARE(b.displayValue(), 100.0);
    QVERIFY(!b.isAnimating());
    // Stepping does not emit valueChanged.
    QCOMPARE(changed.count(), 1); // not once per step
    QVERIFY(!b.isFalling());

    // and back down
    b.setValue(40);
    QVERIFY(b.isFalling());
    // Falling from 100 to 40 in steps of 0.5 takes 60 / 0.5 = 120 ticks.
    QCOMPARE(ticksUntilIdle(b), 120);
    QCOMPARE(b.displayValue(), 40.0);
    QCOMPARE(changed.count(), 2);
}

void TestGauge::runsOnItsOwnTimer()
{
    Battery b;
    // There are no manual ticks here: step 5 needs ten ticks of the gauge's own timer, and QTRY
    // keeps the event loop running for up to five seconds.
    b.setStep(5.0);
    b.setValue(50);
    QTRY_VERIFY_WITH_TIMEOUT(!b.isAnimating(), 5000);
    QCOMPARE(b.displayValue(), 50.0);
}

void TestGauge::clampsToRange_data()
{
    QTest::addColumn<double>("input");
    QTest::addColumn<double>("stored");
    QTest::newRow("150 -> 100") << 150.0 << 100.0;
    QTest::newRow("100.01 -> 100") << 100.01 << 100.0;
    // -20 clamps to 0, which is already the drawn value.
    QTest::newRow("-20 -> 0 (nothing to do)") << -20.0 << 0.0;
    QTest::newRow("55.5 kept") << 55.5 << 55.5;
}

void TestGauge::clampsToRange()
{
    QFETCH(double, input);
    QFETCH(double, stored);
    Battery b;
    QSignalSpy changed(&b, &Battery::valueChanged);
    b.setValue(input);
    QCOMPARE(b.value(), stored);
    // A clamped value equal to the drawn one starts nothing; any other value emits once with the
    // clamped value.
    if (stored == b.displayValue()) {
        // clamped onto the drawn value: no change starts at all
        QCOMPARE(changed.count(), 0);
        QVERIFY(!b.isAnimating());
    } else {
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toDouble(), stored);
    }
}

void TestGauge::valueEqualToDrawnValueIsIgnored()
{
    Battery b;
    b.setValue(100);
    // Twenty ticks of 0.5 draw 10.
    for (int i = 0; i < 20; ++i)
        b.updateValue();
    QCOMPARE(b.displayValue(), 10.0);

    QSignalSpy changed(&b, &Battery::valueChanged);
    // The call is compared with the drawn value, not the target: it is dropped, and the gauge
    // keeps rising towards 100.
    b.setValue(10.0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(b.value(), 100.0);
    QVERIFY(!b.isFalling());
    QVERIFY(b.isAnimating());
}

void TestGauge::reAimsDuringAnimation()
{
    Battery b;
    b.setValue(100);
    // Sixty ticks of 0.5 draw 30.
    for (int i = 0; i < 60; ++i)
        b.updateValue();
    QCOMPARE(b.displayValue(), 30.0);
    // The new target lies below the drawn value, so the gauge turns and falls for (30 - 20) / 0.5
    // = 20 ticks.
    b.setValue(20);
    QVERIFY(b.isFalling());
    QCOMPARE(ticksUntilIdle(b), 20);
    QCOMPARE(b.displayValue(), 20.0);
}

void TestGauge::invalidRangesChangeNothing_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("setRange(50, 50)") << "range";
    QTest::newRow("setRange(80, 20)") << "reversed";
    QTest::newRow("setMinValue(120)") << "min";
    QTest::newRow("setMaxValue(-5)") << "max";
}

// Each row makes one invalid call: an empty range, a reversed range, a minimum above the maximum
// or a maximum below the minimum.
void TestGauge::invalidRangesChangeNothing()
{
    QFETCH(QString, call);
    Battery b;
    b.setValue(70);
    ticksUntilIdle(b);
    QSignalSpy changed(&b, &Battery::valueChanged);
    if (call == "range")
        b.setRange(50.0, 50.0);
    else if (call == "reversed")
        b.setRange(80, 20);
    else if (call == "min")
        b.setMinValue(120);
    else
        b.setMaxValue(-5);
    // The range, the value and the idle animation must all stay as they were, with no signal.
    QCOMPARE(b.minValue(), 0.0);
    QCOMPARE(b.maxValue(), 100.0);
    QCOMPARE(b.value(), 70.0);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!b.isAnimating());
}

void TestGauge::narrowerRangeMovesValue()
{
    Battery b;
    b.setValue(80);
    ticksUntilIdle(b);
    QSignalSpy changed(&b, &Battery::valueChanged);
    // The value 80 lies above the new maximum, so it moves to 50 and emits once, and the drawn 80
    // starts falling.
    b.setRange(0, 50);
    QCOMPARE(b.maxValue(), 50.0);
    QCOMPARE(b.value(), 50.0);
    QCOMPARE(changed.count(), 1);
    QVERIFY(b.isFalling());

    b.setMinValue(60.0); // the new minimum lies above the maximum: ignored
    QCOMPARE(b.minValue(), 0.0);
    // A range whose minimum lies above the value 50 lifts it to 55, with another single signal.
    b.setRange(55, 90);
    QCOMPARE(b.value(), 55.0);
    QCOMPARE(changed.count(), 2);
}

void TestGauge::lastStepOvershoots()
{
    Battery b;
    b.resize(150, 200);
    // Step 3 does not divide 100 evenly: 33 ticks reach 99 and the 34th ends at 102, with no snap
    // back to the target.
    b.setStep(3);
    b.setValue(100);
    QCOMPARE(ticksUntilIdle(b), 34);
    QCOMPARE(b.displayValue(), 102.0);
    // grab() paints the widget, which lays out the body rectangle that the fill is measured
    // against.
    b.grab(); // paint once so the body rectangle is laid out
    const double innerTop = b.batteryRect().y() + 5;
    // The 5 is the body's inner margin; at 102 the fill reaches above the inner top.
    QVERIFY(b.fillRect().top() < innerTop);
    // it stays there until the next change
    QTest::qWait(50);
    QCOMPARE(b.displayValue(), 102.0);
}

void TestGauge::alarmColours_data()
{
    QTest::addColumn<double>("drawn");
    QTest::addColumn<bool>("alarm");
    QTest::newRow("29.5 below threshold") << 29.5 << true;
    // The alarm colour covers drawn values up to and including the alarmValue of 30.
    QTest::newRow("30 at threshold") << 30.0 << true;
    QTest::newRow("30.5 above threshold") << 30.5 << false;
    QTest::newRow("80") << 80.0 << false;
}

void TestGauge::alarmColours()
{
    QFETCH(double, drawn);
    QFETCH(bool, alarm);
    Battery b;
    b.resize(150, 200);
    b.setValue(drawn);
    ticksUntilIdle(b);
    QCOMPARE(b.displayValue(), drawn);

    // Sample the fill near its bottom, in the middle.
    const QImage image = b.grab().toImage();
    const QRectF fill = b.fillRect();
    // Four pixels above the fill's bottom, at mid-width, lies inside the fill whatever its height.
    const QColor sample = image.pixelColor(int(fill.center().x()), int(fill.bottom()) - 4);
    // The alarm start and end colours are equal by default, so the fill is flat and a single pixel
    // can be compared exactly.
    const QColor alarmColour(250, 230, 80);
    QCOMPARE(sample == alarmColour, alarm);
    if (!alarm)
        QVERIFY(sample.green() > sample.red()); // the green normal fill
}

void TestGauge::geometry()
{
    Battery b;
    b.resize(150, 200);
    b.grab();
    // At 150x200 the body is inset 5 on the sides and bottom, with 20 pixels left above for the
    // cap, giving (5, 25) and 140x170; the 50-wide cap is centred at x = (150 - 50) / 2 = 50.
    QCOMPARE(b.batteryRect(), QRectF(5, 25, 140, 170));
    QCOMPARE(b.capRect(), QRectF(50, 5, 50, 20));
    // empty gauge: the fill is a flat line on the body's inner bottom (margin 5)
    QCOMPARE(b.fillRect(), QRectF(QPointF(10, 190), QPointF(140, 190)));
    b.setValue(50);
    ticksUntilIdle(b);
    // A value of 50 out of 100 fills half the inner height: 190 - (25 + 5) = 160, so the top is
    // 190 - 80 = 110.
    QCOMPARE(b.fillRect(), QRectF(QPointF(10, 110), QPointF(140, 190)));
    QCOMPARE(b.sizeHint(), QSize(150, 80));
    QCOMPARE(b.minimumSizeHint(), QSize(30, 10));
}

void TestGauge::publishedProperties()
{
    Battery b;
    // The default that each published property must have.
    const QList<QPair<const char *, QVariant>> defaults = {
        {"minValue", 0.0},
        {"maxValue", 100.0},
        {"value", 0.0},
        {"alarmValue", 30.0},
        {"step", 0.5},
        {"borderRadius", 8},
        {"bgRadius", 5},
        {"headRadius", 3},
        {"borderColorStart", QColor(100, 100, 100)},
        {"borderColorEnd", QColor(80, 80, 80)},
        {"alarmColorStart", QColor(250, 230, 80)},
        {"alarmColorEnd", QColor(250, 230, 80)},
        {"normalColorStart", QColor(50, 205, 51)},
        {"normalColorEnd", QColor(60, 179, 133)},
    };
    for (const auto &d : defaults) {
        const int index = b.metaObject()->indexOfProperty(d.first);
        QVERIFY2(index >= 0, d.first);
        const QMetaProperty p = b.metaObject()->property(index);
        QVERIFY(p.isWritable() && p.isStored() && p.isDesignable());
        QCOMPARE(b.property(d.first), d.second);
    }
    // Writes through the property system reach the getters.
    QVERIFY(b.setProperty("alarmValue", 45.0));
    QCOMPARE(b.alarmValue(), 45.0);
    QVERIFY(b.setProperty("normalColorEnd", QColor(Qt::blue)));
    QCOMPARE(b.normalColorEnd(), QColor(Qt::blue));
}

void TestGauge::mainTabsAre180x80()
{
    // Every tab, whatever its text, including none.
    CustomTabStyle style;
    QTabBar probe;
    QStyleOptionTab option;
    option.initFrom(&probe);
    option.shape = QTabBar::RoundedWest;
    for (const QString &text :
         {QString(), QString("System Info"), QString("A much longer tab text than fits")}) {
        option.text = text;
        QCOMPARE(style.sizeFromContents(QStyle::CT_TabBarTab, &option, QSize(10, 10), &probe),
                 QSize(180, 80));
    }
    // other contents keep the application style's size
    QStyleOptionButton button;
    button.initFrom(&probe);
    button.text = "OK";
    QCOMPARE(style.sizeFromContents(QStyle::CT_PushButton, &button, QSize(30, 12), &probe),
             probe.style()->sizeFromContents(QStyle::CT_PushButton, &button, QSize(30, 12), &probe));

    MainWindow window;
    window.link()->setEndpoint("127.0.0.1", 1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *tabs = window.findChild<QTabWidget *>("tabWidget");
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 9); // the form's five pages, "Trends", "Traffic", "Health" and "Archive"
    // Every tab of the real window, after layout, must come out at 180x80.
    for (int i = 0; i < tabs->count(); ++i)
        QCOMPARE(tabs->tabBar()->tabRect(i).size(), QSize(180, 80));
}

namespace {
// Scans the rectangle, edges included, and stops at the first pixel of the colour.
bool hasColour(const QImage &image, const QRect &area, const QColor &colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}
} // namespace

void TestGauge::mainTabLabels()
{
    // The selected tab: a white box with red text; the others grey boxes
    // with text in the ordinary colour. The window is made tall enough for
    // every tab of 80 pixels to be drawn (at the form's height the last ones
    // are reached through the tab bar's scroll arrows).
    MainWindow window;
    window.link()->setEndpoint("127.0.0.1", 1);
    // Nine tabs of 80 pixels plus 120 pixels of room make the window 840 pixels tall.
    window.resize(window.width(), 9 * 80 + 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *tabs = window.findChild<QTabWidget *>("tabWidget");
    // The third tab is selected, so the selected look is checked away from the first tab.
    tabs->setCurrentIndex(2);
    QTabBar *bar = tabs->tabBar();
    const QImage image = bar->grab().toImage();
    for (int i = 0; i < tabs->count(); ++i) {
        // The rectangle is inset 2 pixels to stay inside each tab's outline.
        const QRect inner = bar->tabRect(i).adjusted(2, 2, -2, -2);
        const bool selected = i == 2;
        QCOMPARE(hasColour(image, inner, Qt::red), selected);
        // Five pixels in from the tab's corner lies the box fill, clear of both the outline and
        // the text.
        QCOMPARE(image.pixelColor(inner.topLeft() + QPoint(3, 3)),
                 selected ? QColor(Qt::white) : QColor("#F2F2F2"));
    }
}

namespace {
// Draws one control of the tab style on a black 200x100 image, the tab at
// (10, 10, 180, 80), with a blue pen and the text "History".
QImage drawTab(QStyle::ControlElement element, QStyle::State state)
{
    CustomTabStyle style;
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QStyleOptionTab option;
    option.rect = QRect(10, 10, 180, 80);
    option.text = QStringLiteral("History");
    option.shape = QTabBar::RoundedWest;
    option.state = state;
    QPainter painter(&image);
    painter.setPen(Qt::blue);
    style.drawControl(element, &option, &painter, nullptr);
    return image;
}

// The bounding box of the pixels of one colour.
QRect areaOf(const QImage &image, const QColor &colour)
{
    // A null QRect grows by union with each matching pixel, and it stays null when the colour is
    // absent.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                area |= QRect(x, y, 1, 1);
    return area;
}
} // namespace

void TestGauge::tabLabelLooks_data()
{
    QTest::addColumn<int>("element");
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("fill"); // invalid: nothing drawn
    QTest::addColumn<QColor>("text");
    // The box and text colours expected for each state of a tab label.
    const QColor white(0xFF, 0xFF, 0xFF), grey(0xF2, 0xF2, 0xF2), red(Qt::red), pen(Qt::blue);
    const int label = QStyle::CE_TabBarTabLabel;
    QTest::newRow("selected: white, red text") << label << int(QStyle::State_Selected) << white << red;
    QTest::newRow("selected and hovered: as selected")
        << label << int(QStyle::State_Selected | QStyle::State_MouseOver) << white << red;
    // Hover alone turns the text red but leaves the box grey.
    QTest::newRow("hovered: grey, red text") << label << int(QStyle::State_MouseOver) << grey << red;
    // With no state, the text uses the pen that drawTab sets, which is blue.
    QTest::newRow("other: grey, the painter's pen") << label << int(QStyle::State_None) << grey << pen;
    // Only the label element paints; the tab shape and other controls leave the image untouched.
    QTest::newRow("tab shape: nothing")
        << int(QStyle::CE_TabBarTabShape) << int(QStyle::State_Selected) << QColor() << QColor();
    QTest::newRow("push button: nothing")
        << int(QStyle::CE_PushButton) << int(QStyle::State_None) << QColor() << QColor();
}

void TestGauge::tabLabelLooks()
{
    QFETCH(int, element);
    QFETCH(int, state);
    QFETCH(QColor, fill);
    QFETCH(QColor, text);
    const QImage image = drawTab(QStyle::ControlElement(element), QStyle::State(state));
    if (!fill.isValid()) {
        // Nothing was drawn, so the black pixels cover the whole image.
        QCOMPARE(areaOf(image, Qt::black), image.rect());
        return;
    }
    // a box filling the tab, outlined #DADBDC
    QCOMPARE(image.pixelColor(12, 12), fill);
    QCOMPARE(image.pixelColor(188, 88), fill);
    // The outline lies on the tab's own edge, both at a corner and at the middle of the top.
    QCOMPARE(image.pixelColor(10, 10), QColor(0xDA, 0xDB, 0xDC));
    QCOMPARE(image.pixelColor(100, 10), QColor(0xDA, 0xDB, 0xDC));
    // The pixel above and to the left of the tab stays black, so nothing spills out.
    QCOMPARE(image.pixelColor(9, 9), QColor(Qt::black));
    // the text in the given colour, centred in the tab
    const QRect textArea = areaOf(image, text);
    QVERIFY(!textArea.isEmpty());
    // The text's bounding box must be centred on the tab's centre (100, 50) to within three
    // pixels.
    QVERIFY(qAbs(textArea.center().x() - 100) <= 3);
    QVERIFY(qAbs(textArea.center().y() - 50) <= 3);
    // Red text leaves no blue pixels and pen text leaves no red ones, so only one text colour is
    // used.
    QCOMPARE(areaOf(image, text == Qt::red ? QColor(Qt::blue) : QColor(Qt::red)), QRect());
}

// The hovered tab's text is drawn at 16 points, the selected tab's at 14.
void TestGauge::hoveredTabTextIsLarger()
{
    const QRect selected = areaOf(drawTab(QStyle::CE_TabBarTabLabel, QStyle::State_Selected), Qt::red);
    const QRect hovered = areaOf(drawTab(QStyle::CE_TabBarTabLabel, QStyle::State_MouseOver), Qt::red);
    QVERIFY(!selected.isEmpty());
    // Larger type makes the red text's bounding box both wider and taller.
    QVERIFY2(hovered.width() > selected.width(),
             qPrintable(QString("%1 vs %2").arg(hovered.width()).arg(selected.width())));
    QVERIFY(hovered.height() > selected.height());
}

void TestGauge::sliderDrivesGauge_data()
{
    QTest::addColumn<QString>("slider");
    QTest::addColumn<QString>("gauge");
    QTest::addColumn<int>("set");
    QTest::addColumn<double>("expected");
    QTest::newRow("overview 64") << "verticalSlider"
                                 << "battery" << 64 << 64.0;
    // The slider's own range stops 150 at 100 before the gauge sees it.
    QTest::newRow("overview 150 clamped by the slider") << "verticalSlider"
                                                        << "battery" << 150 << 100.0;
    QTest::newRow("diagnosis 37") << "verticalSlider_BMS"
                                  << "Battery_BMS" << 37 << 37.0;
    QTest::newRow("diagnosis -5 clamped by the slider") << "verticalSlider_BMS"
                                                        << "Battery_BMS" << -5 << 0.0;
}

void TestGauge::sliderDrivesGauge()
{
    QFETCH(QString, slider);
    QFETCH(QString, gauge);
    QFETCH(int, set);
    QFETCH(double, expected);
    MainWindow window;
    window.link()->setEndpoint("127.0.0.1", 1);
    auto *s = window.findChild<QSlider *>(slider);
    auto *g = window.findChild<Battery *>(gauge);
    QVERIFY(s && g);
    // Step 1 keeps the animations short.
    g->setStep(1.0);
    // Moving to 50 first and waiting for the drawn value gives every row the same known start.
    s->setValue(50);
    QCOMPARE(g->value(), 50.0);
    QTRY_COMPARE_WITH_TIMEOUT(g->displayValue(), 50.0, 5000);
    // The spy starts after the gauge has settled, so it counts only the row's own change.
    QSignalSpy changed(g, &Battery::valueChanged);
    s->setValue(set);
    QCOMPARE(g->value(), expected);
    // One slider change gives exactly one valueChanged.
    QCOMPARE(changed.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(g->displayValue(), expected, 5000);
}

// QTEST_MAIN creates a QApplication, which the widgets, the window and the grabbed images need.
QTEST_MAIN(TestGauge)
#include "tst_gauge.moc"
