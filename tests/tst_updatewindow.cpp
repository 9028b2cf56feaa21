// The update page of the window: a firmware image sent through the buttons
// arrives at the simulated BMU byte for byte, a refused start sends nothing,
// the Download button fills the Data folder from an FTP server on 127.0.0.1
// and the new file is offered at once, the firmware CRC tool, and the server
// dialog that keeps the login owner-only and masked.
#include "app/mainwindow.h"
#include "app/serverdialog.h"
#include "ftptestserver.h"
#include "keyringtestsupport.h"
#include "livetestsupport.h"
#include "platform/platformrules.h"
#include "session/bmusession.h"
#include "sim/simserver.h"
#include "testtiming.h"
#include "update/serversettings.h"
#include "update/updatefiles.h"
#include "update/updatetransfer.h"
#include "updatewindowsupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <functional>

using namespace UpdateTest;

namespace {

// A window whose file dialog is a field the test sets.
class CrcWindow : public MainWindow
{
public:
    // nextFile is what the file dialog returns, and an empty value acts as a cancelled dialog.
    // asked counts how often the window asked.
    QString nextFile;
    int asked = 0;
    // Replaces the real file dialog, so tests pick a file without user input.
    QString askFirmwareFile() override
    {
        ++asked;
        return nextFile;
    }
};

// Red as the user sees it: the colour of the last line's text, or the box's style.
bool lastLineIsRed(QTextEdit *box)
{
    // Moves to the start of the last block, then one character right. charFormat gives the format
    // of the character before the cursor, so this reads the first character of the last line.
    QTextCursor cursor(box->document());
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::Right);
    // A colour given to the text itself wins over the box's style.
    const QTextCharFormat format = cursor.charFormat();
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        return format.foreground().color() == QColor(Qt::red);
    // Text without a colour of its own takes the box's style sheet, compared here as the exact
    // text.
    return box->styleSheet() == QLatin1String("color:red;");
}

} // namespace

Q_DECLARE_METATYPE(Running)
Q_DECLARE_METATYPE(FirmwareTarget)

class TestUpdateWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firmwareThroughTheButtons_data();
    void firmwareThroughTheButtons();
    void refusedStartSendsNothing_data();
    void refusedStartSendsNothing();
    void refreshEvaluatesBmsThenBmu();
    void tableThroughTheButton_data();
    void tableThroughTheButton();
    void downloadFillsDataAndOffersTheFile();
    void downloadWithWrongPasswordHidesIt();
    void noServerOpensTheDialog();
    void noPasswordOpensTheDialogWithTheReason();
    void crcTool_data();
    void crcTool();
    void crcToolCancelKeepsFields();
    void serverButtonMovesNothing();

private:
    // Finds a named child of the window. A missing name stops the run with that name instead of
    // failing later on a null pointer.
    template <typename T = QWidget> T *child(const char *name)
    {
        T *c = m_window->findChild<T *>(QLatin1String(name));
        if (!c)
            qFatal("no widget %s", name);
        return c;
    }
    QTextEdit *updateBox() { return child<QTextEdit>("textEdit_FW_Update"); }
    // As the dialog stores them: the password for this run (no keyring here).
    void saveServer(const ServerSettings &s) { QVERIFY(saveTo(*m_window->serverSettingsStore(), s).second); }

    // m_config holds the user settings for the whole run. m_work is a fresh folder per test, made
    // current so "Data" and other relative paths belong to that test.
    QTemporaryDir m_config;
    QString m_startDir;
    QTemporaryDir *m_work = nullptr;
    CrcWindow *m_window = nullptr;
};

void TestUpdateWindow::initTestCase()
{
    QVERIFY(m_config.isValid());
    // The user's settings live in a folder of the test's own.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    // Kept so cleanup can leave each test's folder before removing it.
    m_startDir = QDir::currentPath();
}

void TestUpdateWindow::init()
{
    m_work = new QTemporaryDir;
    QVERIFY(m_work->isValid());
    QVERIFY(QDir::setCurrent(m_work->path()));
    // Removing the settings file makes each test start from the shipped server settings.
    QFile::remove(openUserSettings()->fileName());
    m_window = new CrcWindow;
    // The transfer and the refresh at a fifth of the BMU's waits.
    m_window->setTimingScale(TestTiming::Fast);
    m_window->show();
}

