// The main window's form and its start-up state: object names, classes and
// texts that the feature code and the slots bound by name rely on, the hidden
// tabs, the 65 history pages and the two button looks.
#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace {
// Enabled by its own state (a button on a page whose tab is disabled counts
// as enabled here).
bool selfEnabled(QWidget *w)
{
    return !w->testAttribute(Qt::WA_ForceDisabled);
}

const QStringList CommandButtons = {
    "Btn_Refresh",       "Btn_BMSInfo_Read",    "BtnSetup",        "Btn_Read",
    "BtnSendFW",         "BtnDownloadFWfile",   "Btn_HistoryInfo", "Btn_HistoryInfo_Clear",
    "Btn_TransFromFile", "Btn_CellInfo_Export", "pushButton_2",    "pushBtn_Trans_to_Excel"};
const QStringList AlwaysUsableButtons = {"Btn_ConnectTCP", "Btn_PT_Update", "Btn_clear"};

// The text a widget shows: label and button text, group-box title.
QString shownText(QObject *o)
{
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    return QString();
}
} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The form as the build and text passes leave it, before the window
        // applies its style sheets and pictures.
        m_formHost = new QMainWindow;
        m_form = new Ui::MainWindow;
        m_form->setupUi(m_formHost);
        // One window for all cases; the cases that change it put it back.
        m_window = new MainWindow;
        m_window->link()->setEndpoint("127.0.0.1", 1); // nothing here connects; loopback all the same
    }
    void cleanupTestCase()
    {
        delete m_window;
        delete m_form;
        delete m_formHost;
    }
    void startState();
    void widgets_data();
    void widgets();
    void sizes_data();
    void sizes();
    void comboItems_data();
    void comboItems();
    void mainTabs();
    void hiddenTabs_data();
    void hiddenTabs();
    void historyPages();
    void eventsTable();
    void windowTitleAndActions();
    void buttonLooks();
    void secondTextPassKeepsItems();

private:
    template <typename T = QWidget> T *child(const QString &name)
    {
        T *w = m_window->findChild<T *>(name);
        if (!w)
            qWarning("no widget %s", qPrintable(name));
        return w;
    }
    MainWindow *m_window = nullptr;
    QMainWindow *m_formHost = nullptr;
    Ui::MainWindow *m_form = nullptr;
};

