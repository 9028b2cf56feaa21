/*
 * Adapts the update page's widgets to the update rules' results, turning evaluations and message
 * lists into text-box edits, labels, tooltips and progress ranges. It also adds two widgets the
 * form lacks. One is a Server button floated into the download group's title row and kept there
 * through an event filter; the other is a SHA-256 field placed in the CRC's grid. apply is the one
 * place messages reach a text box, and showNotices routes through it after optionally recolouring
 * red notices blue.
 */
#include "app/updateview.h"

#include <QColor>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include <limits>

namespace {

// Unchanged maps to an invalid QColor, which callers test with isValid to leave the box's current
// text colour alone.
QColor colourOf(UpdateMessage::Colour colour)
{
    switch (colour) {
    case UpdateMessage::Colour::Red:
        return QColor(Qt::red);
    case UpdateMessage::Colour::Green:
        return QColor(Qt::darkGreen);
    case UpdateMessage::Colour::Blue:
        return QColor(Qt::blue);
    case UpdateMessage::Colour::Unchanged:
        break;
    }
    return QColor();
}

} // namespace

UpdateView::UpdateView(const Widgets &widgets, QObject *parent) : QObject(parent), m_w(widgets)
{
    if (m_w.downloadGroup) {
        m_serverButton = new QPushButton(tr("Server..."), m_w.downloadGroup);
        m_serverButton->setObjectName(QStringLiteral("Btn_Server"));
        QFont small = m_serverButton->font();
        small.setPointSize(8);
        small.setBold(false);
        m_serverButton->setFont(small);
        m_serverButton->setToolTip(tr("Address and login of the firmware server"));
        // Resizes and layout changes of the group reach eventFilter, which moves the button again.
        m_w.downloadGroup->installEventFilter(this);
        placeServerButton();
    }
    // The SHA-256 goes in a row of its own under the CRC: 64 digits do not
    // fit the CRC's field.
    if (m_w.crcText && m_w.crcText->parentWidget()) {
        m_sha256 = new QLineEdit(m_w.crcText->parentWidget());
        m_sha256->setObjectName(QStringLiteral("lineEdit_SHA256"));
        m_sha256->setReadOnly(true);
        m_sha256->setFont(m_w.crcText->font());
        auto *grid = qobject_cast<QGridLayout *>(m_w.crcText->parentWidget()->layout());
        int row = 0, column = 0, rows = 0, columns = 0;
        // The row is placed only when the parent's layout is a grid holding the CRC field. E.g.
        // with three grid columns and the CRC in column 1, the SHA-256 field spans columns 1 and 2
        // of a new last row, with its label in column 0.
        const int index = grid ? grid->indexOf(m_w.crcText) : -1;
        if (index >= 0) {
            grid->getItemPosition(index, &row, &column, &rows, &columns);
            auto *label = new QLabel(tr("SHA-256:"), m_w.crcText->parentWidget());
            label->setFont(m_w.crcText->font());
            const int below = grid->rowCount();
            grid->addWidget(label, below, 0);
            grid->addWidget(m_sha256, below, column, 1, grid->columnCount() - column);
        }
    }
}

bool UpdateView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_w.downloadGroup &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placeServerButton();
    // Returning the base result lets the event still reach the group.
    return QObject::eventFilter(watched, event);
}

// The group's title row is empty to the right of its title; the button sits
// there, so the download row below keeps its place.
void UpdateView::placeServerButton()
{
    QWidget *group = m_w.downloadGroup;
    const QSize hint = m_serverButton->sizeHint();
    int top = group->contentsRect().top();
    if (QLayout *layout = group->layout())
        top = qMax(top, layout->contentsRect().top());
    // The height fits the strip above the group's contents, at least 14. E.g. a 60x22 hint with
    // contents starting at 18 gives height 16, and a 300-wide group puts the button at x 232.
    const int height = qMax(14, qMin(hint.height(), top - 2));
    m_serverButton->setGeometry(group->width() - hint.width() - 8, 1, hint.width(), height);
    // Raised so the group's own children do not cover it.
    m_serverButton->raise();
}

