// What the window remembers between runs in the user's settings file (here
// in a folder of the test's own): its geometry, brought back onto the screen
// when it no longer fits; the folder of the last save, proposed by every save
// dialog while it exists; the folder of the last translated workbook; the
// trend interval. A window that was not told to remember writes nothing.
#include "app/cellschartview.h"
#include "app/mainwindow.h"
#include "app/trendsview.h"
#include "livetestsupport.h"
#include "platform/platformrules.h"
#include "update/serversettings.h"

#include <QDesktopServices>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using LiveTest::child;

namespace {

// A window whose file dialogs are replaced: they record where they would
// have started and answer with a path the test chose (empty: cancelled).
class DialogWindow : public MainWindow
{
public:
    QString answer;
    QStringList proposed;    // the save dialogs' proposals
    QStringList openFolders; // where the open dialogs started
    QString askSavePath(const QString &proposedPath) override
    {
        proposed << proposedPath;
        return answer;
    }
    QString askChartPath(const QString &proposedPath, const QString &) override
    {
        proposed << proposedPath;
        return answer;
    }
    QString askOpenPath(const QString &, const QString &, const QString &folder) override
    {
        openFolders << folder;
        return answer;
    }
};

enum class Save
{
    HistoryTable,
    CellsTable,
    CellsChart,
    TrendRecording,
};

void save(DialogWindow &window, Save how)
{
    switch (how) {
    case Save::HistoryTable:
        child<QPushButton>(window, "pushButton_2")->click();
        break;
    case Save::CellsTable:
        child<QPushButton>(window, "Btn_CellInfo_Export")->click();
        break;
    case Save::CellsChart:
        window.cellsChartView()->exportButton()->click();
        break;
    case Save::TrendRecording:
        window.trendsView()->record()->click();
        break;
    }
}

const Save EverySave[] = {Save::HistoryTable, Save::CellsTable, Save::CellsChart, Save::TrendRecording};

QString desktop()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

} // namespace

Q_DECLARE_METATYPE(Save)

class TestWindowSettings : public QObject
{
    Q_OBJECT
public slots:
    // The desktop's handler for file URLs, replaced so that nothing opens.
    void openFile(const QUrl &) {}

private slots:
    void initTestCase();
    void init();

    void geometryComesBack();
    void geometryOffTheScreensComesOnto();
    void unreadableGeometryKeepsTheFormSize();
    void saveFolderIsProposedNextTime_data();
    void saveFolderIsProposedNextTime();
    void failedSaveKeepsTheFolder();
    void translationFolderIsProposedNextTime();
    void trendInterval_data();
    void trendInterval();
    void fileStaysPrivate();
    void windowNotToldToRememberWritesNothing();

private:
    QString settingsFile() const { return openUserSettings()->fileName(); }

    QTemporaryDir m_config;
    QTemporaryDir m_files;
    LiveTest::BoxCloser *m_boxes = nullptr;
};

void TestWindowSettings::initTestCase()
{
    QVERIFY(m_config.isValid());
    QVERIFY(m_files.isValid());
    // The user's settings live in a folder of the test's own.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile");
    m_boxes = new LiveTest::BoxCloser;
    m_boxes->setParent(this);
}

void TestWindowSettings::init()
{
    QFile::remove(settingsFile());
    m_boxes->texts.clear();
}

void TestWindowSettings::geometryComesBack()
{
    QRect left;
    {
        MainWindow first;
        first.rememberSettings(openUserSettings);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        // Below the 20 pixels Qt keeps for a title bar it cannot see.
        first.move(41, 57);
        left = first.geometry();
        first.close();
    }
    MainWindow next;
    next.rememberSettings(openUserSettings);
    QCOMPARE(next.geometry(), left);
}

void TestWindowSettings::geometryOffTheScreensComesOnto()
{
    {
        MainWindow first;
        first.rememberSettings(openUserSettings);
        first.show();
        QVERIFY(QTest::qWaitForWindowExposed(&first));
        // As if it had been on a screen that is gone now.
        first.move(9000, 7000);
        first.close();
    }
    MainWindow next;
    next.rememberSettings(openUserSettings);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(next.frameGeometry().intersects(screen),
             qPrintable(QStringLiteral("%1,%2").arg(next.frameGeometry().x()).arg(next.frameGeometry().y())));
    // The title bar can be reached.
    QVERIFY(next.frameGeometry().top() >= screen.top());
    QVERIFY(next.frameGeometry().top() < screen.bottom());
}

void TestWindowSettings::unreadableGeometryKeepsTheFormSize()
{
    openUserSettings()->setValue(QStringLiteral("window/geometry"), QByteArray("not a geometry"));
    const QSize formSize = MainWindow().size();
    MainWindow next;
    next.rememberSettings(openUserSettings);
    QCOMPARE(next.size(), formSize);
}

void TestWindowSettings::saveFolderIsProposedNextTime_data()
{
    QTest::addColumn<Save>("how");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("history table") << Save::HistoryTable << "history.xls";
    QTest::newRow("cells table") << Save::CellsTable << "cells.xlsx";
    QTest::newRow("cells chart") << Save::CellsChart << "chart.png";
    QTest::newRow("trend recording") << Save::TrendRecording << "trend.csv";
}

