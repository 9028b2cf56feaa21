// The main window's form and its start-up state: object names, classes and
// texts that the feature code and the slots bound by name rely on, the hidden
// tabs, the 65 history pages and the two button looks.
#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "session/bmusession.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {
// Enabled by its own state (a button on a page whose tab is disabled counts
// as enabled here).
bool selfEnabled(QWidget *w)
{
    // WA_ForceDisabled is set only when setEnabled(false) was called on the widget itself, while
    // isEnabled also reflects disabled ancestors; this tells whether the window disabled the
    // widget directly.
    return !w->testAttribute(Qt::WA_ForceDisabled);
}

// Buttons that disableButtons must disable and enableButtons must enable again; buttonLooks checks
// each one's own state and its style sheet.
const QStringList CommandButtons = {
    "Btn_Refresh",       "Btn_BMSInfo_Read",    "BtnSetup",        "Btn_Read",
    "BtnSendFW",         "BtnDownloadFWfile",   "Btn_HistoryInfo", "Btn_HistoryInfo_Clear",
    "Btn_TransFromFile", "Btn_CellInfo_Export", "pushButton_2",    "pushBtn_Trans_to_Excel"};
// Buttons that keep their own enabled state through disableButtons but still take the same gray
// look as the others.
const QStringList AlwaysUsableButtons = {"Btn_ConnectTCP", "Btn_PT_Update", "Btn_clear"};

// The text a widget shows: label and button text, group-box title.
QString shownText(QObject *o)
{
    // Group boxes are tested first because their shown text is the title; any widget that is
    // neither a group box, a label nor a button gives an empty string.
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
    // Builds two objects: a bare form host, which gives the values set by the form itself, and a
    // full MainWindow, which gives the state the window sets up.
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
    // The form struct does not own widgets; the host owns the form's widgets and is deleted last.
    void cleanupTestCase()
    {
        delete m_window;
        delete m_form;
        delete m_formHost;
    }
    void startState();
    void objectNames_data();
    void objectNames();
    void widgets_data();
    void widgets();
    void sizes_data();
    void sizes();
    void comboItems_data();
    void comboItems();
    void mainTabs();
    void snapshotButtonsInFreeSpace_data();
    void snapshotButtonsInFreeSpace();
    void diagnosisTabs();
    void hiddenTabs_data();
    void hiddenTabs();
    void allPagesShowsHiddenTabs();
    void historyPages();
    void eventsTable();
    void windowTitleAndActions();
    void buttonLooks();
    void secondTextPassKeepsItems();
    void setupBoxesFit_data();
    void setupBoxesFit();

private:
    // findChild searches all descendants of the window by object name; a missing name is warned
    // about, so it shows in the output before the caller's null check fails.
    template <typename T = QWidget> T *child(const QString &name)
    {
        T *w = m_window->findChild<T *>(name);
        if (!w)
            qWarning("no widget %s", qPrintable(name));
        return w;
    }
    // Shared by most cases; the cases that resize, show or switch it put it back.
    MainWindow *m_window = nullptr;
    // Plain QMainWindow that only carries the form, so its fonts, texts and sizes are read before
    // the window changes them.
    QMainWindow *m_formHost = nullptr;
    Ui::MainWindow *m_form = nullptr;
};

