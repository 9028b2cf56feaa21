#pragma once

// Helpers of the update window tests: update files in the Data folder of the
// working directory and the refresh of a system they fit.

#include "live/systeminfo.h"
#include "livetestsupport.h"
#include "update/updatefiles.h"

#include "app/serverdialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTextEdit>
#include <QTimer>

#include <functional>

namespace UpdateTest {

struct Running
{
    int bmuMain = 3;
    int bmuSub = 10;
    int bmsMain = 3;
    int bmsSub = 5;
    bool hv = true;
};

// The block of a refresh: an HV system (serial "T03...") of battery code 2
// (RXA) or an LV system (RYA), both sections "A", with the given versions.
inline SystemInfo systemOf(const Running &r)
{
    QByteArray block = LiveTest::systemBlock(
        r.hv ? QByteArray("T03ABCDEFG00000001") : QByteArray("L02ABCDEFG00000001"), 0x11, 2);
    block[27] = char(r.bmuMain);
    block[28] = char(r.bmuSub);
    block[31] = char(r.bmsMain);
    block[32] = char(r.bmsSub);
    return SystemInfo::fromBlock(block);
}

inline QByteArray image(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + size) & 0xFF);
    return bytes;
}

// The name a firmware file carries (section B); crcText empty: the right CRC.
inline QString firmwareName(const QString &target, const QString &generation, int main, int sub,
                            const QByteArray &bytes, const QString &crcText = QString())
{
    return QStringLiteral("%1-%2-%3.%4-B-%5.bin")
        .arg(target, generation)
        .arg(main)
        .arg(sub)
        .arg(crcText.isEmpty() ? fileCrcText(bytes) : crcText);
}

inline bool writeDataFile(const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(QStringLiteral("Data"));
    QFile file(QStringLiteral("Data/") + name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A parameter-table file: one line of Base64 over the hex text of the table
// and its CRC, low byte first; the table's version sits at bytes 1057 and 1059.
inline QByteArray tableFile(const QByteArray &table, const QString &crcText)
{
    return (table + QByteArray::fromHex(crcText.toLatin1())).toHex(' ').toBase64();
}

inline QByteArray tableBytes(int main, int sub)
{
    QByteArray table = image(1068);
    table[1057] = char(main);
    table[1059] = char(sub);
    return table;
}

inline QStringList linesOf(QTextEdit *box)
{
    return box->toPlainText().split(QLatin1Char('\n'));
}

// Deals with the server dialog once it runs modal: the dialog's exec() would
// otherwise hold the test's own wait.
class DialogHandler : public QObject
{
public:
    explicit DialogHandler(std::function<void(ServerDialog *)> handle) : m_handle(std::move(handle))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *d = qobject_cast<ServerDialog *>(QApplication::activeModalWidget())) {
                m_timer.stop();
                m_handle(d);
                handled = true;
            }
        });
        m_timer.start(20);
    }
    bool handled = false;

private:
    std::function<void(ServerDialog *)> m_handle;
    QTimer m_timer;
};

} // namespace UpdateTest