void TestLayout::widgets_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pointSize"); // 0: not checked
    QTest::addColumn<bool>("bold");

    // header bar
    QTest::newRow("Btn_ConnectTCP") << "QPushButton"
                                    << "Connect" << 12 << true;
    QTest::newRow("label") << "QLabel"
                           << "Battery Type:" << 12 << true;
    QTest::newRow("label_Batterytype") << "QLabel"
                                       << "" << 12 << true;
    QTest::newRow("label_2") << "QLabel"
                             << "Serial number:" << 12 << true;
    QTest::newRow("label_SN") << "QLabel"
                              << "" << 12 << true;
    // System Info
    QTest::newRow("groupBox_8") << "QGroupBox"
                                << "Overview" << 0 << false;
    QTest::newRow("Btn_Refresh") << "QPushButton"
                                 << "Refresh" << 12 << true;
    QTest::newRow("battery") << "Battery"
                             << "" << 0 << false;
    QTest::newRow("label_Soc") << "QLabel"
                               << "SoC\uFF1A" << 12 << true;
    QTest::newRow("label_Statu") << "QLabel"
                                 << "Chg/DisC" << 10 << false;
    QTest::newRow("label_InverterPic") << "QLabel"
                                       << "Inverter" << 16 << false;
    QTest::newRow("verticalSlider") << "QSlider"
                                    << "" << 0 << false;
    QTest::newRow("label_53") << "QLabel"
                              << "V-Max\uFF1A" << 10 << true;
    QTest::newRow("label_43") << "QLabel"
                              << "T-Max:" << 10 << true;
    QTest::newRow("groupBox_7") << "QGroupBox"
                                << "Others" << 12 << true;
    QTest::newRow("label_38") << "QLabel"
                              << "P-T:" << 10 << true;
    QTest::newRow("groupBoxSetup_2") << "QGroupBox"
                                     << "    Configuration" << 12 << true;
    QTest::newRow("label_Parallels") << "QLabel"
                                     << "Qty of Parallel\uFF1A" << 10 << true;
    QTest::newRow("lineEditSetupParallels") << "QLineEdit"
                                            << "" << 10 << true;
    QTest::newRow("BtnSetup") << "QPushButton"
                              << "Setup" << 12 << true;
    QTest::newRow("groupBox_3") << "QGroupBox"
                                << "System status:" << 0 << false;
    QTest::newRow("textEdit_BMU_Event") << "QTextEdit"
                                        << "" << 0 << false;
    // Diagnosis
    QTest::newRow("comboBox_BMSInfo") << "QComboBox"
                                      << "" << 0 << false;
    QTest::newRow("Btn_BMSInfo_Read") << "QPushButton"
                                      << "Read" << 12 << true;
    QTest::newRow("label_5") << "QLabel"
                             << "Firmware version:" << 12 << true;
    QTest::newRow("label_BMS_Current") << "QLabel"
                                       << "Chg/DisC Current" << 0 << false;
    QTest::newRow("label_14") << "QLabel"
                              << " Output:" << 10 << true;
    QTest::newRow("gBox_BMS_4") << "QGroupBox"
                                << "Cell Temp.(\u2103)" << 10 << true;
    QTest::newRow("Battery_BMS") << "Battery"
                                 << "" << 0 << false;
    QTest::newRow("label_BMS_SOC") << "QLabel"
                                   << "SoC" << 12 << true;
    QTest::newRow("line") << "QFrame"
                          << "" << 0 << false;
    QTest::newRow("groupBox") << "QGroupBox"
                              << "BMS Events" << 12 << true;
    QTest::newRow("Btn_CellInfo_Export") << "QPushButton"
                                         << "Export To File" << 12 << true;
    QTest::newRow("tableWidget_BMS_Cells") << "QTableWidget"
                                           << "" << 10 << false;
    QTest::newRow("tableWidget_BMSInfo") << "QTableWidget"
                                         << "" << 10 << false;
    // Update
    QTest::newRow("label_11") << "QLabel"
                              << "Progress " << 10 << true;
    QTest::newRow("BtnDownloadFWfile") << "QPushButton"
                                       << "   Download" << 0 << false;
    QTest::newRow("groupBox_2") << "QGroupBox"
                                << " Firmware Update" << 12 << true;
    QTest::newRow("groupBox_9") << "QGroupBox"
                                << "   Running Version" << 0 << false;
    QTest::newRow("label_31") << "QLabel"
                              << "Main: " << 10 << true;
    QTest::newRow("BtnSendFW") << "QPushButton"
                               << "F/W Update" << 0 << false;
    QTest::newRow("label_34") << "QLabel"
                              << "Running    Version\uFF1A" << 10 << true;
    QTest::newRow("label_PT_Running") << "QLabel"
                                      << " V0.0" << 10 << true;
    QTest::newRow("Btn_PT_Update") << "QPushButton"
                                   << "P/T Update" << 0 << false;
    QTest::newRow("textEdit_FW_Update") << "QTextEdit"
                                        << "" << 12 << true;
    // History
    QTest::newRow("label_6") << "QLabel"
                             << "Historical Data Qty" << 0 << false;
    QTest::newRow("Btn_HistoryInfo") << "QPushButton"
                                     << " Read" << 12 << true;
    QTest::newRow("pushButton_2") << "QPushButton"
                                  << "Export To File" << 12 << true;
    QTest::newRow("Btn_HistoryInfo_Clear") << "QPushButton"
                                           << "Clear" << 12 << true;
    QTest::newRow("stackedWidget") << "QStackedWidget"
                                   << "" << 12 << false;
    QTest::newRow("tableWidget_Events") << "QTableWidget"
                                        << "" << 12 << false;
    QTest::newRow("radioBtn_BMU") << "QRadioButton"
                                  << "BMU" << 0 << false;
    QTest::newRow("Btn_clear") << "QPushButton"
                               << "  Clear" << 0 << false;
    QTest::newRow("pushBtn_Trans_to_Excel") << "QPushButton"
                                            << "To File" << 0 << false;
    QTest::newRow("tableWidget_Trans_BMS") << "QTableWidget"
                                           << "" << 10 << false;
    QTest::newRow("groupBox_13") << "QGroupBox"
                                 << "Firmware verification" << 14 << true;
    QTest::newRow("pushButton_3") << "QPushButton"
                                  << "  Choose F/W File" << 12 << true;
    QTest::newRow("label_36") << "QLabel"
                              << "Bttery type" << 12 << true;
    QTest::newRow("Btn_PT_Load") << "QPushButton"
                                 << " \u52A0\u5BC6+\u5BFC\u51FA" << 12 << true;
    QTest::newRow("textEdit_PT") << "QPlainTextEdit"
                                 << "" << 0 << false;
    // Contact
    QTest::newRow("label_Tagline") << "QLabel"
                                   << "" << 20 << true;
    QTest::newRow("textEdit") << "QTextEdit"
                              << "" << 0 << false;
}

