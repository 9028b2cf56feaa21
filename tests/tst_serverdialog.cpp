// The "Server..." dialog with the password stores: it says when no keyring
// answers, the password typed then works for this run (a download logs in
// with it on an FTP server on 127.0.0.1) and is written nowhere. CTest runs
// it without a keyring (tst_serverdialog) and beside a Secret Service of its
// own (tst_serverdialog_keyring).

#include "ftptestserver.h"
#include "keyringtestsupport.h"
#include "serverdialog.h"
#include "update/firmwaredownload.h"
#include "update/keychainpasswordstore.h"
#include "update/passwordstore.h"
#include "updatewindowsupport.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

using UpdateTest::DialogHandler;

namespace {

enum class Store
{
    MemoryKeeps,
    MemoryNoKeyring,
    KeyringLostBeforeOk, // answers when the dialog opens, not when OK is pressed
    System,              // KeychainPasswordStore
};

// Every file below `root` that holds `secret` in any plain form.
QStringList filesHolding(const QString &root, const QString &secret)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (bytes.contains(secret.toUtf8()) || bytes.contains(QUrl::toPercentEncoding(secret)) ||
            bytes.contains(secret.toUtf8().toBase64()))
            found << file.fileName();
    }
    return found;
}

} // namespace

Q_DECLARE_METATYPE(Store)

class TstServerDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void typedPassword_data();
    void typedPassword();
    void cancelStoresNothing();
    void reasonIsShown();

private:
    QTemporaryDir m_dir;
};

void TstServerDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("user"));
}

void TstServerDialog::typedPassword_data()
{
    const bool keyring = KeyringTestEnvironment::privateKeyring();
    QTest::addColumn<Store>("kind");
    QTest::addColumn<bool>("noteAtOpen");
    QTest::addColumn<bool>("keptInKeyring");

    QTest::newRow("keyring takes it") << Store::MemoryKeeps << false << true;
    QTest::newRow("no keyring: said at once") << Store::MemoryNoKeyring << true << false;
    QTest::newRow("keyring gone by OK: said, then closed") << Store::KeyringLostBeforeOk << false << false;
    QTest::newRow(keyring ? "system keyring: Secret Service" : "system keyring: none")
        << Store::System << !keyring << keyring;
}

void TstServerDialog::typedPassword()
{
    QFETCH(Store, kind);
    QFETCH(bool, noteAtOpen);
    QFETCH(bool, keptInKeyring);
    const QString password = QStringLiteral("d1alog-Typed@pw");

    FtpTestServer ftp(QStringLiteral("service"), password);
    QVERIFY(ftp.port() > 0);
    QVERIFY(ftp.put("log.txt", QByteArray()));

    QTemporaryDir work(m_dir.filePath("work-XXXXXX"));
    const QString settingsPath = work.filePath("conf/linkwise.ini");
    MemoryPasswordStore memory(kind == Store::MemoryNoKeyring ? MemoryPasswordStore::Behaviour::NoKeyring
                                                              : MemoryPasswordStore::Behaviour::Keeps);
    KeychainPasswordStore system(QStringLiteral("LinkwisePlus-test"));
    PasswordStore *passwords = kind == Store::System ? static_cast<PasswordStore *>(&system) : &memory;
    ServerSettingsStore store(passwords, [settingsPath] {
        return std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
    });

    bool noteShown = false;
    int oks = 0;
    QString noteText;
    QString fieldAtOpen;
    DialogHandler handler([&](ServerDialog *dialog) {
        auto *note = dialog->findChild<QLabel *>("label_ServerKeyring");
        noteShown = note && note->isVisibleTo(dialog);
        fieldAtOpen = dialog->findChild<QLineEdit *>("lineEdit_ServerPassword")->text();
        dialog->findChild<QLineEdit *>("lineEdit_ServerHost")->setText("127.0.0.1");
        dialog->findChild<QSpinBox *>("spinBox_ServerPort")->setValue(ftp.port());
        dialog->findChild<QLineEdit *>("lineEdit_ServerUser")->setText("service");
        dialog->findChild<QLineEdit *>("lineEdit_ServerPassword")->setText(password);
        if (kind == Store::KeyringLostBeforeOk)
            memory.setBehaviour(MemoryPasswordStore::Behaviour::NoKeyring);
        ++oks;
        dialog->accept();
        if (dialog->isVisible()) {
            // Still open: the note tells why, and OK closes it now.
            noteText = note->isVisibleTo(dialog) ? note->text() : QString();
            ++oks;
            dialog->accept();
        } else if (note->isVisibleTo(dialog)) {
            noteText = note->text();
        }
    });
    QVERIFY(ServerDialog::edit(store));

    // No host is set yet, so the shipped password is not offered for one.
    QCOMPARE(fieldAtOpen, QString());
    QCOMPARE(noteShown, noteAtOpen);
    QCOMPARE(oks, kind == Store::KeyringLostBeforeOk ? 2 : 1);
    QCOMPARE(noteText, keptInKeyring ? QString() : ServerDialog::keyringMissingText());
    QVERIFY(!noteText.contains(password));
    if (kind != Store::System)
        QCOMPARE(memory.contains(ServerSettingsStore::PasswordKey), keptInKeyring);

    // The download of this run logs in with it.
    FirmwareDownload download;
    download.setSettingsStore(&store);
    download.setDataFolder(QDir(work.filePath("Data")));
    download.setWatchdogPeriod(500);
    QSignalSpy finished(&download, &FirmwareDownload::finished);
    download.start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);

    // Written nowhere: not the settings file, nothing in this test's home.
    QVERIFY(QFile::exists(settingsPath));
    QCOMPARE(filesHolding(work.path(), password), QStringList());
    QCOMPARE(filesHolding(qEnvironmentVariable("HOME"), password), QStringList());

    // The next run finds it only in a keyring.
    ServerSettingsStore nextRun(passwords, [settingsPath] {
        return std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
    });
    const LoadedSettings next = loadFrom(nextRun);
    QVERIFY(next.answered);
    QCOMPARE(next.settings.password, keptInKeyring ? password : QString());
    QCOMPARE(next.settings.port, ftp.port());
    if (kind == Store::System && keptInKeyring) {
        QObject context;
        bool removed = false;
        system.remove(ServerSettingsStore::PasswordKey, &context,
                      [&](PasswordStore::Result) { removed = true; });
        QTRY_VERIFY(removed);
    }
}

