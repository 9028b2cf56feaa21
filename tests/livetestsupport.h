#pragma once

// Helpers of the live-data window tests: a scripted BMU on loopback for
// exact-frame cases, a watcher that closes message boxes, and the loopback
// connection of a main window.

#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "link/crc.h"
#include "link/modbusframe.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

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

inline QByteArray withCrc(QByteArray frame)
{
    const int crc = crc16Modbus(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

// A BMU whose answers the test writes: every whole request frame goes to the
// handler, whose result (without CRC; empty = no answer) is sent back.
class ScriptedBmu : public QObject
{
public:
    std::function<QByteArray(const QByteArray &request)> handler;
    QList<QByteArray> requests;

    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    for (const QByteArray &request : m_cutter.feed(s->readAll())) {
                        requests.append(request);
                        const QByteArray reply = handler ? handler(request) : QByteArray();
                        if (!reply.isEmpty())
                            s->write(withCrc(reply));
                    }
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    // Requests whose frame starts with these bytes.
    QList<QByteArray> requestsStartingWith(const QByteArray &prefix) const
    {
        QList<QByteArray> found;
        for (const QByteArray &r : requests) {
            if (r.startsWith(prefix))
                found.append(r);
        }
        return found;
    }

private:
    QTcpServer m_server;
    FrameCutter m_cutter{FrameCutter::Kind::Request};
};

// Closes every message box that opens and remembers its title and text.
class BoxCloser : public QObject
{
public:
    QStringList titles;
    QStringList texts;

    BoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                texts << box->text();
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

} // namespace LiveTest
