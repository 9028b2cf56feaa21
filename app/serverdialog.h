#pragma once

#include "update/serversettings.h"

#include <QDialog>

class QLineEdit;
class QSpinBox;

// Edits the firmware server's address and login. The password field is
// masked and its text is never copied anywhere but into the settings.
class ServerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ServerDialog(const ServerSettings &settings, QWidget *parent = nullptr);

    ServerSettings settings() const;

private:
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLineEdit *m_user;
    QLineEdit *m_password;
};
