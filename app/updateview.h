#pragma once

#include "update/updatefiles.h"
#include "update/updatemessage.h"

#include <QObject>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QWidget;

// The update page and the firmware CRC part of the Tool page: copies the
// results of the update rules (evaluations, messages, progress) onto their
// widgets. It computes nothing itself.
class UpdateView : public QObject
{
    Q_OBJECT
public:
    struct Widgets
    {
        QLabel *newMain = nullptr;      // labelMainVersion_FW
        QLabel *newSub = nullptr;       // labelSubVersion_FW
        QLabel *newSection = nullptr;   // label_APPVersion
        QLabel *runningMain = nullptr;  // label_Current_MainVersion_FW
        QLabel *runningSub = nullptr;   // label_Current_SubVersion_FW
        QLabel *newTable = nullptr;     // label_PT_New
        QTextEdit *statusBox = nullptr; // textEdit_BMU_Event, the overview's box
        QTextEdit *updateBox = nullptr; // textEdit_FW_Update
        QProgressBar *firmwareBar = nullptr;
        QProgressBar *tableBar = nullptr;
        QProgressBar *downloadBar = nullptr;
        QLineEdit *crcPath = nullptr;     // lineEdit_FW
        QLineEdit *crcText = nullptr;     // lineEdit_CRC
        QWidget *downloadGroup = nullptr; // the group box that carries the server button
    };

    explicit UpdateView(const Widgets &widgets, QObject *parent = nullptr);

    // The small "Server..." button: placed in the title row of the download
    // group, clear of the widgets its layout holds.
    QPushButton *serverButton() const { return m_serverButton; }

    // Demo mode: its update files are newer on purpose, so the overview tells
    // of them as information (blue), not as something to act on (red).
    void setNoticesAsInformation(bool information) { m_noticesAsInformation = information; }

    void showFirmware(const FirmwareEvaluation &evaluation);
    void showTable(const TableEvaluation &evaluation);
    void showUpdateMessage(const UpdateMessage &message) { apply(m_w.updateBox, message); }
    void showUpdateMessages(const UpdateMessages &messages);
    void showTransferProgress(bool table, int value);
    void showDownloadProgress(qint64 received, qint64 total);
    void resetFirmwareProgress();
    // The CRC tool's result: the path, the CRC as a name carries it and the
    // file's SHA-256 (in a field of its own below the CRC).
    void showFileCrc(const QString &path, const QString &crcText, const QString &sha256);
    QLineEdit *sha256Field() const { return m_sha256; }

    // Applies a message to a text box: append, replace, remove the last line,
    // text colour and box style.
    static void apply(QTextEdit *box, const UpdateMessage &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeServerButton();
    void showNotices(const UpdateMessages &notices);

    Widgets m_w;
    QPushButton *m_serverButton = nullptr;
    QLineEdit *m_sha256 = nullptr;
    bool m_noticesAsInformation = false;
};