// Every object the other subsystems and the slots bound by name reach, with
// its class. (History pages 2 to 63 are checked by historyPages.)
void TestLayout::objectNames_data()
{
    // One row per object name; the row's data tag is the name, which objectNames reads back
    // through currentDataTag.
    QTest::addColumn<QString>("className");
    const QList<QPair<const char *, QStringList>> objects = {
        {"QAction", {"actionInstallation", "actionService", "actionRXB_RXA", "actionRYB", "actionRYA"}},
        {"QPushButton",
         {"Btn_ConnectTCP", "Btn_Refresh", "Btn_Read", "BtnSetup", "Btn_BMSInfo_Read", "BtnDownloadFWfile",
          "BtnSendFW", "Btn_PT_Update", "Btn_HistoryInfo", "pushButton_2", "Btn_HistoryInfo_Clear",
          "Btn_TransFromFile", "Btn_clear", "pushBtn_Trans_to_Excel", "pushButton_3", "Btn_PT_Load",
          "Btn_CellInfo_Export"}},
        {"QLabel",
         {"label",
          "label_Batterytype",
          "label_3",
          "label_InverterName",
          "label_2",
          "label_SN",
          "label_TesselLogo",
          "label_BatVoltage",
          "label_Temp",
          "label_Statu",
          "label_PVoltage",
          "label_Current",
          "label_Power",
          "label_Soc",
          "label_InverterPic",
          "label_19",
          "label_BMU",
          "label_BMS",
          "label_BMSA",
          "label_20",
          "label_BMSNo",
          "label_21",
          "label_ModuleNum",
          "label_53",
          "label_MaxCellVoltage",
          "label_50",
          "label_MinCellVoltage",
          "label_43",
          "label_MaxCellTemp",
          "label_51",
          "label_MinCellTemp",
          "label_37",
          "label_Phase",
          "label_42",
          "label_Grid",
          "label_38",
          "label_ThresholdVersion",
          "label_18",
          "label_35",
          "label_25",
          "label_24",
          "label_26",
          "label_23",
          "label_Parallels",
          "label_4",
          "label_BMS_SN",
          "label_5",
          "label_BMS_FW",
          "label_9",
          "label_BMS_Current",
          "label_10",
          "label_BMS_Battery_voltage",
          "label_14",
          "label_BMS_Park_voltage",
          "label_16",
          "label_BMS_ParameterTable_A",
          "label_17",
          "label_BMS_ParameterTable_B",
          "label_BMS_SOC",
          "label_22",
          "label_BMS_CellVoltage_Max",
          "label_28",
          "label_BMS_CellVoltage_Min",
          "label_27",
          "label_BMS_CellTemp_Max",
          "label_30",
          "label_BMS_CellTemp_Min",
          "label_11",
          "label_33",
          "label_7",
          "label_APPVersion",
          "label_15",
          "label_34",
          "label_PT_Running",
          "label_39",
          "label_PT_New",
          "label_29",
          "label_6",
          "label_8",
          "label_45",
          "label_40",
          "label_36",
          "label_31",
          "label_Current_MainVersion_FW",
          "label_32",
          "label_Current_SubVersion_FW",
          "label_12",
          "labelMainVersion_FW",
          "label_13",
          "labelSubVersion_FW",
          "label_Tagline"}},
        {"QWidget",
         {"tab",    "tab_2",  "tab_4",  "tab_3",    "tab_6",    "widget_4",    "centralwidget", "widget",
          "tab_9",  "tab_10", "tab_5",  "widget_2", "widget_3", "tab_History", "tab_Events",    "tab_7",
          "tab_13", "page",   "page_1", "page_64",  "page_65",  "page_66"}},
        {"QGroupBox",
         {"groupBox_8", "groupBox_6", "groupBox_5", "groupBox_7", "groupBoxSetup_2", "groupBox_3",
          "gBox_BMS_1", "gBox_BMS_2", "gBox_BMS_3", "gBox_BMS_4", "groupBox", "groupBox_11", "groupBox_2",
          "groupBox_9", "groupBox_4", "groupBox_10", "groupBox_13", "groupBox_12"}},
        {"QGridLayout",
         {"gridLayout_97",  "gridLayout_87",  "gridLayout_83",  "gridLayout_81",  "gridLayout_12",
          "gridLayout_4",   "gridLayout_6",   "gridLayout_2",   "gridLayout_14",  "gridLayout_85",
          "gridLayout_92",  "gridLayout_13",  "gridLayout_91",  "gridLayout_86",  "gridLayout_95",
          "gridLayout_104", "gridLayout_15",  "gridLayout_5",   "gridLayout_100", "gridLayout_101",
          "gridLayout_16",  "gridLayout_88",  "gridLayout_109", "gridLayout_103", "gridLayout_82",
          "gridLayout",     "gridLayout_102", "gridLayout_3",   "gridLayout_96",  "gridLayout_99",
          "gridLayout_98",  "gridLayout_93",  "gridLayout_8",   "gridLayout_94",  "gridLayout_105",
          "gridLayout_7",   "gridLayout_10",  "gridLayout_19",  "gridLayout_90",  "gridLayout_89",
          "gridLayout_106", "gridLayout_84"}},
        {"Battery", {"battery", "Battery_BMS"}},
        {"QSlider", {"verticalSlider", "verticalSlider_BMS"}},
        {"QComboBox",
         {"comboBoxSetupInverter", "comboBox_SetupPhase", "comboBoxSetupBMS", "comboBoxSetupGrid",
          "comboBox_BMSInfo", "comboBox", "comboBox_ReadHistoryInfo", "comboBox_Trans", "comboBox_Bat_Type"}},
        {"QLineEdit", {"lineEditSetupParallels", "lineEdit_His_Data_Qty", "lineEdit_FW", "lineEdit_CRC"}},
        {"QTextEdit", {"textEdit_BMU_Event", "textEdit_BMS_Event", "textEdit_FW_Update", "textEdit"}},
        {"QHBoxLayout",
         {"horizontalLayout_4", "horizontalLayout_2", "horizontalLayout_9", "horizontalLayout_10",
          "horizontalLayout_7"}},
        {"QProgressBar", {"pBar_Download_FW", "progressBarFW", "progressBar_PT"}},
        {"QRadioButton", {"radioBtn_BMU", "radioBtn_BMS"}},
        {"QTableWidget",
         {"table_Trans", "tableWidget_Trans_BMS", "tableWidget_BMS_Cells", "tableWidget_BMSInfo",
          "tableWidget_HistoryInfo_BMU", "tableWidget_HistoryInfo_BMS_1", "tableWidget_HistoryInfo_BMS_64",
          "tableWidget_Events"}},
        {"QPlainTextEdit", {"textEdit_PT"}},
        {"QTabWidget", {"tabWidget", "tabWidget_2", "tabWidget_History"}},
        {"QStatusBar", {"statusbar"}},
        {"QFrame", {"line"}},
        {"QVBoxLayout", {"verticalLayout_3"}},
        {"QStackedWidget", {"stackedWidget", "stackedWidget_Trans"}},
    };
    // Flattens the class-to-names table into rows, each with the expected class as its data.
    for (const auto &group : objects) {
        for (const QString &name : group.second)
            QTest::newRow(qPrintable(name)) << QString::fromLatin1(group.first);
    }
}

