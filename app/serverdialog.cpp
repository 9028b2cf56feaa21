/*
 * Shows a modal form for the firmware server's host, port, user and password. `edit` first reads
 * the stored settings by running a local event loop until the store's callback answers. It then
 * fills the form, the keyring note and the reason label from that answer. On OK, `accept` writes
 * `settings()` back through the same store with another local loop. When the store reports that no
 * keyring answered, the dialog stays open once to show the note, and the next OK closes it.
 */
#include "app/serverdialog.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

ServerDialog::ServerDialog(const ServerSettings &settings, QWidget *parent)
    : QDialog(parent), m_host(new QLineEdit(settings.host, this)), m_port(new QSpinBox(this)),
      m_user(new QLineEdit(settings.user, this)), m_password(new QLineEdit(settings.password, this)),
      m_keyringNote(new QLabel(keyringMissingText(), this)), m_reason(new QLabel(this))
{
    setWindowTitle(tr("Firmware server"));
    m_host->setObjectName(QStringLiteral("lineEdit_ServerHost"));
    m_port->setObjectName(QStringLiteral("spinBox_ServerPort"));
    m_user->setObjectName(QStringLiteral("lineEdit_ServerUser"));
    m_password->setObjectName(QStringLiteral("lineEdit_ServerPassword"));
    m_keyringNote->setObjectName(QStringLiteral("label_ServerKeyring"));
    m_reason->setObjectName(QStringLiteral("label_ServerReason"));
    m_reason->setWordWrap(true);
    m_reason->setStyleSheet(QStringLiteral("color:red;"));
    // Stays hidden until `showReason` gets text.
    m_reason->hide();

    // The range is set before the value because QSpinBox's default range of 0 to 99 would clamp a
    // stored port such as 8080 to 99; a stored value outside 1 to 65535 still ends up at the
    // nearer bound.
    m_port->setRange(1, 65535);
    m_port->setValue(settings.port);
    // Masked, and the masked text cannot be copied out.
    m_password->setEchoMode(QLineEdit::Password);
    m_keyringNote->setWordWrap(true);
    m_keyringNote->setStyleSheet(QStringLiteral("color:red;"));
    m_keyringNote->hide();

    auto *form = new QFormLayout;
    form->addRow(tr("Host:"), m_host);
    form->addRow(tr("Port:"), m_port);
    form->addRow(tr("User:"), m_user);
    form->addRow(tr("Password:"), m_password);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_reason);
    layout->addLayout(form);
    layout->addWidget(m_keyringNote);
    layout->addWidget(buttons);
}

QString ServerDialog::keyringMissingText()
{
    return tr("No keyring answered on this computer. The password is kept for this run only and is not "
              "written anywhere: enter it again after the next start.");
}

bool ServerDialog::edit(ServerSettingsStore &store, QWidget *parent, const QString &reason)
{
    // A second press of the button while the store is still reading opens
    // nothing more.
    static bool open = false;
    // A call made while the flag is set returns false, as if the user had cancelled.
    if (open)
        return false;
    open = true;

    LoadedServer loaded;
    {
        QEventLoop loop;
        // The callback copies the answer and quits the loop; `exec` returns only then, and the
        // window's events keep running while it waits.
        store.load(&loop, [&](const LoadedServer &answer) {
            loaded = answer;
            loop.quit();
        });
        loop.exec();
    }
    ServerDialog dialog(loaded.settings, parent);
    // Only a dialog made through `edit` has a store, so only such a dialog saves on OK; a dialog
    // built directly just closes.
    dialog.m_store = &store;
    dialog.showKeyringMissing(!loaded.keyring);
    QStringList why;
    if (!reason.isEmpty())
        why << reason;
    if (!loaded.notice.isEmpty())
        why << loaded.notice;
    // The caller's reason and the store's notice go one per line; with neither, the label stays
    // hidden.
    dialog.showReason(why.join(QLatin1Char('\n')));
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // Cleared before returning so that the next call can open a dialog again.
    open = false;
    return accepted;
}

void ServerDialog::accept()
{
    if (!m_store)
        return QDialog::accept();
    // The local loop below still delivers clicks, so a second OK during a save would otherwise
    // start a second save.
    if (m_saving)
        return;
    m_saving = true;
    bool keyring = true;
    {
        QEventLoop loop;
        m_store->save(settings(), &loop, [&](bool answered) {
            keyring = answered;
            loop.quit();
        });
        loop.exec();
    }
    m_saving = false;
    // The password is held for this run already; the dialog stays open once
    // so that the user reads why.
    if (!keyring && !keyringMissingShown()) {
        showKeyringMissing(true);
        return;
    }
    QDialog::accept();
}

void ServerDialog::showKeyringMissing(bool missing)
{
    m_keyringNote->setVisible(missing);
}

void ServerDialog::showReason(const QString &reason)
{
    m_reason->setText(reason);
    m_reason->setVisible(!reason.isEmpty());
}

bool ServerDialog::keyringMissingShown() const
{
    // Uses `isHidden` rather than `isVisible` so the answer is right before the dialog itself is
    // shown.
    return !m_keyringNote->isHidden();
}

ServerSettings ServerDialog::settings() const
{
    ServerSettings s;
    // Only the host is trimmed; user and password are kept exactly as typed.
    s.host = m_host->text().trimmed();
    s.port = m_port->value();
    s.user = m_user->text();
    s.password = m_password->text();
    return s;
}
