/*
 * Builds the Archive page's widgets and drives them around one owned Archive. refresh() reads the
 * settings, parses the location and opens the archive: directly, with a password file, or after an
 * asynchronous keyring read. Then listBatteries fills the battery table and picks a row,
 * showBattery fills visits, changes and the device choices, and applyFilter turns the filter
 * widgets into an EventFilter for ArchiveEventModel. Each step calls the next, with m_serial as
 * the state they share, so one refresh cascades down to the event log. Export reads the archive
 * again with the model's filter to get every matching record.
 */
#include "app/archivepage.h"

#include "app/archiveeventmodel.h"
#include "archive/archive.h"
#include "archive/archiveview.h"
#include "sheet/tableexport.h"
#include "update/keychainpasswordstore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A read-only table of whole rows with these column heads.
QTableWidget *listTable(const QStringList &header, QWidget *parent)
{
    auto *table = new QTableWidget(0, header.size(), parent);
    table->setHorizontalHeaderLabels(header);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

// Each row gives one cell per table column: a row shorter than the header leaves its last cells
// empty through value(), and extra entries are ignored.
void fillTable(QTableWidget *table, const QVector<QStringList> &rows)
{
    table->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c)
            table->setItem(r, c, new QTableWidgetItem(rows.at(r).value(c)));
    }
    table->resizeColumnsToContents();
}

// Stacks a bold label over content in a box with no margins; adding content to the layout makes it
// a child of the box.
QWidget *titled(const QString &title, QWidget *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(title, box);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
    layout->addWidget(content);
    return box;
}

} // namespace

ArchivePage::ArchivePage(QWidget *window, SettingSource setting)
    : QObject(window), m_window(window), m_setting(std::move(setting)), m_archive(std::make_unique<Archive>())
{
    // The default chooser lists xlsx first, matching the .xlsx name that exportEvents suggests;
    // the setters replace these defaults.
    m_choosePath = [this](const QString &suggested) {
        return QFileDialog::getSaveFileName(m_window, tr("Save"), suggested,
                                            tr("Excel File( *.xlsx);;TXT-Files (*.txt);;TSV-Files (*.tsv)"));
    };
    m_notify = [this](const QString &title, const QString &text, bool warning) {
        if (warning)
            QMessageBox::warning(m_window, title, text);
        else
            QMessageBox::information(m_window, title, text);
    };
    m_saveFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); };
    setupPage();
}

// The model is a QObject child, so the base destructor deletes it only after m_archive is gone; it
// is emptied here first.
ArchivePage::~ArchivePage()
{
    // The model's rows point into the archive only while it is open.
    m_model->clear();
}

