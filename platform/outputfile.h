#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Every file the tool writes for its user (a support bundle, a configuration
// snapshot, an exported table, a traffic log, a trend recording, a chart) is
// written one way:
//
//   1. the target is judged: what lies at its path now, whether its folder
//      exists and takes new files, and whether the caller allows replacing
//      what is there;
//   2. the content goes into a new file beside the target (same folder, so
//      the rename below stays on one disk), made for this write alone;
//   3. at the end that file is handed to the disk and renamed over the
//      target in one step.
//
// So a write that fails leaves the old file as it was and no half file; and
// a symbolic link at the target is replaced as a link, never followed: the
// file it points to is not touched.

// What may stand at the target. The command line replaces a file only when
// told to (--force) and refuses a link; a window's save dialog has asked the
// user about an existing name.
enum class Replace
{
    Nothing,   // the target must not exist yet
    File,      // a regular file is replaced; a link is refused
    FileOrLink // a regular file or a link (the link itself) is replaced
};

// What the path names now.
enum class OutputState
{
    New,              // nothing there yet, in a folder that takes new files
    ExistingFile,     // a regular file
    Link,             // a symbolic link (to anything, or dangling)
    Folder,           // a folder
    Special,          // a device, a pipe or a socket
    FolderMissing,    // the folder it would lie in does not exist
    FolderNotWritable // the folder takes no new files
};

OutputState judgeOutput(const QString &path);

// Why the target must not be written, empty when it may: a sentence that
// names the path (as the system writes paths).
QString outputRefusal(const QString &path, OutputState state, Replace replace);
inline QString outputRefusal(const QString &path, Replace replace)
{
    return outputRefusal(path, judgeOutput(path), replace);
}

// One write of a target, as described above. open() judges the target and
// makes the new file; write through device(); commit() ends the write. A
// write that is neither committed nor published is removed when the object
// goes (or at cancel()).
class OutputFile
{
public:
    OutputFile(const QString &path, Replace replace);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool open();
    QFile *device() { return &m_file; }
    // Puts the file in place of the target. False (target untouched) when
    // the content could not be written, or the target has meanwhile become
    // something the caller does not allow replacing.
    bool commit();
    void cancel();

    // For a file written while it grows (a recording): puts what was written
    // so far in place of the target now and goes on writing there. The file
    // is then the target; commit() only closes it.
    bool publish();

    // Why the last step failed: a sentence that names the target.
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &reason);
    bool putInPlace();
    bool moveInPlace();

    QString m_path;
    Replace m_replace;
    QFile m_file;
    bool m_inPlace = false;
    QString m_error;
};

// Writes bytes to path in one write as above; false with *error.
bool writeOutputFile(const QString &path, const QByteArray &bytes, Replace replace, QString *error);