void TestLayout::widgets()
{
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(int, pointSize);
    QFETCH(bool, bold);

    QWidget *w = child(QTest::currentDataTag());
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QWidget *f = m_formHost->findChild<QWidget *>(QTest::currentDataTag());
    QVERIFY(f);
    if (!text.isEmpty())
        QCOMPARE(shownText(f), text);
    if (pointSize > 0) {
        QCOMPARE(f->font().family(), QString("Arial"));
        QCOMPARE(f->font().pointSize(), pointSize);
        QCOMPARE(f->font().bold(), bold);
    }
}

void TestLayout::sizes_data()
{
    const int inf = QWIDGETSIZE_MAX;
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    QTest::newRow("Btn_ConnectTCP") << QSize(100, 40) << QSize(inf, inf);
    QTest::newRow("label_SN") << QSize(200, 0) << QSize(600, inf);
    QTest::newRow("battery") << QSize(150, 200) << QSize(180, 250);
    QTest::newRow("Battery_BMS") << QSize(200, 300) << QSize(250, inf);
    QTest::newRow("groupBoxSetup_2") << QSize(520, 200) << QSize(580, 200);
    QTest::newRow("Btn_Refresh") << QSize(100, 40) << QSize(80, 40);
    QTest::newRow("progressBarFW") << QSize(0, 15) << QSize(inf, 25);
    QTest::newRow("BtnDownloadFWfile") << QSize(150, 35) << QSize(150, 35);
    QTest::newRow("comboBox_ReadHistoryInfo") << QSize(100, 0) << QSize(120, inf);
    QTest::newRow("widget_2") << QSize(0, 50) << QSize(inf, inf);
}

void TestLayout::sizes()
{
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    QWidget *w = m_formHost->findChild<QWidget *>(QTest::currentDataTag());
    QVERIFY(w);
    QCOMPARE(w->minimumSize(), minimum);
    QCOMPARE(w->maximumSize(), maximum);
}

void TestLayout::comboItems_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::newRow("comboBox_SetupPhase") << QStringList{"Single", "Three"};
    QTest::newRow("comboBoxSetupGrid") << QStringList{"Off Grid", "On Grid", "Backup"};
    QTest::newRow("comboBox") << QStringList{"BMU", "BMS"};
    QTest::newRow("comboBox_Bat_Type") << QStringList{"RYB", "RYC", "RYA", "RXB", "RXC", "RXA"};
}

void TestLayout::comboItems()
{
    QFETCH(QStringList, items);
    auto *box = child<QComboBox>(QTest::currentDataTag());
    QVERIFY(box);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    QCOMPARE(shown, items);
}

void TestLayout::mainTabs()
{
    auto *tabs = child<QTabWidget>("tabWidget");
    QVERIFY(tabs);
    QCOMPARE(tabs->tabPosition(), QTabWidget::West);
    const QStringList pages = {"tab", "tab_2", "tab_4", "tab_3", "tab_6"};
    const QStringList titles = {"System Info", "Diagnosis", "Update", "History", "Contact"};
    QCOMPARE(tabs->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), pages[i]);
        QCOMPARE(tabs->tabText(i), titles[i]);
        QVERIFY(tabs->isTabEnabled(i));
    }
}

void TestLayout::hiddenTabs_data()
{
    QTest::addColumn<QString>("tabWidget");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::newRow("History/Translation") << "tabWidget_History" << 2 << "tab_7"
                                         << "Translation";
    QTest::newRow("History/Tool") << "tabWidget_History" << 3 << "tab_13"
                                  << "Tool";
    QTest::newRow("Diagnosis/Details") << "tabWidget_2" << 2 << "tab_5"
                                       << "Details";
}

