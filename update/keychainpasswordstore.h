#pragma once

#include "update/passwordstore.h"

// Keeps passwords in the system's keyring through QtKeychain: the Secret
// Service (GNOME Keyring, KWallet) on Linux, the Credential Manager on
// Windows. Entries are filed under `service` and the key. QtKeychain never
// falls back to a plain file here: where no keyring answers, the answer is
// NoKeyring.
class KeychainPasswordStore : public PasswordStore
{
    Q_OBJECT
public:
    explicit KeychainPasswordStore(const QString &service, QObject *parent = nullptr);

    // The service this tool's entries are filed under, by the window and the
    // command line alike.
    static QString toolService() { return QStringLiteral("LinkwisePlus"); }

    QString service() const { return m_service; }

protected:
    void startRead(const QString &key, Answer answer) override;
    void startWrite(const QString &key, const QString &password, Answer answer) override;
    void startRemove(const QString &key, Answer answer) override;

private:
    QString m_service;
};