void TestUpdateWindow::cleanup()
{
    // The window is deleted first, while its folder still exists. The starting folder is made
    // current again before the temporary one is removed.
    delete m_window;
    m_window = nullptr;
    QDir::setCurrent(m_startDir);
    delete m_work;
    m_work = nullptr;
}

void TestUpdateWindow::firmwareThroughTheButtons_data()
{
    QTest::addColumn<FirmwareTarget>("target");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("lastLine");

    QTest::newRow("BMU, 300 bytes") << FirmwareTarget::Bmu << 300 << "Update Successful!!!";
    QTest::newRow("BMU, 256 bytes: empty last packet")
        << FirmwareTarget::Bmu << 256 << "Update Successful!!!";
    QTest::newRow("BMS, 300 bytes") << FirmwareTarget::Bms << 300
                                    << "The process will take about 15 minutes.";
}

void TestUpdateWindow::firmwareThroughTheButtons()
{
    QFETCH(FirmwareTarget, target);
    QFETCH(int, size);
    QFETCH(QString, lastLine);

    SimServer sim(SimOptions{});
    QVERIFY(sim.listen());
    QVERIFY(LiveTest::connectWindow(*m_window, sim.serverPort()));

    const QByteArray bytes = image(size);
    QVERIFY(writeDataFile(firmwareName(targetName(target), "T3", 3, 12, bytes), bytes));
    // Handing the window system info with the default running versions makes it evaluate the Data
    // folder, which fills the version labels.
    m_window->session()->takeSystemInfo(systemOf({}));
    // Index 0 selects the BMU and 1 the BMS, so int(target) picks the row's target.
    child<QComboBox>("comboBox")->setCurrentIndex(int(target));
    QCOMPARE(child<QLabel>("labelMainVersion_FW")->text(), QStringLiteral("3"));
    QCOMPARE(child<QLabel>("labelSubVersion_FW")->text(), QStringLiteral("12"));

    auto *send = child<QPushButton>("BtnSendFW");
    QTest::mouseClick(send, Qt::LeftButton);
    // Checked straight after the click, so the lock is in place before any reply.
    QVERIFY(!send->isEnabled()); // locked while the image moves

    const SimDevice::ImageKind kind =
        target == FirmwareTarget::Bmu ? SimDevice::ImageKind::BmuFirmware : SimDevice::ImageKind::BmsFirmware;
    QTRY_COMPARE_WITH_TIMEOUT(sim.device().lastImage(kind), bytes, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(updateBox()).last(), lastLine, 5000);
    QVERIFY(send->isEnabled());
    QVERIFY(linesOf(updateBox()).contains("Firmware Starts to update."));
    // With 128 bytes per packet plus a final remainder packet, 300 bytes give 300 / 128 + 1 = 3,
    // and 256 bytes give 3 too, the last one empty.
    const int packets = size / 128 + 1;
    QCOMPARE(child<QProgressBar>("progressBarFW")->maximum(), packets);
    QCOMPARE(child<QProgressBar>("progressBarFW")->value(), packets);
}

