#pragma once

// Helpers of the window tests: a scripted BMU on loopback for exact-frame
// cases, a watcher that closes message boxes, and the loopback connection of
// a main window.

#include "app/mainwindow.h"
#include "link/bmulink.h"
#include "scriptedbmu.h"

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

} // namespace LiveTest