void TstServerDialog::cancelStoresNothing()
{
    QTemporaryDir work(m_dir.filePath("work-XXXXXX"));
    const QString settingsPath = work.filePath("linkwise.ini");
    MemoryPasswordStore memory;
    ServerSettingsStore store(
        &memory, [settingsPath] { return std::make_unique<QSettings>(settingsPath, QSettings::IniFormat); });
    DialogHandler handler([](ServerDialog *dialog) {
        dialog->findChild<QLineEdit *>("lineEdit_ServerHost")->setText("127.0.0.9");
        dialog->findChild<QLineEdit *>("lineEdit_ServerPassword")->setText("never-kept");
        dialog->reject();
    });
    QVERIFY(!ServerDialog::edit(store));
    QVERIFY(!QFile::exists(settingsPath));
    QVERIFY(!memory.contains(ServerSettingsStore::PasswordKey));
}

// Opened by the download for a host without a password: the reason stands
// above the fields, the password field is empty (the shipped password is not
// for this host), and an earlier version's password left in the file is
// spoken of once when no keyring takes it.
void TstServerDialog::reasonIsShown()
{
    QTemporaryDir work(m_dir.filePath("work-XXXXXX"));
    const QString settingsPath = work.filePath("linkwise.ini");
    {
        QSettings file(settingsPath, QSettings::IniFormat);
        file.setValue("server/host", "127.0.0.1");
    }
    MemoryPasswordStore memory(MemoryPasswordStore::Behaviour::NoKeyring);
    ServerSettingsStore store(
        &memory, [settingsPath] { return std::make_unique<QSettings>(settingsPath, QSettings::IniFormat); });
    const QString reason = "No password is kept for the firmware server 127.0.0.1.";
    QString shownReason, field;
    bool visible = false;
    // Opens the dialog once, notes what it shows and cancels it.
    const auto look = [&](const QString &why) {
        DialogHandler handler([&](ServerDialog *dialog) {
            auto *label = dialog->findChild<QLabel *>("label_ServerReason");
            visible = label && label->isVisibleTo(dialog);
            shownReason = label ? label->text() : QString();
            field = dialog->findChild<QLineEdit *>("lineEdit_ServerPassword")->text();
            dialog->reject();
        });
        return ServerDialog::edit(store, nullptr, why);
    };
    QVERIFY(!look(reason));
    QVERIFY(visible);
    QCOMPARE(shownReason, reason);
    QCOMPARE(field, QString());

    // Without a reason the line is hidden.
    QVERIFY(!look(QString()));
    QVERIFY(!visible);

    // An earlier version's password that no keyring takes: said in the
    // dialog, in a file only the user can read.
    {
        QSettings file(settingsPath, QSettings::IniFormat);
        file.setValue("server/password", "0ld-pw");
    }
    QVERIFY(!look(QString()));
    QVERIFY(visible);
    QVERIFY2(shownReason.contains("only you can read"), qPrintable(shownReason));
    QVERIFY(!shownReason.contains("0ld-pw"));
    QCOMPARE(field, QStringLiteral("0ld-pw"));
}

KEYRING_TEST_MAIN(TstServerDialog, QApplication)
#include "tst_serverdialog.moc"