void ArchivePage::setupPage()
{
    m_page = new QWidget(m_window);
    m_page->setObjectName(QStringLiteral("tab_Archive"));
    auto *layout = new QVBoxLayout(m_page);

    auto *top = new QHBoxLayout;
    m_status = new QLabel(m_page);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_refresh = new QPushButton(tr("Refresh"), m_page);
    top->addWidget(m_status, 1);
    top->addWidget(m_refresh);
    layout->addLayout(top);

    auto *split = new QSplitter(Qt::Vertical, m_page);
    auto *lists = new QSplitter(Qt::Horizontal, split);
    m_batteries = listTable(ArchiveView::batteryHeader(), lists);
    lists->addWidget(titled(tr("Batteries"), m_batteries, lists));
    auto *visitSplit = new QSplitter(Qt::Vertical, lists);
    m_visits = listTable(ArchiveView::visitHeader(), visitSplit);
    m_changes = listTable(ArchiveView::changeHeader(), visitSplit);
    visitSplit->addWidget(titled(tr("Visits"), m_visits, visitSplit));
    visitSplit->addWidget(titled(tr("Changes since the visit before"), m_changes, visitSplit));
    lists->addWidget(visitSplit);
    // When the splitter grows, visits and changes take twice the share of the battery list.
    lists->setStretchFactor(1, 2);
    lists->setSizes({400, 800});
    split->addWidget(lists);

    auto *log = new QWidget(split);
    auto *logLayout = new QVBoxLayout(log);
    logLayout->setContentsMargins(0, 0, 0, 0);
    auto *filters = new QHBoxLayout;
    m_device = new QComboBox(log);
    m_code = new QLineEdit(log);
    m_code->setPlaceholderText(tr("all"));
    m_code->setMaximumWidth(60);
    m_fromOn = new QCheckBox(tr("From"), log);
    // Both dates start at today and stay disabled until their checkbox is ticked.
    m_from = new QDateEdit(QDate::currentDate(), log);
    m_toOn = new QCheckBox(tr("To"), log);
    m_to = new QDateEdit(QDate::currentDate(), log);
    for (QDateEdit *date : {m_from, m_to}) {
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        date->setCalendarPopup(true);
        date->setEnabled(false);
    }
    m_newOnly = new QCheckBox(tr("New since the last visit only"), log);
    m_export = new QPushButton(tr("Export To File"), log);
    filters->addWidget(new QLabel(tr("Device"), log));
    filters->addWidget(m_device);
    filters->addWidget(new QLabel(tr("Code"), log));
    filters->addWidget(m_code);
    filters->addWidget(m_fromOn);
    filters->addWidget(m_from);
    filters->addWidget(m_toOn);
    filters->addWidget(m_to);
    filters->addWidget(m_newOnly);
    filters->addStretch(1);
    filters->addWidget(m_export);
    logLayout->addLayout(filters);

    m_model = new ArchiveEventModel(this);
    m_events = new QTableView(log);
    m_events->setModel(m_model);
    m_events->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_events->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_events->verticalHeader()->hide();
    // Rows of one height: a view that measured each row's text would read
    // every row fetched, and scrolling a long log would stall.
    m_events->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_events->horizontalHeader()->setStretchLastSection(false);
    // Only the data column stretches; the other columns get the fixed widths set below.
    m_events->horizontalHeader()->setSectionResizeMode(ArchiveView::DataColumn, QHeaderView::Stretch);
    QFont bold = m_events->horizontalHeader()->font();
    bold.setBold(true);
    m_events->horizontalHeader()->setFont(bold);
    // Wide enough for the bold rows of new records.
    const QFontMetrics metrics(bold);
    // Each column is as wide as its sample text in the bold font plus 16 pixels of room.
    const auto fit = [&](int column, const QString &sample) {
        m_events->setColumnWidth(column, metrics.horizontalAdvance(sample) + 16);
    };
    fit(ArchiveView::DeviceColumn, QStringLiteral("BMS64"));
    fit(ArchiveView::TimeColumn, QStringLiteral("2024-12-31 23:59:59"));
    fit(ArchiveView::CodeColumn, QStringLiteral("Code"));
    fit(ArchiveView::DescriptionColumn, QStringLiteral("Description of an event wide"));
    fit(ArchiveView::NewColumn, QStringLiteral("New"));
    logLayout->addWidget(m_events, 1);
    m_count = new QLabel(log);
    logLayout->addWidget(m_count);
    split->addWidget(log);
    split->setStretchFactor(1, 2);
    // The log has most of the room.
    split->setSizes({300, 600});
    layout->addWidget(split, 1);

    connect(m_refresh, &QPushButton::clicked, this, &ArchivePage::refresh);
    // With nothing selected, row is -1 and the serial is empty, which clears visits, changes and
    // the log.
    connect(m_batteries, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem *> selected = m_batteries->selectedItems();
        const int row = selected.isEmpty() ? -1 : selected.first()->row();
        // The serial is read from column 0 of the battery row.
        const QTableWidgetItem *serial = row >= 0 ? m_batteries->item(row, 0) : nullptr;
        showBattery(serial ? serial->text() : QString());
    });
    connect(m_device, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ArchivePage::applyFilter);
    // editingFinished rather than each keystroke, so the archive is counted again only when the
    // edit ends.
    connect(m_code, &QLineEdit::editingFinished, this, &ArchivePage::applyFilter);
    // Ticking From or To enables its date edit; the loop below also reruns the filter for each
    // toggle.
    connect(m_fromOn, &QCheckBox::toggled, m_from, &QWidget::setEnabled);
    connect(m_toOn, &QCheckBox::toggled, m_to, &QWidget::setEnabled);
    for (QCheckBox *box : {m_fromOn, m_toOn, m_newOnly})
        connect(box, &QCheckBox::toggled, this, &ArchivePage::applyFilter);
    for (QDateEdit *date : {m_from, m_to})
        connect(date, &QDateEdit::dateChanged, this, &ArchivePage::applyFilter);
    connect(m_export, &QPushButton::clicked, this, &ArchivePage::exportEvents);
    // Export stays off until applyFilter finds records.
    m_export->setEnabled(false);

    // The archive is read when the page is first shown, not while the window
    // starts.
    m_page->installEventFilter(this);
}

