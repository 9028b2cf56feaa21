#pragma once

#include "update/serversettingsstore.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QSpinBox;

// Edits the firmware server's address and login. The password field is
// masked and its text is never copied anywhere but into the settings store.
class ServerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ServerDialog(const ServerSettings &settings, QWidget *parent = nullptr);

    // Loads the settings from `store`, shows the dialog and, on OK, saves
    // them there. Returns whether the user accepted. While the store reads or
    // writes the password (at most its time limit) the event loop runs on.
    // `reason`, when given, says at the top why the dialog opened by itself.
    static bool edit(ServerSettingsStore &store, QWidget *parent = nullptr,
                     const QString &reason = QString());

    ServerSettings settings() const;
    // Says that no keyring answered, so a password entered here lasts for
    // this run only.
    void showKeyringMissing(bool missing);
    // Why the dialog opened by itself (no host, no password for the host),
    // or a note about the password's place; hidden when empty.
    void showReason(const QString &reason);
    bool keyringMissingShown() const;

    static QString keyringMissingText();

    void accept() override;

private:
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLabel *m_keyringNote;
    QLabel *m_reason;
    ServerSettingsStore *m_store = nullptr;
    bool m_saving = false;
};
