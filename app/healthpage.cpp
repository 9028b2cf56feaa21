/*
 * Drives the Health page. startCheck() picks the rules, creates a BundleCollector with a progress
 * dialog and starts it. The collector's finished signal reaches onCollected(), which drops the
 * collector and the dialog, keeps the report and fills the table through showReport(). A non-null
 * m_collector marks a running check, and updateButtons() uses it together with the session's
 * connected and busy state. Each table row carries its finding's index, so findingAt() maps a
 * sorted row back to the report. The three dialogs go through replaceable callbacks.
 */
#include "app/healthpage.h"

#include "app/collectionprogress.h"
#include "health/servicereport.h"
#include "platform/platformrules.h"
#include "service/bundlecollector.h"
#include "service/healthcollection.h"
#include "session/bmusession.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

using Health::Severity;

// A severity sorts by its weight, faults first, not by its word.
class SeverityItem : public QTableWidgetItem
{
public:
    // The severity's enum value is stored under UserRole, so sorting compares enum values and an
    // ascending sort follows the enum's order, not the translated word.
    explicit SeverityItem(Severity severity) : QTableWidgetItem(HealthPage::severityText(severity))
    {
        setData(Qt::UserRole, int(severity));
        // The word carries the severity; the colour helps the eye.
        switch (severity) {
        case Severity::Fault:
            setBackground(QColor(0xd3, 0x2f, 0x2f));
            setForeground(Qt::white);
            break;
        case Severity::Warning:
            setBackground(QColor(0xff, 0xb3, 0x00));
            setForeground(Qt::black);
            break;
        case Severity::Info:
            setBackground(QColor(0xbb, 0xde, 0xfb));
            setForeground(Qt::black);
            break;
        }
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
    }
    // Every item in the severity column is a SeverityItem, so both sides hold a UserRole int; an
    // item without one would read as 0.
    bool operator<(const QTableWidgetItem &other) const override
    {
        return data(Qt::UserRole).toInt() < other.data(Qt::UserRole).toInt();
    }
};