void TestUpdateWindow::refusedStartSendsNothing_data()
{
    QTest::addColumn<Running>("running");
    QTest::addColumn<QString>("fileName"); // empty: no file
    QTest::addColumn<QString>("lastLine");
    QTest::addColumn<bool>("red");

    const QByteArray bytes = image(300);
    const char *missing = "Please download the Firmware file firstly.";
    QTest::newRow("no firmware file") << Running{} << QString() << missing << true;
    // A CRC field of "0000" that does not match the bytes makes the file count as missing, like no
    // file at all.
    QTest::newRow("CRC field does not match")
        << Running{} << firmwareName("BMU", "T3", 3, 12, bytes, "0000") << missing << true;
    QTest::newRow("only a BMS image, BMU selected")
        << Running{} << firmwareName("BMS", "T3", 3, 12, bytes) << missing << true;
    // Per the row names, the default running BMU version is 3.10, so 3.10 is the same and 3.9
    // lower. Of these rows only the same version is shown without red.
    QTest::newRow("same version as running")
        << Running{} << firmwareName("BMU", "T3", 3, 10, bytes)
        << "If you have downloaded the Firmware already, so the BMU Firmware has been latest." << false;
    QTest::newRow("lower sub version")
        << Running{} << firmwareName("BMU", "T3", 3, 9, bytes)
        << "Please download the latest Firmware, then try to update again. " << true;
    QTest::newRow("LV firmware on an HV system")
        << Running{2, 10, 2, 5, true} << firmwareName("BMU", "T3", 2, 20, bytes)
        << "The firmware is NOT for HV system, please double confirm. " << true;
    QTest::newRow("no running version")
        << Running{0, 0, 0, 0, true} << firmwareName("BMU", "T3", 3, 12, bytes)
        << "Can not find the version information, please check the communication between BMU and BMS."
        << true;
}

void TestUpdateWindow::refusedStartSendsNothing()
{
    QFETCH(Running, running);
    QFETCH(QString, fileName);
    QFETCH(QString, lastLine);
    QFETCH(bool, red);

    SimServer sim(SimOptions{});
    QVERIFY(sim.listen());
    int requests = 0;
    connect(&sim, &SimServer::requestReceived, this, [&] { ++requests; });
    QVERIFY(LiveTest::connectWindow(*m_window, sim.serverPort()));

    const QByteArray bytes = image(300);
    QDir().mkpath("Data");
    if (!fileName.isEmpty())
        QVERIFY(writeDataFile(fileName, bytes));
    // The row's running versions are loaded and the folder evaluated before the click.
    m_window->session()->takeSystemInfo(systemOf(running));

    auto *send = child<QPushButton>("BtnSendFW");
    QTest::mouseClick(send, Qt::LeftButton);
    // The refusal text is checked with no wait, so it must appear synchronously with the click.
    QCOMPARE(linesOf(updateBox()).last(), lastLine);
    QCOMPARE(lastLineIsRed(updateBox()), red);
    QVERIFY(send->isEnabled());
    QCOMPARE(m_window->updateTransfer()->state(), UpdateTransfer::State::Idle);
    // Give a frame that went out time to arrive: none may.
    QTest::qWait(200);
    QCOMPARE(requests, 0);
    QVERIFY(sim.device().lastImage(SimDevice::ImageKind::BmuFirmware).isEmpty());
}

void TestUpdateWindow::refreshEvaluatesBmsThenBmu()
{
    // Two images: BMS 3.7 of 200 bytes and BMU 3.12 of 300 bytes.
    const QByteArray bms = image(200), bmu = image(300);
    QVERIFY(writeDataFile(firmwareName("BMS", "T3", 3, 7, bms), bms));
    QVERIFY(writeDataFile(firmwareName("BMU", "T3", 3, 12, bmu), bmu));
    auto *combo = child<QComboBox>("comboBox");
    // Starting at index 1 (BMS) shows that the evaluation moves the selector back to the BMU.
    combo->setCurrentIndex(1);

    m_window->session()->takeSystemInfo(systemOf({}));

    // Both notices, the BMS first; the BMU is left selected and shown.
    // Both notices once, the BMS first, below what the overview wrote.
    const QStringList status = linesOf(child<QTextEdit>("textEdit_BMU_Event"));
    QCOMPARE(status.mid(status.size() - 2),
             QStringList({"There is new version of BMS Firmware,please update it. ",
                          "There is new version for BMU Firmware,please update it. "}));
    QCOMPARE(status.filter("There is new version").size(), 2);
    // The BMU ends up selected, with new sub version 12 against running 10, and 300 / 128 + 1 = 3
    // packets.
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(child<QLabel>("labelSubVersion_FW")->text(), QStringLiteral("12"));
    QCOMPARE(child<QLabel>("label_Current_SubVersion_FW")->text(), QStringLiteral("10"));
    QCOMPARE(child<QProgressBar>("progressBarFW")->maximum(), 3);
    QCOMPARE(child<QProgressBar>("progressBarFW")->value(), 0);

    // The selector re-evaluates the target it names.
    combo->setCurrentIndex(1);
    // Selecting the BMS shows its file's sub version 7, the running 5, and 200 / 128 + 1 = 2
    // packets.
    QCOMPARE(child<QLabel>("labelSubVersion_FW")->text(), QStringLiteral("7"));
    QCOMPARE(child<QLabel>("label_Current_SubVersion_FW")->text(), QStringLiteral("5"));
    QCOMPARE(child<QProgressBar>("progressBarFW")->maximum(), 2);
}