void TestLayout::objectNames()
{
    QFETCH(QString, className);
    // findChildren matches every descendant with the name, so requiring exactly one also catches
    // duplicates that would make findChild pick either one.
    const QList<QObject *> found = m_window->findChildren<QObject *>(QTest::currentDataTag());
    QCOMPARE(found.size(), 1);
    // className gives the most derived class, so a "QWidget" row requires a plain QWidget and not
    // a subclass.
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
}

void TestLayout::widgets_data()
{
    // The class is checked on the window, while the text and font are checked on the bare form.
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    // With a point size of 0 the bold column is ignored as well, and an empty text skips the text
    // check.
    QTest::addColumn<int>("pointSize"); // 0: not checked
    QTest::addColumn<bool>("bold");

    // header bar
    QTest::newRow("Btn_ConnectTCP") << "QPushButton"
                                    << "Connect" << 12 << true;
    // Texts are compared exactly, including leading spaces, trailing spaces and non-ASCII
    // characters.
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

    // The window must hold a widget of the same name and class, and the form host must hold one
    // too, because the text and font are read from the form.
    QWidget *w = child(QTest::currentDataTag());
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QWidget *f = m_formHost->findChild<QWidget *>(QTest::currentDataTag());
    QVERIFY(f);
    if (!text.isEmpty())
        QCOMPARE(shownText(f), text);
    // A checked point size also requires the Arial family and the given weight; for example,
    // label_Statu must be Arial at 10 points and not bold.
    if (pointSize > 0) {
        QCOMPARE(f->font().family(), QString("Arial"));
        QCOMPARE(f->font().pointSize(), pointSize);
        QCOMPARE(f->font().bold(), bold);
    }
}

void TestLayout::sizes_data()
{
    // QWIDGETSIZE_MAX is Qt's default maximum, so an inf entry means the form sets no limit in
    // that direction, and 0 means no minimum.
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
    // Sizes are read from the bare form, so they are the form's own limits and not the window's
    // final geometry.
    QWidget *w = m_formHost->findChild<QWidget *>(QTest::currentDataTag());
    QVERIFY(w);
    QCOMPARE(w->minimumSize(), minimum);
    QCOMPARE(w->maximumSize(), maximum);
}

