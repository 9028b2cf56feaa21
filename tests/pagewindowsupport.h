#pragma once

// Helpers of the window tests of the Translation and Tool pages: a main
// window whose open-file dialog is replaced, a watcher that closes message
// boxes, and the hidden pages brought to the front.

#include "app/mainwindow.h"
#include "link/bmulink.h"

#include <QApplication>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

namespace PageTest {

// Records what the open-file dialog was asked ("caption|filter") and in which
// folder it started, and answers with a chosen path (empty: the user cancels).
class PickerWindow : public MainWindow
{
public:
    QString askOpenPath(const QString &caption, const QString &filter, const QString &folder) override
    {
        asked << caption + QLatin1Char('|') + filter;
        folders << folder;
        return answer;
    }
    QStringList asked;
    QStringList folders;
    QString answer;
};

// Closes every message box that opens and remembers title, text and buttons.
class BoxWatch : public QObject
{
public:
    QStringList titles;
    QStringList texts;
    QList<QMessageBox::StandardButtons> buttons;

    BoxWatch()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                texts << box->text();
                buttons << box->standardButtons();
                box->done(0);
            }
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

// Shows the window with the hidden pages enabled and the page of the
// History tab named page ("tab_7" Translation, "tab_13" Tool) in front.
// Nothing here connects: the BMU endpoint is a closed loopback port.
inline bool showHistoryPage(MainWindow &window, const char *page)
{
    window.link()->setEndpoint(QStringLiteral("127.0.0.1"), 1);
    window.showAllPages();
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *history = window.findChild<QTabWidget *>(QStringLiteral("tabWidget_History"));
    auto *historyTab = window.findChild<QWidget *>(QStringLiteral("tab_3"));
    auto *pageWidget = window.findChild<QWidget *>(QLatin1String(page));
    if (!tabs || !history || !historyTab || !pageWidget)
        return false;
    tabs->setCurrentWidget(historyTab);
    history->setCurrentWidget(pageWidget);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

} // namespace PageTest
