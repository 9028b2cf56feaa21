// Tests of linkwise-cli's file and server commands, the program run as a
// process: crc, encrypt-table and translate held against what the window's
// Tool and Translation pages make of the same file (the same CRC text, the
// same table file byte for byte, the same rows, the same refusal texts), and
// download against the library's own download from a loopback FTP server
// (tests/ftpserver.py). A refusal writes nothing. Every run names a loopback
// BMU that listens here, and none of these commands may connect to it.

#include "ftptestserver.h"
#include "history/bmurecords.h"
#include "history/historypage.h"
#include "keyringtestsupport.h"
#include "pagewindowsupport.h"
#include "platform/boundedread.h"
#include "platform/filenamecodec.h"
#include "report/jsonconventions.h"
#include "sheet/tableexport.h"
#include "sheet/workbookreader.h"
#include "update/firmwaredownload.h"
#include "update/keychainpasswordstore.h"
#include "update/passwordstore.h"
#include "update/serverlist.h"
#include "update/serversettings.h"
#include "update/serversettingsstore.h"
#include "update/updatefiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const User = "qzvult";
const char *const ShippedPassword = "Xq4RmTz@k7W";

const QStringList historyHeader{"Date&Time", "Code", "Description", "Log Data"};

struct CliRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QString err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

QByteArray testData(const char *name)
{
    QFile f(QString::fromLocal8Bit(qgetenv("LW_TEST_DATA")) + QLatin1Char('/') + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QStringList jsonTexts(const QJsonValue &value)
{
    QStringList texts;
    for (const QJsonValue &v : value.toArray())
        texts << v.toString();
    return texts;
}

// Every cell of a table as shown; a cell without an item is empty.
TableContent shownTable(const QTableWidget *t)
{
    TableContent shown;
    for (int c = 0; c < t->columnCount(); ++c)
        shown.header << (t->horizontalHeaderItem(c) ? t->horizontalHeaderItem(c)->text() : QString());
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < t->columnCount(); ++c)
            row << (t->item(r, c) ? t->item(r, c)->text() : QString());
        shown.rows << row;
    }
    return shown;
}

// A file of the server: its name over and over, so that every file differs.
QByteArray serverContent(const QString &name, int size)
{
    const QByteArray unit = name.toUtf8() + '|';
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += unit;
    bytes.truncate(size);
    return bytes;
}

// The window with the firmware file dialog answered as well.
class ToolWindow : public PageTest::PickerWindow
{
public:
    QString askFirmwareFile() override { return answer; }
};

} // namespace

class TstCliFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void crc_data();
    void crc();
    void crcOfNoFile_data();
    void crcOfNoFile();
    void inputsThatAreNoFiles_data();
    void inputsThatAreNoFiles();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void endOfOptions();
    void encryptTable_data();
    void encryptTable();
    void encryptTableRefused_data();
    void encryptTableRefused();
    void encryptTableUnwritable_data();
    void encryptTableUnwritable();
    void translate_data();
    void translate();
    void translateRefused_data();
    void translateRefused();
    void usageErrorsWriteNothing_data();
    void usageErrorsWriteNothing();
    void download_data();
    void download();
    void downloadWithoutServer();
    void downloadWithoutPassword();
    void downloadPasswordNeverOnStderr_data();
    void downloadPasswordNeverOnStderr();
    void downloadInterrupted();
    void downloadPasswordFromKeyring();

private:
    CliRun runCli(const QStringList &arguments, const QString &workDir = QString(), int timeoutMs = 60000);
    ToolWindow *window(const char *page);
    template <typename T> T *child(const char *name)
    {
        T *c = m_window->findChild<T *>(QLatin1String(name));
        Q_ASSERT(c);
        return c;
    }
    QString put(const QString &name, const QByteArray &bytes);
    // `password`, when given, stands in the file as an earlier version left
    // it: the plain test runs have no keyring to hold one.
    void writeServerSettings(const QString &host, int port, const QString &password = QString());
    FtpTestServer &ftp();
    std::unique_ptr<FtpTestServer> m_ftp;

    QTcpServer m_bmu; // the BMU every run names: nothing may connect to it
    QString m_startDir;
    QTemporaryDir *m_work = nullptr;
    ToolWindow *m_window = nullptr;
    PageTest::BoxWatch *m_boxes = nullptr;
};

void TstCliFiles::initTestCase()
{
    // Names that are not UTF-8 reach linkwise-cli as the bytes they are.
    installFileNameCodec();
    QVERIFY(m_bmu.listen(QHostAddress::LocalHost, 0));
    m_startDir = QDir::currentPath();
}

void TstCliFiles::init()
{
    m_work = new QTemporaryDir;
    QVERIFY(m_work->isValid());
}

void TstCliFiles::cleanup()
{
    QDir::setCurrent(m_startDir);
    delete m_work;
    m_work = nullptr;
    // No command of these connected to the BMU named on its command line.
    m_bmu.waitForNewConnection(50);
    QVERIFY(!m_bmu.hasPendingConnections());
}

void TstCliFiles::cleanupTestCase()
{
    delete m_boxes;
    delete m_window;
}

