#pragma once

// Keeps a test away from the user's keyring, session bus and settings.
//
// Under tests/keyring-session.sh (LW_TEST_KEYRING=private) a Secret Service of
// the test's own answers. Anywhere else the test runs without a keyring: the
// session bus address points at nothing and the home and XDG folders at a
// temporary folder, before anything can reach D-Bus.

#include "update/serversettingsstore.h"

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

class KeyringTestEnvironment
{
public:
    KeyringTestEnvironment()
    {
        if (privateKeyring())
            return;
        const QByteArray home = m_home.path().toUtf8();
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus");
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", home + "/data");
        qputenv("XDG_CONFIG_HOME", home + "/config");
        qputenv("XDG_CACHE_HOME", home + "/cache");
        qputenv("XDG_RUNTIME_DIR", home);
    }

    // A Secret Service is there to answer.
    static bool privateKeyring() { return qgetenv("LW_TEST_KEYRING") == "private"; }

private:
    QTemporaryDir m_home;
};

// QTEST_MAIN for these tests: the environment first, then the application.
#define KEYRING_TEST_MAIN(TestObject, Application)                                                           \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        KeyringTestEnvironment environment;                                                                  \
        Application app(argc, argv);                                                                         \
        TestObject test;                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

// The settings a user typed in the dialog.
inline ServerSettings typedSettings(const QString &password)
{
    return ServerSettings{QStringLiteral("127.0.0.1"), 2121, QStringLiteral("service"), password};
}

struct LoadedSettings
{
    ServerSettings settings;
    bool keyring = false;
    bool answered = false;
    bool passwordKnown = false;
    QString notice;
};

// Waits for a store's answer.
inline LoadedSettings loadFrom(ServerSettingsStore &store)
{
    LoadedSettings loaded;
    QObject context;
    store.load(&context, [&](const LoadedServer &answer) {
        loaded = {answer.settings, answer.keyring, true, answer.passwordKnown, answer.notice};
    });
    (void)QTest::qWaitFor([&] { return loaded.answered; }, 20000);
    return loaded;
}

// Whether the keyring took the password, and whether the store answered.
inline std::pair<bool, bool> saveTo(ServerSettingsStore &store, const ServerSettings &settings)
{
    bool keyring = false;
    bool answered = false;
    QObject context;
    store.save(settings, &context, [&](bool took) {
        keyring = took;
        answered = true;
    });
    (void)QTest::qWaitFor([&] { return answered; }, 20000);
    return {keyring, answered};
}