void TestWindowSettings::saveFolderIsProposedNextTime()
{
    QFETCH(Save, how);
    QFETCH(QString, fileName);

    const QString folder = m_files.filePath(QStringLiteral("saved-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    {
        DialogWindow first;
        first.rememberSettings(openUserSettings);
        first.answer = folder + QLatin1Char('/') + fileName;
        save(first, how);
        QCOMPARE(first.proposed.size(), 1);
        QVERIFY2(first.proposed.first().startsWith(desktop() + QLatin1Char('/')),
                 qPrintable(first.proposed.first()));
        QTRY_VERIFY(QFileInfo::exists(first.answer));
        // The same run proposes it for the next save already.
        first.answer.clear();
        save(first, Save::HistoryTable);
        QCOMPARE(QFileInfo(first.proposed.last()).absolutePath(), folder);
    }

    // The next run proposes it for every kind of save.
    DialogWindow next;
    next.rememberSettings(openUserSettings);
    for (Save kind : EverySave)
        save(next, kind);
    QCOMPARE(next.proposed.size(), 4);
    for (const QString &proposal : qAsConst(next.proposed))
        QCOMPARE(QFileInfo(proposal).absolutePath(), folder);

    // A folder that is gone is not proposed: the desktop is, as before.
    QVERIFY(QDir(folder).removeRecursively());
    next.proposed.clear();
    save(next, how);
    QVERIFY2(next.proposed.first().startsWith(desktop() + QLatin1Char('/')),
             qPrintable(next.proposed.first()));
}

void TestWindowSettings::failedSaveKeepsTheFolder()
{
    const QString folder = m_files.filePath(QStringLiteral("kept"));
    QVERIFY(QDir().mkpath(folder));
    DialogWindow window;
    window.rememberSettings(openUserSettings);
    window.answer = folder + QStringLiteral("/history.xls");
    save(window, Save::HistoryTable);
    QTRY_VERIFY(QFileInfo::exists(window.answer));

    // A folder the table cannot be written into is not taken.
    window.answer = m_files.filePath(QStringLiteral("missing/history.xls"));
    save(window, Save::HistoryTable);
    QTRY_COMPARE(m_boxes->titles.last(), QStringLiteral("Error"));
    window.answer.clear();
    save(window, Save::HistoryTable);
    QCOMPARE(QFileInfo(window.proposed.last()).absolutePath(), folder);
    QCOMPARE(openUserSettings()->value(QStringLiteral("folders/export")).toString(), folder);
}

void TestWindowSettings::translationFolderIsProposedNextTime()
{
    const QString folder = m_files.filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(folder));
    {
        DialogWindow first;
        first.rememberSettings(openUserSettings);
        first.showAllPages();
        // A workbook that cannot be read is refused, but its folder was chosen.
        first.answer = folder + QStringLiteral("/bmu-log.xlsx");
        child<QPushButton>(first, "Btn_TransFromFile")->click();
        QCOMPARE(first.openFolders, QStringList{QString()});
        QTRY_COMPARE(m_boxes->texts.size(), 1);
    }
    DialogWindow next;
    next.rememberSettings(openUserSettings);
    next.showAllPages();
    child<QPushButton>(next, "Btn_TransFromFile")->click();
    QCOMPARE(next.openFolders, QStringList{folder});
    // The Tool page's workbook dialog starts where it always did.
    child<QPushButton>(next, "Btn_PT_Load")->click();
    QCOMPARE(next.openFolders.last(), QString());

    QVERIFY(QDir(folder).removeRecursively());
    child<QPushButton>(next, "Btn_TransFromFile")->click();
    QCOMPARE(next.openFolders.last(), QString());
}

void TestWindowSettings::trendInterval_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<int>("shown");
    QTest::newRow("nothing kept: 5 s") << QVariant() << 5;
    QTest::newRow("17 s") << QVariant(17) << 17;
    QTest::newRow("text 42") << QVariant(QStringLiteral("42")) << 42;
    QTest::newRow("below the 3 s minimum") << QVariant(1) << 3;
    QTest::newRow("above an hour") << QVariant(99999) << 3600;
    QTest::newRow("not a number") << QVariant(QStringLiteral("fast")) << 5;
    QTest::newRow("zero") << QVariant(0) << 5;
}

void TestWindowSettings::trendInterval()
{
    QFETCH(QVariant, stored);
    QFETCH(int, shown);
    if (stored.isValid())
        openUserSettings()->setValue(QStringLiteral("trends/intervalSeconds"), stored);
    {
        MainWindow window;
        window.rememberSettings(openUserSettings);
        QSpinBox *interval = window.trendsView()->interval();
        QCOMPARE(interval->value(), shown);
        // Restoring writes nothing back.
        QCOMPARE(openUserSettings()->value(QStringLiteral("trends/intervalSeconds")).toString(),
                 stored.toString());
        interval->setValue(shown == 11 ? 12 : 11);
    }
    MainWindow next;
    next.rememberSettings(openUserSettings);
    QCOMPARE(next.trendsView()->interval()->value(), shown == 11 ? 12 : 11);
}

void TestWindowSettings::fileStaysPrivate()
{
    {
        MainWindow window;
        window.rememberSettings(openUserSettings);
        window.trendsView()->interval()->setValue(9);
    }
    const QString path = settingsFile();
    QVERIFY(QFileInfo::exists(path));
    QVERIFY2(isPrivateToUser(hostSystem(), path, QFile::permissions(path), QDir::homePath(),
                             QCoreApplication::applicationDirPath()),
             qPrintable(path));
    // And the server's settings beside them are untouched.
    QVERIFY(!openUserSettings()->childGroups().contains(QStringLiteral("server")));
}

void TestWindowSettings::windowNotToldToRememberWritesNothing()
{
    DialogWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.trendsView()->interval()->setValue(9);
    window.answer = m_files.filePath(QStringLiteral("unremembered.xls"));
    save(window, Save::HistoryTable);
    QTRY_VERIFY(QFileInfo::exists(window.answer));
    window.close();
    QVERIFY(!QFileInfo::exists(settingsFile()));
}

QTEST_MAIN(TestWindowSettings)
#include "tst_windowsettings.moc"
