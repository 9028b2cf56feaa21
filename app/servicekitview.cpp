/*
 * Puts the service kit into the main window and drives it from the session's signals. Traffic
 * entries collect in a pending list, and a single-shot timer moves each batch into the table at
 * most once per FlushMs. Entries are dropped while the view is paused or the page is hidden, and a
 * stale flag makes the next show or resume reload the whole log. A restore checks the snapshot,
 * lists its differences, asks, writes, and then waits for the session's next Refresh to compare
 * the registers read back. A support bundle is gathered by a cancellable collector, gets a picture
 * of the window and is written as a zip; `updateButtons` keeps the buttons off while the session
 * is disconnected or busy, or a bundle is being collected.
 */
#include "app/servicekitview.h"

#include "app/collectionprogress.h"
#include "live/snapshot.h"
#include "platform/platformrules.h"
#include "service/bundlecollector.h"
#include "service/snapshotfiles.h"
#include "service/supportbundle.h"
#include "session/bmusession.h"
#include "update/updatefiles.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// How long entries gather before they go into the table.
constexpr int FlushMs = 100;

// This order sets both the header labels and the cells array in `flushTraffic`; ColumnCount is the
// number of columns, 4.
enum Column
{
    TimeColumn,
    DirectionColumn,
    BytesColumn,
    WhatColumn,
    ColumnCount
};

// Upper-case hex with one blank between bytes, e.g. the bytes 0x0a 0xff give "0A FF".
QString hexWithBlanks(const QByteArray &frame)
{
    return QString::fromLatin1(frame.toHex(' ').toUpper());
}

// Local time to the second, with no characters that file names forbid; used in suggested file
// names.
QString timeText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

} // namespace

ServiceKitView::ServiceKitView(QWidget *window, BmuSession *session, QWidget *configGroup,
                               QPushButton *setupButton, QWidget *contactPage)
    : QObject(window), m_window(window), m_session(session)
{
    // Each default dialog is parented to the main window; `save` picks the save dialog or the open
    // dialog.
    m_choosePath = [this](const QString &title, const QString &suggested, const QString &filter, bool save) {
        return save ? QFileDialog::getSaveFileName(m_window, title, suggested, filter)
                    : QFileDialog::getOpenFileName(m_window, title, suggested, filter);
    };
    m_confirm = [this](const QString &title, const QString &text) {
        // Only an explicit Yes counts; closing the box gives false.
        return QMessageBox::question(m_window, title, text) == QMessageBox::Yes;
    };
    m_notify = [this](const QString &title, const QString &text, bool warning) {
        if (warning)
            QMessageBox::warning(m_window, title, text);
        else
            QMessageBox::information(m_window, title, text);
    };

    // Creates the pause button, the table and the timer that the traffic slot connected below
    // uses.
    setupTrafficPage();

    // "Save..." and "Restore..." take the free cell left of Setup, where the
    // form keeps its hidden Read button: the cell is as wide as the label
    // column above it, so nothing the form places moves.
    auto *buttons = new QWidget(configGroup);
    buttons->setObjectName(QStringLiteral("widget_ConfigSnapshot"));
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Setup's font at 9 points, so the two buttons fit the narrow cell.
    QFont font = setupButton->font();
    font.setPointSize(9);
    m_saveConfig = new QPushButton(tr("Save..."), buttons);
    m_saveConfig->setObjectName(QStringLiteral("Btn_ConfigSave"));
    m_restoreConfig = new QPushButton(tr("Restore..."), buttons);
    m_restoreConfig->setObjectName(QStringLiteral("Btn_ConfigRestore"));
    for (QPushButton *b : {m_saveConfig, m_restoreConfig}) {
        b->setFont(font);
        b->setMinimumSize(0, 30);
        b->setMaximumHeight(35);
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row->addWidget(b);
    }
    buttons->setMaximumSize(120, 35);
    buttons->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The buttons go in Setup's row, one column to its left; if the group's layout is not a grid,
    // they are created but not placed.
    if (auto *grid = qobject_cast<QGridLayout *>(configGroup->layout())) {
        int index = grid->indexOf(setupButton);
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(index, &r, &c, &rs, &cs);
        grid->addWidget(buttons, r, c - 1);
    }
    connect(m_saveConfig, &QPushButton::clicked, this, &ServiceKitView::saveConfiguration);
    connect(m_restoreConfig, &QPushButton::clicked, this, &ServiceKitView::restoreConfiguration);

    m_bundleButton = new QPushButton(tr("Save support bundle..."), contactPage);
    m_bundleButton->setObjectName(QStringLiteral("Btn_SupportBundle"));
    // A new row below the page's last one, in column 0, aligned left.
    if (auto *grid = qobject_cast<QGridLayout *>(contactPage->layout()))
        grid->addWidget(m_bundleButton, grid->rowCount(), 0, 1, 1, Qt::AlignLeft);
    connect(m_bundleButton, &QPushButton::clicked, this, &ServiceKitView::saveBundle);

    connect(m_session, &BmuSession::trafficLogged, this, &ServiceKitView::appendEntry);
    connect(m_session, &BmuSession::commandStateChanged, this, &ServiceKitView::updateButtons);
    connect(m_session, &BmuSession::connected, this, &ServiceKitView::updateButtons);
    connect(m_session, &BmuSession::disconnected, this, &ServiceKitView::updateButtons);
    connect(m_session, &BmuSession::configurationChanged, this, &ServiceKitView::updateButtons);
    // Only matters while a restore is waiting: a failed ConfigWrite ends it with a warning, and
    // the next Refresh ends it through `onRestoreRefreshed`. Every other command is ignored.
    connect(m_session, &BmuSession::commandFinished, this,
            [this](BmuSession::Command command, const ExchangeResult &result) {
                if (!m_restoring)
                    return;
                if (command == BmuSession::Command::ConfigWrite && !result.ok()) {
                    m_restoring = false;
                    updateButtons();
                    m_notify(tr("Restore"), result.reason, true);
                } else if (command == BmuSession::Command::Refresh) {
                    onRestoreRefreshed();
                }
            });
    // Sets the starting state, since no session signal has come yet.
    updateButtons();
}