void TestLayout::comboItems_data()
{
    // Item lists are read from the window, in display order.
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
    // Collects every item text in order, so extra, missing or reordered items all fail the
    // comparison.
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    QCOMPARE(shown, items);
}

void TestLayout::mainTabs()
{
    // tabPosition West places the page tabs along the left edge.
    auto *tabs = child<QTabWidget>("tabWidget");
    QVERIFY(tabs);
    QCOMPARE(tabs->tabPosition(), QTabWidget::West);
    // The trends, traffic, health and archive pages come after the form's
    // pages, which keep their places.
    const QStringList pages = {"tab",        "tab_2",       "tab_4",      "tab_3",      "tab_6",
                               "tab_Trends", "tab_Traffic", "tab_Health", "tab_Archive"};
    // The first five titles belong to the form's pages, and the last four to the pages the window
    // appends.
    const QStringList titles = {"System Info", "Diagnosis", "Update", "History", "Contact",
                                "Trends",      "Traffic",   "Health", "Archive"};
    // Nine pages: the five from the form followed by the four added ones, each at the index given
    // in pages.
    QCOMPARE(tabs->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        QCOMPARE(tabs->widget(i)->objectName(), pages[i]);
        QCOMPARE(tabs->tabText(i), titles[i]);
        QVERIFY(tabs->isTabEnabled(i));
    }
}

void TestLayout::snapshotButtonsInFreeSpace_data()
{
    // The 1024 x 700 row is clamped by resize to the window's minimum size of 1300 x 700 (see
    // windowTitleAndActions), so it checks the narrowest width the window can have.
    QTest::addColumn<QSize>("windowSize");
    QTest::newRow("1300 x 736") << QSize(1300, 736);
    QTest::newRow("1920 x 1040") << QSize(1920, 1040);
    QTest::newRow("1024 x 700") << QSize(1024, 700);
}

// "Save..." and "Restore..." of the configuration sit in the free cell left
// of Setup: inside the group, on Setup's row, in the label column above,
// over no other widget; and the group lays out the same with or without
// them, so nothing the form places moves.
void TestLayout::snapshotButtonsInFreeSpace()
{
    QFETCH(QSize, windowSize);
    // The size and visibility of the shared window are recorded so that they can be restored at
    // the end.
    const QSize before = m_window->size();
    const bool shown = m_window->isVisible();
    m_window->resize(windowSize);
    m_window->show();
    auto *tabs = child<QTabWidget>("tabWidget");
    auto *group = child<QGroupBox>("groupBoxSetup_2");
    const int page = tabs->currentIndex();
    // The page holding the group is made current and events are processed, so that the layouts
    // give the buttons real geometry.
    tabs->setCurrentWidget(group->parentWidget());
    QApplication::processEvents();
    auto *buttons = group->findChild<QWidget *>("widget_ConfigSnapshot");
    QVERIFY(buttons);
    QVERIFY(buttons->isVisible());
    QCOMPARE(child<QPushButton>("Btn_ConfigSave")->text(), QStringLiteral("Save..."));
    QCOMPARE(child<QPushButton>("Btn_ConfigRestore")->text(), QStringLiteral("Restore..."));
    // Geometries are in the group's coordinates, so the buttons' rectangle must lie inside the
    // group's contents rectangle.
    QVERIFY(group->contentsRect().contains(buttons->geometry()));
    auto *setup = child<QPushButton>("BtnSetup");
    // Same top edge as Setup, and the same left edge as label_23 in the label column above.
    QCOMPARE(buttons->y(), setup->y());
    QCOMPARE(buttons->x(), child<QLabel>("label_23")->x());
    QMap<QString, QRect> placed;
    // Only direct, visible children of the group are compared against the buttons, and their
    // positions are recorded for the check below.
    for (QWidget *w : group->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w == buttons || !w->isVisible())
            continue;
        QVERIFY2(!w->geometry().intersects(buttons->geometry()), qPrintable(w->objectName()));
        placed.insert(w->objectName(), w->geometry());
    }
    // Hiding the buttons and activating the layout synchronously lays the group out again; each
    // recorded widget must keep its exact geometry, so the buttons take no space that the layout
    // would otherwise give to others.
    buttons->hide();
    group->layout()->activate();
    for (auto it = placed.cbegin(); it != placed.cend(); ++it)
        QCOMPARE(group->findChild<QWidget *>(it.key())->geometry(), it.value());
    // Shows the buttons again and restores the page, the size and the visibility of the shared
    // window for the following cases.
    buttons->show();
    group->layout()->activate();
    tabs->setCurrentIndex(page);
    m_window->resize(before);
    if (!shown)
        m_window->hide();
}

