/*
 * Turns the SHA-256 record into JSON and back, and reads or replaces it in a folder.
 * parseDigestRecord checks the format and drops bad entries, readDigestRecord limits the size and
 * yields an empty map on any failure, and writeDigestRecord goes through QSaveFile so the old
 * record stays until commit. changedFileWarning compares a recorded digest with a new one.
 */
#include "update/filedigests.h"

#include "update/serverlist.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// A "format" that is missing or not a number reads as 0 through toInt, so it is rejected like any
// other value but 1.
constexpr int Format = 1;

bool isDigest(const QString &text)
{
    // The match is anchored and lower-case only, so a digest in upper case or with 63 digits fails
    // and its entry is dropped.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

} // namespace

std::optional<FileDigests> parseDigestRecord(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("format")).toInt() != Format ||
        !object.value(QStringLiteral("files")).isObject())
        return std::nullopt;
    FileDigests files;
    const QJsonObject entries = object.value(QStringLiteral("files")).toObject();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QString digest = it.value().toString();
        // Each entry is checked alone: one bad name or digest is left out, and the rest of the
        // record is kept.
        if (!it.key().isEmpty() && isDigest(digest))
            files.insert(it.key(), digest);
    }
    return files;
}

QByteArray digestRecordJson(const FileDigests &files)
{
    QJsonObject entries;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        entries.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), Format}, {QStringLiteral("files"), entries}})
        .toJson(QJsonDocument::Indented);
}

FileDigests readDigestRecord(const QDir &folder)
{
    QFile file(folder.filePath(QString::fromLatin1(DigestFileName)));
    // The size is checked before reading, and read() is capped as well, so at most 1 MiB is ever
    // parsed.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxDigestFileBytes)
        return {};
    return parseDigestRecord(file.read(MaxDigestFileBytes)).value_or(FileDigests());
}

bool writeDigestRecord(const QDir &folder, const FileDigests &files, QString *error)
{
    QSaveFile file(folder.filePath(QString::fromLatin1(DigestFileName)));
    const QByteArray bytes = digestRecordJson(files);
    // A short write counts as a failure. Without commit() the temporary file is discarded, and the
    // old record stays whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString changedFileWarning(const QString &name, const QString &recorded, const QString &arrived)
{
    // An empty recorded digest means the name was never fetched, so no warning is given.
    if (recorded.isEmpty() || recorded == arrived)
        return QString();
    return QStringLiteral("Warning: %1 arrived with other bytes than the file of this name fetched before "
                          "(SHA-256 %2, before %3). Make sure the server is the maker's before you update.")
        .arg(printableName(name), arrived, recorded);
}
