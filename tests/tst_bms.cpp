// BMS diagnosis through the window: the mailbox exchange, the display of the
// block, the cells table shapes, the second RXA pass and the failures.
#include "fastwindow.h"
#include "goldenframes.h"
#include "link/hexcommand.h"
#include "live/bmsexchange.h"
#include "livetestsupport.h"
#include "sim/simserver.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

namespace {

using LiveTest::child;
using LiveTest::hex;
using LiveTest::labelText;
using TestTiming::FastWindow;
using TestTiming::limit;
using TestTiming::span;

QString cell(QTableWidget *t, int row, int column)
{
    const QTableWidgetItem *item = t->item(row, column);
    return item ? item->text() : QString();
}

QColor background(QTableWidget *t, int row, int column)
{
    const QTableWidgetItem *item = t->item(row, column);
    return item ? item->background().color() : QColor();
}

int word(const QByteArray &block, int offset)
{
    return (quint8(block.at(offset)) << 8) | quint8(block.at(offset + 1));
}

void put(QByteArray &block, int offset, const QByteArray &bytes)
{
    block.replace(offset, bytes.size(), bytes);
}

// The block a BMS reports; the test's own layout of the 420 bytes.
QByteArray craftedBlock(quint16 level3)
{
    QByteArray b(420, '\0');
    put(b, 0, hex("0D80 0CE5 09 11")); // 3456 mV No.9, 3301 mV No.17
    put(b, 6, hex("FFF6 0014 07 21")); // -10 C No.7, 20 C No.33
    put(b, 40, hex("0201"));           // 51.3 V
    put(b, 45, hex("A1"));             // switches
    put(b, 46, hex("01FF 0357"));      // 51.1 V, 85.5 %
    put(b, 52, hex("FF9C 8001 0002")); // -10.0 A, levels 1 and 2
    put(b, 58, QByteArray(1, char(level3 >> 8)) + QByteArray(1, char(level3 & 0xFF)));
    put(b, 60, hex("0A03 0201 00")); // A V3.10, B V1.2, running A
    put(b, 66, "BMS-T03-0003");
    put(b, 90, hex("0402 0001 03 80")); // tables V2.4, V1.0, faults
    for (int i = 0; i < 128; ++i)
        put(b, 96 + 2 * i, QByteArray(1, char((3001 + i) >> 8)) + QByteArray(1, char((3001 + i) & 0xFF)));
    for (int i = 0; i < 64; ++i)
        b[354 + i] = char(20 + i);
    return b;
}

// A BMU that relays the crafted block: select echo, ready on the poll, the
// next 128-byte part (after a sequence register) on every data read.
struct BlockServer
{
    LiveTest::ScriptedBmu bmu;
    TestBmu::MailboxRelay relay{Mailbox::BmsData, {}};
    QByteArray &block = relay.data;
    int &reads = relay.reads;
    bool dropFourth = false; // the fourth part of every block never comes

    BlockServer()
    {
        relay.skip = [this](int read) { return dropFourth && read % 4 == 3; };
        bmu.handler = [this](const QByteArray &r) { return relay.answer(r); };
    }
};

// Shows the window connected to the scripted BMU, after a refresh of an HV
// system with that unit byte (BMS count and modules) and battery type code.
bool openOn(MainWindow &window, BlockServer &server, quint8 unitByte, quint8 batteryCode)
{
    if (!server.bmu.listen())
        return false;
    window.show();
    if (!LiveTest::connectWindow(window, server.bmu.port()))
        return false;
    LiveTest::showSystem(window, "T03TEST0001", unitByte, batteryCode);
    return true;
}

using LiveTest::DataReplies;

} // namespace

class TestBms : public QObject
{
    Q_OBJECT

private:
    void refreshAndWait(MainWindow &window, const QString &serial)
    {
        QTest::mouseClick(child<QPushButton>(window, "Btn_Refresh"), Qt::LeftButton);
        QTRY_COMPARE(labelText(window, "label_SN"), serial);
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(window, "Btn_BMSInfo_Read")->isEnabled(), limit(5000));
    }