// A place part, value or level as a number that sorts as one; empty when it
// does not apply.
QTableWidgetItem *numberItem(std::optional<double> value)
{
    // The value is stored as a double under DisplayRole, so the column sorts numerically (9 before
    // 10). Without a value, the cell stays empty.
    auto *item = new QTableWidgetItem;
    if (value)
        item->setData(Qt::DisplayRole, *value);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// A place part of 0 or below means it does not apply. For example, placePart(0) gives an empty
// cell and placePart(3) shows 3.
std::optional<double> placePart(int n)
{
    return n > 0 ? std::optional<double>(n) : std::nullopt;
}

// The role of the severity item that holds the finding's index in the report.
constexpr int FindingIndexRole = Qt::UserRole + 1;

// A name for the report built from the battery's serial number, made safe
// as every name built from device data is.
QString reportFileName(const QString &serial, const QDateTime &time)
{
    // An empty serial falls back to "BMU". For example, serial S1 becomes
    // "S1-health-yyyyMMdd-HHmmss.pdf" in local time, before safeFileName() applies its rules.
    return safeFileName(QStringLiteral("%1-health-%2.pdf")
                            .arg(serial.isEmpty() ? QStringLiteral("BMU") : serial,
                                 time.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

} // namespace

HealthPage::HealthPage(QWidget *window, BmuSession *session, RulesFileSetting rulesFile)
    : QObject(window), m_window(window), m_session(session), m_rulesFile(std::move(rulesFile))
{
    // The default callbacks open modal dialogs over m_window; setPathChooser(), setDetailsAsker()
    // and setNotify() can replace them at any time after construction.
    m_choosePath = [this](const QString &suggested) {
        return QFileDialog::getSaveFileName(m_window, tr("Save service report"), suggested,
                                            tr("PDF document (*.pdf)"));
    };
    m_askDetails = [this](QString *site, QString *technician) {
        QDialog dialog(m_window);
        dialog.setWindowTitle(tr("Service report"));
        auto *form = new QFormLayout(&dialog);
        // The fields start from the values passed in. The outputs are written, trimmed, only on
        // OK, so cancelling leaves them as they were.
        auto *siteEdit = new QLineEdit(*site, &dialog);
        auto *technicianEdit = new QLineEdit(*technician, &dialog);
        form->addRow(tr("Site:"), siteEdit);
        form->addRow(tr("Technician:"), technicianEdit);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *site = siteEdit->text().trimmed();
        *technician = technicianEdit->text().trimmed();
        return true;
    };
    m_notify = [this](const QString &title, const QString &text, bool warning) {
        if (warning)
            QMessageBox::warning(m_window, title, text);
        else
            QMessageBox::information(m_window, title, text);
    };
    // Registering Health::Report lets the checked() signal carry it across queued connections.
    qRegisterMetaType<Health::Report>();
    setupPage();

    // The buttons are re-evaluated on each session state change, and once now for the starting
    // state.
    connect(m_session, &BmuSession::commandStateChanged, this, &HealthPage::updateButtons);
    connect(m_session, &BmuSession::connected, this, &HealthPage::updateButtons);
    connect(m_session, &BmuSession::disconnected, this, &HealthPage::updateButtons);
    updateButtons();
}

HealthPage::~HealthPage() = default;

// The Info case breaks out to the shared return, so any value the switch does not name also reads
// as "Info".
QString HealthPage::severityText(Severity severity)
{
    switch (severity) {
    case Severity::Fault:
        return tr("Fault");
    case Severity::Warning:
        return tr("Warning");
    case Severity::Info:
        break;
    }
    return tr("Info");
}

void HealthPage::setupPage()
{
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("tab_Health"));
    auto *layout = new QVBoxLayout(m_page);
    auto *bar = new QHBoxLayout;
    m_check = new QPushButton(tr("Check"), m_page);
    m_check->setObjectName(QStringLiteral("Btn_HealthCheck"));
    m_saveReport = new QPushButton(tr("Save report..."), m_page);
    m_saveReport->setObjectName(QStringLiteral("Btn_HealthSaveReport"));
    m_summary = new QLabel(tr("Connect, then press Check."), m_page);
    m_summary->setObjectName(QStringLiteral("label_HealthSummary"));
    bar->addWidget(m_check);
    bar->addWidget(m_saveReport);
    bar->addWidget(m_summary, 1);
    layout->addLayout(bar);

    // The column count comes from the enum, so the header labels below must follow the enum's
    // order.
    m_table = new QTableWidget(0, ColumnCount, m_page);
    m_table->setObjectName(QStringLiteral("tableWidget_Health"));
    m_table->setHorizontalHeaderLabels({tr("Severity"), tr("Code"), tr("BMS"), tr("Module"), tr("Cell"),
                                        tr("Sensor"), tr("Value"), tr("Level"), tr("Finding"),
                                        tr("What to do")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(true);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Only the Finding and What to do columns stretch; the others size to their contents.
    m_table->horizontalHeader()->setSectionResizeMode(FindingColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(HintColumn, QHeaderView::Stretch);
    layout->addWidget(m_table, 1);

    connect(m_check, &QPushButton::clicked, this, &HealthPage::startCheck);
    connect(m_saveReport, &QPushButton::clicked, this, &HealthPage::saveReport);
    // Only the view row is passed, and findingAt() resolves it to a finding even after sorting.
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { onDoubleClick(row); });
}

void HealthPage::updateButtons()
{
    // A check needs the link and gives its commands back only at its end.
    m_check->setEnabled(!m_collector && m_session->isConnected() && !m_session->isBusy());
    // A report can be saved only once a check has ended and while no other check is running.
    m_saveReport->setEnabled(!m_collector && m_report.has_value());
}

void HealthPage::startCheck()
{
    // A second press while a check is running is ignored.
    if (m_collector)
        return;
    // The rules-file setting is read again for each check; with no setting function, an empty name
    // is passed.
    const HealthCollection::RulesChoice rules =
        HealthCollection::chooseRules(QString(), m_rulesFile ? m_rulesFile() : QString());
    if (!rules.ok) {
        m_notify(tr("Health check"), rules.reason, true);
        return;
    }
    // The collector is parented to the page and released in onCollected(). While it is set, no new
    // check can start and both buttons stay disabled.
    m_collector = new BundleCollector(m_session, this);
    m_collector->setHealthRules(rules.rules, rules.file);
    if (!m_dataFolder.isEmpty())
        m_collector->setDataFolder(m_dataFolder);
    if (m_historyPages > 0)
        m_collector->setHistoryPages(m_historyPages);
    m_progress = collectionProgress(m_window, m_collector, tr("Checking the battery..."),
                                    QStringLiteral("progressDialog_HealthCheck"));
    // Both connections are made before start(), so a finished signal cannot be missed. A refused
    // start goes through onCollected() directly, to share its cleanup and its message.
    connect(m_progress, &QProgressDialog::canceled, this, &HealthPage::cancelCheck);
    connect(m_collector, &BundleCollector::finished, this, &HealthPage::onCollected);
    // This is reset for each check, so cancelling an earlier check does not silence a later
    // check's failure message.
    m_cancelled = false;
    QString refusal;
    if (!m_collector->start(&refusal)) {
        onCollected(false, refusal);
        return;
    }
    updateButtons();
}

void HealthPage::cancelCheck()
{
    if (!m_collector)
        return;
    // This only marks the cancel and asks the collector to stop; the cleanup happens in
    // onCollected(), not here.
    m_cancelled = true;
    m_collector->cancel();
}

void HealthPage::onCollected(bool ok, const QString &reason)
{
    BundleCollector *collector = m_collector;
    // The member is cleared first, so updateButtons() sees no running check. deleteLater() keeps
    // the collector alive while its contents are read below.
    m_collector = nullptr;
    closeCollectionProgress(&m_progress);
    collector->deleteLater();
    // A success without a health report counts as a failure, and the previous report and table
    // stay as they were.
    if (!ok || !collector->contents().health) {
        updateButtons();
        // A check the user cancelled needs no box; the last one's findings stay.
        if (m_cancelled)
            m_summary->setText(tr("The check was cancelled."));
        else
            m_notify(tr("Health check"), reason, true);
        return;
    }
    // The report is copied out of the collector before the collector is deleted.
    m_report = *collector->contents().health;
    updateButtons();
    showReport();
    emit checked(*m_report);
}

void HealthPage::showReport()
{
    const Health::Report &r = *m_report;
    // Sorting is off while filling: with it on, rows would move as items are set, and later items
    // would land in the wrong rows.
    m_table->setSortingEnabled(false);
    m_table->setRowCount(r.findings.size());
    for (int i = 0; i < r.findings.size(); ++i) {
        const Health::Finding &f = r.findings.at(i);
        auto *severity = new SeverityItem(f.severity);
        // The finding's index in report order travels with the item, so findingAt() finds it
        // wherever sorting moves the row.
        severity->setData(FindingIndexRole, i);
        m_table->setItem(i, SeverityColumn, severity);
        m_table->setItem(i, CodeColumn, new QTableWidgetItem(f.code));
        m_table->setItem(i, BmsColumn, numberItem(placePart(f.place.bms)));
        m_table->setItem(i, ModuleColumn, numberItem(placePart(f.place.module)));
        m_table->setItem(i, CellColumn, numberItem(placePart(f.place.cell)));
        m_table->setItem(i, SensorColumn, numberItem(placePart(f.place.sensor)));
        auto *value = numberItem(f.value);
        auto *level = numberItem(f.limit);
        // The unit beside the number, as a tooltip: the column sorts by the number.
        value->setToolTip(f.unit);
        level->setToolTip(f.unit);
        m_table->setItem(i, ValueColumn, value);
        m_table->setItem(i, LevelColumn, level);
        m_table->setItem(i, FindingColumn, new QTableWidgetItem(f.text));
        m_table->setItem(i, HintColumn, new QTableWidgetItem(f.hint));
    }
    m_table->setSortingEnabled(true);
    // The sort uses the severity values stored by SeverityItem, in ascending order.
    m_table->sortItems(SeverityColumn, Qt::AscendingOrder);
    m_table->resizeRowsToContents();
    // For example, the summary reads "<serial>: 2 faults, 1 warnings, 0 notes (shipped rules)"
    // when no rules file was named.
    m_summary->setText(
        tr("%1: %2 faults, %3 warnings, %4 notes (%5)")
            .arg(r.serial())
            .arg(r.count(Severity::Fault))
            .arg(r.count(Severity::Warning))
            .arg(r.count(Severity::Info))
            .arg(r.rulesFile.isEmpty() ? tr("shipped rules") : QDir::toNativeSeparators(r.rulesFile)));
}

const Health::Finding *HealthPage::findingAt(int row) const
{
    // The severity column is read because only that item carries the finding index.
    const QTableWidgetItem *item = m_table->item(row, SeverityColumn);
    if (!m_report || !item)
        return nullptr;
    const int index = item->data(FindingIndexRole).toInt();
    // An index outside the current report gives null instead of a dangling reference.
    return index >= 0 && index < m_report->findings.size() ? &m_report->findings.at(index) : nullptr;
}

void HealthPage::onDoubleClick(int row)
{
    const Health::Finding *f = findingAt(row);
    // A BMS is needed, plus a cell or a sensor, and the cell wins. For example, bms 2, cell 5,
    // sensor 3 emits (2, 5, 0), and bms 2, cell 0, sensor 3 emits (2, 0, 3).
    if (!f || f->place.bms <= 0 || (f->place.cell <= 0 && f->place.sensor <= 0))
        return;
    emit placeRequested(f->place.bms, f->place.cell, f->place.cell > 0 ? 0 : f->place.sensor);
}

void HealthPage::saveReport()
{
    if (!m_report)
        return;
    QString site;
    QString technician;
    // The details are asked for first, then the path; cancelling either one ends without writing
    // anything.
    if (!m_askDetails(&site, &technician))
        return;
    // The proposed file name is built from the report's serial and time.
    const QString path = m_choosePath(reportFileName(m_report->serial(), m_report->time));
    if (path.isEmpty())
        return;
    // Write failures come back in the outcome and are shown as a warning; success is shown as
    // information.
    const Health::ReportOutcome outcome = Health::writeServiceReport(path, *m_report, site, technician);
    if (!outcome.ok) {
        m_notify(tr("Service report"), outcome.error, true);
        return;
    }
    m_notify(tr("Service report"), tr("Saved to %1").arg(QDir::toNativeSeparators(path)), false);
}