// Runs linkwise-cli in workDir (the test's folder when empty), naming the
// listening BMU of this test.
CliRun TstCliFiles::runCli(const QStringList &arguments, const QString &workDir, int timeoutMs)
{
    CliRun r;
    QProcess p;
    p.setWorkingDirectory(workDir.isEmpty() ? m_work->path() : workDir);
    p.start(QStringLiteral(LINKWISE_CLI_PATH),
            QStringList{QStringLiteral("--bmu"), QStringLiteral("127.0.0.1:%1").arg(m_bmu.serverPort())} +
                arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill(); // this process only, by its own handle
        p.waitForFinished(5000);
        return r;
    }
    r.finished = p.exitStatus() == QProcess::NormalExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The window on the page of the History tab named page ("tab_13" Tool,
// "tab_7" Translation), made once for the whole run.
ToolWindow *TstCliFiles::window(const char *page)
{
    if (!m_window) {
        m_window = new ToolWindow;
        m_boxes = new PageTest::BoxWatch;
    }
    if (!PageTest::showHistoryPage(*m_window, page))
        return nullptr;
    m_window->asked.clear();
    m_boxes->titles.clear();
    m_boxes->texts.clear();
    m_boxes->buttons.clear();
    return m_window;
}

QString TstCliFiles::put(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(m_work->path()).filePath(name);
    if (!writeFile(path, bytes))
        qWarning() << "cannot write" << path;
    return path;
}

// The user's server settings, as the window's dialog saves them (without a
// password: the shipped one logs in unless the keyring holds another).
void TstCliFiles::writeServerSettings(const QString &host, int port, const QString &password)
{
    const std::unique_ptr<QSettings> settings = openUserSettings();
    ServerSettings server = ServerSettings::defaults();
    server.host = host;
    server.port = port;
    server.save(*settings);
    if (!password.isEmpty())
        settings->setValue(QStringLiteral("server/password"), password);
}

// One FTP server for the program; each case sets its files and faults.
FtpTestServer &TstCliFiles::ftp()
{
    if (!m_ftp)
        m_ftp = std::make_unique<FtpTestServer>(User, ShippedPassword);
    m_ftp->clear();
    m_ftp->setControl(QJsonObject());
    return *m_ftp;
}

// ---- crc ----

void TstCliFiles::crc_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("crc"); // empty: only the window's text counts
    // CRC-16/MODBUS of "123456789" is 0x4B37 (the CRC catalogue's check
    // value); the name carries the low byte first.
    QTest::newRow("123456789") << QByteArray("123456789") << "374B";
    QTest::newRow("empty file") << QByteArray() << "FFFF";
    QByteArray image(64 * 1024, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + (i >> 9));
    QTest::newRow("64 KiB image") << image << "";
}

// The text the Tool page shows for the same file, and the file's size.
void TstCliFiles::crc()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, crc);
    const QString path = put(QStringLiteral("BMU-T3-1.2-A-0000.bin"), bytes);

    ToolWindow *w = window("tab_13");
    QVERIFY(w);
    w->answer = path;
    QTest::mouseClick(child<QPushButton>("pushButton_3"), Qt::LeftButton);
    const QString shown = child<QLineEdit>("lineEdit_CRC")->text();
    QCOMPARE(child<QLineEdit>("lineEdit_FW")->text(), path);

    const CliRun r = runCli({QStringLiteral("crc"), path});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.err, QString());
    const QJsonObject o = r.json();
    QCOMPARE(o.value("crc").toString(), shown);
    if (!crc.isEmpty())
        QCOMPARE(shown, crc);
    QCOMPARE(o.value("file").toString(), path);
    QCOMPARE(o.value("bytes").toInt(), bytes.size());
    // The SHA-256 beside it, as the Tool page shows it too (vectors of
    // sha256sum for the named rows).
    const QString sha = child<QLineEdit>("lineEdit_SHA256")->text();
    QCOMPARE(o.value("sha256").toString(), sha);
    if (bytes == "123456789")
        QCOMPARE(sha, QStringLiteral("15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225"));
    if (bytes.isEmpty())
        QCOMPARE(sha, QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    QCOMPARE(sha.size(), 64);

    const CliRun tsv =
        runCli({QStringLiteral("--format"), QStringLiteral("tsv"), QStringLiteral("crc"), path});
    QCOMPARE(tsv.exitCode, 0);
    QCOMPARE(
        QString::fromUtf8(tsv.out),
        QStringLiteral("bytes\tcrc\tfile\tsha256\n%1\t%2\t%3\t%4\n").arg(bytes.size()).arg(shown, path, sha));
}

void TstCliFiles::crcOfNoFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a missing file") << "gone.bin"
                                    << "gone.bin cannot be read: ";
    QTest::newRow("a folder") << "folder.bin"
                              << "folder.bin is a folder, not a file.";
}

// The window shows "FFFF" for a file it cannot read; the command line says
// why and prints no CRC that could pass for a result.
void TstCliFiles::crcOfNoFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(QDir(m_work->path()).mkdir(QStringLiteral("folder.bin")));
    const CliRun r = runCli({QStringLiteral("crc"), name});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(QStringLiteral("linkwise-cli: ") + reason), qPrintable(r.err));
}

// A device or a pipe named as the input is refused at once: its size (0)
// says nothing, /dev/zero never ends and a pipe without a writer would
// wait for one. A file larger than any firmware is not read whole.
void TstCliFiles::inputsThatAreNoFiles_data()
{
    QTest::addColumn<QStringList>("command"); // INPUT: the input
    QTest::addColumn<QString>("input");       // a path, or "FIFO", "BIG"
    QTest::addColumn<QString>("reason");
    QTest::newRow("crc /dev/zero") << QStringList{"crc", "INPUT"} << "/dev/zero"
                                   << "/dev/zero cannot be read: it is not a regular file";
    QTest::newRow("crc of a named pipe") << QStringList{"crc", "INPUT"} << "FIFO"
                                         << "pipe.bin cannot be read: it is not a regular file";
    QTest::newRow("crc of a file larger than any update file")
        << QStringList{"crc", "INPUT"} << "BIG"
        << "big.bin cannot be read: it is " + sizeLimitText(MaxUpdateFileBytes);
    QTest::newRow("translate /dev/zero")
        << QStringList{"translate", "INPUT", "--device", "bmu", "--family", "hv"} << "/dev/zero"
        << "/dev/zero cannot be read: it is not a regular file";
    QTest::newRow("encrypt-table of a named pipe")
        << QStringList{"encrypt-table", "INPUT", "--type", "RXA"} << "FIFO"
        << "pipe.bin cannot be read: it is not a regular file";
}