// The cells chart follows the hidden Details page, which keeps its index;
// the bar shows it third.
void TestLayout::diagnosisTabs()
{
    // Four titles, with Details at index 2 still in the bar as a hidden tab.
    auto *tabs = child<QTabWidget>("tabWidget_2");
    QVERIFY(tabs);
    const QStringList titles = {"Information", "Cells Info", "Details", "Cells Chart"};
    QCOMPARE(tabs->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i)
        QCOMPARE(tabs->tabText(i), titles[i]);
    // The chart page must stay at index 3 and be usable, unlike the hidden page before it.
    QCOMPARE(tabs->widget(3)->objectName(), QString("tab_CellsChart"));
    QVERIFY(tabs->isTabEnabled(3));
    m_window->show();
    // Tab rectangles are only laid out once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTabBar *bar = tabs->tabBar();
    // Because tab 2 is zero-width, tab 3 starts at or right of tab 1's right edge.
    QVERIFY(bar->tabRect(3).left() >= bar->tabRect(1).right());
    // A click on the centre of tab 3 must select it, so the chart is reachable with the mouse.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(3).center());
    QCOMPARE(tabs->currentIndex(), 3);
    // Resets the shared window's tab widget to its first page.
    tabs->setCurrentIndex(0);
}

void TestLayout::hiddenTabs_data()
{
    // Each row names a tab widget, the index of its hidden tab, the page's object name and its
    // title.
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
    // The hidden page keeps its place, object name and title; only its enabled state and its width
    // in the bar change.
    QCOMPARE(tabs->widget(index)->objectName(), page);
    QCOMPARE(tabs->tabText(index), title);
    QVERIFY(!tabs->isTabEnabled(index));

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // Starts from the first tab, so the key presses below move through the bar from the left.
    tabs->setCurrentIndex(0);
    QTabBar *bar = tabs->tabBar();
    // A zero-width rectangle means the tab has no visible header, while tab 0 still has one.
    QCOMPARE(bar->tabRect(index).width(), 0);
    QVERIFY(bar->tabRect(0).width() > 0);
    // No point of the bar leads to the page.
    QVERIFY(bar->tabAt(bar->tabRect(index).center()) != index);
    // nor does the keyboard
    for (int i = 0; i < tabs->count(); ++i) {
        // Two presses per iteration across count iterations move right well beyond every tab;
        // after each pair the hidden page must not have become current.
        QTest::keyClick(bar, Qt::Key_Right);
        QTest::keyClick(bar, Qt::Key_Right);
        QVERIFY(tabs->currentIndex() != index);
    }
}

// Service staff (--all-pages) get every hidden page with its header.
void TestLayout::allPagesShowsHiddenTabs()
{
    // Uses its own window so that enabling the hidden pages leaves the shared window unchanged;
    // showAllPages is called before the window is shown.
    MainWindow window;
    window.link()->setEndpoint("127.0.0.1", 1); // nothing here connects; loopback all the same
    window.showAllPages();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<QPair<const char *, int>> hidden = {
        {"tabWidget_History", 2}, {"tabWidget_History", 3}, {"tabWidget_2", 2}};
    // Each of the three pages hidden in hiddenTabs must now be enabled, have a header of non-zero
    // width and become current when clicked.
    for (const auto &h : hidden) {
        auto *tabs = window.findChild<QTabWidget *>(h.first);
        QVERIFY(tabs->isTabEnabled(h.second));
        QTabBar *bar = tabs->tabBar();
        QVERIFY(bar->tabRect(h.second).width() > 0);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(h.second).center());
        QCOMPARE(tabs->currentIndex(), h.second);
    }
}