bool ArchivePage::eventFilter(QObject *watched, QEvent *event)
{
    // refresh() itself sets m_loaded, so only the first showing loads, and a Refresh pressed
    // earlier stops this one too.
    if (watched == m_page && event->type() == QEvent::Show && !m_loaded)
        refresh();
    return QObject::eventFilter(watched, event);
}

void ArchivePage::refresh()
{
    m_loaded = true;
    // The keyring callback keeps this number and compares it with m_opening to know whether it is
    // still current.
    const int opening = ++m_opening;
    // The model lets go of the archive before it is closed, so no fetch reaches a closed archive.
    m_model->clear();
    m_archive->close();
    // Settings are asked again each time; without a source, an empty Setting is used.
    const Setting setting = m_setting ? m_setting() : Setting();
    const QString text = keptOrDefaultArchiveLocation(setting.location);
    const LocationParse parsed = parseArchiveLocation(text);
    if (!parsed.ok) {
        // No location is named in the status when it could not be parsed.
        m_shownLocation.clear();
        showUnusable(locationRefusal(text, parsed.error));
        return;
    }
    m_location = parsed.location;
    const ArchiveLocation &location = m_location;
    m_shownLocation = location.displayText();
    // The archive stays closed, so listBatteries gets no batteries and shows the Empty state.
    if (location.kind == ArchiveLocation::Kind::SQLite && !QFileInfo::exists(location.path)) {
        // Looking makes no file: an archive not written yet is an empty one.
        listBatteries(QString());
        return;
    }
    // Only PostgreSQL needs a password; other kinds open at once.
    if (location.kind != ArchiveLocation::Kind::PostgreSQL) {
        openAndList(QString());
        return;
    }
    // A password file named in the settings takes precedence over the keyring.
    if (!setting.passwordFile.isEmpty()) {
        QString password;
        QString error;
        if (readPasswordFile(setting.passwordFile, &password, &error))
            openAndList(password);
        else
            showUnusable(error);
        return;
    }
    // The keyring answers through the event loop; a refresh meanwhile makes
    // this answer stale.
    m_status->setText(tr("Opening the archive %1 ...").arg(m_shownLocation));
    // The store is parented to this page and released with deleteLater, so it is not deleted
    // inside its own callback.
    auto *store = new KeychainPasswordStore(KeychainPasswordStore::toolService(), this);
    store->read(location.keyringKey(), this,
                [this, store, opening](PasswordStore::Result result, const QString &found) {
                    store->deleteLater();
                    // Refresh 1 waits for the keyring and the user presses Refresh again: the late
                    // answer carries 1 while m_opening is 2, so it is dropped. A failed read still
                    // tries to open with an empty password, so the archive's own message is shown.
                    if (opening == m_opening)
                        openAndList(result == PasswordStore::Result::Ok ? found : QString());
                });
}

void ArchivePage::openAndList(const QString &password)
{
    const ArchiveResult opened = m_archive->open(m_location, password, Archive::Access::Look);
    if (!opened.ok) {
        showUnusable(opened.warning);
        return;
    }
    // Passing the current serial keeps the same battery selected across a refresh.
    listBatteries(m_serial);
}

void ArchivePage::listBatteries(const QString &keepSerial)
{
    QString error;
    const QVector<BatterySummary> batteries =
        m_archive->isOpen() ? m_archive->batteries(&error) : QVector<BatterySummary>();
    if (!error.isEmpty()) {
        showUnusable(error);
        return;
    }
    m_status->setText(
        ArchiveView::statusText(batteries.isEmpty() ? ArchiveView::State::Empty : ArchiveView::State::Shown,
                                m_shownLocation, batteries.size(), QString()));
    QVector<QStringList> rows;
    // The first battery is chosen when keepSerial is not found; -1 only when there are none, e.g.
    // serials A, B, C with keepSerial B gives 1, with D gives 0.
    int keep = batteries.isEmpty() ? -1 : 0;
    for (int i = 0; i < batteries.size(); ++i) {
        rows.append(ArchiveView::batteryTexts(batteries.at(i)));
        if (batteries.at(i).serial == keepSerial)
            keep = i;
    }
    {
        // Signals are blocked so filling and selecting fire no selection change per row;
        // showBattery runs once below instead.
        const QSignalBlocker block(m_batteries);
        fillTable(m_batteries, rows);
        if (keep >= 0)
            m_batteries->selectRow(keep);
    }
    showBattery(keep >= 0 ? batteries.at(keep).serial : QString());
}

