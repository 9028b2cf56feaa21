// Where the firmware server's settings are kept: host, port and user in the
// user's settings file, the password in a PasswordStore (here the in-memory
// one, standing in for a keyring that works, refuses or never answers). The
// real keyring is tested in tst_keychainstore.

#include "keyringtestsupport.h"
#include "platform/platformrules.h"
#include "update/passwordstore.h"
#include "update/serversettingsstore.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

using Behaviour = MemoryPasswordStore::Behaviour;
using Result = PasswordStore::Result;

using Loaded = LoadedSettings;

namespace {

// Shorthand for typedSettings. The tests both save it and compare loads against it, so a load must
// give back exactly what typed(password) gives. typed(QString()) stands for the same settings with
// no password.
ServerSettings typed(const QString &password)
{
    return typedSettings(password);
}

} // namespace

// Each test function gets its own ini file under the temporary directory. Every
// ServerSettingsStore opens that file anew through opener(), so a second store over the same file
// and the same MemoryPasswordStore plays the part of the program's next run.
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
    void nothingSaved_data();
    void nothingSaved();
    void earlierPasswordInAnOpenFile_data();
    void earlierPasswordInAnOpenFile();
    void earlierPlainPasswordMoves_data();
    void earlierPlainPasswordMoves();
    void noKeyringHoldsThePasswordForThisRun_data();
    void noKeyringHoldsThePasswordForThisRun();

private:
    // Each call gives a fresh QSettings on the same ini path. Its writes reach the disk when the
    // unique_ptr destroys it, which is why the setup writes below sit in their own braces before
    // the file's bytes are read.
    std::unique_ptr<QSettings> openFile() const
    {
        return std::make_unique<QSettings>(m_path, QSettings::IniFormat);
    }
    // Returns the raw bytes as they are on disk, or empty when the file is absent or cannot be
    // opened. verifyFileLacks treats empty as a failure, so an absent file does not pass its
    // checks.
    QByteArray fileBytes() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The store calls this whenever it needs its settings. The lambda captures this, so each call
    // yields a new QSettings on the current m_path.
    ServerSettingsStore::OpenSettings opener() const
    {
        return [this] { return openFile(); };
    }
    // The file holds none of the password's forms.
    void verifyFileLacks(const QString &password) const
    {
        const QByteArray bytes = fileBytes();
        QVERIFY(!bytes.isEmpty());
        // The password is searched for as UTF-8 text, and on the next line also percent-encoded
        // and case-insensitively, because an ini writer may escape characters such as @, % or
        // non-ASCII letters. On failure the file's bytes become the message.
        QVERIFY2(!bytes.contains(password.toUtf8()), bytes.constData());
        QVERIFY2(!bytes.toLower().contains(QUrl::toPercentEncoding(password).toLower()), bytes.constData());
        // Also asks QSettings itself, so the key is absent even in an escaped spelling that the
        // byte searches could miss.
        QVERIFY(!openFile()->contains(QStringLiteral("server/password")));
    }

    // Deleted with its contents when the test object ends. It holds both the redirected user-scope
    // settings and the per-function ini files.
    QTemporaryDir m_dir;
    QString m_path;
};

void TstServerSettings::initTestCase()
{
    // Every path in these tests is taken from this directory, so the whole case stops if it could
    // not be made.
    QVERIFY(m_dir.isValid());
    // Nothing here may reach the user's own settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("user"));
}

void TstServerSettings::init()
{
    // init runs before each test function and each data row. The name depends only on the
    // function, so the rows of one function share this path; removing the file first gives every
    // row an empty start.
    m_path = m_dir.filePath(QStringLiteral("conf/%1.ini").arg(QTest::currentTestFunction()));
    QFile::remove(m_path);
}

void TstServerSettings::storeAnswers_data()
{
    // Each row names a keyring behaviour and the results expected, in call order, from write,
    // read, remove and a second read. password is what the first read should hand back.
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
    // Silent never answers, so each of the four calls ends only when the 150 ms limit produces
    // NoKeyring.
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
    // context is the receiver the store answers through. It lives for the whole test, so no answer
    // is dropped.
    QObject context;
    QList<Result> results;
    QString read;
    QElapsedTimer clock;
    clock.start();
    // Each call waits for its own answer before the next one starts, so results holds the answers
    // in call order.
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
    // Four calls, each waiting out the 150 ms limit, take at least 4 × 150 = 600 ms.
    if (behaviour == Behaviour::Silent)
        QVERIFY(clock.elapsed() >= 4 * 150);
    // Each call answered once.
    QTest::qWait(200);
    // Waiting 200 ms, longer than one more time limit, shows that no late second answer arrives.
    QCOMPARE(results.size(), 4);
    // calls() counts the requests made to the store: one write, two reads and one remove.
    QCOMPARE(store.calls(), 4);
}

// The first block shows that the answer comes through the event loop rather than from inside
// write. In the second block the context is deleted before the loop runs, so that answer is
// dropped and answers stays at 1.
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
    // Runs the event loop for 50 ms, time enough for the dropped answer to have arrived had it
    // been sent.
    QTest::qWait(50);
    QCOMPARE(answers, 1);
}