void TstCliFiles::inputsThatAreNoFiles()
{
    QFETCH(QStringList, command);
    QFETCH(QString, input);
    QFETCH(QString, reason);
    if (input == QLatin1String("FIFO")) {
        input = QDir(m_work->path()).filePath(QStringLiteral("pipe.bin"));
        QVERIFY(::mkfifo(QFile::encodeName(input).constData(), 0600) == 0);
    } else if (input == QLatin1String("BIG")) {
        // Sparse: it takes no room on the disk.
        QFile big(QDir(m_work->path()).filePath(QStringLiteral("big.bin")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(MaxUpdateFileBytes + 1));
        input = big.fileName();
    }
    const QStringList before = entriesOf(m_work->path());
    command.replaceInStrings(QStringLiteral("INPUT"), input);
    const CliRun r = runCli(command, QString(), 20000);
    QVERIFY2(r.finished, "linkwise-cli did not end");
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    QCOMPARE(entriesOf(m_work->path()), before);
}

// A name of bytes that are not UTF-8 (a folder a Latin-1 or GBK system
// made) opens as it is.
void TstCliFiles::namesThatAreNotUtf8_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("byte 0xFF") << QByteArray("fw-\xFF.bin");
    QTest::newRow("Latin-1 e acute") << QByteArray("caf\xE9.bin");
    QTest::newRow("GBK") << QByteArray("\xB5\xE7\xB3\xD8.bin");
}

void TstCliFiles::namesThatAreNotUtf8()
{
    QFETCH(QByteArray, name);
    const QByteArray raw = QFile::encodeName(m_work->path()) + '/' + name;
    const QString path = QFile::decodeName(raw);
    QVERIFY(writeFile(path, "123456789"));
    // The file system holds the very bytes.
    QCOMPARE(::access(raw.constData(), R_OK), 0);
    const CliRun r = runCli({QStringLiteral("crc"), path});
    QVERIFY(r.finished);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.json().value("crc").toString(), QStringLiteral("374B"));
    QCOMPARE(r.json().value("bytes").toInt(), 9);

    // A folder of such a name takes a table file.
    const QString folder = QFile::decodeName(QFile::encodeName(m_work->path()) + "/out-" + name);
    const QString sheet = put(QStringLiteral("thresholds.xlsx"), testData("threshold_formulas.xlsx"));
    const CliRun table = runCli({QStringLiteral("encrypt-table"), sheet, QStringLiteral("--type"),
                                 QStringLiteral("RXA"), QStringLiteral("--output"), folder});
    QVERIFY2(table.exitCode == 0, qPrintable(table.err));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    QCOMPARE(::access((QFile::encodeName(m_work->path()) + "/out-" + name).constData(), R_OK), 0);
}

// "--" ends the options: a file named "-x.bin" (or "--help") is a file.
void TstCliFiles::endOfOptions()
{
    put(QStringLiteral("-x.bin"), "123456789");
    put(QStringLiteral("--help"), QByteArray());
    const CliRun r = runCli({QStringLiteral("crc"), QStringLiteral("--"), QStringLiteral("-x.bin")});
    QVERIFY(r.finished);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.json().value("file").toString(), QStringLiteral("-x.bin"));
    QCOMPARE(r.json().value("crc").toString(), QStringLiteral("374B"));
    const CliRun help = runCli({QStringLiteral("crc"), QStringLiteral("--"), QStringLiteral("--help")});
    QVERIFY2(help.exitCode == 0, qPrintable(help.err));
    QCOMPARE(help.json().value("crc").toString(), QStringLiteral("FFFF"));
    // Without it, "-x.bin" is an option nobody knows.
    const CliRun refused = runCli({QStringLiteral("crc"), QStringLiteral("-x.bin")});
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(QLatin1String("unknown option -x.bin")), qPrintable(refused.err));
}

// ---- encrypt-table ----