void TestUpdateWindow::tableThroughTheButton_data()
{
    QTest::addColumn<bool>("crcAltered");
    QTest::addColumn<QString>("lastLine");

    QTest::newRow("table arrives") << false << "Please wait about 2 minutes for updating done. ";
    QTest::newRow("one CRC digit altered: refused")
        << true << "File is destroyed,please download and try again. Or contact with our service partner.";
}

void TestUpdateWindow::tableThroughTheButton()
{
    QFETCH(bool, crcAltered);
    QFETCH(QString, lastLine);

    SimServer sim(SimOptions{});
    QVERIFY(sim.listen());
    int requests = 0;
    connect(&sim, &SimServer::requestReceived, this, [&] { ++requests; });
    QVERIFY(LiveTest::connectWindow(*m_window, sim.serverPort()));

    const QByteArray table = tableBytes(1, 5);
    QString crc = fileCrcText(table);
    // Swapping the first digit between '0' and '1' always changes it, so the name's CRC no longer
    // matches the bytes.
    if (crcAltered)
        crc[0] = crc[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    // The name gives version 1.5 for an RXA system, shown as V1.5.
    QVERIFY(writeDataFile("RXA-TAB-2-1.5.bin", tableFile(table, crc)));
    m_window->session()->takeSystemInfo(systemOf({}));
    QCOMPARE(child<QLabel>("label_PT_New")->text(), QStringLiteral("V1.5"));
    QCOMPARE(linesOf(updateBox()).last(), QStringLiteral("Load parameter table data successfully."));

    auto *update = child<QPushButton>("Btn_PT_Update");
    QTest::mouseClick(update, Qt::LeftButton);
    if (crcAltered) {
        // The refusal replaces everything in the box with its one line.
        QCOMPARE(linesOf(updateBox()), QStringList{lastLine});
        QVERIFY(lastLineIsRed(updateBox()));
        QTest::qWait(200);
        QCOMPARE(requests, 0);
        return;
    }
    // A table transfer owns the link until it ends: the commands wait.
    QVERIFY(!child<QPushButton>("Btn_Refresh")->isEnabled());
    QVERIFY(!update->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(sim.device().lastImage(SimDevice::ImageKind::ParameterTable), table, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(updateBox()).last(), lastLine, 5000);
    // At 128 bytes a packet, 1068 / 128 + 1 = 9. The firmware bar stays at 0 because the table has
    // its own bar.
    QCOMPARE(child<QProgressBar>("progressBar_PT")->value(), 1068 / 128 + 1);
    QCOMPARE(child<QProgressBar>("progressBarFW")->value(), 0);
}

void TestUpdateWindow::downloadFillsDataAndOffersTheFile()
{
    const QString password = QStringLiteral("pw-7Hq9");
    FtpTestServer ftp(QStringLiteral("service"), password);
    QVERIFY(ftp.port() > 0);
    // Three listed files: an older BMS image, a table and the newest BMU image.
    const QByteArray bms = image(700), table = image(90), bmu = image(5000);
    const QStringList names{firmwareName("BMS", "T3", 3, 1, bms), "RXA-TAB-2-1.5.bin",
                            firmwareName("BMU", "T3", 3, 12, bmu)};
    const QList<QByteArray> contents{bms, table, bmu};
    // log.txt lists the names one per line, and the window downloads what it names.
    QVERIFY(ftp.put("log.txt", (names.join('\n') + '\n').toLatin1()));
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(ftp.put(names.at(i), contents.at(i)));
    // Stored as the Server dialog would store them.
    saveServer({QStringLiteral("127.0.0.1"), ftp.port(), QStringLiteral("service"), password});

    m_window->session()->takeSystemInfo(systemOf({}));
    // No firmware file is in Data before the download, so the main version reads 0.
    QCOMPARE(child<QLabel>("labelMainVersion_FW")->text(), QStringLiteral("0"));

    QStringList seen; // every text the box showed
    // Every text the box shows is kept, so lines that were later replaced can still be checked.
    connect(updateBox(), &QTextEdit::textChanged, this, [&] { seen << updateBox()->toPlainText(); });
    QTest::mouseClick(child<QPushButton>("BtnDownloadFWfile"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(linesOf(updateBox()).last().startsWith("Download firmware file success."),
                             15000);

    // Each progress line took the place of the one before.
    for (int k = 1; k <= 3; ++k) {
        const QString expected = QStringLiteral("Obtaining file information. Please wait...\n"
                                                "Obtain file information success.\n"
                                                "Downloading Firmware: %1 of 3. Please wait...")
                                     .arg(k);
        QVERIFY2(seen.contains(expected), qPrintable(seen.join(" | ")));
    }
    for (int i = 0; i < names.size(); ++i) {
        QFile arrived(QDir::current().filePath("Data/" + names.at(i)));
        QVERIFY(arrived.open(QIODevice::ReadOnly));
        QCOMPARE(arrived.readAll(), contents.at(i));
    }
    // Offered at once: the BMU is selected with the new file armed.
    QCOMPARE(child<QComboBox>("comboBox")->currentIndex(), 0);
    QCOMPARE(child<QLabel>("labelMainVersion_FW")->text(), QStringLiteral("3"));
    QCOMPARE(child<QLabel>("labelSubVersion_FW")->text(), QStringLiteral("12"));
    QCOMPARE(linesOf(updateBox()).first(), QStringLiteral("Load Firmware data successfully."));
    QCOMPARE(updateBox()->styleSheet(), QStringLiteral("color:green;"));
    // The download bar ends at the size of the last file, the 5000-byte BMU image. Its 5000 / 128
    // + 1 = 40 packets set the firmware bar's maximum.
    QCOMPARE(child<QProgressBar>("pBar_Download_FW")->value(), bmu.size());
    QCOMPARE(child<QProgressBar>("progressBarFW")->maximum(), bmu.size() / 128 + 1);
    QVERIFY(child<QPushButton>("BtnSendFW")->isEnabled());
}

void TestUpdateWindow::downloadWithWrongPasswordHidesIt()
{
    // The refusal comes after a short pause instead of pyftpdlib's 3 s: what
    // counts is what the window shows of it, three tries over.
    FtpTestServer ftp(QStringLiteral("service"), QStringLiteral("right-one"),
                      {QStringLiteral("--auth-delay"), QStringLiteral("0.2")});
    QVERIFY(ftp.port() > 0);
    QVERIFY(ftp.put("log.txt", "x.bin\n"));
    const QString wrong = QStringLiteral("Wr0ng-Secret");
    saveServer({QStringLiteral("127.0.0.1"), ftp.port(), QStringLiteral("service"), wrong});

    QTest::mouseClick(child<QPushButton>("BtnDownloadFWfile"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(updateBox()).last(),
                              QStringLiteral("Download failure, please check the internet connection. "),
                              20000);
    // Neither the plain text nor the HTML of the box may contain the password.
    QVERIFY(!updateBox()->toPlainText().contains(wrong));
    QVERIFY(!updateBox()->toHtml().contains(wrong));
    // A failed login leaves no log.txt behind.
    QVERIFY(!QFile::exists("Data/log.txt"));
    QVERIFY(child<QPushButton>("BtnDownloadFWfile")->isEnabled());
}

void TestUpdateWindow::noServerOpensTheDialog()
{
    const ServerSettings shipped = ServerSettings::defaults();
    bool masked = false;
    QStringList shown; // every text the dialog shows besides the password field
    // The handler runs when the dialog opens. It gathers every text shown, then fills in the
    // fields and accepts.
    DialogHandler handler([&](ServerDialog *dialog) {
        auto *password = dialog->findChild<QLineEdit *>("lineEdit_ServerPassword");
        masked = password && password->echoMode() == QLineEdit::Password;
        if (password)
            shown << password->displayText();
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            if (edit != password)
                shown << edit->displayText();
        }
        for (QLabel *label : dialog->findChildren<QLabel *>())
            shown << label->text();
        shown << dialog->windowTitle();

        // The spaces around the host are entered on purpose; the stored host below has them
        // trimmed.
        dialog->findChild<QLineEdit *>("lineEdit_ServerHost")->setText(" 127.0.0.1 ");
        dialog->findChild<QSpinBox *>("spinBox_ServerPort")->setValue(2121);
        dialog->findChild<QLineEdit *>("lineEdit_ServerUser")->setText("tech");
        if (password)
            password->setText("n3w-Secret");
        dialog->accept();
    });

    // The shipped settings name no host: the window says so and asks.
    QTest::mouseClick(child<QPushButton>("BtnDownloadFWfile"), Qt::LeftButton);
    // The red line is there straight after the click, before the dialog is checked.
    QVERIFY(lastLineIsRed(updateBox()));
    QVERIFY(!updateBox()->toPlainText().isEmpty());
    QTRY_VERIFY(handler.handled);
    // Nothing was downloaded, so no Data folder was made.
    QVERIFY(!QFile::exists("Data"));

    QVERIFY(masked);
    QVERIFY(!shown.isEmpty());
    // The shipped password must not appear in any field, label or title of the dialog.
    for (const QString &text : qAsConst(shown))
        QVERIFY2(!text.contains(shipped.password), qPrintable(text));

    const ServerSettings stored = loadFrom(*m_window->serverSettingsStore()).settings;
    // The stored settings carry the trimmed host, the new port and user, and the new password.
    QCOMPARE(stored, (ServerSettings{"127.0.0.1", 2121, "tech", "n3w-Secret"}));
    // The settings file keeps host, port and user; the password stays out of it.
    QCOMPARE(ServerSettings::load(*openUserSettings()).host, QStringLiteral("127.0.0.1"));
    QFile file(openUserSettings()->fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("n3w-Secret"));
    const QString path = openUserSettings()->fileName();
    // The settings file's permissions must make it private to the user on this platform.
    QVERIFY2(isPrivateToUser(hostSystem(), path, QFile::permissions(path), QDir::homePath(),
                             QCoreApplication::applicationDirPath()),
             qPrintable(path));
}

void TestUpdateWindow::crcTool_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("crcText");

    // CRC-16/MODBUS: 01 02 03 gives 0x6161; "123456789" the catalogue's check
    // value 0x4B37, shown low byte first; an empty file the initial value.
    QTest::newRow("01 02 03") << QByteArray::fromHex("010203") << "6161";
    QTest::newRow("123456789") << QByteArray("123456789") << "374B";
    QTest::newRow("empty file") << QByteArray() << "FFFF";
}

void TestUpdateWindow::crcTool()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, crcText);

    m_window->showAllPages();
    const QString path = QDir::current().filePath("picked.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();
    m_window->nextFile = path;

    // The button asks once through askFirmwareFile, then fills the path and CRC fields.
    QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);
    QCOMPARE(m_window->asked, 1);
    QCOMPARE(child<QLineEdit>("lineEdit_FW")->text(), path);
    QCOMPARE(child<QLineEdit>("lineEdit_CRC")->text(), crcText);

    // The text shown is the one a firmware file with these bytes must carry.
    if (!bytes.isEmpty()) {
        // A firmware file named with the tool's CRC text loads successfully, so the tool's text is
        // the one the loader checks.
        QVERIFY(writeDataFile(firmwareName("BMU", "T3", 3, 12, bytes, crcText), bytes));
        m_window->session()->takeSystemInfo(systemOf({}));
        QCOMPARE(linesOf(updateBox()).first(), QStringLiteral("Load Firmware data successfully."));
    }
}

void TestUpdateWindow::crcToolCancelKeepsFields()
{
    m_window->showAllPages();
    const QString path = QDir::current().filePath("a.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("010203"));
    file.close();
    m_window->nextFile = path;
    QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);
    // An empty name, as a cancelled dialog gives, must leave both fields as the first pick filled
    // them: the path and 6161 for 01 02 03.
    m_window->nextFile.clear(); // cancelled
    QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);
    QCOMPARE(m_window->asked, 2);
    QCOMPARE(child<QLineEdit>("lineEdit_FW")->text(), path);
    QCOMPARE(child<QLineEdit>("lineEdit_CRC")->text(), QStringLiteral("6161"));
}

