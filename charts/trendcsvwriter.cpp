#include "charts/trendcsvwriter.h"

#include "charts/trendcsv.h"

#include <QFileDevice>

TrendCsvWriter::~TrendCsvWriter()
{
    close();
}

bool TrendCsvWriter::open(const QString &path)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = m_file.errorString();
        return false;
    }
    m_device = &m_file;
    if (m_file.write("\xEF\xBB\xBF", 3) != 3 || !writeLine(TrendCsv::header())) {
        close();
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
    ++m_rows;
    return true;
}

void TrendCsvWriter::close()
{
    if (m_device == &m_file)
        m_file.close();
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