void TstCliFiles::encryptTable_data()
{
    QTest::addColumn<QString>("sheetName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("output"); // empty: the default ./Data
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("table"); // hex of the table bytes; empty: only the window's file counts

    QTest::newRow("RXA, formulas with whole results, .xlsx, into ./Data")
        << "formulas.xlsx" << testData("threshold_formulas.xlsx") << "RXA"
        << ""
        << "RXA-TAB-2-2.5.bin" << QByteArray();
    QTest::newRow("RXB, the same formulas as .xls, into a new nested folder")
        << "formulas.xls" << testData("threshold_formulas.xls") << "RXB"
        << "out/tables"
        << "RXB-TAB-1-2.5.bin" << QByteArray();
    // -1 65535 256 0 -32768 6 / 3 12 3 4 5, then N "0f0F" as it stands.
    QTest::newRow("RYB, comma CSV, mixed-case N, into an existing folder")
        << "ryb.csv"
        << QByteArray("OV,mV,x,-1,,65535,,256,,0,,-32768,,6\r\nver,,,3,,12,,3,,4,,5,,0f0F\r\nlast\r\n")
        << "RYB"
        << "existing"
        << "RYB-TAB-0-3.12.bin"
        << QByteArray("ffffffff0100000080000006"
                      "0003000c0003000400050f0f");
    QTest::newRow("RYC, semicolon CSV with decimals")
        << "ryc.csv"
        << QByteArray("OV;mV;x;-1.0;;65535.0;;256;;0;;-32768;;6\r\nver;;;1.0;;0;;3;;4;;5;;FFFF\r\nend\r\n")
        << "RYC"
        << ""
        << "RYC-TAB-1-1.0.bin" << QByteArray();
}

// The file the Tool page writes for the same workbook and model, byte for
// byte and under the same name, is the only thing the folder gains; its path
// is printed.
void TstCliFiles::encryptTable()
{
    QFETCH(QString, sheetName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, type);
    QFETCH(QString, output);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, table);
    QVERIFY(!bytes.isEmpty());
    const QString sheet = put(sheetName, bytes);

    // The window writes into the Data folder of its working directory.
    const QString windowDir = QDir(m_work->path()).filePath(QStringLiteral("window"));
    QVERIFY(QDir().mkpath(windowDir + QStringLiteral("/Data")));
    QVERIFY(QDir::setCurrent(windowDir));
    ToolWindow *w = window("tab_13");
    QVERIFY(w);
    auto *types = child<QComboBox>("comboBox_Bat_Type");
    types->setCurrentIndex(types->findText(type));
    QCOMPARE(types->currentText(), type);
    w->answer = sheet;
    QTest::mouseClick(child<QPushButton>("Btn_PT_Load"), Qt::LeftButton);
    QCOMPARE(child<QPlainTextEdit>("textEdit_PT")->toPlainText(),
             QStringLiteral("加密的阈值表导出成功, 文件名为：%1,已存入Data文件夹").arg(fileName));
    const QByteArray windowFile = readFile(windowDir + QStringLiteral("/Data/") + fileName);
    QVERIFY(!windowFile.isEmpty());

    const QString cliDir = QDir(m_work->path()).filePath(QStringLiteral("cli"));
    QVERIFY(QDir().mkpath(cliDir));
    QStringList arguments{QStringLiteral("encrypt-table"), sheet, QStringLiteral("--type"), type};
    QString folder = QDir(cliDir).filePath(QStringLiteral("Data"));
    if (output == QLatin1String("existing")) {
        folder = QDir(m_work->path()).filePath(QStringLiteral("existing"));
        QVERIFY(QDir().mkpath(folder));
        arguments << QStringLiteral("--output") << folder;
    } else if (!output.isEmpty()) {
        folder = QDir(cliDir).filePath(output);
        arguments << QStringLiteral("--output") << output;
    }
    const CliRun r = runCli(arguments, cliDir);
    QVERIFY(r.finished);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(entriesOf(folder), QStringList{fileName});
    const QString written = QDir(folder).filePath(fileName);
    QCOMPARE(readFile(written), windowFile);
    if (!table.isEmpty())
        QCOMPARE(decodeTableFile(windowFile).data, QByteArray::fromHex(table));

    const QJsonObject o = r.json();
    QCOMPARE(o.value("name").toString(), fileName);
    QCOMPARE(o.value("batteryType").toString(), type);
    QCOMPARE(o.value("bytes").toInt(), windowFile.size());
    // A relative folder gives a path relative to the working directory.
    QCOMPARE(QFileInfo(QDir(cliDir), o.value("file").toString()).canonicalFilePath(),
             QFileInfo(written).canonicalFilePath());
    if (!output.isEmpty() && output != QLatin1String("existing"))
        QCOMPARE(o.value("file").toString(), QDir::cleanPath(output + QLatin1Char('/') + fileName));
}

void TstCliFiles::encryptTableRefused_data()
{
    QTest::addColumn<QString>("sheetName");
    QTest::addColumn<QByteArray>("bytes"); // null: no such file
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");

    QTest::newRow("formulas without stored results")
        << "noresult.xlsx" << testData("threshold_noresult.xlsx") << "RXA"
        << "Cell D1 holds a formula whose result the file does not keep; open the file in a spreadsheet "
           "application and save it again. Nothing was written.";
    QTest::newRow("12.5 in a CSV") << "fraction.csv"
                                   << QByteArray("OV,mV,x,-1,,65535,,12.5,,0,,-32768,,6\r\n"
                                                 "ver,,,2,,5,,3,,4,,5,,A55A\r\nlast\r\n")
                                   << "RYA"
                                   << "Cell H1 holds 12.5, not a whole number. Nothing was written.";
    QTest::newRow("column N with three digits")
        << "short-n.csv" << QByteArray("OV,mV,x,1,,2,,3,,4,,5,,6\r\nver,,,2,,5,,3,,4,,5,,A55\r\nlast\r\n")
        << "RXC"
        << "Cell N2 must hold four hexadecimal digits; nothing was written.";
    QTest::newRow("a single row: no table rows")
        << "single.csv" << QByteArray("a,b,c,1,,2,,3,,4,,5,,A55A\r\n") << "RXB"
        << "The sheet holds no table rows; nothing was written.";
    QTest::newRow("a workbook cut short")
        << "cut.xlsx" << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) << "RXA"
        << "";
    QTest::newRow("no such file") << "gone.xlsx" << QByteArray() << "RYB"
                                  << "";
}

// The window's red line, word for word, on standard error; no folder is made
// and nothing is written, neither into ./Data nor into --output.
void TstCliFiles::encryptTableRefused()
{
    QFETCH(QString, sheetName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, type);
    QFETCH(QString, message);
    const QString sheet = bytes.isNull() ? QDir(m_work->path()).filePath(sheetName) : put(sheetName, bytes);

    const QString windowDir = QDir(m_work->path()).filePath(QStringLiteral("window"));
    QVERIFY(QDir().mkpath(windowDir + QStringLiteral("/Data")));
    QVERIFY(QDir::setCurrent(windowDir));
    ToolWindow *w = window("tab_13");
    QVERIFY(w);
    auto *types = child<QComboBox>("comboBox_Bat_Type");
    types->setCurrentIndex(types->findText(type));
    w->answer = sheet;
    QTest::mouseClick(child<QPushButton>("Btn_PT_Load"), Qt::LeftButton);
    const QString line = child<QPlainTextEdit>("textEdit_PT")->toPlainText();
    QCOMPARE(child<QPlainTextEdit>("textEdit_PT")->styleSheet(), QStringLiteral("color:red;"));
    if (!message.isEmpty())
        QCOMPARE(line, message);
    else
        QCOMPARE(line, sheetFailureText(sheet, readFirstSheet(sheet).error));
    QCOMPARE(entriesOf(windowDir + QStringLiteral("/Data")), QStringList());

    const QString cliDir = QDir(m_work->path()).filePath(QStringLiteral("cli"));
    QVERIFY(QDir().mkpath(cliDir));
    for (const QStringList &output : {QStringList(), QStringList{QStringLiteral("--output"), "new/tables"}}) {
        const CliRun r = runCli(
            QStringList{QStringLiteral("encrypt-table"), sheet, QStringLiteral("--type"), type} + output,
            cliDir);
        QVERIFY(r.finished);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        QCOMPARE(r.err, QStringLiteral("linkwise-cli: %1\n").arg(line));
        QCOMPARE(entriesOf(cliDir), QStringList());
    }
}

