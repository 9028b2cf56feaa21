// The server password in the system's keyring through QtKeychain. CTest runs
// this program twice: beside a Secret Service on a private session bus
// (tst_keychainstore_keyring, through keyring-session.sh) and with no session
// bus at all (tst_keychainstore). Each case states what either must give.

#include "keyringtestsupport.h"
#include "update/keychainpasswordstore.h"
#include "update/serversettingsstore.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

using Result = PasswordStore::Result;

namespace {

// Service name under which KeychainPasswordStore keeps the entries of this test; init removes the
// ServerSettingsStore::PasswordKey entry before each case, so no case sees a password left by an
// earlier one.
const char *const Service = "LinkwisePlus-test";

// Text of every message logged while a case runs: init clears it and installs collect, cleanup
// uninstalls the handler, and the cases then check that no line holds the password they used.
QStringList logged;
// Keeps only the message text and drops type and context; while it is installed, messages are
// collected here instead of going to the default output.
void collect(QtMsgType, const QMessageLogContext &, const QString &text)
{
    logged << text;
}

// Builds the settings value for a given password, used both as the input a case saves and as the
// value it expects to load back.
ServerSettings typed(const QString &password)
{
    return typedSettings(password);
}

// Flattens the loaded result to a pair so that one QCOMPARE against std::make_pair checks the
// settings and whether the password came from the keyring.
std::pair<ServerSettings, bool> load(ServerSettingsStore &store)
{
    const LoadedSettings loaded = loadFrom(store);
    return {loaded.settings, loaded.keyring};
}

// Keeps only the first element of saveTo's answer; settingsThroughTheKeyring expects it to equal
// m_keyring, so it is true when a keyring is present and false when there is none.
bool save(ServerSettingsStore &store, const ServerSettings &settings)
{
    return saveTo(store, settings).first;
}

} // namespace

// Each case checks the outcome that fits the environment recorded in m_keyring, so the same binary
// passes both with and without a keyring.
class TstKeychainStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void roundTrip();
    void settingsThroughTheKeyring();
    void earlierPlainPasswordMoves();

private:
    // Turns the store's asynchronous write into a blocking call: the callback records the result,
    // and the event loop is spun for up to 20 s until it has answered.
    Result write(const QString &key, const QString &password)
    {
        Result result = Result::Ok;
        bool answered = false;
        m_store->write(key, password, this, [&](Result r) {
            result = r;
            answered = true;
        });
        // QTRY_VERIFY returns from the enclosing function on failure, which a function returning
        // Result cannot do, so it runs in a void lambda; on a timeout the failure is recorded and
        // result stays Ok.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(answered, 20000); }();
        return result;
    }
    std::pair<Result, QString> read(const QString &key)
    {
        // On a timeout this default is returned: Ok with an empty password, which makes the
        // callers' comparisons fail as well.
        std::pair<Result, QString> answer{Result::Ok, QString()};
        bool answered = false;
        m_store->read(key, this, [&](Result r, const QString &p) {
            answer = {r, p};
            answered = true;
        });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(answered, 20000); }();
        return answer;
    }
    // ServerSettingsStore calls this factory each time it needs the settings, and each call opens
    // a fresh QSettings on the case's INI file; the path is captured by value, so the factory
    // keeps naming this case's file.
    ServerSettingsStore::OpenSettings opener() const
    {
        const QString path = m_path;
        return [path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); };
    }
    // Raw file bytes let a case search for the password as plain text; an unreadable file yields
    // an empty array, which fails the isEmpty check in settingsThroughTheKeyring.
    QByteArray fileBytes() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Set once in initTestCase; decides which of the two expected outcomes every case checks.
    bool m_keyring = false;
    // Holds the per-case INI files and the redirected user-scope settings; it is removed with the
    // test object.
    QTemporaryDir m_dir;
    QString m_path;
    // Created in init and deleted in cleanup, so every case starts with a new store even though
    // the keyring entries outlive it.
    KeychainPasswordStore *m_store = nullptr;
};

void TstKeychainStore::initTestCase()
{
    m_keyring = KeyringTestEnvironment::privateKeyring();
    qInfo("%s", m_keyring ? "Secret Service on a private session bus" : "no keyring");
    QVERIFY(m_dir.isValid());
    // Redirects QSettings' user-scope INI location into the temporary directory, so nothing the
    // program under test writes there lands in the real user's settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("user"));
}

void TstKeychainStore::init()
{
    // One INI file per test function, named after it, so cases share no settings file.
    m_path = m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction()));
    m_store = new KeychainPasswordStore(QString::fromLatin1(Service), this);
    // Start clean: nothing from an earlier case.
    const Result removed = [this] {
        // qWaitFor is used instead of QTRY so that a slow or failed removal does not fail the
        // case; only the result is used afterwards.
        Result result = Result::Ok;
        bool answered = false;
        m_store->remove(ServerSettingsStore::PasswordKey, this, [&](Result r) {
            result = r;
            answered = true;
        });
        (void)QTest::qWaitFor([&] { return answered; }, 20000);
        return result;
    }();
    // With a keyring the answer is not checked, because the entry may not exist yet.
    if (!m_keyring)
        QCOMPARE(removed, Result::NoKeyring);
    logged.clear();
    // Installed only after the removal, so the collected lines are those of the case itself.
    qInstallMessageHandler(collect);
}