private slots:
    void showsBlockAndAlarms()
    {
        BlockServer server;
        server.block = craftedBlock(0x0005);
        FastWindow window;
        QVERIFY(openOn(window, server, 0x38, 1)); // RXB, three BMS of eight modules
        child<QComboBox>(window, "comboBox_BMSInfo")->setCurrentIndex(2);

        QPushButton *read = child<QPushButton>(window, "Btn_BMSInfo_Read");
        QTest::mouseClick(read, Qt::LeftButton);
        QVERIFY(!read->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(labelText(window, "label_BMS_SN"), QStringLiteral("BMS-T03-0003"),
                                  limit(8000));
        // BMS 3: the select frame carries 00 03 81 00 (CRC from a reference implementation).
        QCOMPARE(server.bmu.requests.first(), hex("0110055000020400038100 5993"));
        QCOMPARE(server.bmu.requestsStartingWith(hexTextToBytes(Frames::BmsPoll)).size(), 1);
        QCOMPARE(server.reads, 4);
        QVERIFY(read->isEnabled());

        QCOMPARE(labelText(window, "label_BMS_CellVoltage_Max"), QStringLiteral("3456mV (No.9)"));
        QCOMPARE(labelText(window, "label_BMS_CellVoltage_Min"), QStringLiteral("3301mV (No.17)"));
        QCOMPARE(labelText(window, "label_BMS_CellTemp_Max"), QStringLiteral("-10℃ (No.7)"));
        QCOMPARE(labelText(window, "label_BMS_CellTemp_Min"), QStringLiteral("20℃ (No.33)"));
        QCOMPARE(labelText(window, "label_BMS_Battery_voltage"), QStringLiteral("51.3V"));
        QCOMPARE(labelText(window, "label_BMS_Park_voltage"), QStringLiteral("51.1V"));
        QCOMPARE(labelText(window, "label_BMS_SOC"), QStringLiteral("SOC:85.5%"));
        QCOMPARE(child<QSlider>(window, "verticalSlider_BMS")->value(), 85);
        QCOMPARE(labelText(window, "label_BMS_Current"), QStringLiteral("Charging:-10.0A"));
        QCOMPARE(labelText(window, "label_BMS_FW"), QStringLiteral("V3.10-A"));
        QCOMPARE(labelText(window, "label_BMS_ParameterTable_A"), QStringLiteral("V2.4"));
        QCOMPARE(labelText(window, "label_BMS_ParameterTable_B"), QStringLiteral("V1.0"));

        QTextEdit *alarms = child<QTextEdit>(window, "textEdit_BMS_Event");
        QCOMPARE(alarms->toPlainText(), QStringLiteral("Battery Over Voltage;\nCell Over Voltage;"));
        QCOMPARE(alarms->styleSheet(), QStringLiteral("color:red;"));

        QTableWidget *info = child<QTableWidget>(window, "tableWidget_BMSInfo");
        QCOMPARE(cell(info, 0, 0), QStringLiteral("Battery SN"));
        QCOMPARE(cell(info, 0, 1), QStringLiteral("BMS-T03-0003"));
        QCOMPARE(cell(info, 4, 1), QStringLiteral("Charging:-10.0A"));
        QCOMPARE(cell(info, 5, 1), QStringLiteral("10100001"));
        QCOMPARE(cell(info, 2, 3), QStringLiteral("A"));
        QCOMPARE(cell(info, 5, 3), QStringLiteral("1000000000000001"));
        QCOMPARE(cell(info, 7, 3), QStringLiteral("0000000000000101"));
        QCOMPARE(cell(info, 8, 3), QStringLiteral("00000011"));
        QCOMPARE(cell(info, 9, 3), QStringLiteral("10000000"));
        const QColor dark(190, 0, 0), green(0, 170, 0);
        QCOMPARE(cell(info, 12, 0), QStringLiteral("Battery OverVoltage"));
        QCOMPARE(background(info, 12, 0), dark);
        QCOMPARE(cell(info, 12, 2), QStringLiteral("Cells OverVoltage"));
        QCOMPARE(background(info, 12, 2), dark);
        QCOMPARE(background(info, 12, 1), green);
        QCOMPARE(background(info, 15, 3), green);

        // RXB: eight modules of 16 cells, 64 sensors from row 17.
        QTableWidget *cells = child<QTableWidget>(window, "tableWidget_BMS_Cells");
        QCOMPARE(cell(cells, 0, 1), QStringLiteral("No.1"));
        QCOMPARE(cell(cells, 0, 2), QStringLiteral("3001"));
        QCOMPARE(cell(cells, 15, 16), QStringLiteral("3128"));
        QCOMPARE(cell(cells, 17, 2), QStringLiteral("20"));
        QCOMPARE(cell(cells, 24, 16), QStringLiteral("83"));
        QCOMPARE(cell(cells, 16, 0), QStringLiteral("Module"));

        // The next read with the alarm gone: "Normal" in green, the cells back to green.
        server.block = craftedBlock(0x0000);
        QTest::mouseClick(read, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(alarms->toPlainText(), QStringLiteral("Normal"), limit(8000));
        QCOMPARE(alarms->styleSheet(), QStringLiteral("color:green;"));
        QCOMPARE(background(info, 12, 0), green);
        QCOMPARE(background(info, 12, 2), green);

        // Only three parts arrive: nothing is shown and the fifth tick gives the buttons back.
        server.block = craftedBlock(0x0005);
        put(server.block, 66, "BMS-OTHER-01");
        server.dropFourth = true;
        const int readsBefore = server.reads;
        QTest::mouseClick(read, Qt::LeftButton);
        QVERIFY(!read->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(server.reads, readsBefore + 4, limit(8000));
        QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled(), span(2000));
        QCOMPARE(labelText(window, "label_BMS_SN"), QStringLiteral("BMS-T03-0003"));
        QCOMPARE(alarms->toPlainText(), QStringLiteral("Normal"));
    }

    void unansweredModeWrite()
    {
        // RXA with five modules whose BMU never echoes the mode write: the
        // second pass stays pending, the next Read starts with the mode write
        // again, and no pacing of the first pass keeps running to block a
        // refresh.
        BlockServer server;
        server.block = craftedBlock(0x0000);
        FastWindow window;
        QVERIFY(openOn(window, server, 0x15, 2)); // RXA, one BMS of five modules
        const BmsReadExchange *info = window.bmsExchange();
        const QByteArray modeWrite = hexTextToBytes(Frames::ModeWrite);
        const QByteArray select = hex("01100550");

        QPushButton *read = child<QPushButton>(window, "Btn_BMSInfo_Read");
        QTest::mouseClick(read, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(labelText(window, "label_BMS_SN"), QStringLiteral("BMS-T03-0003"),
                                  limit(8000));
        QTRY_COMPARE(server.bmu.requests.count(modeWrite), 1);
        QCOMPARE(info->cellsPass(), 1);
        QTest::qWait(span(700));
        QCOMPARE(server.reads, 4);
        QVERIFY(read->isEnabled());

        QTest::mouseClick(read, Qt::LeftButton);
        QTRY_COMPARE(server.bmu.requests.count(modeWrite), 2);
        QCOMPARE(server.bmu.requestsStartingWith(select).size(), 1);
        QCOMPARE(info->cellsPass(), 1);

        QTest::mouseClick(child<QPushButton>(window, "Btn_Refresh"), Qt::LeftButton);
        QTRY_COMPARE(server.bmu.requestsStartingWith(hexTextToBytes(Frames::RefreshFirst)).size(), 1);
    }

    void lvBmsAndMissingReady()
    {
        SimOptions options;
        options.profile = QStringLiteral("lv");
        SimServer server(options);
        QVERIFY(server.listen(0));
        DataReplies replies;
        replies.watch(server);
        QList<QByteArray> requests;
        connect(&server, &SimServer::requestReceived, this, [&](const QByteArray &r) { requests.append(r); });
        FastWindow window;
        window.show();
        QVERIFY(LiveTest::connectWindow(window, server.serverPort()));
        refreshAndWait(window, QString::fromLatin1(server.device().profile().serial));
        QTableWidget *cells = child<QTableWidget>(window, "tableWidget_BMS_Cells");
        // LV shape: one module of 16 cells and 8 sensors.
        QCOMPARE(cell(cells, 0, 0), QStringLiteral("Voltage"));
        QCOMPARE(cells->rowSpan(0, 0), 2);
        QCOMPARE(cell(cells, 1, 15), QStringLiteral("No.16"));
        QCOMPARE(cell(cells, 2, 0), QStringLiteral("Item"));
        QCOMPARE(background(cells, 2, 16), QColor(135, 206, 250));
        QCOMPARE(cell(cells, 3, 0), QStringLiteral("Temperature"));
        QCOMPARE(cell(cells, 3, 15), QStringLiteral("No.8"));
        QCOMPARE(cell(cells, 4, 1), QString());

        // The BMU never reports the data ready: the buttons come back, nothing is shown.
        server.device().setNeverReady(true);
        child<QComboBox>(window, "comboBox_BMSInfo")->setCurrentIndex(1);
        QPushButton *read = child<QPushButton>(window, "Btn_BMSInfo_Read");
        requests.clear();
        QTest::mouseClick(read, Qt::LeftButton);
        QVERIFY(!read->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(read->isEnabled(), limit(6000));
        QTest::qWait(span(600));
        QCOMPARE(requests.count(hexTextToBytes(Frames::BmsPoll)), 1);
        QCOMPARE(requests.count(hexTextToBytes(Frames::BmsData)), 0);
        QCOMPARE(labelText(window, "label_BMS_SN"), QString());
        QCOMPARE(cell(cells, 0, 2), QString());

        // Ready again: BMS 2's cells fill the LV shape.
        server.device().setNeverReady(false);
        QTest::mouseClick(read, Qt::LeftButton);
        const QByteArray serial2 = server.device().profile().bmsSerial(2);
        QTRY_COMPARE_WITH_TIMEOUT(labelText(window, "label_BMS_SN"), QString::fromLatin1(serial2),
                                  limit(8000));
        QCOMPARE(replies.frames.size(), 4);
        // BMS 2 was asked for: data bytes 00 02 81 00.
        bool askedBms2 = false;
        for (const QByteArray &r : requests)
            askedBms2 = askedBms2 || r.startsWith(hex("0110055000020400028100"));
        QVERIFY(askedBms2);
        const QByteArray block = replies.block(0);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(cell(cells, i / 8, 2 + 2 * (i % 8)), QString::number(word(block, 96 + 2 * i)));
        for (int i = 0; i < 8; ++i)
            QCOMPARE(cell(cells, 3, 2 + 2 * i), QString::number(quint8(block.at(354 + i))));
        QCOMPARE(cell(cells, 4, 2), QString());
        QCOMPARE(window.bmsExchange()->cellsPass(), 0);
    }

    void rxaFiveModulesSecondPass()
    {
        SimOptions options; // hv: RXA, two BMS of five modules
        SimServer server(options);
        QVERIFY(server.listen(0));
        DataReplies replies;
        replies.watch(server);
        QList<QByteArray> requests;
        connect(&server, &SimServer::requestReceived, this, [&](const QByteArray &r) { requests.append(r); });
        FastWindow window;
        window.show();
        QVERIFY(LiveTest::connectWindow(window, server.serverPort()));
        refreshAndWait(window, QString::fromLatin1(server.device().profile().serial));
        QCOMPARE(labelText(window, "label_ModuleNum"), QStringLiteral("5"));

        QTableWidget *cells = child<QTableWidget>(window, "tableWidget_BMS_Cells");
        QCOMPARE(cell(cells, 16, 0), QStringLiteral("Module 5"));
        QCOMPARE(cells->rowSpan(16, 0), 4);
        QCOMPARE(cell(cells, 19, 15), QStringLiteral("No.160"));
        QCOMPARE(cell(cells, 20, 12), QStringLiteral("Temp.-℃"));
        QCOMPARE(cell(cells, 29, 0), QStringLiteral("Module 5"));
        QCOMPARE(cell(cells, 30, 11), QStringLiteral("No.60"));

        const BmsReadExchange *info = window.bmsExchange();
        requests.clear();
        QTest::mouseClick(child<QPushButton>(window, "Btn_BMSInfo_Read"), Qt::LeftButton);
        // First pass: modules 1 to 4, then the mode word and the second pass.
        QTRY_COMPARE_WITH_TIMEOUT(replies.frames.size(), 4, limit(8000));
        QTRY_COMPARE(info->cellsPass(), 1);
        QCOMPARE(cell(cells, 16, 2), QString());
        const QByteArray first = replies.block(0);
        QCOMPARE(cell(cells, 0, 2), QString::number(word(first, 96)));
        QCOMPARE(cell(cells, 15, 16), QString::number(word(first, 96 + 254)));
        QCOMPARE(cell(cells, 30, 12), QString::number(quint8(first.at(354 + 59))));

        QTRY_COMPARE_WITH_TIMEOUT(replies.frames.size(), 8, limit(9000));
        QTRY_COMPARE(info->cellsPass(), 0);
        const QByteArray second = replies.block(4);
        for (int i = 0; i < 32; ++i)
            QCOMPARE(cell(cells, 16 + i / 8, 2 + 2 * (i % 8)), QString::number(word(second, 96 + 2 * i)));
        // Modules 1 to 4 stay as the first pass showed them.
        QCOMPARE(cell(cells, 0, 2), QString::number(word(first, 96)));
        QCOMPARE(requests.count(hexTextToBytes(Frames::ModeWrite)), 1);
        QCOMPARE(requests.count(hexTextToBytes(Frames::BmsPoll)), 2);
        QTRY_VERIFY(child<QPushButton>(window, "Btn_BMSInfo_Read")->isEnabled());
        QTest::qWait(span(700));
        QCOMPARE(replies.frames.size(), 8); // no third pass
    }
};

QTEST_MAIN(TestBms)
#include "tst_bms.moc"
