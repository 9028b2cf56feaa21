/*
 * Writes a monitoring session as CSV row by row, either into a file that an OutputFile creates and
 * puts in place, or onto a device the caller owns. open or attach writes the header first. append
 * then adds one flushed row per sample through writeLine. close commits the file and forgets the
 * device, and after that append fails until the next open or attach.
 */
#include "charts/trendcsvwriter.h"

#include "charts/trendcsv.h"

#include <QFileDevice>

TrendCsvWriter::~TrendCsvWriter()
{
    close();
}

bool TrendCsvWriter::open(const QString &path, Replace replace)
{
    // Opening again ends any earlier recording first and commits its file.
    close();
    m_file = std::make_unique<OutputFile>(path, replace);
    if (!m_file->open()) {
        m_error = m_file->errorString();
        m_file.reset();
        return false;
    }
    m_device = m_file->device();
    // The header is in place before the first row: what is there after a
    // crash is a recording.
    if (m_device->write("\xEF\xBB\xBF", 3) != 3 || !writeLine(TrendCsv::header())) {
        m_device = nullptr;
        m_file.reset();
        return false;
    }
    if (!m_file->publish()) {
        m_error = m_file->errorString();
        m_device = nullptr;
        m_file.reset();
        return false;
    }
    return true;
}

bool TrendCsvWriter::attach(QIODevice *device)
{
    close();
    if (!device || !device->isWritable()) {
        m_error = QStringLiteral("device not open for writing");
        return false;
    }
    m_device = device;
    if (!writeLine(TrendCsv::header())) {
        m_device = nullptr;
        return false;
    }
    return true;
}

bool TrendCsvWriter::append(const TrendSample &sample)
{
    if (!m_device) {
        m_error = QStringLiteral("not open");
        return false;
    }
    if (!writeLine(TrendCsv::row(sample)))
        return false;
    // Only sample rows are counted, never the header; close sets the count back to zero.
    ++m_rows;
    return true;
}

void TrendCsvWriter::close()
{
    // Only a file made by open is committed; an attached device is left open for its owner.
    if (m_file)
        m_file->commit();
    m_file.reset();
    m_device = nullptr;
    m_rows = 0;
}

bool TrendCsvWriter::writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    if (m_device->write(bytes) != bytes.size()) {
        m_error = m_device->errorString();
        return false;
    }
    // Out of our buffer into the operating system's: from here on the row
    // survives a crash of the tool.
    if (auto *fd = qobject_cast<QFileDevice *>(m_device)) {
        if (!fd->flush()) {
            m_error = fd->errorString();
            return false;
        }
    }
    return true;
}
