#pragma once

// A firmware server for tests and benchmarks: tests/ftpserver.py (pyftpdlib)
// on 127.0.0.1, started with Debian's interpreter and ended by its own pid.
// One server serves a whole test program: setControl() changes its users and
// faults between cases, clear() empties its Data folder.

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class FtpTestServer
{
public:
    // extraArguments: fault switches such as {"--stall", "a.bin:1"}.
    FtpTestServer(const QString &user, const QString &password, const QStringList &extraArguments = {})
    {
        QDir(m_root.path()).mkpath(QStringLiteral("Data"));
        QStringList arguments{QStringLiteral(FTP_SERVER_SCRIPT),
                              QStringLiteral("--root"),
                              m_root.path(),
                              QStringLiteral("--user"),
                              user,
                              QStringLiteral("--password"),
                              password,
                              QStringLiteral("--control"),
                              controlPath()};
        arguments += extraArguments;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (!m_process.waitForStarted(5000))
            return;
        while (m_port == 0 && m_process.waitForReadyRead(10000)) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("PORT "))
                    m_port = line.mid(5).toInt();
            }
        }
    }

    ~FtpTestServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate(); // SIGTERM to the server's own pid
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    FtpTestServer(const FtpTestServer &) = delete;
    FtpTestServer &operator=(const FtpTestServer &) = delete;

    int port() const { return m_port; }
    // The server's folder "Data", which the list file and update files go in.
    QString dataPath() const { return QDir(m_root.path()).filePath(QStringLiteral("Data")); }

    // Users and faults besides those of the command line (keys in
    // tests/ftpserver.py); the server reads them at its next command.
    bool setControl(const QJsonObject &control) const
    {
        QFile file(controlPath());
        const QByteArray bytes = QJsonDocument(control).toJson(QJsonDocument::Compact);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Removes every file of the Data folder.
    void clear() const
    {
        QDir data(dataPath());
        for (const QString &name : data.entryList(QDir::Files | QDir::Hidden))
            data.remove(name);
    }

    bool put(const QString &name, const QByteArray &bytes) const
    {
        QFile file(QDir(dataPath()).filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private:
    QString controlPath() const { return QDir(m_root.path()).filePath(QStringLiteral("control.json")); }

    QTemporaryDir m_root;
    QProcess m_process;
    int m_port = 0;
};
