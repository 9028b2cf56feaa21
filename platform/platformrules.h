#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// Where Windows and Linux differ, one function here says so; the rest of the
// code base is the same on both. The rules take the system as a value, so the
// Windows rules are tested on Linux too.

enum class HostSystem
{
    Linux,
    Windows
};

// The system this build runs on.
HostSystem hostSystem();

// True when Windows can hold `name` as a file name: not empty, none of
// < > : " / \ | ? * and no control character, no trailing dot or blank, and
// not a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, in any case)
// whatever extension follows it ("nul.bin", "COM1 .txt"). The rule is the same
// on every system, so a server list or a built name that works on Linux cannot
// break the tool on a technician's laptop.
bool isPortableFileName(const QString &name);

// The longest file name both systems hold: Linux counts 255 bytes (of UTF-8),
// Windows 255 UTF-16 units, and a name within the first is within the second.
constexpr int MaxFileNameBytes = 255;

// A file name built from what a device reported (a serial number, a BMS's
// name) made one that every system holds and that stays in its folder: each
// control character and each of < > : " / \ | ? * becomes "_", as does each
// dot or blank at the end; a device name of Windows (CON, NUL, COM1, ...,
// before the first dot) gets a "_" in front; an empty name becomes "_"; a
// name longer than MaxFileNameBytes is cut (between characters) to fit,
// keeping an extension of up to 16 characters. Everything else, letters of
// any script included, is kept. isPortableFileName() holds for every result.
QString safeFileName(const QString &name);

// The bytes of a path for a C library that, on Windows, reads its path as UTF-8
// and opens the file through the wide API (libxlsxwriter's output file), so
// that any folder name works there; elsewhere the file system's own encoding,
// as QFile writes it.
QByteArray widePathBytes(HostSystem system, const QString &path);

// True when a file of the user's settings is kept from the other users of the
// machine. On Linux the file's own mode says so: read and write for its owner,
// nothing for its group or others (0600). A Windows file has no such mode: it
// takes the access list of the folder it lies in. There the file must lie
// inside the user's profile (%USERPROFILE%, which holds %APPDATA%), open to
// that user alone, and outside the program's folder, which every user of the
// machine reads. Paths are compared without regard to case or separators there.
bool isPrivateToUser(HostSystem system, const QString &path, QFileDevice::Permissions permissions,
                     const QString &userProfile, const QString &programFolder);

// The folder the tool works in (its Data folder lies below it). On Linux it is
// the current folder, as started. On Windows a program started from its own
// folder under Program Files cannot write there; then the tool works in
// "<documents>/Linkwise Plus", the folder the installer's shortcut starts in.
// canWrite(folder) tries to write in a folder; it is asked on Windows only.
QString workingFolderFor(HostSystem system, const QString &current,
                         const std::function<bool(const QString &)> &canWrite, const QString &documents);

// Font families to try after the window's own: Arial of the window has no
// Chinese glyphs, and Windows keeps them in SimSun. On Linux fontconfig's set-up
// (Liberation Sans for Arial, WenQuanYi Zen Hei for Chinese) does this already.
QVector<QPair<QString, QStringList>> fontSubstitutes(HostSystem system);

// The archive's file when no other place is chosen: "LinkwisePlus/archive.sqlite"
// below the user's own data folder (dataHome: ~/.local/share on Linux,
// %LOCALAPPDATA% on Windows, as QStandardPaths::GenericDataLocation gives it),
// with the system's separators.
QString defaultArchiveFile(HostSystem system, const QString &dataHome);