void TstCliFiles::encryptTableUnwritable_data()
{
    QTest::addColumn<QString>("blocked"); // made a folder (ends in /) or a file before the run
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("left"); // entries of the working directory afterwards
    QTest::newRow("the file's name is a folder")
        << "Data/RXA-TAB-2-2.5.bin/" << QStringList()
        << "linkwise-cli: RXA-TAB-2-2.5.bin could not be written (" << QStringList{"Data", "table.csv"};
    QTest::newRow("the folder's parent is a file")
        << "plain" << QStringList{"--output", "plain/tables"}
        << "linkwise-cli: The folder plain/tables cannot be created" << QStringList{"plain", "table.csv"};
}

// A table that cannot be written is reported, and nothing (no temporary
// file, no folder) is left behind.
void TstCliFiles::encryptTableUnwritable()
{
    QFETCH(QString, blocked);
    QFETCH(QStringList, output);
    QFETCH(QString, message);
    QFETCH(QStringList, left);
    const QString sheet =
        put(QStringLiteral("table.csv"),
            QByteArray("OV,mV,x,1,,2,,3,,4,,5,,6\r\nver,,,2,,5,,3,,4,,5,,A55A\r\nlast\r\n"));
    if (blocked.endsWith(QLatin1Char('/')))
        QVERIFY(QDir(m_work->path()).mkpath(blocked));
    else
        QVERIFY(writeFile(QDir(m_work->path()).filePath(blocked), "a file"));
    const CliRun r =
        runCli(QStringList{QStringLiteral("encrypt-table"), sheet, QStringLiteral("--type"), "RXA"} + output);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
    QCOMPARE(entriesOf(m_work->path()), left);
    if (blocked.endsWith(QLatin1Char('/')))
        QCOMPARE(entriesOf(QDir(m_work->path()).filePath(QStringLiteral("Data"))),
                 QStringList{"RXA-TAB-2-2.5.bin"});
}

// ---- translate ----

void TstCliFiles::translate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("headerOnly");
    QTest::newRow("BMU, Tessel LV, .xls text") << "bmu.xls"
                                               << "bmu"
                                               << "lv" << false;
    QTest::newRow("BMU, Tessel HV, .xlsx workbook") << "bmu.xlsx"
                                                    << "bmu"
                                                    << "hv" << false;
    QTest::newRow("BMS, Tessel HV, .xls text") << "bms.xls"
                                               << "bms"
                                               << "hv" << false;
    QTest::newRow("BMS, Tessel LV, .xlsx workbook") << "bms.xlsx"
                                                    << "bms"
                                                    << "lv" << false;
    QTest::newRow("BMS, header only: no rows") << "header.xlsx"
                                               << "bms"
                                               << "lv" << true;
}