void TestLayout::hiddenTabs()
{
    QFETCH(QString, tabWidget);
    QFETCH(int, index);
    QFETCH(QString, page);
    QFETCH(QString, title);

    auto *tabs = child<QTabWidget>(tabWidget);
    QVERIFY(tabs);
    QCOMPARE(tabs->widget(index)->objectName(), page);
    QCOMPARE(tabs->tabText(index), title);
    QVERIFY(!tabs->isTabEnabled(index));

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    tabs->setCurrentIndex(0);
    QTabBar *bar = tabs->tabBar();
    QCOMPARE(bar->tabRect(index).width(), 0);
    QVERIFY(bar->tabRect(0).width() > 0);
    // No point of the bar leads to the page.
    QVERIFY(bar->tabAt(bar->tabRect(index).center()) != index);
    // nor does the keyboard
    for (int i = 0; i < tabs->count(); ++i) {
        QTest::keyClick(bar, Qt::Key_Right);
        QTest::keyClick(bar, Qt::Key_Right);
        QVERIFY(tabs->currentIndex() != index);
    }
}

void TestLayout::historyPages()
{
    auto *stack = child<QStackedWidget>("stackedWidget");
    QVERIFY(stack);
    QCOMPARE(stack->count(), 65);
    for (int k = 0; k < 65; ++k) {
        QWidget *page = stack->widget(k);
        QCOMPARE(page->objectName(), k == 0 ? QString("page") : QString("page_%1").arg(k));
        const QList<QTableWidget *> tables = page->findChildren<QTableWidget *>();
        QCOMPARE(tables.size(), 1);
        const QString expected = k == 0 ? QString("tableWidget_HistoryInfo_BMU")
                                        : QString("tableWidget_HistoryInfo_BMS_%1").arg(k);
        QCOMPARE(tables.first()->objectName(), expected);
        // the table fills its page's one-cell grid
        QVERIFY(page->layout());
        QCOMPARE(page->layout()->count(), 1);
        QCOMPARE(tables.first()->gridStyle(), Qt::SolidLine);
        // the window's table set-up reached every one of them
        QCOMPARE(tables.first()->columnCount(), 4);
        QCOMPARE(tables.first()->horizontalHeaderItem(0)->text(), QString("Date&Time"));
    }
}

void TestLayout::startState()
{
    auto *tabs = child<QTabWidget>("tabWidget");
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(child<QTabWidget>("tabWidget_2")->currentIndex(), 0);
    QCOMPARE(child<QTabWidget>("tabWidget_History")->currentIndex(), 0);

    for (const char *hidden :
         {"label_7", "label_APPVersion", "Btn_Read", "verticalSlider", "verticalSlider_BMS"})
        QVERIFY2(child(hidden)->isHidden(), hidden);
    for (const char *shown : {"Btn_Refresh", "BtnSetup", "battery", "Battery_BMS", "label_TesselLogo"})
        QVERIFY2(!child(shown)->isHidden(), shown);

    for (const char *bar : {"pBar_Download_FW", "progressBarFW", "progressBar_PT"})
        QCOMPARE(child<QProgressBar>(bar)->value(), 0);
    for (const char *slider : {"verticalSlider", "verticalSlider_BMS"}) {
        QCOMPARE(child<QSlider>(slider)->minimum(), 0);
        QCOMPARE(child<QSlider>(slider)->maximum(), 100);
    }

    QVERIFY(!child<QLabel>("label_TesselLogo")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!child<QLabel>("label_InverterPic")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!m_window->windowIcon().isNull());
    QCOMPARE(child<QLabel>("label_Tagline")->styleSheet(), QString("color:red;"));
    QVERIFY(!child<QLabel>("label_Tagline")->text().isEmpty());
    QVERIFY(child<QComboBox>("comboBoxSetupBMS")->currentIndex() == -1);
    QVERIFY(child<QRadioButton>("radioBtn_BMU")->isChecked());

    // The permanent note is centred in the status bar and fully readable.
    auto notes = m_window->statusBar()->findChildren<QLabel *>();
    bool found = false;
    for (QLabel *l : notes) {
        if (l->text().contains("Linkwise Plus")) {
            found = true;
            QCOMPARE(l->alignment(), Qt::AlignCenter);
            QVERIFY(l->minimumWidth() >= l->sizeHint().width());
        }
    }
    QVERIFY(found);
    m_window->setStatusNote("Demo mode: simulated battery");
    bool changed = false;
    for (QLabel *l : m_window->statusBar()->findChildren<QLabel *>())
        changed = changed || l->text() == "Demo mode: simulated battery";
    QVERIFY(changed);
}

