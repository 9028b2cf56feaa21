#pragma once

// Helpers of the bridge tests: Debian's mosquitto broker started on a free
// loopback port with a configuration of the test's own (anonymous, with a
// password file made by mosquitto_passwd, with TLS from a CA made by openssl
// in the test), and a subscriber on libmosquitto's own threaded loop, apart
// from the client under test.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <mosquitto.h>

#include <functional>

namespace MqttTest {

// A free port on 127.0.0.1 (free when asked; taken by the broker right after).
inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

inline bool run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, made with openssl in folder: ca.crt, server.crt, server.key.
inline bool makeCertificates(const QString &folder, const QString &caName = QStringLiteral("ca"))
{
    const QString ec = QStringLiteral("ec");
    const QStringList curve{QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1")};
    QFile ext(folder + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") <= 0)
        return false;
    ext.close();
    return run(QStringLiteral("openssl"),
               QStringList{"req", "-x509", "-newkey", ec} + curve +
                   QStringList{"-nodes", "-keyout", caName + ".key", "-out", caName + ".crt", "-days", "2",
                               "-subj", "/CN=Linkwise test CA " + caName},
               folder) &&
           (caName != QLatin1String("ca") ||
            (run(QStringLiteral("openssl"),
                 QStringList{"req", "-newkey", ec} + curve +
                     QStringList{"-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                                 "/CN=localhost"},
                 folder) &&
             run(QStringLiteral("openssl"),
                 {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                  "-out", "server.crt", "-days", "2", "-extfile", "server.ext"},
                 folder)));
}

// One mosquitto broker of the test. Run as root it drops to its own user, so
// its folder and files are readable by all (they are the test's throwaway
// fixtures).
class Broker
{
public:
    struct Options
    {
        bool anonymous = true;
        QString user; // with a password: a password file made by mosquitto_passwd
        QString password;
        bool tls = false; // a second listener with TLS (certificates made in the folder)
    };

    explicit Broker(const Options &options) : m_options(options)
    {
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                QFile::ExeOther);
    }
    ~Broker() { stop(); }

    QString folder() const { return m_dir.path(); }
    quint16 port() const { return m_port; }
    quint16 tlsPort() const { return m_tlsPort; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    qint64 pid() const { return m_process.processId(); }
    QByteArray log() const { return m_log; }

    // Writes the configuration (once) and starts the broker on its ports;
    // true once it takes connections.
    bool start()
    {
        if (m_port == 0 && !configure())
            return false;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_log += m_process.readAll(); });
        m_process.start(QStringLiteral("/usr/sbin/mosquitto"),
                        {"-c", m_dir.filePath(QStringLiteral("mosquitto.conf"))});
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(200))
                return true;
            if (m_process.state() != QProcess::Running)
                return false;
            QTest::qWait(50);
        }
        return false;
    }

    // Ends the broker by its process id.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        m_process.disconnect();
    }

private:
    bool configure()
    {
        m_port = freePort();
        QByteArray conf = "per_listener_settings false\npersistence false\nlog_dest stderr\n"
                          "log_type error\nlog_type warning\n";
        conf += "listener " + QByteArray::number(m_port) + " 127.0.0.1\n";
        if (m_options.tls) {
            if (!makeCertificates(m_dir.path()))
                return false;
            m_tlsPort = freePort();
            conf += "listener " + QByteArray::number(m_tlsPort) + " 127.0.0.1\n";
            conf += "cafile " + caFile().toUtf8() + "\ncertfile " + m_dir.filePath("server.crt").toUtf8() +
                    "\nkeyfile " + m_dir.filePath("server.key").toUtf8() + "\n";
        }
        if (!m_options.user.isEmpty()) {
            const QString passwd = m_dir.filePath(QStringLiteral("passwd"));
            if (!run(QStringLiteral("/usr/bin/mosquitto_passwd"),
                     {"-b", "-c", passwd, m_options.user, m_options.password}, m_dir.path()))
                return false;
            conf += "password_file " + passwd.toUtf8() + "\n";
        }
        conf += m_options.anonymous ? "allow_anonymous true\n" : "allow_anonymous false\n";
        QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!file.open(QIODevice::WriteOnly) || file.write(conf) != conf.size())
            return false;
        file.close();
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::setPermissions(m_dir.filePath(name),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return true;
    }

    Options m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QByteArray m_log;
};

// One message as the subscriber got it.
struct Message
{
    QString topic;
    QByteArray payload;
    bool retained = false;
};

// A subscriber on libmosquitto's own network thread; it subscribes again
// after every reconnection. The test thread reads what came.
class Subscriber
{
public:
    Subscriber(quint16 port, const QStringList &filters, const QString &user = QString(),
               const QString &password = QString())
        : m_filters(filters)
    {
        mosquitto_lib_init();
        m_mosq = mosquitto_new(nullptr, true, this);
        if (!user.isEmpty())
            mosquitto_username_pw_set(m_mosq, user.toUtf8().constData(), password.toUtf8().constData());
        mosquitto_connect_callback_set(m_mosq, [](mosquitto *m, void *self, int rc) {
            if (rc != 0)
                return;
            auto *s = static_cast<Subscriber *>(self);
            for (const QString &f : s->m_filters)
                mosquitto_subscribe(m, nullptr, f.toUtf8().constData(), 1);
            QMutexLocker lock(&s->m_mutex);
            ++s->m_connects;
        });
        mosquitto_message_callback_set(m_mosq, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *s = static_cast<Subscriber *>(self);
            QMutexLocker lock(&s->m_mutex);
            s->m_messages.append({QString::fromUtf8(m->topic),
                                  QByteArray(static_cast<const char *>(m->payload), m->payloadlen),
                                  m->retain});
        });
        mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
        mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_mosq);
    }

    ~Subscriber()
    {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, true);
        mosquitto_destroy(m_mosq);
    }

    // Publishes from the test (QoS 1); false when the broker is not there.
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false)
    {
        return mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(), payload.size(),
                                 payload.constData(), 1, retain) == MOSQ_ERR_SUCCESS;
    }

    int connects() const
    {
        QMutexLocker lock(&m_mutex);
        return m_connects;
    }

    QVector<Message> messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_messages.clear();
    }

    // The messages of a topic, oldest first.
    QVector<Message> on(const QString &topic) const
    {
        QVector<Message> out;
        for (const Message &m : messages()) {
            if (m.topic == topic)
                out.append(m);
        }
        return out;
    }

    // Waits (the test's event loop running) until pass holds; false after ms.
    bool waitFor(const std::function<bool()> &pass, int ms) const
    {
        QElapsedTimer waited;
        waited.start();
        while (!pass()) {
            if (waited.elapsed() > ms)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

private:
    QStringList m_filters;
    mosquitto *m_mosq = nullptr;
    mutable QMutex m_mutex;
    QVector<Message> m_messages;
    int m_connects = 0;
};

} // namespace MqttTest