// A page of the BMU's log exported as the History page does, translated by
// the window and by the command line: the same header, the same rows cell
// for cell, in JSON and as tab-separated text.
void TstCliFiles::translate()
{
    QFETCH(QString, name);
    QFETCH(QString, device);
    QFETCH(QString, family);
    QFETCH(bool, headerOnly);
    const QByteArray page = testData("bmu_page.bin");
    QCOMPARE(page.size(), HistoryPage::PageSize);
    TableContent exported;
    exported.header = historyHeader;
    if (!headerOnly)
        exported.rows = decodeBmuHistoryPage(page, QStringLiteral("T02A1234567890"));
    const QString path = QDir(m_work->path()).filePath(name);
    QString error;
    QVERIFY2(writeTableFile(path, exported, &error), qPrintable(error));

    ToolWindow *w = window("tab_7");
    QVERIFY(w);
    const bool bmu = device == QLatin1String("bmu");
    QTest::mouseClick(child<QRadioButton>(bmu ? "radioBtn_BMU" : "radioBtn_BMS"), Qt::LeftButton);
    child<QComboBox>("comboBox_Trans")
        ->setCurrentText(family == QLatin1String("hv") ? "Tessel HV" : "Tessel LV");
    w->answer = path;
    QTest::mouseClick(child<QPushButton>("Btn_TransFromFile"), Qt::LeftButton);
    QCOMPARE(m_boxes->titles, QStringList());
    const TableContent shown = shownTable(child<QTableWidget>(bmu ? "table_Trans" : "tableWidget_Trans_BMS"));
    QCOMPARE(shown.rows.size(), exported.rows.size());

    const QStringList arguments{QStringLiteral("translate"), path,  QStringLiteral("--device"), device,
                                QStringLiteral("--family"),  family};
    const CliRun r = runCli(arguments);
    QVERIFY(r.finished);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    const QJsonObject o = r.json();
    QCOMPARE(o.value("device").toString(), bmu ? QStringLiteral("BMU") : QStringLiteral("BMS"));
    QCOMPARE(o.value("family").toString(), child<QComboBox>("comboBox_Trans")->currentText());
    QCOMPARE(jsonTexts(o.value("columns")), shown.header);
    const QJsonArray rows = o.value("rows").toArray();
    QCOMPARE(rows.size(), shown.rows.size());
    // The window's texts, each without its trailing separators.
    for (int i = 0; i < rows.size(); ++i) {
        QStringList plain;
        for (const QString &cell : shown.rows.at(i))
            plain << Report::plainText(cell);
        QCOMPARE(jsonTexts(rows.at(i)), plain);
    }

    // The same table as text: a header line, then a line per row; a tab or
    // line break inside a cell becomes a blank.
    const CliRun tsv = runCli(QStringList{QStringLiteral("--format"), QStringLiteral("tsv")} + arguments);
    QCOMPARE(tsv.exitCode, 0);
    QStringList lines;
    for (const QStringList &row : QVector<QStringList>{shown.header} + shown.rows) {
        QStringList cells;
        for (QString cell : row)
            cells << cell.replace(QRegularExpression(QStringLiteral("[\t\r\n]")), QStringLiteral(" "));
        lines << cells.join(QLatin1Char('\t'));
    }
    QCOMPARE(QString::fromUtf8(tsv.out), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TstCliFiles::translateRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // null: no such file
    QTest::newRow("a row with three cells")
        << "short.csv" << QByteArray("Date&Time,Code,Description\n2024-03-05 08:09:10,5,Stop Charging\n");
    QTest::newRow("a workbook cut short")
        << "cut.xlsx" << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
    QTest::newRow("OLE2 signature and nothing else")
        << "ole.xls" << QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0');
    QTest::newRow("no such file") << "gone.xlsx" << QByteArray();
}

// The text of the window's "Remind" box on standard error, and no rows.
void TstCliFiles::translateRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString path = bytes.isNull() ? QDir(m_work->path()).filePath(name) : put(name, bytes);

    ToolWindow *w = window("tab_7");
    QVERIFY(w);
    QTest::mouseClick(child<QRadioButton>("radioBtn_BMS"), Qt::LeftButton);
    child<QComboBox>("comboBox_Trans")->setCurrentText(QStringLiteral("Tessel HV"));
    w->answer = path;
    QTest::mouseClick(child<QPushButton>("Btn_TransFromFile"), Qt::LeftButton);
    QCOMPARE(m_boxes->titles, QStringList{"Remind"});

    const CliRun r = runCli({QStringLiteral("translate"), path, QStringLiteral("--device"),
                             QStringLiteral("bms"), QStringLiteral("--family"), QStringLiteral("hv")});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QCOMPARE(r.err, QStringLiteral("linkwise-cli: %1\n").arg(m_boxes->texts.value(0)));
}

// ---- usage ----

void TstCliFiles::usageErrorsWriteNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("encrypt-table without --type") << QStringList{"encrypt-table", "table.csv"};
    QTest::newRow("encrypt-table --type RXD") << QStringList{"encrypt-table", "table.csv", "--type", "RXD"};
    QTest::newRow("encrypt-table of two files")
        << QStringList{"encrypt-table", "table.csv", "table.csv", "--type", "RXA"};
    QTest::newRow("translate --device both")
        << QStringList{"translate", "table.csv", "--device", "both", "--family", "hv"};
    QTest::newRow("download now") << QStringList{"download", "now"};
    QTest::newRow("crc without a file") << QStringList{"crc"};
}

// A usage error: status 2, one line on standard error saying what is wrong
// and where the help is, nothing written.
void TstCliFiles::usageErrorsWriteNothing()
{
    QFETCH(QStringList, arguments);
    put(QStringLiteral("table.csv"),
        QByteArray("OV,mV,x,1,,2,,3,,4,,5,,6\r\nver,,,2,,5,,3,,4,,5,,A55A\r\nlast\r\n"));
    const CliRun r = runCli(arguments);
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(QStringLiteral("linkwise-cli: ")) &&
                 r.err.endsWith(QStringLiteral(" (see linkwise-cli --help)\n")) && r.err.count('\n') == 1,
             qPrintable(r.err));
    QCOMPARE(entriesOf(m_work->path()), QStringList{"table.csv"});
}

// ---- download ----

void TstCliFiles::download_data()
{
    QTest::addColumn<QStringList>("serverFiles"); // name=size
    QTest::addColumn<QByteArray>("listFile");
    QTest::addColumn<QStringList>("localFiles"); // already in the folder
    QTest::addColumn<bool>("defaultFolder");     // ./Data rather than --output
    QTest::addColumn<QJsonObject>("faults");     // the server's control
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("fetched");
    QTest::addColumn<QStringList>("stderrLines"); // besides the final reason

    const QString skipped =
        "Skipped a file name of the server list that is no firmware or parameter table name: ";
    QTest::newRow("two missing, one present, into --output")
        << QStringList{"BMU-T3-1.2-A-0000.bin=3000", "RXA-TAB-2-2.5.bin=88", "BMS-T3-1.1-B-0000.bin=70000"}
        << QByteArray("BMU-T3-1.2-A-0000.bin\nRXA-TAB-2-2.5.bin\r\nBMS-T3-1.1-B-0000.bin\n")
        << QStringList{"RXA-TAB-2-2.5.bin"} << false << QJsonObject() << 0
        << QStringList{"BMU-T3-1.2-A-0000.bin", "BMS-T3-1.1-B-0000.bin"} << QStringList();
    QTest::newRow("into ./Data of the working directory")
        << QStringList{"RYB-TAB-1-2.0.bin=1000"} << QByteArray("RYB-TAB-1-2.0.bin\n") << QStringList() << true
        << QJsonObject() << 0 << QStringList{"RYB-TAB-1-2.0.bin"} << QStringList();
    QTest::newRow("all present: nothing fetched")
        << QStringList{"RYB-TAB-1-2.0.bin=300"} << QByteArray("RYB-TAB-1-2.0.bin\n")
        << QStringList{"RYB-TAB-1-2.0.bin"} << false << QJsonObject() << 0 << QStringList() << QStringList();
    QTest::newRow("a listed file the server lacks: failed, nothing partial")
        << QStringList{"RYB-TAB-1-2.0.bin=5000"} << QByteArray("BMS-T2-1.0-A-0000.bin\nRYB-TAB-1-2.0.bin\n")
        << QStringList() << false << QJsonObject() << 1 << QStringList() << QStringList();
    QTest::newRow("names the update path cannot use: named on standard error, not fetched")
        << QStringList{".bashrc=20", "RYB-TAB-1-2.0.bin=100"}
        << QByteArray(".bashrc\nlog.txt\nRYB-TAB-1-2.0.bin\n") << QStringList() << false << QJsonObject() << 0
        << QStringList{"RYB-TAB-1-2.0.bin"} << QStringList{skipped + ".bashrc", skipped + "log.txt"};
    QTest::newRow("a server that cannot send files: failed, never up to date")
        << QStringList{"RYB-TAB-1-2.0.bin=100"} << QByteArray("RYB-TAB-1-2.0.bin\n") << QStringList() << false
        << QJsonObject{{"reply", QJsonObject{{"HELP", "502 Not implemented."}}}} << 1 << QStringList()
        << QStringList();
}