ServiceKitView::~ServiceKitView() = default;

// ---- the traffic page ----

void ServiceKitView::setupTrafficPage()
{
    m_trafficPage = new QWidget;
    m_trafficPage->setObjectName(QStringLiteral("tab_Traffic"));
    auto *layout = new QVBoxLayout(m_trafficPage);
    auto *bar = new QHBoxLayout;
    m_filter = new QLineEdit(m_trafficPage);
    m_filter->setObjectName(QStringLiteral("lineEdit_TrafficFilter"));
    m_filter->setPlaceholderText(tr("Filter (text of any column)"));
    m_filter->setClearButtonEnabled(true);
    m_pause = new QPushButton(tr("Pause"), m_trafficPage);
    m_pause->setObjectName(QStringLiteral("Btn_TrafficPause"));
    m_pause->setCheckable(true);
    m_saveTraffic = new QPushButton(tr("Save..."), m_trafficPage);
    m_saveTraffic->setObjectName(QStringLiteral("Btn_TrafficSave"));
    bar->addWidget(m_filter, 1);
    bar->addWidget(m_pause);
    bar->addWidget(m_saveTraffic);
    layout->addLayout(bar);
    m_table = new QTableWidget(0, ColumnCount, m_trafficPage);
    m_table->setObjectName(QStringLiteral("tableWidget_Traffic"));
    m_table->setHorizontalHeaderLabels({tr("Time (ms)"), tr("Direction"), tr("Bytes"), tr("What")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    // The Bytes column takes the spare width; What grows to fit its text.
    m_table->horizontalHeader()->setSectionResizeMode(BytesColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(WhatColumn, QHeaderView::ResizeToContents);
    m_table->setWordWrap(false);
    layout->addWidget(m_table);

    connect(m_filter, &QLineEdit::textChanged, this, &ServiceKitView::applyFilter);
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_pause->setText(paused ? tr("Resume") : tr("Pause"));
        // Resumed: the table shows the log as it is now, the entries that
        // came while it was paused included.
        if (!paused)
            reloadTraffic();
    });
    connect(m_saveTraffic, &QPushButton::clicked, this, &ServiceKitView::saveTraffic);
    // Single shot, started by the first pending entry: e.g. 50 entries in 100 ms become one batch
    // and one table update.
    m_flush = new QTimer(this);
    m_flush->setSingleShot(true);
    m_flush->setInterval(FlushMs);
    connect(m_flush, &QTimer::timeout, this, &ServiceKitView::flushTraffic);
    // Catches the page's Show event so that a stale table is reloaded when the page appears.
    m_trafficPage->installEventFilter(this);
    m_stale = true; // filled when first shown
}

bool ServiceKitView::entryMatches(int row) const
{
    const QString filter = m_filter->text().trimmed();
    if (filter.isEmpty())
        return true;
    for (int c = 0; c < ColumnCount; ++c) {
        // Each cell exists, because `flushTraffic` sets an item in every column of every row it
        // adds.
        if (m_table->item(row, c)->text().contains(filter, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void ServiceKitView::appendEntry(const TrafficEntry &entry)
{
    // Paused entries are not held here; resuming reloads them from the session's log.
    if (m_pause->isChecked())
        return;
    if (!m_trafficPage->isVisible()) {
        m_stale = true;
        return;
    }
    m_pending.append(entry);
    // A running timer is left alone; restarting it for each entry would keep postponing the flush
    // while entries keep coming.
    if (!m_flush->isActive())
        m_flush->start();
}

void ServiceKitView::flushTraffic()
{
    if (m_pending.isEmpty())
        return;
    const int capacity = m_session->trafficLog().capacity();
    // The table keeps as many rows as the log does: the oldest go first.
    const int keep = qMin<int>(m_pending.size(), capacity);
    // E.g. capacity 1000, 990 rows and 30 pending: keep 30, excess 20, so the 20 oldest rows go
    // and 30 are added, giving 1000. With 1500 pending, only the last 1000 are used, starting at
    // index 500.
    const int excess = m_table->rowCount() + keep - capacity;
    // Repaints are off for the batch and turned back on after all rows are in.
    m_table->setUpdatesEnabled(false);
    if (excess > 0)
        m_table->model()->removeRows(0, excess);
    int row = m_table->rowCount();
    m_table->setRowCount(row + keep);
    for (int i = m_pending.size() - keep; i < m_pending.size(); ++i, ++row) {
        const TrafficEntry &entry = m_pending.at(i);
        // Only sent and received frames fill the Bytes cell; other kinds leave it empty.
        const bool frame =
            entry.kind == TrafficEntry::Kind::Sent || entry.kind == TrafficEntry::Kind::Received;
        const QString cells[ColumnCount] = {QString::number(entry.ms), entry.direction(),
                                            frame ? hexWithBlanks(entry.frame) : QString(), entry.text};
        for (int c = 0; c < ColumnCount; ++c)
            m_table->setItem(row, c, new QTableWidgetItem(cells[c]));
        // New rows obey the filter already typed.
        m_table->setRowHidden(row, !entryMatches(row));
    }
    m_pending.clear();
    m_table->setUpdatesEnabled(true);
    // Jumps to the newest row after each batch, even if the user had scrolled up.
    m_table->scrollToBottom();
}

void ServiceKitView::reloadTraffic()
{
    m_stale = false;
    // Copies the whole log and clears the table; the flush refills it, up to the log's capacity.
    // An empty log leaves the table empty.
    m_pending = m_session->trafficLog().entries();
    m_table->setRowCount(0);
    flushTraffic();
}

bool ServiceKitView::eventFilter(QObject *watched, QEvent *event)
{
    // While paused, the table stays as it was even if entries came meanwhile.
    if (watched == m_trafficPage && event->type() == QEvent::Show && m_stale && !m_pause->isChecked())
        reloadTraffic();
    // The event is passed on, never consumed.
    return QObject::eventFilter(watched, event);
}

void ServiceKitView::applyFilter()
{
    // Each row is checked again against the new filter text.
    for (int row = 0; row < m_table->rowCount(); ++row)
        m_table->setRowHidden(row, !entryMatches(row));
}

void ServiceKitView::saveTraffic()
{
    const QString path =
        m_choosePath(tr("Save traffic log"), QStringLiteral("traffic-%1.tsv").arg(timeText()),
                     tr("Tab-separated text (*.tsv *.txt)"), true);
    // An empty path means the user cancelled the dialog.
    if (path.isEmpty())
        return;
    // The whole log, as linkwise-cli --traffic writes it.
    QString error;
    // Saves the session's log, not the table's rows, so entries that are filtered out or came
    // while paused are included.
    if (!m_session->trafficLog().save(path, &error, Replace::FileOrLink))
        m_notify(tr("Error"), error, true);
}

// ---- configuration snapshots ----

void ServiceKitView::updateButtons()
{
    // Free means connected, not busy and no bundle being collected.
    const bool free = m_session->isConnected() && !m_session->isBusy() && !m_collector;
    m_saveConfig->setEnabled(free && m_session->hasConfiguration());
    // Restore also stays off while a restore waits for its read-back.
    m_restoreConfig->setEnabled(free && m_session->hasConfiguration() && !m_restoring);
    m_bundleButton->setEnabled(free);
}

void ServiceKitView::saveConfiguration()
{
    const QString serial = m_session->system().identity.serial;
    const QString path =
        m_choosePath(tr("Save configuration"), Snapshot::fileName(serial, QDateTime::currentDateTime()),
                     tr("Configuration snapshot (*.json)"), true);
    if (path.isEmpty())
        return;
    QString error;
    // The snapshot is built from the session's configuration as it is now.
    if (!SnapshotFiles::save(path, SnapshotFiles::ofSession(*m_session), &error, Replace::FileOrLink)) {
        m_notify(tr("Error"), error, true);
        return;
    }
    emit fileMade(QStringLiteral("snapshot"), path, QString());
}

void ServiceKitView::restoreConfiguration()
{
    const QString path =
        m_choosePath(tr("Restore configuration"), QString(), tr("Configuration snapshot (*.json)"), false);
    if (path.isEmpty())
        return;
    const Snapshot::ReadResult file = SnapshotFiles::load(path);
    // A failed load writes nothing; its reason is shown with that note.
    if (!file.ok) {
        m_notify(tr("Restore"), file.reason + tr(" Nothing was written."), true);
        return;
    }
    const QString refusal =
        Snapshot::restoreRefusal(file.snapshot, m_session->system().identity.serial, m_session->family());
    // Any refusal text stops the restore before anything is compared or written.
    if (!refusal.isEmpty()) {
        m_notify(tr("Restore"), refusal, true);
        return;
    }
    const QVector<Snapshot::Difference> differences =
        Snapshot::differences(file.snapshot, SnapshotFiles::ofSession(*m_session));
    // No difference means there is nothing to write.
    if (differences.isEmpty()) {
        m_notify(tr("Restore"), tr("The system holds the snapshot's configuration already."), false);
        return;
    }
    QStringList lines;
    // One line per setting, e.g. "name: value in the snapshot (now value on the system)".
    for (const Snapshot::Difference &d : differences)
        lines << tr("%1: %2 (now %3)").arg(d.name, d.snapshot, d.system);
    const QString question =
        tr("The snapshot of %1 taken %2 differs from the system:\n\n%3\n\nWrite it?")
            .arg(file.snapshot.serial,
                 file.snapshot.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                 lines.join(QLatin1Char('\n')));
    if (!m_confirm(tr("Restore"), question))
        return;
    QString error;
    // A write that cannot start is reported here and leaves the restore flag unset.
    if (!m_session->writeConfiguration(Snapshot::writeInput(file.snapshot), &error)) {
        m_notify(tr("Restore"), error, true);
        return;
    }
    // The session refreshes after a confirmed setting: its configuration
    // read tells whether the BMU holds the snapshot's registers.
    m_restoring = true;
    // Kept so that the read-back can be compared with the snapshot's registers.
    m_restoreRegisters = file.snapshot.registers;
    updateButtons();
}

void ServiceKitView::onRestoreRefreshed()
{
    // Cleared before the message so that the buttons come back at once.
    m_restoring = false;
    updateButtons();
    // Three outcomes: no configuration was read back, the registers read back match the
    // snapshot's, or they differ.
    if (!m_session->hasConfiguration())
        m_notify(tr("Restore"), tr("The BMU took the write, but the configuration could not be read back."),
                 true);
    else if (Config::registersOf(m_session->configuration()) == m_restoreRegisters)
        m_notify(tr("Restore"), tr("The snapshot's configuration was written and read back."), false);
    else
        m_notify(tr("Restore"),
                 tr("The BMU took the write, but reads back other settings than the snapshot's."), true);
}

bool ServiceKitView::saveBeforeTransfer(QString *line)
{
    if (!m_session->hasConfiguration()) {
        *line = tr("No configuration was read, so none was saved before the transfer.");
        // Nothing to save is no reason to stop the transfer, so the result is true.
        return true;
    }
    QString error;
    // An empty path means that the snapshot could not be written, and `error` says why.
    const QString path = SnapshotFiles::saveBeforeTransfer(*m_session, dataFolder().path(), &error);
    if (path.isEmpty()) {
        *line = error;
        return false;
    }
    *line = tr("Configuration saved to %1").arg(QDir::toNativeSeparators(path));
    emit fileMade(QStringLiteral("snapshot"), path, QStringLiteral("before a transfer"));
    return true;
}

// ---- the support bundle ----

void ServiceKitView::saveBundle()
{
    const QString serial = m_session->system().identity.serial;
    // "BMU" stands in for a serial that is empty; the name is passed through `safeFileName` before
    // it is suggested.
    const QString suggested =
        safeFileName(QStringLiteral("%1-support-%2.zip")
                         .arg(serial.isEmpty() ? QStringLiteral("BMU") : serial, timeText()));
    const QString path = m_choosePath(tr("Save support bundle"), suggested, tr("Zip archive (*.zip)"), true);
    if (path.isEmpty())
        return;
    // Kept so that `onBundleFinished` knows where to write.
    m_bundlePath = path;
    // A collector that is not null disables the buttons through `updateButtons` below.
    m_collector = new BundleCollector(m_session, this);
    m_progress = collectionProgress(m_window, m_collector, tr("Collecting the support bundle..."),
                                    QStringLiteral("progressDialog_SupportBundle"));
    // Cancelling the progress dialog asks the collector to cancel.
    connect(m_progress, &QProgressDialog::canceled, m_collector, &BundleCollector::cancel);
    connect(m_collector, &BundleCollector::finished, this, &ServiceKitView::onBundleFinished);
    QString refusal;
    // A refused start is finished at once as a failure, which also clears the collector and the
    // progress dialog.
    if (!m_collector->start(&refusal))
        onBundleFinished(false, refusal);
    updateButtons();
}

void ServiceKitView::onBundleFinished(bool ok, const QString &reason)
{
    // The member is cleared before `updateButtons` so the buttons come back. The object is only
    // deleted later because this may run inside its own finished signal, and its contents are
    // still read below.
    BundleCollector *collector = m_collector;
    m_collector = nullptr;
    closeCollectionProgress(&m_progress);
    collector->deleteLater();
    updateButtons();
    if (!ok) {
        m_notify(tr("Support bundle"), reason, true);
        return;
    }
    SupportBundle::Contents contents = collector->contents();
    // The window as the technician sees it.
    QBuffer png(&contents.windowPng);
    png.open(QIODevice::WriteOnly);
    // `grab` renders the main window widget into the buffer as PNG bytes.
    m_window->grab().save(&png, "PNG");
    QString error;
    // A failed write shows a warning and emits no `fileMade`.
    if (!SupportBundle::write(m_bundlePath, SupportBundle::members(contents), &error, Replace::FileOrLink)) {
        m_notify(tr("Support bundle"), error, true);
        return;
    }
    emit fileMade(QStringLiteral("bundle"), m_bundlePath, QString());
    m_notify(tr("Support bundle"), tr("Saved to %1").arg(QDir::toNativeSeparators(m_bundlePath)), false);
}