void TestLayout::historyPages()
{
    // The history stack holds 65 pages: "page" for the BMU, then page_1 to page_64.
    auto *stack = child<QStackedWidget>("stackedWidget");
    QVERIFY(stack);
    QCOMPARE(stack->count(), 65);
    for (int k = 0; k < 65; ++k) {
        QWidget *page = stack->widget(k);
        // For example, k = 0 expects "page" holding tableWidget_HistoryInfo_BMU, and k = 5 expects
        // page_5 holding tableWidget_HistoryInfo_BMS_5.
        QCOMPARE(page->objectName(), k == 0 ? QString("page") : QString("page_%1").arg(k));
        const QList<QTableWidget *> tables = page->findChildren<QTableWidget *>();
        // findChildren is recursive, so exactly one table anywhere on the page is required.
        QCOMPARE(tables.size(), 1);
        const QString expected = k == 0 ? QString("tableWidget_HistoryInfo_BMU")
                                        : QString("tableWidget_HistoryInfo_BMS_%1").arg(k);
        QCOMPARE(tables.first()->objectName(), expected);
        // the table fills its page's one-cell grid
        QVERIFY(page->layout());
        // The page layout holds a single item, the table.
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
    // The window starts on the first page of all three tab widgets, although the form itself
    // starts tabWidget at 3 and stackedWidget at 1 (see secondTextPassKeepsItems).
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(child<QTabWidget>("tabWidget_2")->currentIndex(), 0);
    QCOMPARE(child<QTabWidget>("tabWidget_History")->currentIndex(), 0);

    // isHidden reflects the widget's own hidden flag, so the checks hold before the window has
    // been shown.
    for (const char *hidden :
         {"label_7", "label_APPVersion", "Btn_Read", "verticalSlider", "verticalSlider_BMS"})
        QVERIFY2(child(hidden)->isHidden(), hidden);
    for (const char *shown : {"Btn_Refresh", "BtnSetup", "battery", "Battery_BMS", "label_TesselLogo"})
        QVERIFY2(!child(shown)->isHidden(), shown);

    // Progress bars start at 0, and both sliders span 0 to 100.
    for (const char *bar : {"pBar_Download_FW", "progressBarFW", "progressBar_PT"})
        QCOMPARE(child<QProgressBar>(bar)->value(), 0);
    for (const char *slider : {"verticalSlider", "verticalSlider_BMS"}) {
        QCOMPARE(child<QSlider>(slider)->minimum(), 0);
        QCOMPARE(child<QSlider>(slider)->maximum(), 100);
    }

    // Non-null pixmaps show that both pictures were loaded into the labels.
    QVERIFY(!child<QLabel>("label_TesselLogo")->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(!child<QLabel>("label_InverterPic")->pixmap(Qt::ReturnByValue).isNull());
    // the icon file was read, not just named
    QVERIFY(!m_window->windowIcon().availableSizes().isEmpty());
    QCOMPARE(child<QLabel>("label_Tagline")->styleSheet(), QString("color:red;"));
    QVERIFY(!child<QLabel>("label_Tagline")->text().isEmpty());
    // -1 means the BMS box starts with no item selected, and the BMU radio button starts checked.
    QVERIFY(child<QComboBox>("comboBoxSetupBMS")->currentIndex() == -1);
    QVERIFY(child<QRadioButton>("radioBtn_BMU")->isChecked());

    // The permanent note is centred in the status bar and fully readable.
    auto notes = m_window->statusBar()->findChildren<QLabel *>();
    // Looks for the permanent label by its text in every label of the status bar; its minimum
    // width must be at least its size hint, so the text is never cut.
    bool found = false;
    for (QLabel *l : notes) {
        if (l->text().contains("Linkwise Plus")) {
            found = true;
            QCOMPARE(l->alignment(), Qt::AlignCenter);
            QVERIFY(l->minimumWidth() >= l->sizeHint().width());
        }
    }
    QVERIFY(found);
    // setStatusNote must change some label in the status bar to exactly the given text; the loop
    // checks all labels and stops comparing at the first match.
    m_window->setStatusNote("Demo mode: simulated battery");
    bool changed = false;
    for (QLabel *l : m_window->statusBar()->findChildren<QLabel *>())
        changed = changed || l->text() == "Demo mode: simulated battery";
    QVERIFY(changed);
}

void TestLayout::eventsTable()
{
    auto *t = child<QTableWidget>("tableWidget_Events");
    // The events table is set up by the window: three columns and 250 rows allocated in advance.
    QCOMPARE(t->columnCount(), 3);
    QCOMPARE(t->rowCount(), 250);
    QCOMPARE(t->horizontalHeaderItem(0)->text(), QString("Date&Time"));
    QCOMPARE(t->horizontalHeaderItem(1)->text(), QString("Fault Level"));
    QCOMPARE(t->horizontalHeaderItem(2)->text(), QString("Details"));
    // The first two columns are fixed at 250 px each, and the Details column stretches to take the
    // remaining width.
    QCOMPARE(t->columnWidth(0), 250);
    QCOMPARE(t->columnWidth(1), 250);
    QCOMPARE(t->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);
    // Rows cannot be edited and are selected whole.
    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
}

void TestLayout::windowTitleAndActions()
{
    // The window's title is the form's title with a version suffix added by the window.
    QCOMPARE(m_window->windowTitle(), QString("Linkwise Plus_V1.4.0"));
    // This minimum size is what clamps the smallest size in snapshotButtonsInFreeSpace.
    QCOMPARE(m_window->minimumSize(), QSize(1300, 700));
    QCOMPARE(m_window->font().family(), QString("Arial"));
    QCOMPARE(m_window->font().pointSize(), 12);
    const QList<QPair<QString, QString>> actions = {{"actionInstallation", "Installation"},
                                                    {"actionService", "Service"},
                                                    {"actionRXB_RXA", "RXB/RXA"},
                                                    {"actionRYB", "RYB"},
                                                    {"actionRYA", "RYA"}};
    // Each action exists with its text, is owned by the window, belongs to no widget, and the
    // window has no menu bar, so no menu shows them.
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
    // A button's look is its style sheet string, compared as a whole.
    auto look = [this](const QString &name) { return child(name)->styleSheet(); };
    const QString active = look("Btn_Refresh");
    // The active look is taken from Btn_Refresh before any change and serves as the reference
    // below.
    QVERIFY(active.contains("background-color:black"));

    // After disableButtons, every command button is disabled in its own state and has exactly the
    // same gray style sheet as Btn_Refresh.
    m_window->disableButtons();
    const QString inactive = look("Btn_Refresh");
    QVERIFY(inactive.contains("background-color:gray"));
    for (const QString &name : CommandButtons) {
        QVERIFY2(!selfEnabled(child(name)), qPrintable(name));
        QCOMPARE(look(name), inactive);
    }
    // The always-usable buttons keep their own enabled state but share the gray look.
    for (const QString &name : AlwaysUsableButtons) {
        QVERIFY2(selfEnabled(child(name)), qPrintable(name));
        QCOMPARE(look(name), inactive);
    }
    // The history-source combo box is disabled together with the command buttons.
    QVERIFY(!selfEnabled(child("comboBox")));

    // Connect stays clickable: the user can disconnect during an exchange.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    auto *connectButton = child<QPushButton>("Btn_ConnectTCP");
    QSignalSpy clicked(connectButton, &QPushButton::clicked);
    // Nothing listens on the test's endpoint: the click tries to connect and
    // says it failed, in a box this test closes.
    QTimer::singleShot(200, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    QTest::mouseClick(connectButton, Qt::LeftButton);
    // One click is delivered although the button looks inactive, and afterwards the text is back
    // at "Connect" because the attempt failed.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(connectButton->text(), QStringLiteral("Connect"));

    // enableButtons must turn every listed button and the combo box back on, with the look
    // recorded at the start.
    m_window->enableButtons();
    for (const QString &name : CommandButtons + AlwaysUsableButtons) {
        QVERIFY2(selfEnabled(child(name)), qPrintable(name));
        QCOMPARE(look(name), active);
    }
    QVERIFY(selfEnabled(child("comboBox")));
}

void TestLayout::secondTextPassKeepsItems()
{
    // A fresh form with no window around it, so its start-up values are those of the form alone.
    QMainWindow host;
    Ui::MainWindow form;
    form.setupUi(&host);
    // The version is the build's: the window adds it to the form's title.
    QCOMPARE(host.windowTitle(), QString("Linkwise Plus"));
    // initial indices of the build pass
    QCOMPARE(form.tabWidget->currentIndex(), 3);
    QCOMPARE(form.stackedWidget->currentIndex(), 1);
    QCOMPARE(form.stackedWidget_Trans->currentIndex(), 0);

    // Changes a text and a selection, then reruns the text pass.
    form.label_SN->setText("T03XXXX");
    form.comboBoxSetupGrid->setCurrentIndex(2);
    form.retranslateUi(&host);
    // The combo boxes keep their item counts after the second pass rather than gaining extra
    // items, and the grid box keeps its selection at 2, "Backup".
    QCOMPARE(form.comboBox_SetupPhase->count(), 2);
    QCOMPARE(form.comboBoxSetupGrid->count(), 3);
    QCOMPARE(form.comboBox->count(), 2);
    QCOMPARE(form.comboBox_Bat_Type->count(), 6);
    QCOMPARE(form.comboBoxSetupGrid->currentIndex(), 2);
    QCOMPARE(form.comboBoxSetupGrid->itemText(2), QString("Backup"));
    QCOMPARE(form.label_SN->text(), QString()); // the text pass resets texts
}

// On the fonts the set-up installs, the Configuration group's boxes show
// their widest item beside their arrow and stay inside the group, for either
// family's lists, and Connect's button holds "Disconnect" clear of its edges.
void TestLayout::setupBoxesFit_data()
{
    // Three rows: no serial, and two serials that give the boxes each family's lists.
    QTest::addColumn<QString>("serial");
    QTest::newRow("before a refresh") << QString();
    QTest::newRow("hv") << "T03RXA2405150017";
    QTest::newRow("lv") << "T02RYB2405150017";
}

void TestLayout::setupBoxesFit()
{
    QFETCH(QString, serial);
    // Uses its own window so that the serial given to the session leaves the shared window
    // unchanged.
    MainWindow window;
    window.link()->setEndpoint("127.0.0.1", 1); // nothing here connects; loopback all the same
    SystemInfo info;
    info.identity.serial = serial;
    // The system info reaches the session before the window is shown, so the boxes are measured
    // with the lists chosen from that serial.
    window.session()->takeSystemInfo(info);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *group = window.findChild<QGroupBox *>("groupBoxSetup_2");
    QVERIFY(group);
    // The group must sit within the 520 to 580 px width bounds that the form gives it in sizes.
    QVERIFY(group->width() >= 520 && group->width() <= 580);

    for (const char *name :
         {"comboBoxSetupInverter", "comboBoxSetupBMS", "comboBox_SetupPhase", "comboBoxSetupGrid"}) {
        auto *box = window.findChild<QComboBox *>(name);
        QVERIFY(box);
        // Asks the box's style for the edit field at the box's current size: the width left for
        // text beside the arrow.
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.rect = box->rect();
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        for (int i = 0; i < box->count(); ++i) {
            const QString item = box->itemText(i);
            // Each item's width in the box's own font must fit the field; for example, an item 95
            // px wide in a field of 90 px fails, and the message names the box, the item and the
            // field width.
            QVERIFY2(box->fontMetrics().horizontalAdvance(item) <= field.width(),
                     qPrintable(QStringLiteral("%1: \"%2\" in %3 px").arg(name, item).arg(field.width())));
        }
        // The box's right edge must not pass the group's contents edge.
        QVERIFY2(box->geometry().right() <= group->contentsRect().right(), name);
    }
    auto *connect = window.findChild<QPushButton *>("Btn_ConnectTCP");
    QVERIFY(connect);
    // Its text grows to 22 px under the mouse.
    QFont hovered = connect->font();
    hovered.setPixelSize(22);
    const int text = QFontMetrics(hovered).horizontalAdvance(QStringLiteral("Disconnect"));
    // With "Disconnect" measuring 110 px at 22 px, the button must be at least 130 px wide.
    QVERIFY2(connect->width() >= text + 20,
             qPrintable(QStringLiteral("%1 px for %2 px of text").arg(connect->width()).arg(text)));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