void TstKeychainStore::cleanup()
{
    // The default output is restored before the store is deleted, so messages from the destruction
    // are not collected.
    qInstallMessageHandler(nullptr);
    delete m_store;
    m_store = nullptr;
}

void TstKeychainStore::roundTrip()
{
    const QString password = QStringLiteral("k3y-ring@pw%40");
    // Times the write and the read together; without a keyring both must answer in less than
    // PasswordStore::DefaultTimeLimitMs.
    QElapsedTimer clock;
    clock.start();
    const Result written = write("round-trip", password);
    const auto [readResult, readBack] = read("round-trip");
    if (m_keyring) {
        QCOMPARE(written, Result::Ok);
        QCOMPARE(readResult, Result::Ok);
        QCOMPARE(readBack, password);
        // Writing an existing key again must succeed, and the following read must return the new
        // value, not the first one.
        QCOMPARE(write("round-trip", "second"), Result::Ok);
        QCOMPARE(read("round-trip").second, QStringLiteral("second"));
        // The entry went into the keyring of this test's own home.
        QVERIFY(QDir(qEnvironmentVariable("XDG_DATA_HOME") + "/keyrings").exists());
        // A key that was never written answers NotFound, which is kept apart from NoKeyring.
        QCOMPARE(read("never-written").first, Result::NotFound);
    } else {
        QCOMPARE(written, Result::NoKeyring);
        QCOMPARE(readResult, Result::NoKeyring);
        QCOMPARE(readBack, QString());
        // Answered by the missing bus, not by the time limit.
        QVERIFY(clock.elapsed() < PasswordStore::DefaultTimeLimitMs);
    }
    // Whatever the outcome, no logged message may contain the password, checked by its distinctive
    // prefix.
    for (const QString &line : qAsConst(logged))
        QVERIFY2(!line.contains(QLatin1String("k3y-ring")), qPrintable(line));
}

void TstKeychainStore::settingsThroughTheKeyring()
{
    const QString password = QStringLiteral("n3w-Secret");
    {
        // The store shares this case's KeychainPasswordStore with the later nextRun, so only the
        // keyring can carry the password from one to the other.
        ServerSettingsStore store(m_store, opener());
        QCOMPARE(save(store, typed(password)), m_keyring);
        // The settings file is written even without a keyring, but the password must not appear in
        // it in plain form.
        QVERIFY(!fileBytes().isEmpty());
        QVERIFY2(!fileBytes().contains("n3w-Secret"), fileBytes().constData());
        // This run has the password either way.
        QCOMPARE(load(store), std::make_pair(typed(password), m_keyring));
    }

    // The next run: from the keyring, or without one none (the shipped
    // password is not for this host).
    ServerSettingsStore nextRun(m_store, opener());
    // A fresh store on the same file: the password can only come back through the keyring, so
    // without one the loaded settings have an empty password.
    const auto [settings, keyring] = load(nextRun);
    QCOMPARE(keyring, m_keyring);
    QCOMPARE(settings, typed(m_keyring ? password : QString()));
    for (const QString &line : qAsConst(logged))
        QVERIFY2(!line.contains(password), qPrintable(line));
}

void TstKeychainStore::earlierPlainPasswordMoves()
{
    const QString old = QStringLiteral("0ld-plain@pw");
    {
        // Scoped so that this QSettings writes its values to the file when destroyed, before the
        // store reads it.
        QSettings file(m_path, QSettings::IniFormat);
        file.setValue("server/host", "127.0.0.1");
        file.setValue("server/port", 2121);
        file.setValue("server/user", "service");
        // Password written as a plain value, the form the store must move into the keyring when it
        // loads.
        file.setValue("server/password", old);
    }
    // Loading must give back the old password in both environments, with the keyring flag equal to
    // m_keyring.
    ServerSettingsStore store(m_store, opener());
    QCOMPARE(load(store), std::make_pair(typed(old), m_keyring));
    // Out of the file once the keyring has it; left where it was otherwise.
    QCOMPARE(fileBytes().contains(old.toUtf8()), !m_keyring);
    // The other server keys stay in the file after the password has moved.
    QCOMPARE(QSettings(m_path, QSettings::IniFormat).value("server/host").toString(),
             QStringLiteral("127.0.0.1"));
    // Reads the keyring directly rather than through the store, to show that the password really
    // arrived there.
    const auto [result, stored] = read(ServerSettingsStore::PasswordKey);
    QCOMPARE(result, m_keyring ? Result::Ok : Result::NoKeyring);
    QCOMPARE(stored, m_keyring ? old : QString());
}

KEYRING_TEST_MAIN(TstKeychainStore, QCoreApplication)
#include "tst_keychainstore.moc"