// The command line's download and the library's own, the window's, from the
// same server with the same settings: the same lines in the box, the same
// files in the folder, byte for byte.
void TstCliFiles::download()
{
    QFETCH(QStringList, serverFiles);
    QFETCH(QByteArray, listFile);
    QFETCH(QStringList, localFiles);
    QFETCH(bool, defaultFolder);
    QFETCH(QJsonObject, faults);
    QFETCH(int, exitCode);
    QFETCH(QStringList, fetched);
    QFETCH(QStringList, stderrLines);

    FtpTestServer &server = ftp();
    QVERIFY(server.port() > 0);
    QVERIFY(server.setControl(faults));
    QVERIFY(server.put(QStringLiteral("log.txt"), listFile));
    for (const QString &entry : serverFiles) {
        const QString name = entry.section('=', 0, 0);
        QVERIFY(server.put(name, serverContent(name, entry.section('=', 1).toInt())));
    }
    writeServerSettings(QStringLiteral("127.0.0.1"), server.port(), ShippedPassword);

    const QString windowFolder = QDir(m_work->path()).filePath(QStringLiteral("window"));
    const QString cliFolder = QDir(m_work->path()).filePath(QStringLiteral("Data"));
    for (const QString &folder : {windowFolder, cliFolder}) {
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : localFiles)
            QVERIFY(writeFile(QDir(folder).filePath(name), "kept as it was"));
    }

    // The library through the same settings and, as here, no keyring.
    MemoryPasswordStore noKeyring(MemoryPasswordStore::Behaviour::NoKeyring);
    ServerSettingsStore store(&noKeyring);
    FirmwareDownload library;
    library.setSettingsStore(&store);
    library.setDataFolder(QDir(windowFolder));
    QStringList lines;
    connect(&library, &FirmwareDownload::message, this,
            [&lines](const UpdateMessage &m) { applyToLines(lines, m); });
    QSignalSpy ended(&library, &FirmwareDownload::finished);
    library.start();
    QVERIFY(ended.wait(60000));
    QTest::qWait(100); // the FTP login closes after the end

    const CliRun r = runCli(defaultFolder ? QStringList{QStringLiteral("download")}
                                          : QStringList{QStringLiteral("download"),
                                                        QStringLiteral("--output"), QStringLiteral("Data")});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(ended.at(0).at(0).toBool(), exitCode == 0);
    QCOMPARE(entriesOf(cliFolder), entriesOf(windowFolder));
    for (const QString &name : entriesOf(windowFolder))
        QCOMPARE(readFile(QDir(cliFolder).filePath(name)), readFile(QDir(windowFolder).filePath(name)));
    for (const QString &entry : serverFiles) {
        const QString name = entry.section('=', 0, 0);
        if (fetched.contains(name))
            QCOMPARE(readFile(QDir(cliFolder).filePath(name)),
                     serverContent(name, entry.section('=', 1).toInt()));
    }
    if (exitCode == 0) {
        QCOMPARE(r.err.split('\n', Qt::SkipEmptyParts), stderrLines);
        const QJsonObject o = r.json();
        QCOMPARE(o.value("complete").toBool(), true);
        QCOMPARE(jsonTexts(o.value("fetched")), fetched);
        // The window's lines without their trailing blanks.
        QStringList plain;
        for (const QString &line : lines)
            plain << Report::plainText(line);
        QCOMPARE(jsonTexts(o.value("messages")), plain);
        QCOMPARE(QFileInfo(o.value("folder").toString()).canonicalFilePath(),
                 QFileInfo(cliFolder).canonicalFilePath());
    } else {
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.startsWith(QStringLiteral("linkwise-cli: ") + lines.last().trimmed()),
                 qPrintable(r.err));
    }
}

// No server is set: the window's text, and no folder is made.
void TstCliFiles::downloadWithoutServer()
{
    writeServerSettings(QString(), 21);
    const CliRun r =
        runCli({QStringLiteral("download"), QStringLiteral("--output"), QStringLiteral("files")});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(QStringLiteral(
                 "linkwise-cli: No firmware server is set. Please enter its address under 'Server...'.")),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(QDir::toNativeSeparators(openUserSettings()->fileName())), qPrintable(r.err));
    QCOMPARE(entriesOf(m_work->path()), QStringList());
}