void TestUpdateWindow::serverButtonMovesNothing()
{
    auto *tabs = child<QTabWidget>("tabWidget");
    // The button is checked on tab_4, so that tab is made current before its visibility and
    // geometry are tested.
    tabs->setCurrentWidget(child("tab_4"));
    auto *group = child("groupBox_11");
    auto *server = child<QPushButton>("Btn_Server");
    QTRY_VERIFY(server->isVisible());
    QCOMPARE(server->text(), QStringLiteral("Server..."));
    QCOMPARE(server->parentWidget(), group);
    // The button lies inside its group box. With each widget's origin mapped into the group's
    // coordinates, it overlaps none of the three download widgets.
    QVERIFY(group->rect().contains(server->geometry()));
    for (const char *name : {"BtnDownloadFWfile", "pBar_Download_FW", "label_11"}) {
        auto *w = child(name);
        const QRect placed(w->mapTo(group, QPoint(0, 0)), w->size());
        QVERIFY2(!placed.intersects(server->geometry()), name);
    }
    // The button opens the dialog; cancelling it stores nothing.
    DialogHandler handler([](ServerDialog *d) {
        d->findChild<QLineEdit *>("lineEdit_ServerHost")->setText("127.0.0.9");
        d->reject();
    });
    QTest::mouseClick(server, Qt::LeftButton);
    // handled is already true after the click, so the dialog ran to its end within it.
    QVERIFY(handler.handled);
    // A rejected dialog stores nothing: the host stays the shipped default, not 127.0.0.9.
    QCOMPARE(ServerSettings::load(*openUserSettings()).host, ServerSettings::defaults().host);
}

