/*
 * Runs the tool against an in-process simulated battery. start() brings up the simulator on a free
 * port, makes a temporary folder, moves the process into it and writes update files for the
 * simulator's profile. It stores the members only once every step has succeeded. attach() needs a
 * successful start() first, because it reads the simulator's port. The destructor body restores
 * the previous working folder before the QTemporaryDir member is destroyed.
 */
#include "app/demomode.h"

#include "app/mainwindow.h"
#include "app/updateview.h"
#include "link/bmulink.h"
#include "sim/simserver.h"
#include "sim/simupdatefiles.h"
#include "update/updatefiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

DemoMode::DemoMode(const QString &profile) : m_profile(profile) {}

DemoMode::~DemoMode()
{
    // A folder that is some process's working folder cannot be removed on
    // Windows: the old one comes back first.
    if (m_folder)
        QDir::setCurrent(m_previousFolder);
}

bool DemoMode::start(QString *error)
{
    SimOptions options;
    options.profile = m_profile;
    auto simulator = std::make_unique<SimServer>(options);
    // Port 0 lets the system choose a free port, and attach() later reads the chosen one back
    // through serverPort().
    if (!simulator->listen(0)) {
        *error = QStringLiteral("cannot start the simulated battery: %1").arg(simulator->errorString());
        return false;
    }

    auto folder =
        std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("linkwise-demo-XXXXXX")));
    if (!folder->isValid()) {
        *error = QStringLiteral("cannot make a working folder: %1").arg(folder->errorString());
        return false;
    }
    const QString previous = QDir::currentPath();
    if (!QDir::setCurrent(folder->path())) {
        *error = QStringLiteral("cannot work in %1").arg(QDir::toNativeSeparators(folder->path()));
        return false;
    }
    if (!writeSimUpdateFiles(simulator->device().profile(), dataFolder().path(), error)) {
        // The old folder comes back before the local QTemporaryDir is removed on return, so the
        // process is never left in a deleted folder.
        QDir::setCurrent(previous);
        return false;
    }
    m_simulator = std::move(simulator);
    m_folder = std::move(folder);
    m_previousFolder = previous;
    return true;
}

QString DemoMode::workingFolder() const
{
    return m_folder ? m_folder->path() : QString();
}

void DemoMode::attach(MainWindow *window) const
{
    const QString host = QStringLiteral("127.0.0.1");
    window->link()->setEndpoint(host, m_simulator->serverPort());
    window->setStatusNote(QStringLiteral("Demo mode: simulated battery (%1) on %2:%3")
                              .arg(m_profile, host)
                              .arg(m_simulator->serverPort()));
    // Its update files are newer on purpose: told of as information.
    if (UpdateView *update = window->findChild<UpdateView *>())
        update->setNoticesAsInformation(true);
    // A zero-delay timer starts connecting only once the event loop runs.
    QTimer::singleShot(0, window, &MainWindow::connectAndRefresh);
}