void TstServerSettings::savedPasswordStaysOutOfTheFile_data()
{
    // Each password is chosen so that a raw or encoded copy could show up in an ini file. @ and %
    // exercise the percent-encoded search; ;, =, quotes, brackets, a space and ä exercise the ini
    // escaping.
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
        // took says whether the keyring accepted the password, and answered says whether any
        // answer came. With the default keeping store both must hold.
        const auto [took, answered] = saveTo(store, typed(password));
        QVERIFY(answered);
        QVERIFY(took);
    }
    verifyFileLacks(password);
    QVERIFY(keyring.contains(ServerSettingsStore::PasswordKey));
    // isPrivateToUser decides from the host system, the path, its permissions and the home and
    // application directories whether only the user can read the file. The path serves as the
    // failure message.
    QVERIFY2(isPrivateToUser(hostSystem(), m_path, QFile::permissions(m_path), QDir::homePath(),
                             QCoreApplication::applicationDirPath()),
             qPrintable(m_path));

    // The next run: host, port and user from the file, the password from the keyring.
    ServerSettingsStore nextRun(&keyring, opener());
    // A second store over the same file and the same keyring is the next run. Its settings must
    // equal what was saved, with the password coming back from the keyring.
    const Loaded loaded = loadFrom(nextRun);
    QVERIFY(loaded.answered);
    QVERIFY(loaded.keyring);
    QCOMPARE(loaded.settings, typed(password));
}

// Nothing in the keyring: the shipped login goes to the shipped host and
// nowhere else.
void TstServerSettings::nothingSaved_data()
{
    // shippedHost is the host in the shipped defaults; an empty value means none is shipped.
    QTest::addColumn<QString>("shippedHost");
    QTest::addColumn<QString>("fileHost"); // empty: the file names none
    QTest::addColumn<Behaviour>("behaviour");
    // Tells whether the load should offer the shipped password.
    QTest::addColumn<bool>("shippedPassword");

    QTest::newRow("the shipped host") << "ftp.maker.invalid"
                                      << "" << Behaviour::Keeps << true;
    QTest::newRow("the shipped host, no keyring") << "ftp.maker.invalid"
                                                  << "" << Behaviour::NoKeyring << true;
    // A change of case and a trailing dot still name the shipped host, so the shipped password is
    // offered.
    QTest::newRow("the shipped host spelt otherwise") << "ftp.maker.invalid"
                                                      << "FTP.Maker.Invalid." << Behaviour::Keeps << true;
    // With the file naming another host, the shipped password is withheld whether or not a keyring
    // is present.
    QTest::newRow("another host") << "ftp.maker.invalid"
                                  << "127.0.0.1" << Behaviour::Keeps << false;
    QTest::newRow("another host, no keyring") << "ftp.maker.invalid"
                                              << "127.0.0.1" << Behaviour::NoKeyring << false;
    // With no shipped host and none in the file there is nothing to match, so no password is
    // offered.
    QTest::newRow("none shipped, none set") << ""
                                            << "" << Behaviour::Keeps << false;
}

void TstServerSettings::nothingSaved()
{
    QFETCH(QString, shippedHost);
    QFETCH(QString, fileHost);
    QFETCH(Behaviour, behaviour);
    QFETCH(bool, shippedPassword);
    ServerSettings shipped = ServerSettings::defaults();
    shipped.host = shippedHost;
    // Only rows with a file host write one; the others leave the file empty, so the shipped host
    // applies.
    if (!fileHost.isEmpty())
        openFile()->setValue("server/host", fileHost);
    MemoryPasswordStore keyring(behaviour);
    ServerSettingsStore store(&keyring, opener());
    // setShipped comes before the load, so the load can compare the file's host against the
    // shipped one.
    store.setShipped(shipped);
    const Loaded loaded = loadFrom(store);
    QVERIFY(loaded.answered);
    // The keyring flag depends only on the behaviour; the host rule does not change it.
    QCOMPARE(loaded.keyring, behaviour == Behaviour::Keeps);
    QCOMPARE(loaded.passwordKnown, shippedPassword);
    QCOMPARE(loaded.settings.password, shippedPassword ? shipped.password : QString());
    // The shipped user is kept in every row; only the password depends on the host.
    QCOMPARE(loaded.settings.user, shipped.user);
    // fileSettings() must apply the same host rule as the load.
    QCOMPARE(store.fileSettings().password, shippedPassword ? shipped.password : QString());
}

// A settings file an earlier version wrote with the password in it, open to
// everyone: owner-only before anything is read from it, and a save of new
// settings takes the password out of it for good; the next run finds the new
// password in the keyring, not the earlier one.
void TstServerSettings::earlierPasswordInAnOpenFile_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<bool>("loadFirst"); // the settings were loaded before the save (the dialog does)
    QTest::newRow("keyring, saved at once") << Behaviour::Keeps << false;
    QTest::newRow("keyring, loaded then saved") << Behaviour::Keeps << true;
    QTest::newRow("no keyring, saved at once") << Behaviour::NoKeyring << false;
    QTest::newRow("no keyring, loaded then saved") << Behaviour::NoKeyring << true;
}