QTEST_MAIN(TestUpdateWindow)
// A host of the user's own with no password kept for it: the shipped
// password is not sent there; the Server dialog opens by itself and says why.
void TestUpdateWindow::noPasswordOpensTheDialogWithTheReason()
{
    {
        const std::unique_ptr<QSettings> file = openUserSettings();
        // The whole server group is cleared, then only host and port are written, so no password
        // is kept for this host.
        file->remove(QStringLiteral("server"));
        file->setValue(QStringLiteral("server/host"), QStringLiteral("127.0.0.1"));
        file->setValue(QStringLiteral("server/port"), 2121);
    }
    QString reason, field;
    DialogHandler handler([&](ServerDialog *dialog) {
        auto *label = dialog->findChild<QLabel *>("label_ServerReason");
        // The reason label counts only when it is visible within the dialog.
        reason = label && label->isVisibleTo(dialog) ? label->text() : QString();
        field = dialog->findChild<QLineEdit *>("lineEdit_ServerPassword")->text();
        dialog->reject();
    });
    QTest::mouseClick(child<QPushButton>("BtnDownloadFWfile"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(handler.handled, 15000);
    const QString expected = QStringLiteral(
        "No password is kept for the firmware server 127.0.0.1. Please enter it under 'Server...'.");
    QCOMPARE(reason, expected);
    // The password field opens empty rather than with the shipped password.
    QCOMPARE(field, QString());
    QCOMPARE(linesOf(updateBox()).last(), expected);
    QVERIFY(lastLineIsRed(updateBox()));
    // No download was attempted, so no Data folder was made.
    QVERIFY(!QFile::exists("Data"));
}

#include "tst_updatewindow.moc"