// A host set without a password (nothing in a keyring, none left in the
// file): the shipped password is not sent to it; exit 1 with the reason.
void TstCliFiles::downloadWithoutPassword()
{
    FtpTestServer &server = ftp();
    QVERIFY(server.put(QStringLiteral("log.txt"), "RYB-TAB-1-2.0.bin\n"));
    writeServerSettings(QStringLiteral("127.0.0.1"), server.port());
    const CliRun r =
        runCli({QStringLiteral("download"), QStringLiteral("--output"), QStringLiteral("files")});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.startsWith(QStringLiteral("linkwise-cli: No password is kept for the firmware server "
                                             "127.0.0.1. Please enter it under 'Server...'.")),
             qPrintable(r.err));
    QVERIFY(!r.err.contains(ShippedPassword));
    QCOMPARE(entriesOf(m_work->path()), QStringList());
}

void TstCliFiles::downloadPasswordNeverOnStderr_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("blank, at sign, percent escape") << "x y%40z";
    QTest::newRow("slash, colon, hash") << "a/b:c#d";
    QTest::newRow("question mark, ampersand, backslash") << "p?q&r\\s";
}

// Passwords of awkward characters and a server that repeats them in its
// refusal of the list: standard error holds none of their forms.
void TstCliFiles::downloadPasswordNeverOnStderr()
{
    QFETCH(QString, password);
    FtpTestServer &server = ftp();
    QVERIFY(server.setControl(
        QJsonObject{{"users", QJsonObject{{"tech", password}}},
                    {"reply", QJsonObject{{"RETR", "550 Denied to tech with " + password}}}}));
    QVERIFY(server.put(QStringLiteral("log.txt"), "RYB-TAB-1-2.0.bin\n"));
    writeServerSettings(QStringLiteral("127.0.0.1"), server.port(), password);
    openUserSettings()->setValue(QStringLiteral("server/user"), QStringLiteral("tech"));

    const CliRun r = runCli({QStringLiteral("download"), QStringLiteral("--output"), QStringLiteral("Data")});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("Denied to tech with ****"), qPrintable(r.err));
    QUrl url(QStringLiteral("ftp://h/"));
    url.setPassword(password, QUrl::DecodedMode);
    for (const QString &form : {password, QString::fromLatin1(QUrl::toPercentEncoding(password)),
                                url.password(QUrl::PrettyDecoded), url.password(QUrl::FullyEncoded)})
        QVERIFY2(!r.err.contains(form, Qt::CaseInsensitive), qPrintable(r.err));
    QVERIFY(!r.out.contains(password.toUtf8()));
}

// Ended while a file is on its way (SIGTERM, as Ctrl-C): a failure, and of
// the file nothing is left, under its name or any other.
void TstCliFiles::downloadInterrupted()
{
    FtpTestServer &server = ftp();
    QVERIFY(server.port() > 0);
    QVERIFY(server.setControl(QJsonObject{{"stall", QJsonObject{{"RYB-TAB-1-2.0.bin", 5}}}}));
    QVERIFY(server.put(QStringLiteral("log.txt"), "RYB-TAB-1-2.0.bin\n"));
    QVERIFY(server.put(QStringLiteral("RYB-TAB-1-2.0.bin"), serverContent(QStringLiteral("a.bin"), 4000)));
    writeServerSettings(QStringLiteral("127.0.0.1"), server.port(), ShippedPassword);

    QProcess p;
    p.setWorkingDirectory(m_work->path());
    p.start(QStringLiteral(LINKWISE_CLI_PATH),
            {QStringLiteral("--bmu"), QStringLiteral("127.0.0.1:%1").arg(m_bmu.serverPort()),
             QStringLiteral("download")});
    QVERIFY(p.waitForStarted(10000));
    const QString list = QDir(m_work->path()).filePath(QStringLiteral("Data/log.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(list), 15000);
    QTest::qWait(300); // the table has been asked for; the server holds it back
    p.terminate();     // this process only, by its own handle
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardOutput().isEmpty());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.startsWith(QStringLiteral("linkwise-cli: Interrupted")), qPrintable(err));
    QCOMPARE(entriesOf(QDir(m_work->path()).filePath(QStringLiteral("Data"))), QStringList{"log.txt"});
}

// The password the window saved in the keyring logs in; it shows nowhere.
// (Runs beside a keyring of its own: tests/keyring-session.sh.)
void TstCliFiles::downloadPasswordFromKeyring()
{
    if (!KeyringTestEnvironment::privateKeyring())
        QSKIP("needs the Secret Service of tests/keyring-session.sh");
    const QString password = QStringLiteral("kr-Secret-9");
    FtpTestServer &server = ftp();
    QVERIFY(server.port() > 0);
    QVERIFY(server.setControl(QJsonObject{{"users", QJsonObject{{User, password}}}}));
    QVERIFY(server.put(QStringLiteral("log.txt"), "RYB-TAB-1-2.0.bin\n"));
    QVERIFY(server.put(QStringLiteral("RYB-TAB-1-2.0.bin"), serverContent(QStringLiteral("a.bin"), 500)));

    KeychainPasswordStore keyring(KeychainPasswordStore::toolService());
    ServerSettingsStore store(&keyring);
    const auto saved =
        saveTo(store, ServerSettings{QStringLiteral("127.0.0.1"), server.port(), User, password});
    QVERIFY(saved.second);
    QVERIFY(saved.first);

    const CliRun r = runCli({QStringLiteral("download"), QStringLiteral("--output"), QStringLiteral("Data")});
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(jsonTexts(r.json().value("fetched")), QStringList{"RYB-TAB-1-2.0.bin"});
    QVERIFY(!r.out.contains(password.toUtf8()));
    QVERIFY(!r.err.contains(password));
    QCOMPARE(readFile(QDir(m_work->path()).filePath(QStringLiteral("Data/RYB-TAB-1-2.0.bin"))),
             serverContent(QStringLiteral("a.bin"), 500));
}

KEYRING_TEST_MAIN(TstCliFiles, QApplication)
#include "tst_clifiles.moc"
