#include "app/serverdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

ServerDialog::ServerDialog(const ServerSettings &settings, QWidget *parent)
    : QDialog(parent), m_host(new QLineEdit(settings.host, this)), m_port(new QSpinBox(this)),
      m_user(new QLineEdit(settings.user, this)), m_password(new QLineEdit(settings.password, this))
{
    setWindowTitle(tr("Firmware server"));
    m_host->setObjectName(QStringLiteral("lineEdit_ServerHost"));
    m_port->setObjectName(QStringLiteral("spinBox_ServerPort"));
    m_user->setObjectName(QStringLiteral("lineEdit_ServerUser"));
    m_password->setObjectName(QStringLiteral("lineEdit_ServerPassword"));

    m_port->setRange(1, 65535);
    m_port->setValue(settings.port);
    // Masked, and the masked text cannot be copied out.
    m_password->setEchoMode(QLineEdit::Password);

    auto *form = new QFormLayout;
    form->addRow(tr("Host:"), m_host);
    form->addRow(tr("Port:"), m_port);
    form->addRow(tr("User:"), m_user);
    form->addRow(tr("Password:"), m_password);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

ServerSettings ServerDialog::settings() const
{
    ServerSettings s;
    s.host = m_host->text().trimmed();
    s.port = m_port->value();
    s.user = m_user->text();
    s.password = m_password->text();
    return s;
}
