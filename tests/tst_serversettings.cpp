// Where the firmware server's settings are kept: host, port and user in the
// user's settings file, the password in a PasswordStore (here the in-memory
// one, standing in for a keyring that works, refuses or never answers). The
// real keyring is tested in tst_keychainstore.

#include "keyringtestsupport.h"
#include "platform/platformrules.h"
#include "update/passwordstore.h"
#include "update/serversettings.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

using Behaviour = MemoryPasswordStore::Behaviour;
using Result = PasswordStore::Result;

using Loaded = LoadedSettings;

namespace {

ServerSettings typed(const QString &password)
{
    return typedSettings(password);
}

} // namespace

class TstServerSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void storeAnswers_data();
    void storeAnswers();
    void answersComeLaterAndOnlyToTheLiving();
    void savedPasswordStaysOutOfTheFile_data();
    void savedPasswordStaysOutOfTheFile();
    void nothingSavedGivesTheShippedPassword();
    void earlierPlainPasswordMoves_data();
    void earlierPlainPasswordMoves();
    void noKeyringHoldsThePasswordForThisRun_data();
    void noKeyringHoldsThePasswordForThisRun();

private:
    std::unique_ptr<QSettings> openFile() const
    {
        return std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    }
    QByteArray fileBytes() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    ServerSettingsStore::OpenSettings opener() const
    {
        return [this] { return openFile(); };
    }
    // The file holds none of the password's forms.
    void verifyFileLacks(const QString &password) const
    {
        const QByteArray bytes = fileBytes();
        QVERIFY(!bytes.isEmpty());
        QVERIFY2(!bytes.contains(password.toUtf8()), bytes.constData());
        QVERIFY2(!bytes.toLower().contains(QUrl::toPercentEncoding(password).toLower()), bytes.constData());
        QVERIFY(!openFile()->contains(QStringLiteral("server/password")));
    }

    QTemporaryDir m_dir;
    QString m_path;
};

void TstServerSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Nothing here may reach the user's own settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("user"));
}

void TstServerSettings::init()
{
    m_path = m_dir.filePath(QStringLiteral("conf/%1.ini").arg(QTest::currentTestFunction()));
    QFile::remove(m_path);
}

void TstServerSettings::storeAnswers_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<Result>("written");
    QTest::addColumn<Result>("readBack");
    QTest::addColumn<QString>("password");
    QTest::addColumn<Result>("removed");
    QTest::addColumn<Result>("readAfterRemove");

    QTest::newRow("keeps") << Behaviour::Keeps << Result::Ok << Result::Ok << "s3cret" << Result::Ok
                           << Result::NotFound;
    QTest::newRow("no keyring") << Behaviour::NoKeyring << Result::NoKeyring << Result::NoKeyring << QString()
                                << Result::NoKeyring << Result::NoKeyring;
    QTest::newRow("silent: the time limit answers")
        << Behaviour::Silent << Result::NoKeyring << Result::NoKeyring << QString() << Result::NoKeyring
        << Result::NoKeyring;
}

void TstServerSettings::storeAnswers()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(Result, written);
    QFETCH(Result, readBack);
    QFETCH(QString, password);
    QFETCH(Result, removed);
    QFETCH(Result, readAfterRemove);

    MemoryPasswordStore store(behaviour);
    store.setTimeLimit(150);
    QObject context;
    QList<Result> results;
    QString read;
    QElapsedTimer clock;
    clock.start();
    store.write("k", "s3cret", &context, [&](Result r) { results << r; });
    QTRY_COMPARE(results.size(), 1);
    store.read("k", &context, [&](Result r, const QString &p) {
        results << r;
        read = p;
    });
    QTRY_COMPARE(results.size(), 2);
    QCOMPARE(read, password);
    store.remove("k", &context, [&](Result r) { results << r; });
    QTRY_COMPARE(results.size(), 3);
    store.read("k", &context, [&](Result r, const QString &) { results << r; });
    QTRY_COMPARE(results.size(), 4);
    QCOMPARE(results, (QList<Result>{written, readBack, removed, readAfterRemove}));
    if (behaviour == Behaviour::Silent)
        QVERIFY(clock.elapsed() >= 4 * 150);
    // Each call answered once.
    QTest::qWait(200);
    QCOMPARE(results.size(), 4);
    QCOMPARE(store.calls(), 4);
}

void TstServerSettings::answersComeLaterAndOnlyToTheLiving()
{
    MemoryPasswordStore store;
    int answers = 0;
    {
        QObject context;
        store.write("k", "pw", &context, [&](Result) { ++answers; });
        // Never from inside the call, even when the store knows at once.
        QCOMPARE(answers, 0);
        QTRY_COMPARE(answers, 1);
    }
    {
        auto *context = new QObject;
        store.read("k", context, [&](Result, const QString &) { ++answers; });
        delete context; // the caller is gone before the answer
    }
    QTest::qWait(50);
    QCOMPARE(answers, 1);
}

