#include "platform/outputfile.h"

#include "platform/nativefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Makes a new, empty file with a name of its own in folder and opens it for
// writing. NewOnly (O_EXCL) never opens what is already there, a link
// planted under the name included. The file gets the permissions of a new
// file of the user (0666 less the umask), not those of a temporary file.
bool createBeside(const QString &folder, QFile *file)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".linkwise-%1.part")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        file->setFileName(QDir(folder).filePath(name));
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!QFileInfo::exists(file->fileName()) && !QFileInfo(file->fileName()).isSymLink())
            return false; // not a clash of names: the folder refuses
    }
    return false;
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

OutputState judgeOutput(const QString &path)
{
    const QFileInfo info(path);
    const bool link = info.isSymLink();
    if (!link && info.isDir())
        return OutputState::Folder;
    if (!link && info.exists() && !info.isFile())
        return OutputState::Special;
    const QFileInfo folder(folderOf(path));
    if (!folder.isDir())
        return OutputState::FolderMissing;
    // Only trying tells whether a folder takes new files (Windows keeps its
    // rights in access lists that the permission bits do not show).
    QFile probe;
    if (!createBeside(folder.absoluteFilePath(), &probe))
        return OutputState::FolderNotWritable;
    probe.close();
    probe.remove();
    if (link)
        return OutputState::Link;
    return info.exists() ? OutputState::ExistingFile : OutputState::New;
}

QString outputRefusal(const QString &path, OutputState state, Replace replace)
{
    switch (state) {
    case OutputState::New:
        return QString();
    case OutputState::ExistingFile:
        if (replace != Replace::Nothing)
            return QString();
        return QStringLiteral("The file %1 exists already.").arg(shown(path));
    case OutputState::Link:
        if (replace == Replace::FileOrLink)
            return QString();
        return QStringLiteral("%1 is a symbolic link; nothing is written through it.").arg(shown(path));
    case OutputState::Folder:
        return QStringLiteral("%1 is a folder, not a file.").arg(shown(path));
    case OutputState::Special:
        return QStringLiteral("%1 is not a regular file (a device, a pipe or a socket).").arg(shown(path));
    case OutputState::FolderMissing:
        return QStringLiteral("%1 cannot be made: its folder %2 does not exist.")
            .arg(shown(path), shown(folderOf(path)));
    case OutputState::FolderNotWritable:
        return QStringLiteral("%1 cannot be made: its folder %2 takes no new files.")
            .arg(shown(path), shown(folderOf(path)));
    }
    return QString();
}

OutputFile::OutputFile(const QString &path, Replace replace) : m_path(path), m_replace(replace) {}

OutputFile::~OutputFile()
{
    if (!m_inPlace)
        cancel();
}

bool OutputFile::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

bool OutputFile::open()
{
    const OutputState state = judgeOutput(m_path);
    const QString refusal = outputRefusal(m_path, state, m_replace);
    if (!refusal.isEmpty())
        return fail(refusal);
    if (!createBeside(folderOf(m_path), &m_file))
        return fail(QStringLiteral("%1 could not be written: %2").arg(shown(m_path), m_file.errorString()));
    // A replaced file keeps who may read it.
    if (state == OutputState::ExistingFile)
        m_file.setPermissions(QFileInfo(m_path).permissions());
    return true;
}

// The temporary file, closed and on the disk, renamed over the target if
// the target is still one the caller allows replacing.
bool OutputFile::putInPlace()
{
    const QString written = m_file.fileName();
    const bool synced = m_file.isOpen() && syncToDisk(&m_file) && m_file.error() == QFileDevice::NoError;
    const QString writeError = m_file.errorString();
    m_file.close();
    QString reason;
    if (!synced)
        reason = QStringLiteral("%1 could not be written: %2").arg(shown(m_path), writeError);
    else
        reason = outputRefusal(m_path, m_replace);
    QString renameError;
    if (reason.isEmpty() && !replaceFile(written, m_path, &renameError))
        reason = QStringLiteral("%1 could not be written: %2").arg(shown(m_path), renameError);
    if (!reason.isEmpty()) {
        QFile::remove(written);
        return fail(reason);
    }
    return true;
}

bool OutputFile::commit()
{
    if (!m_inPlace)
        return moveInPlace();
    const bool ok = m_file.isOpen() && syncToDisk(&m_file) && m_file.error() == QFileDevice::NoError;
    const QString error = m_file.errorString();
    m_file.close();
    return ok || fail(QStringLiteral("%1 could not be written: %2").arg(shown(m_path), error));
}

void OutputFile::cancel()
{
    if (m_inPlace || m_file.fileName().isEmpty())
        return;
    m_file.close();
    QFile::remove(m_file.fileName());
    m_file.setFileName(QString());
}

bool OutputFile::publish()
{
    if (m_inPlace)
        return true;
    if (!moveInPlace())
        return false;
    // The renamed file goes on growing. (Windows renames no open file, so
    // it is opened again by its new name.)
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        return fail(QStringLiteral("%1 could not be written: %2").arg(shown(m_path), m_file.errorString()));
    return true;
}

// The written file in place of the target; from here on the file is the
// target and nothing is left to remove.
bool OutputFile::moveInPlace()
{
    if (!m_file.isOpen())
        return fail(QStringLiteral("%1 was not opened for writing.").arg(shown(m_path)));
    if (!putInPlace())
        return false;
    m_inPlace = true;
    m_file.setFileName(m_path);
    return true;
}

bool writeOutputFile(const QString &path, const QByteArray &bytes, Replace replace, QString *error)
{
    OutputFile file(path, replace);
    if (!file.open() || file.device()->write(bytes) != bytes.size() || !file.commit()) {
        *error =
            file.errorString().isEmpty()
                ? QStringLiteral("%1 could not be written: %2").arg(shown(path), file.device()->errorString())
                : file.errorString();
        return false;
    }
    return true;
}
