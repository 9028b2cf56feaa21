#pragma once

#include "charts/trendsample.h"
#include "platform/outputfile.h"

#include <QString>

#include <memory>

class QIODevice;

// Records a monitoring session as CSV while it runs. Every row is handed to
// the operating system as soon as it is written, so a crash of the tool
// loses at most the sample being written.
class TrendCsvWriter
{
public:
    TrendCsvWriter() = default;
    ~TrendCsvWriter();
    TrendCsvWriter(const TrendCsvWriter &) = delete;
    TrendCsvWriter &operator=(const TrendCsvWriter &) = delete;

    // Writes a UTF-8 byte order mark, which spreadsheet applications need to
    // read the ℃ of the header, and the header row into a new file beside
    // path, and puts that file in path's place (platform/outputfile.h:
    // replace tells what may stand there; a link is replaced, never written
    // through). The rows go on into it.
    bool open(const QString &path, Replace replace = Replace::Nothing);
    // Writes to a device already open for writing (standard output), header
    // row only; the device stays the caller's.
    bool attach(QIODevice *device);

    bool isOpen() const { return m_device != nullptr; }
    QString errorString() const { return m_error; }
    int rowsWritten() const { return m_rows; }

    // One row, flushed. False when the device refused it (disk full, closed).
    bool append(const TrendSample &sample);
    void close();

private:
    bool writeLine(const QString &line);

    std::unique_ptr<OutputFile> m_file;
    QIODevice *m_device = nullptr;
    QString m_error;
    int m_rows = 0;
};