void UpdateView::apply(QTextEdit *box, const UpdateMessage &message)
{
    const QColor colour = colourOf(message.textColour);
    switch (message.action) {
    case UpdateMessage::Action::Append:
        // The colour is set before appending so the new paragraph takes it.
        if (colour.isValid())
            box->setTextColor(colour);
        box->append(message.text);
        break;
    case UpdateMessage::Action::SetText:
        // SetText ignores textColour.
        box->setText(message.text);
        break;
    case UpdateMessage::Action::ReplaceLastLine: {
        // The previous progress line gives way to the new one.
        box->setFocus();
        QTextCursor cursor = box->textCursor();
        // Selects the last paragraph and removes it before the replacement line is appended.
        cursor.movePosition(QTextCursor::End);
        cursor.select(QTextCursor::BlockUnderCursor);
        cursor.removeSelectedText();
        box->setTextCursor(cursor);
        if (colour.isValid())
            box->setTextColor(colour);
        box->append(message.text);
        break;
    }
    case UpdateMessage::Action::SetColour:
        if (colour.isValid())
            box->setTextColor(colour);
        break;
    }
    // The box style applies after any action, via styleSheetOf.
    if (message.boxStyle != UpdateMessage::Colour::Unchanged)
        box->setStyleSheet(styleSheetOf(message.boxStyle));
}

void UpdateView::showNotices(const UpdateMessages &notices)
{
    // Copied by value so the recolouring leaves the caller's list untouched.
    for (UpdateMessage m : notices) {
        if (m_noticesAsInformation && m.textColour == UpdateMessage::Colour::Red)
            m.textColour = UpdateMessage::Colour::Blue;
        apply(m_w.statusBox, m);
    }
}

void UpdateView::showUpdateMessages(const UpdateMessages &messages)
{
    for (const UpdateMessage &m : messages)
        apply(m_w.updateBox, m);
}

void UpdateView::showFirmware(const FirmwareEvaluation &e)
{
    // An evaluation not made changes nothing, not even the messages.
    if (!e.evaluated)
        return;
    m_w.newMain->setText(QString::number(e.newMain));
    m_w.newSub->setText(QString::number(e.newSub));
    m_w.newSection->setText(e.newSection);
    m_w.runningMain->setText(QString::number(e.runningMain));
    m_w.runningSub->setText(QString::number(e.runningSub));
    // The chosen file's SHA-256 where its version shows (the field is short).
    const QString sha = e.fileName.isEmpty() ? QString() : tr("%1\nSHA-256: %2").arg(e.fileName, e.sha256);
    for (QLabel *label : {m_w.newMain, m_w.newSub, m_w.newSection})
        label->setToolTip(sha);
    showNotices(e.notices);
    showUpdateMessages(e.messages);
    if (e.armed())
        m_w.firmwareBar->setRange(0, e.packets.size());
}

void UpdateView::showTable(const TableEvaluation &e)
{
    m_w.newTable->setText(e.newLabel);
    showNotices(e.notices);
    showUpdateMessages(e.messages);
    if (!e.packets.isEmpty())
        m_w.tableBar->setRange(0, e.packets.size());
}

void UpdateView::showTransferProgress(bool table, int value)
{
    (table ? m_w.tableBar : m_w.firmwareBar)->setValue(value);
}

void UpdateView::showDownloadProgress(qint64 received, qint64 total)
{
    // A total of zero or less leaves the bar as it was.
    if (total <= 0)
        return;
    // The bar counts in int: large files are shown in KiB.
    const int shift = total > std::numeric_limits<int>::max() ? 10 : 0;
    m_w.downloadBar->setMaximum(int(total >> shift));
    m_w.downloadBar->setValue(int(received >> shift));
}

void UpdateView::resetFirmwareProgress()
{
    m_w.firmwareBar->setValue(0);
}

void UpdateView::showFileCrc(const QString &path, const QString &crcText, const QString &sha256)
{
    m_w.crcPath->setText(path);
    m_w.crcText->setText(crcText);
    if (m_sha256)
        m_sha256->setText(sha256);
}