void ArchivePage::showUnusable(const QString &reason)
{
    m_status->setText(ArchiveView::statusText(ArchiveView::State::Unusable, m_shownLocation, 0, reason));
    {
        const QSignalBlocker block(m_batteries);
        // Blocked so that clearing the rows does not call showBattery on top of the call below.
        m_batteries->setRowCount(0);
    }
    showBattery(QString());
}

void ArchivePage::showBattery(const QString &serial)
{
    m_serial = serial;
    QString error;
    const QVector<VisitSummary> visits =
        serial.isEmpty() ? QVector<VisitSummary>() : m_archive->visits(serial, &error);
    QVector<QStringList> visitRows;
    for (const VisitSummary &v : visits)
        visitRows.append(ArchiveView::visitTexts(v));
    fillTable(m_visits, visitRows);
    fillTable(m_changes, ArchiveView::changeRows(serial, visits));

    // The devices this battery has; the one chosen stays while it has it.
    const int device = m_device->currentIndex() >= 0 ? m_device->currentData().toInt() : -1;
    {
        // Blocked so that refilling does not run applyFilter; it runs once at the end.
        const QSignalBlocker block(m_device);
        m_device->clear();
        for (const auto &choice : ArchiveView::deviceChoices(visits))
            m_device->addItem(choice.first, choice.second);
        const int index = m_device->findData(device);
        m_device->setCurrentIndex(index >= 0 ? index : 0);
    }
    // A visits error replaces the status line but leaves the battery list as it is.
    if (!error.isEmpty())
        m_status->setText(ArchiveView::statusText(ArchiveView::State::Unusable, m_shownLocation, 0, error));
    applyFilter();
}

void ArchivePage::applyFilter()
{
    if (m_serial.isEmpty()) {
        m_model->clear();
        m_count->clear();
        m_export->setEnabled(false);
        return;
    }
    ArchiveView::FilterInput input;
    // -1 when the box holds no devices.
    input.device = m_device->currentIndex() >= 0 ? m_device->currentData().toInt() : -1;
    input.code = m_code->text();
    if (m_fromOn->isChecked())
        input.from = m_from->date();
    if (m_toOn->isChecked())
        input.to = m_to->date();
    input.newOnly = m_newOnly->isChecked();
    // Bad input, such as an unreadable code, comes back as an error that the count line shows
    // while the log stays empty.
    const ArchiveView::FilterParse parsed = ArchiveView::eventFilter(input);
    if (!parsed.ok) {
        m_model->clear();
        m_count->setText(parsed.error);
        m_export->setEnabled(false);
        return;
    }
    // show() resets the model, counts the records and fetches the first page, so total() and
    // error() below are current.
    m_model->show(m_archive.get(), m_serial, parsed.filter);
    m_count->setText(m_model->error().isEmpty() ? ArchiveView::recordCountText(m_model->total())
                                                : m_model->error());
    m_export->setEnabled(m_model->error().isEmpty() && m_model->total() > 0);
}

void ArchivePage::exportEvents()
{
    if (m_serial.isEmpty() || !m_model->error().isEmpty())
        return;
    // The suggested path is the save folder, the export name for this serial and time, and .xlsx.
    const QString path = m_choosePath(
        m_saveFolder() + archiveExportName(m_serial, exportTimeText(QDateTime::currentDateTime())) +
        QStringLiteral(".xlsx"));
    if (path.isEmpty())
        return;
    // The whole filtered log, not only the rows scrolled to.
    QString error;
    // The model's serial and filter are those it counted, with offset 0 and limit -1 set by
    // show(), so the export holds every record the count line reported.
    const QVector<EventRow> rows = m_archive->events(m_model->serial(), m_model->filter(), &error);
    if (error.isEmpty() &&
        writeTableFile(path, ArchiveView::eventsTable(rows), &error, Replace::FileOrLink)) {
        m_notify(tr("Done"),
                 tr("%1 saved in %2.")
                     .arg(ArchiveView::recordCountText(rows.size()), QDir::toNativeSeparators(path)),
                 false);
        emit exported(path);
        return;
    }
    // The error comes from reading the archive or from writing the file, whichever failed first.
    m_notify(tr("Error"), tr("The table was not saved: %1").arg(error), true);
}
