#pragma once

// Helpers of the window tests: a scripted BMU on loopback for exact-frame
// cases, a watcher that closes message boxes, and the loopback connection of
// a main window.

#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "scriptedbmu.h"
#include "session/bmusession.h"
#include "sim/simserver.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace LiveTest {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A widget of the form by its object name.
template <typename T> T *child(MainWindow &w, const char *name)
{
    T *c = w.findChild<T *>(QLatin1String(name));
    Q_ASSERT(c);
    return c;
}

inline QString labelText(MainWindow &w, const char *name)
{
    return child<QLabel>(w, name)->text();
}

using TestBmu::withCrc;
using ScriptedBmu = TestBmu::ScriptedBmu;

// A system information block as a refresh assembles it: the serial number,
// the unit byte (HV: BMS count and modules as two hex digits; LV: the number
// of towers) and the battery type code; every other value 0.
inline QByteArray systemBlock(const QByteArray &serial, quint8 unitByte, quint8 batteryCode)
{
    QByteArray block(81, '\0');
    block[0] = 0x01;
    block[1] = 0x03;
    block[2] = char(0xCC);
    block.replace(3, serial.size(), serial);
    block[36] = char(unitByte);
    block[37] = char(batteryCode);
    return block;
}

// What the window shows and keeps after a refresh of such a system.
inline void showSystem(MainWindow &w, const QByteArray &serial, quint8 unitByte = 0x11,
                       quint8 batteryCode = 1)
{
    w.session()->takeSystemInfo(SystemInfo::fromBlock(systemBlock(serial, unitByte, batteryCode)));
}

// Closes every message box that opens and remembers its title and text.
class BoxCloser : public QObject
{
public:
    QStringList titles;
    QStringList texts;
    QList<bool> cancelIsDefault;
    QList<bool> okAndCancel;

    BoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                texts << box->text();
                cancelIsDefault << (static_cast<QAbstractButton *>(box->defaultButton()) ==
                                    box->button(QMessageBox::Cancel));
                okAndCancel << (box->standardButtons() == (QMessageBox::Ok | QMessageBox::Cancel));
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

// Points the window at the loopback port and connects (no message box).
inline bool connectWindow(MainWindow &window, quint16 port)
{
    window.link()->setEndpoint(QStringLiteral("127.0.0.1"), port);
    return window.link()->connectBlocking(3000);
}

// The BMS data replies a simulator sends, in order: four window reads make
// one block.
struct DataReplies
{
    QList<QByteArray> frames;
    void watch(SimServer &server)
    {
        QObject::connect(&server, &SimServer::bytesSent, &server, [this](const QByteArray &bytes) {
            if (bytes.size() == 135 && bytes.startsWith(hex("010382")))
                frames.append(bytes);
        });
    }
    // The block the four replies from index first make up.
    QByteArray block(int first) const
    {
        QByteArray b;
        for (int i = 0; i < 4; ++i)
            b += frames.at(first + i).mid(5, i < 3 ? 128 : 36);
        return b;
    }
};

} // namespace LiveTest