void TstServerSettings::earlierPasswordInAnOpenFile()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(bool, loadFirst);
    // Both passwords contain @, so the check also covers the percent-encoded form.
    const QString old = QStringLiteral("0ld-plain@pw");
    const QString fresh = QStringLiteral("n3w-typed@pw");
    {
        const std::unique_ptr<QSettings> file = openFile();
        file->setValue("server/host", "127.0.0.1");
        file->setValue("server/password", old);
    }
    // Group and others may read the file, as with the earlier file. The store is expected to clear
    // those bits.
    QVERIFY(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));

    MemoryPasswordStore keyring(behaviour);
    keyring.setTimeLimit(150);
    {
        ServerSettingsStore store(&keyring, opener());
        // Reading the host alone makes the file owner-only.
        QCOMPARE(store.fileSettings().host, QStringLiteral("127.0.0.1"));
        // Only the group and other read bits are checked; the owner's bits are left out of the
        // comparison.
        QCOMPARE(QFile::permissions(m_path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        if (loadFirst) {
            const Loaded loaded = loadFrom(store);
            QCOMPARE(loaded.settings.password, old);
            // Where no keyring took it, that is said once.
            QCOMPARE(loaded.notice.isEmpty(), behaviour == Behaviour::Keeps);
            QVERIFY(loaded.notice.isEmpty() || loaded.notice.contains("only you can read"));
            // The notice must not repeat the password it is about.
            QVERIFY(!loaded.notice.contains(old));
            // A second load in the same store gives no notice, so it is shown once per store.
            QCOMPARE(loadFrom(store).notice, QString());
        }
        const auto [took, answered] = saveTo(store, typed(fresh));
        QVERIFY(answered);
        // took follows the keyring: with NoKeyring the new password is not kept anywhere beyond
        // this run.
        QCOMPARE(took, behaviour == Behaviour::Keeps);
    }
    // The old password must be gone from the bytes even in rows where no keyring took the new one.
    QVERIFY2(!fileBytes().contains(old.toUtf8()), fileBytes().constData());
    verifyFileLacks(fresh);

    // The next run.
    ServerSettingsStore nextRun(&keyring, opener());
    const Loaded next = loadFrom(nextRun);
    QVERIFY(next.answered);
    QVERIFY(next.settings.password != old);
    // Without a keyring the next run has no password at all; in particular the old one is not
    // brought back from the file.
    QCOMPARE(next.settings.password, behaviour == Behaviour::Keeps ? fresh : QString());
    QCOMPARE(next.passwordKnown, behaviour == Behaviour::Keeps);
}

void TstServerSettings::earlierPlainPasswordMoves_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    // moved means the keyring accepted the password, so the file should lose it.
    QTest::addColumn<bool>("moved");
    QTest::newRow("keyring takes it: out of the file") << Behaviour::Keeps << true;
    QTest::newRow("no keyring: stays where it was") << Behaviour::NoKeyring << false;
    // Silent lets the 150 ms limit run out first, and the file then keeps the password.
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
        // Host, port and user must match what typed() gives, because the load is compared with
        // typed(old).
        file->setValue("server/host", "127.0.0.1");
        file->setValue("server/port", 2121);
        file->setValue("server/user", "service");
        file->setValue("server/password", old);
    }
    // Confirms the setup really holds the password as plain text, so the later checks of its
    // absence prove something.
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
    // The password leaves the file exactly when the keyring took it; otherwise it stays, so it is
    // not lost.
    QCOMPARE(fileBytes().contains(old.toUtf8()), !moved);
    // The host stays in either case; only the password entry moves.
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
    // Neither a missing nor a silent keyring keeps the password, and the file must not hold it
    // either.
    QVERIFY(!took);
    verifyFileLacks(password);
    QVERIFY(!keyring.contains(ServerSettingsStore::PasswordKey));

    // This run: the typed password, without asking the keyring again.
    const int calls = keyring.calls();
    const Loaded thisRun = loadFrom(store);
    QVERIFY(thisRun.answered);
    QVERIFY(!thisRun.keyring);
    QCOMPARE(thisRun.settings, typed(password));
    // An unchanged count shows that the second load used the password held by this store object.
    QCOMPARE(keyring.calls(), calls);

    // The next run has the file's host, port and user, and no password: the
    // shipped one is not for this host.
    ServerSettingsStore nextRun(&keyring, opener());
    const Loaded next = loadFrom(nextRun);
    QVERIFY(next.answered);
    // The expected settings are the file's host, port and user with an empty password.
    QCOMPARE(next.settings, typed(QString()));
    QVERIFY(!next.passwordKnown);
}

// Builds main on QCoreApplication, which is enough because no widget is made.
// applicationDirPath(), used above, needs that application object.
QTEST_GUILESS_MAIN(TstServerSettings)
#include "tst_serversettings.moc"