void TstServerSettings::savedPasswordStaysOutOfTheFile_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "n3w-Secret";
    QTest::newRow("at sign and percent") << "s3cret@x%40";
    QTest::newRow("ini syntax and non-ASCII") << "pä;ss w=rd\"[x]";
}

void TstServerSettings::savedPasswordStaysOutOfTheFile()
{
    QFETCH(QString, password);
    MemoryPasswordStore keyring;
    {
        ServerSettingsStore store(&keyring, opener());
        const auto [took, answered] = saveTo(store, typed(password));
        QVERIFY(answered);
        QVERIFY(took);
    }
    verifyFileLacks(password);
    QVERIFY(keyring.contains(ServerSettingsStore::PasswordKey));
    QVERIFY2(isPrivateToUser(hostSystem(), m_path, QFile::permissions(m_path), QDir::homePath(),
                             QCoreApplication::applicationDirPath()),
             qPrintable(m_path));

    // The next run: host, port and user from the file, the password from the keyring.
    ServerSettingsStore nextRun(&keyring, opener());
    const Loaded loaded = loadFrom(nextRun);
    QVERIFY(loaded.answered);
    QVERIFY(loaded.keyring);
    QCOMPARE(loaded.settings, typed(password));
}

void TstServerSettings::nothingSavedGivesTheShippedPassword()
{
    MemoryPasswordStore keyring;
    ServerSettingsStore store(&keyring, opener());
    const Loaded loaded = loadFrom(store);
    QVERIFY(loaded.answered);
    QVERIFY(loaded.keyring);
    QCOMPARE(loaded.settings, ServerSettings::defaults());
}

void TstServerSettings::earlierPlainPasswordMoves_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<bool>("moved");
    QTest::newRow("keyring takes it: out of the file") << Behaviour::Keeps << true;
    QTest::newRow("no keyring: stays where it was") << Behaviour::NoKeyring << false;
    QTest::newRow("keyring too slow: stays where it was") << Behaviour::Silent << false;
}

void TstServerSettings::earlierPlainPasswordMoves()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(bool, moved);
    const QString old = QStringLiteral("0ld-plain@pw");
    {
        // As an earlier version wrote it.
        const std::unique_ptr<QSettings> file = openFile();
        file->setValue("server/host", "127.0.0.1");
        file->setValue("server/port", 2121);
        file->setValue("server/user", "service");
        file->setValue("server/password", old);
    }
    QVERIFY(fileBytes().contains(old.toUtf8()));

    MemoryPasswordStore keyring(behaviour);
    keyring.setTimeLimit(150);
    ServerSettingsStore store(&keyring, opener());
    const Loaded loaded = loadFrom(store);
    QVERIFY(loaded.answered);
    // Either way the password works for this run.
    QCOMPARE(loaded.settings, typed(old));
    QCOMPARE(loaded.keyring, moved);
    QCOMPARE(keyring.contains(ServerSettingsStore::PasswordKey), moved);
    QCOMPARE(fileBytes().contains(old.toUtf8()), !moved);
    QCOMPARE(openFile()->value("server/host").toString(), QStringLiteral("127.0.0.1"));
    if (!moved)
        return;
    verifyFileLacks(old);
    // Once moved, the next run finds it in the keyring.
    ServerSettingsStore nextRun(&keyring, opener());
    const Loaded again = loadFrom(nextRun);
    QVERIFY(again.keyring);
    QCOMPARE(again.settings, typed(old));
}

void TstServerSettings::noKeyringHoldsThePasswordForThisRun_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::newRow("no keyring") << Behaviour::NoKeyring;
    QTest::newRow("keyring too slow") << Behaviour::Silent;
}

void TstServerSettings::noKeyringHoldsThePasswordForThisRun()
{
    QFETCH(Behaviour, behaviour);
    const QString password = QStringLiteral("this-run-0nly");
    MemoryPasswordStore keyring(behaviour);
    keyring.setTimeLimit(150);
    ServerSettingsStore store(&keyring, opener());

    const Loaded before = loadFrom(store);
    QVERIFY(before.answered);
    QVERIFY(!before.keyring); // the dialog says so before anything is typed

    const auto [took, answered] = saveTo(store, typed(password));
    QVERIFY(answered);
    QVERIFY(!took);
    verifyFileLacks(password);
    QVERIFY(!keyring.contains(ServerSettingsStore::PasswordKey));

    // This run: the typed password, without asking the keyring again.
    const int calls = keyring.calls();
    const Loaded thisRun = loadFrom(store);
    QVERIFY(thisRun.answered);
    QVERIFY(!thisRun.keyring);
    QCOMPARE(thisRun.settings, typed(password));
    QCOMPARE(keyring.calls(), calls);

    // The next run has the file's host, port and user and the shipped password.
    ServerSettingsStore nextRun(&keyring, opener());
    const Loaded next = loadFrom(nextRun);
    QVERIFY(next.answered);
    ServerSettings expected = typed(ServerSettings::defaults().password);
    QCOMPARE(next.settings, expected);
}

QTEST_GUILESS_MAIN(TstServerSettings)
#include "tst_serversettings.moc"
