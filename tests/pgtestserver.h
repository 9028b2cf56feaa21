/*
 * Runs a throwaway PostgreSQL server for tests. The constructor writes the password file, hands
 * the folder to the postgres user when running as root, picks a port, runs initdb and then
 * start(); each failure is recorded in m_error and construction stops. start() launches postgres
 * on that folder and port and polls a probe connection until it answers, and stop() signals the
 * process and falls back to a kill. reset() and run() open short-lived named QPSQL connections as
 * the one user.
 */
#pragma once

// A PostgreSQL 15 server for the archive's tests: Debian's initdb and
// postgres on 127.0.0.1 and a free port, in a temporary folder, with a
// password for its one user. Run as root (as CI is), the server runs as the
// `postgres` system user through setpriv; it is stopped by its own pid.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

class PgTestServer
{
public:
    static constexpr const char *Bin = "/usr/lib/postgresql/15/bin/";

    PgTestServer()
    {
        // Without a folder or the binary nothing else runs, and m_port stays 0.
        if (!m_folder.isValid() || !QFileInfo::exists(QStringLiteral("%1postgres").arg(QLatin1String(Bin)))) {
            m_error = QStringLiteral("PostgreSQL 15 is not installed (scripts/setup installs it)");
            return;
        }
        QFile pw(path(QStringLiteral("initdb-password")));
        // initdb's --pwfile takes the superuser password from the first line of this file.
        if (!pw.open(QIODevice::WriteOnly) || pw.write(password().toUtf8() + '\n') < 0) {
            m_error = QStringLiteral("the password file cannot be written");
            return;
        }
        pw.close();
        // Only an effective uid of 0 switches users; otherwise m_uid stays 0 and startAsServerUser
        // runs the binaries directly.
        if (::geteuid() == 0) {
            const passwd *p = ::getpwnam("postgres");
            if (!p) {
                m_error =
                    QStringLiteral("running as root, but there is no postgres user to run the server as");
                return;
            }
            m_uid = p->pw_uid;
            m_gid = p->pw_gid;
            // The server's user must reach its folder.
            for (const QString &f : {m_folder.path(), path(QStringLiteral("initdb-password"))})
                if (::chown(QFile::encodeName(f).constData(), m_uid, m_gid) != 0)
                    m_error = QStringLiteral("cannot hand %1 to the postgres user").arg(f);
            // Every path is tried before this check, and the message kept is that of the last
            // chown that failed.
            if (!m_error.isEmpty())
                return;
        }
        // Listening on port 0 makes the system pick a free port; closing the probe releases it for
        // the server to bind in start().
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();

        QProcess initdb;
        initdb.setProcessChannelMode(QProcess::MergedChannels);
        // With scram-sha-256 every connection must give the password, which is why connection()
        // always sets it.
        startAsServerUser(&initdb, QStringLiteral("initdb"),
                          {QStringLiteral("-D"), path(QStringLiteral("data")), QStringLiteral("-U"), user(),
                           QStringLiteral("--pwfile=") + path(QStringLiteral("initdb-password")),
                           QStringLiteral("-A"), QStringLiteral("scram-sha-256"), QStringLiteral("--no-sync"),
                           QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C")});
        // The merged output of initdb becomes the error text, for a timeout after 120 s as well as
        // for a nonzero exit.
        if (!initdb.waitForFinished(120000) || initdb.exitCode() != 0) {
            m_error = QStringLiteral("initdb failed: ") + QString::fromLocal8Bit(initdb.readAll());
            return;
        }
        // The result is not checked here; a failure shows in error() and isRunning().
        start();
    }

    // The body runs before the members are destroyed, so the server has ended or been killed
    // before m_folder removes its data.
    ~PgTestServer() { stop(SIGINT); }

    // One object owns one server process and its folder, so it cannot be copied.
    PgTestServer(const PgTestServer &) = delete;
    PgTestServer &operator=(const PgTestServer &) = delete;

    static QString user() { return QStringLiteral("lwarchive"); }
    static QString password() { return QStringLiteral("s3cret-Pa55-word"); }
    static QString database() { return QStringLiteral("postgres"); }
    int port() const { return m_port; }
    qint64 pid() const { return m_server.processId(); }
    QString error() const { return m_error; }
    // A recorded error makes this false even while the process is still up, for example after the
    // probe gave up.
    bool isRunning() const { return m_server.state() == QProcess::Running && m_error.isEmpty(); }
    QString url() const
    {
        return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3").arg(user()).arg(m_port).arg(database());
    }

    // Starts the server on its folder (again after stop()); waits until it
    // takes connections.
    bool start()
    {
        // Cleared so a restart after an earlier failure reports only its own outcome.
        m_error.clear();
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startAsServerUser(&m_server, QStringLiteral("postgres"),
                          {QStringLiteral("-D"), path(QStringLiteral("data")), QStringLiteral("-p"),
                           QString::number(m_port), QStringLiteral("-c"),
                           QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
                           QStringLiteral("unix_socket_directories=") + m_folder.path(), QStringLiteral("-c"),
                           QStringLiteral("fsync=off"), QStringLiteral("-c"),
                           QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
                           QStringLiteral("log_min_messages=panic")});
        if (!m_server.waitForStarted(10000)) {
            m_error = QStringLiteral("postgres did not start");
            return false;
        }
        // 300 tries with 100 ms sleeps give about 30 s plus connect time; the loop ends early if
        // the process has already exited.
        for (int i = 0; i < 300; ++i) {
            if (canConnect())
                return true;
            if (m_server.state() != QProcess::Running)
                break;
            QThread::msleep(100);
        }
        m_error = QStringLiteral("postgres does not take connections");
        return false;
    }

    // SIGINT: a fast shutdown; SIGQUIT: the server goes away at once, as a
    // crashed or unplugged one does (it recovers at the next start).
    void stop(int signal)
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_server.processId()), signal);
        // A 20 s grace period for the chosen signal, then SIGKILL.
        if (!m_server.waitForFinished(20000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    // Empties the database: every table of the archive goes.
    bool reset()
    {
        bool ok = false;
        {
            // The inner scope destroys the handle before removeDatabase, which otherwise finds the
            // connection still in use.
            QSqlDatabase db = connection(QStringLiteral("pgtest-reset"));
            if (db.open()) {
                QSqlQuery q(db);
                // CASCADE drops every object in the schema; the schema is recreated only if the
                // drop succeeded.
                ok = q.exec(QStringLiteral("DROP SCHEMA public CASCADE")) &&
                     q.exec(QStringLiteral("CREATE SCHEMA public"));
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pgtest-reset"));
        return ok;
    }

    // Runs statements on the database (a fixture, a check).
    bool run(const QStringList &statements, QString *error = nullptr)
    {
        bool ok = true;
        {
            QSqlDatabase db = connection(QStringLiteral("pgtest-run"));
            // When open fails, the loop breaks before any statement and error is left untouched.
            ok = db.open();
            QSqlQuery q(db);
            for (const QString &s : statements) {
                if (!ok)
                    break;
                // Stops at the first failing statement; the ones after it never run.
                ok = q.exec(s);
                if (!ok && error)
                    *error = q.lastError().text();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pgtest-run"));
        return ok;
    }

private:
    QString path(const QString &name) const { return QDir(m_folder.path()).filePath(name); }

    // Each helper uses its own connection name, so the one connection it uses and then removes is
    // never another helper's.
    QSqlDatabase connection(const QString &name) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port);
        db.setUserName(user());
        db.setPassword(password());
        db.setDatabaseName(database());
        return db;
    }

    bool canConnect() const
    {
        bool ok = false;
        {
            QSqlDatabase db = connection(QStringLiteral("pgtest-probe"));
            ok = db.open();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pgtest-probe"));
        return ok;
    }

    void startAsServerUser(QProcess *process, const QString &program, const QStringList &arguments) const
    {
        const QString binary = QLatin1String(Bin) + program;
        process->setWorkingDirectory(m_folder.path());
        // A uid of 0 means no switch was set up, so the binary starts directly.
        if (m_uid == 0) {
            process->start(binary, arguments);
            return;
        }
        // setpriv sets real and effective user and group to the postgres user and drops
        // supplementary groups before running the binary.
        process->start(QStringLiteral("setpriv"),
                       QStringList{QStringLiteral("--reuid=%1").arg(m_uid),
                                   QStringLiteral("--regid=%1").arg(m_gid), QStringLiteral("--clear-groups"),
                                   QStringLiteral("--"), binary} +
                           arguments);
    }

    QTemporaryDir m_folder;
    QProcess m_server;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    int m_port = 0;
    QString m_error;
};
