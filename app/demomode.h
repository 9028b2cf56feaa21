#pragma once

#include <QString>

#include <memory>

class MainWindow;
class QTemporaryDir;
class SimServer;

// Demo mode: the tool against a simulated battery that runs in this process
// on a free port of 127.0.0.1, with nothing of the outside needed. The
// working folder is a temporary one whose Data folder holds a BMU firmware,
// a BMS firmware and a parameter table made for the simulated battery
// (simUpdateFiles()), so that an update can be tried end to end without a
// server. When the object goes, the working folder it replaced comes back
// and the temporary one is removed with everything in it.
class DemoMode
{
public:
    // profile: a name SimProfile::byName() knows ("hv", "lv").
    explicit DemoMode(const QString &profile);
    ~DemoMode();
    DemoMode(const DemoMode &) = delete;
    DemoMode &operator=(const DemoMode &) = delete;

    // Starts the simulator and makes the working folder; false, with the
    // reason, when either fails (nothing of it is left then).
    bool start(QString *error);

    SimServer *simulator() const { return m_simulator.get(); }
    // The temporary working folder; empty before start().
    QString workingFolder() const;

    // Points the window at the simulator, names it in the status bar and,
    // once the event loop runs (after the window shows), connects and
    // refreshes.
    void attach(MainWindow *window) const;

private:
    QString m_profile;
    std::unique_ptr<SimServer> m_simulator;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_previousFolder;
};