void TestLayout::eventsTable()
{
    auto *t = child<QTableWidget>("tableWidget_Events");
    QCOMPARE(t->columnCount(), 3);
    QCOMPARE(t->rowCount(), 250);
    QCOMPARE(t->horizontalHeaderItem(0)->text(), QString("Date&Time"));
    QCOMPARE(t->horizontalHeaderItem(1)->text(), QString("Fault Level"));
    QCOMPARE(t->horizontalHeaderItem(2)->text(), QString("Details"));
    QCOMPARE(t->columnWidth(0), 250);
    QCOMPARE(t->columnWidth(1), 250);
    QCOMPARE(t->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);
    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
}

void TestLayout::windowTitleAndActions()
{
    QCOMPARE(m_window->windowTitle(), QString("Linkwise Plus_V1.4.0"));
    QCOMPARE(m_window->minimumSize(), QSize(1300, 700));
    QCOMPARE(m_window->font().family(), QString("Arial"));
    QCOMPARE(m_window->font().pointSize(), 12);
    const QList<QPair<QString, QString>> actions = {{"actionInstallation", "Installation"},
                                                    {"actionService", "Service"},
                                                    {"actionRXB_RXA", "RXB/RXA"},
                                                    {"actionRYB", "RYB"},
                                                    {"actionRYA", "RYA"}};
    for (const auto &a : actions) {
        auto *action = m_window->findChild<QAction *>(a.first);
        QVERIFY2(action, qPrintable(a.first));
        QCOMPARE(action->text(), a.second);
        QCOMPARE(action->parent(), m_window);
        QVERIFY(action->associatedWidgets().isEmpty());
    }
    QVERIFY(!m_window->menuWidget());
}

void TestLayout::buttonLooks()
{
    auto look = [this](const QString &name) { return child(name)->styleSheet(); };
    const QString active = look("Btn_Refresh");
    QVERIFY(active.contains("background-color:black"));

    m_window->disableButtons();
    const QString inactive = look("Btn_Refresh");
    QVERIFY(inactive.contains("background-color:gray"));
    for (const QString &name : CommandButtons) {
        QVERIFY2(!selfEnabled(child(name)), qPrintable(name));
        QCOMPARE(look(name), inactive);
    }
    for (const QString &name : AlwaysUsableButtons) {
        QVERIFY2(selfEnabled(child(name)), qPrintable(name));
        QCOMPARE(look(name), inactive);
    }
    QVERIFY(!selfEnabled(child("comboBox")));

    // Connect stays clickable: the user can disconnect during an exchange.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    auto *connectButton = child<QPushButton>("Btn_ConnectTCP");
    QSignalSpy clicked(connectButton, &QPushButton::clicked);
    connectButton->setText("Disconnect"); // clicking it only closes (nothing is open)
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);

    m_window->enableButtons();
    for (const QString &name : CommandButtons + AlwaysUsableButtons) {
        QVERIFY2(selfEnabled(child(name)), qPrintable(name));
        QCOMPARE(look(name), active);
    }
    QVERIFY(selfEnabled(child("comboBox")));
}

void TestLayout::secondTextPassKeepsItems()
{
    QMainWindow host;
    Ui::MainWindow form;
    form.setupUi(&host);
    QCOMPARE(host.windowTitle(), QString("Linkwise Plus_V1.4.0"));
    // initial indices of the build pass
    QCOMPARE(form.tabWidget->currentIndex(), 3);
    QCOMPARE(form.stackedWidget->currentIndex(), 1);
    QCOMPARE(form.stackedWidget_Trans->currentIndex(), 0);

    form.label_SN->setText("T03XXXX");
    form.comboBoxSetupGrid->setCurrentIndex(2);
    form.retranslateUi(&host);
    QCOMPARE(form.comboBox_SetupPhase->count(), 2);
    QCOMPARE(form.comboBoxSetupGrid->count(), 3);
    QCOMPARE(form.comboBox->count(), 2);
    QCOMPARE(form.comboBox_Bat_Type->count(), 6);
    QCOMPARE(form.comboBoxSetupGrid->currentIndex(), 2);
    QCOMPARE(form.comboBoxSetupGrid->itemText(2), QString("Backup"));
    QCOMPARE(form.label_SN->text(), QString()); // the text pass resets texts
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
