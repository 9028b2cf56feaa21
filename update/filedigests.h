#pragma once

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QString>

#include <optional>

// The SHA-256 of every update file the download fetched, kept beside them in
// the Data folder as a small JSON file of our own:
//
//   {"format": 1, "files": {"BMU-T3-3.12-B-1FC4.bin": "<64 hex digits>", ...}}
//
// The server is plain FTP and a firmware name carries only a CRC, so nothing
// here proves where a file came from. The record lets the tool notice when a
// file of a name it fetched before arrives with other bytes, and say so
// before the new file takes the name. The file is hidden (a scan of the Data
// folder does not list it) and written whole or not at all.

constexpr const char *DigestFileName = ".sha256.json";
// A record is a few KiB; a larger file is not read.
constexpr qint64 MaxDigestFileBytes = 1 << 20;

using FileDigests = QMap<QString, QString>; // file name -> SHA-256, lower-case hex

// The record's files; nothing when the bytes are not a record of this format.
// Entries whose digest is not 64 hex digits are left out.
std::optional<FileDigests> parseDigestRecord(const QByteArray &json);
QByteArray digestRecordJson(const FileDigests &files);

// The record of a folder; empty when it is missing, too large or unreadable
// (the next write starts it afresh).
FileDigests readDigestRecord(const QDir &folder);
// Replaces the record atomically; false with the reason when it cannot.
bool writeDigestRecord(const QDir &folder, const FileDigests &files, QString *error = nullptr);

// The warning given before a file of a known name replaces the bytes
// recorded for it; empty when the name is new or its bytes are the same.
QString changedFileWarning(const QString &name, const QString &recorded, const QString &arrived);
