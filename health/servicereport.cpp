/*
 * Turns a ReportContent into one A4 PDF. bodyHtml builds a single HTML text from the facts, the
 * tables and one section per BMS, and renders each cells chart into an image resource of the same
 * QTextDocument. writeServiceReport lays that document out at the writer's resolution and paints
 * it one page-high slice at a time, with a footer on each page. The order matters: the paint
 * device is set before setHtml so the layout measures with the PDF's metrics, and the page count
 * is taken before painting so every footer can say "Page i of n". The file is committed only after
 * the painter has ended.
 */
#include "health/servicereport.h"

#include "charts/cellschart.h"
#include "linkwiseversion.h"
#include "platform/outputfile.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

namespace Health {

namespace {

// Resolution of the PDF writer. All page geometry is in dots of 1/300 inch, and mm() converts
// millimetres into them.
constexpr int Dpi = 300;
constexpr double MarginMm = 16.0;
constexpr double FooterMm = 9.0;

// The cells chart as the window draws it, at this size in the widget's own
// pixels and drawn at Scale times that for print.
constexpr int ChartWidth = 1000;
constexpr int ChartHeight = 620;
constexpr int ChartScale = 2;

int mm(double millimetres)
{
    // Rounds to the nearest dot for non-negative input: 16 mm gives 16 / 25.4 * 300 = 188.98, plus
    // 0.5, truncated to 189.
    return int(millimetres / 25.4 * Dpi + 0.5);
}

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// Fault is red, Warning is orange, and Info (or any other value) falls through to blue.
QString severityColour(Severity s)
{
    switch (s) {
    case Severity::Fault:
        return QStringLiteral("#b00020");
    case Severity::Warning:
        return QStringLiteral("#b35c00");
    case Severity::Info:
        break;
    }
    return QStringLiteral("#1f5fa8");
}

QString factsHtml(const Facts &facts)
{
    QString html = QStringLiteral("<table class=\"facts\" cellspacing=\"0\" cellpadding=\"2\">");
    for (const auto &f : facts)
        html += QStringLiteral("<tr><td class=\"label\" width=\"150\">%1</td><td>%2</td></tr>")
                    .arg(esc(f.first), esc(f.second));
    return html + QStringLiteral("</table>");
}

// widths: the columns' shares of the page width in percent (empty: even).
QString tableHtml(const ReportTable &table, const QVector<int> &widths = {},
                  const QVector<Severity> &severities = {})
{
    // A header cell gets a width only where widths has an entry. The first cell of row r is
    // coloured bold by severities[r] while r is within severities; later rows stay plain. Short
    // rows are not padded to the header's width.
    QString html = QStringLiteral(
        "<table class=\"grid\" width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><tr>");
    for (int c = 0; c < table.header.size(); ++c) {
        const QString width =
            c < widths.size() ? QStringLiteral(" width=\"%1%\"").arg(widths.at(c)) : QString();
        html += QStringLiteral("<th%1>%2</th>").arg(width, esc(table.header.at(c)));
    }
    html += QStringLiteral("</tr>");
    for (int r = 0; r < table.rows.size(); ++r) {
        html += QStringLiteral("<tr>");
        const QStringList &row = table.rows.at(r);
        for (int c = 0; c < row.size(); ++c) {
            if (c == 0 && r < severities.size())
                html += QStringLiteral("<td><b><font color=\"%1\">%2</font></b></td>")
                            .arg(severityColour(severities.at(r)), esc(row.at(c)));
            else
                html += QStringLiteral("<td>%1</td>").arg(esc(row.at(c)));
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// The widget is shown with WA_DontShowOnScreen, its layout is activated and posted events are
// delivered, so the plots have their geometry before render. The image is ChartScale times the
// widget size (2000 x 1240), and the painter is scaled to match, so the chart draws in its own
// pixels at double resolution. The white fill is needed because a new RGB32 image is
// uninitialised.
QImage chartImage(const CellsChartInput &input)
{
    CellsChart chart;
    chart.setAttribute(Qt::WA_DontShowOnScreen, true);
    chart.resize(ChartWidth, ChartHeight);
    chart.setInput(input);
    chart.show(); // lays the plots out; nothing reaches a screen
    chart.layout()->activate();
    QCoreApplication::sendPostedEvents();
    QImage image(ChartWidth * ChartScale, ChartHeight * ChartScale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ChartScale, ChartScale);
    chart.render(&painter);
    painter.end();
    chart.hide();
    return image;
}

// width: of the page's text, in the document's pixels (1/96 inch).
QString bodyHtml(const ReportContent &r, QTextDocument &doc, int width)
{
    // Added before Findings, each BMS heading and the events heading, so each of them starts a new
    // PDF page.
    const QString pageBreak = QStringLiteral(" style=\"page-break-before: always\"");
    QString html = QStringLiteral(
        "<html><head><style>"
        "h1 { font-size: 16pt; margin-bottom: 4pt; } h2 { font-size: 12pt; margin-top: 10pt; }"
        "h3 { font-size: 10pt; margin-top: 8pt; } td.label { font-weight: bold; }"
        "table.grid { border-collapse: collapse; border-color: #808080; } th { background-color: #dde8f4; }"
        "p.note { color: #404040; }"
        "</style></head><body>");
    // QVector::value gives a default pair when header is empty, so the heading then starts with an
    // empty string instead of failing.
    html += QStringLiteral("<h1>%1 %2</h1>").arg(esc(r.header.value(0).second), esc(r.title));
    html += factsHtml(r.header);
    html += QStringLiteral("<h2>System</h2>") + factsHtml(r.system);
    html += QStringLiteral("<p class=\"note\">%1</p>").arg(esc(r.currentNote));
    html += QStringLiteral("<h2>Configuration</h2>") + factsHtml(r.configuration);
    html += QStringLiteral("<h2>Firmware and tables</h2>") + tableHtml(r.versions, {28, 14, 14, 14, 30});

    html += QStringLiteral("<h2%1>Findings</h2>").arg(pageBreak);
    if (r.findings.rows.isEmpty())
        html += QStringLiteral("<p>No findings: the battery is healthy by every rule.</p>");
    else
        html += tableHtml(r.findings, {10, 16, 14, 36, 24}, r.findingSeverities);
    for (int missing : r.missingBms)
        html += QStringLiteral("<p>BMS %1 did not answer: it has no page of its own.</p>").arg(missing);

    // The chart resource is named cells-N after the BMS number. The img is as wide as the text and
    // keeps the 1000:620 ratio, so a width of 664 gives a height of 664 * 620 / 1000 = 411.
    for (const BmsSection &b : r.bms) {
        html += QStringLiteral("<h2%1>BMS %2 (%3)</h2>").arg(pageBreak).arg(b.number).arg(esc(b.serial));
        Facts facts = b.facts;
        facts.append({QStringLiteral("Cell voltages"), b.cellRange});
        facts.append({QStringLiteral("Temperatures"), b.temperatureRange});
        html += factsHtml(facts);
        const QString name = QStringLiteral("cells-%1").arg(b.number);
        // The resource is added to doc while the HTML is still being built, before setHtml runs,
        // so the img src already resolves when the document loads.
        doc.addResource(QTextDocument::ImageResource, QUrl(name), chartImage(b.chart));
        html += QStringLiteral("<p><img src=\"%1\" width=\"%2\" height=\"%3\"></p>")
                    .arg(name)
                    .arg(width)
                    .arg(width * ChartHeight / ChartWidth);
        if (!b.findings.isEmpty()) {
            html += QStringLiteral("<h3>Findings of BMS %1</h3><ul>").arg(b.number);
            for (const QString &f : b.findings)
                html += QStringLiteral("<li>%1</li>").arg(esc(f));
            html += QStringLiteral("</ul>");
        }
    }

    html += QStringLiteral("<h2%1>Events in the log pages read</h2>").arg(pageBreak);
    if (r.events.isEmpty())
        html += QStringLiteral("<p>No log pages were read.</p>");
    for (const EventSummary &e : r.events) {
        html += QStringLiteral("<h3>%1 (%2 %3 read)</h3>")
                    .arg(esc(e.device))
                    .arg(e.pages)
                    .arg(e.pages == 1 ? QStringLiteral("page") : QStringLiteral("pages"));
        if (!e.problems.rows.isEmpty())
            html += tableHtml(e.problems, {34, 12, 10, 22, 22}) + QStringLiteral("<p></p>");
        html += tableHtml(e.counts, {80, 20});
    }
    return html + QStringLiteral("</body></html>");
}

} // namespace

ReportOutcome writeServiceReport(const QString &path, const ReportContent &content, Replace replace)
{
    ReportOutcome outcome;
    // The cells chart is a QWidget, so a plain QCoreApplication is not enough. qobject_cast
    // returns null in that case, and the report stops before any file is opened.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        outcome.error = QStringLiteral("the service report needs a QApplication (it draws the cells chart)");
        return outcome;
    }
    OutputFile file(path, replace);
    if (!file.open()) {
        outcome.error = file.errorString();
        return outcome;
    }

    // The PDF streams into OutputFile's device. On each early return below, commit is never
    // called.
    QPdfWriter writer(file.device());
    writer.setResolution(Dpi);
    // The page layout has zero margins because the margins come from the body rectangle, which
    // leaves room for the footer drawn below the text.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("%1 %2").arg(content.title, content.system.value(0).second));
    writer.setCreator(content.header.value(0).second);

    const QRect page(0, 0, writer.width(), writer.height());
    // The body is the page less 16 mm on every side and a 9 mm footer band at the bottom. On A4 at
    // 300 dpi the page is about 2480 dots wide, so the body is about 2480 - 2 * 189 = 2102.
    const QRect body(mm(MarginMm), mm(MarginMm), page.width() - 2 * mm(MarginMm),
                     page.height() - 2 * mm(MarginMm) - mm(FooterMm));

    QTextDocument doc;
    // With the PDF writer as paint device, text is measured at 300 dpi. With pageSize equal to the
    // body, pageCount splits the document at the body's height.
    doc.documentLayout()->setPaintDevice(&writer);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(9);
    doc.setDefaultFont(font);
    doc.setPageSize(body.size());
    // Sizes in the text are in pixels of a 96 dpi screen, whatever the device.
    doc.setHtml(bodyHtml(content, doc, (body.width() - mm(2)) * 96 / Dpi));
    // Counted before painting begins, so every footer already knows the total.
    outcome.pages = doc.pageCount();

    QPainter painter;
    if (!painter.begin(&writer)) {
        outcome.error = QStringLiteral("%1: the PDF could not be started").arg(path);
        return outcome;
    }
    QFont footerFont = font;
    footerFont.setPointSizeF(8);
    // The left footer is built from the title, the first system fact and the second header fact;
    // any missing entry becomes an empty string through value().
    const QString footerLeft =
        QStringLiteral("%1 %2 - %3")
            .arg(content.title, content.system.value(0).second, content.header.value(1).second);
    // For page i the painter is shifted up by i body heights, so the document slice from i*h to
    // (i+1)*h lands in the body rectangle. drawContents clips to that slice in document
    // coordinates.
    for (int i = 0; i < outcome.pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.save();
        painter.translate(body.left(), body.top() - i * body.height());
        doc.drawContents(&painter, QRectF(0, i * body.height(), body.width(), body.height()));
        painter.restore();

        // The footer begins half the footer band (53 dots) below the body, and its line runs along
        // the footer's top. Both texts sit at the bottom of the same rectangle, one left-aligned
        // and one right-aligned.
        const QRect footer(body.left(), body.bottom() + mm(FooterMm) / 2, body.width(), mm(FooterMm) / 2);
        painter.setPen(QColor(0x50, 0x50, 0x50));
        painter.setFont(footerFont);
        painter.drawLine(footer.topLeft(), footer.topRight());
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignBottom, footerLeft);
        painter.drawText(footer, Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("Page %1 of %2").arg(i + 1).arg(outcome.pages));
    }
    painter.end();
    // Commit runs only after painter.end(), so the PDF stream is complete first. A failed commit
    // reports OutputFile's error and leaves ok false.
    if (!file.commit()) {
        outcome.error = file.errorString();
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

// Fills a ReportHeader from the check, keeps the default tool name, and takes the version from
// LINKWISE_VERSION as fixed at build time. It then delegates to the content overload.
ReportOutcome writeServiceReport(const QString &path, const Report &report, const QString &site,
                                 const QString &technician, Replace replace)
{
    ReportHeader header;
    header.toolVersion = QStringLiteral(LINKWISE_VERSION);
    header.time = report.time;
    header.site = site;
    header.technician = technician;
    return writeServiceReport(path, reportContent(header, report.input, report.findings, report.rules),
                              replace);
}

} // namespace Health
