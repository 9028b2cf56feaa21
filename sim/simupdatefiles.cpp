#include "sim/simupdatefiles.h"

#include "live/infoblock.h"
#include "update/updatefiles.h"
#include "update/updateframes.h"

#include <QDir>
#include <QSaveFile>

namespace {

// Sizes that end in a short packet, as real images do.
constexpr int BmuImageSize = 24 * 1024 + 61;
constexpr int BmsImageSize = 16 * 1024 + 35;

// Word offsets of the table's version (main, sub): the first two words of
// its last row of six.
constexpr int TableVersionWord = TableLength / 2 - 6;

SimVersion versionOf(quint16 word)
{
    return {word >> 8, word & 0xFF};
}

QString sectionName(bool sectionB)
{
    return sectionB ? QStringLiteral("B") : QStringLiteral("A");
}

// A text that says what the image is, then a filler that differs between
// the targets.
QByteArray firmwareImage(FirmwareTarget target, const QString &model, SimVersion version, int size)
{
    QByteArray image = QStringLiteral("Linkwise Plus demo %1 firmware for %2, version %3.%4\n")
                           .arg(targetName(target), model)
                           .arg(version.main)
                           .arg(version.sub)
                           .toLatin1();
    const int seed = target == FirmwareTarget::Bmu ? 0x35 : 0x6B;
    image.reserve(size);
    for (int i = image.size(); i < size; ++i)
        image.append(char((i * 31 + seed) & 0xFF));
    return image;
}

SimUpdateFile firmwareFile(FirmwareTarget target, const QString &model, quint16 versionA, quint16 versionB,
                           quint8 runningSection)
{
    // The new image goes into the section that is not running.
    const bool runningB = runningSection == 1;
    const SimVersion next = nextFirmwareVersion(versionOf(runningB ? versionB : versionA));
    const QByteArray image =
        firmwareImage(target, model, next, target == FirmwareTarget::Bmu ? BmuImageSize : BmsImageSize);
    const QString name = QStringLiteral("%1-%2-%3.%4-%5-%6.bin")
                             .arg(targetName(target), generationCode(batteryModelFromName(model)))
                             .arg(next.main)
                             .arg(next.sub)
                             .arg(sectionName(!runningB), fileCrcText(image));
    return {name, image};
}

// The table's words, high byte first: a filler, and the version in the
// last row. The file holds them as the threshold tool writes them: four hex
// digits and a blank per word, the CRC as the file names carry it, all in
// Base64.
SimUpdateFile tableFile(const QString &model, quint16 runningVersion)
{
    const SimVersion next = nextTableVersion(versionOf(runningVersion));
    QByteArray table;
    table.reserve(TableLength);
    for (int word = 0; word < TableLength / 2; ++word) {
        int value = (word * 97 + 3000) & 0x7FFF;
        if (word == TableVersionWord)
            value = next.main;
        else if (word == TableVersionWord + 1)
            value = next.sub;
        table.append(char(value >> 8));
        table.append(char(value & 0xFF));
    }
    QByteArray text;
    for (int i = 0; i < table.size(); i += 2)
        text += table.mid(i, 2).toHex() + ' ';
    text += fileCrcText(table).toLatin1();
    const QString name = QStringLiteral("%1-TAB-%2-%3.%4.bin")
                             .arg(model)
                             .arg(tableModelIndex(batteryModelFromName(model)))
                             .arg(next.main)
                             .arg(next.sub);
    return {name, text.toBase64()};
}

} // namespace

SimVersion nextFirmwareVersion(SimVersion running)
{
    if (running.sub < 255)
        return {running.main, running.sub + 1};
    return {running.main + 1, 0};
}

SimVersion nextTableVersion(SimVersion running)
{
    const auto label = [](SimVersion v) { return QStringLiteral("%1.%2").arg(v.main).arg(v.sub).toDouble(); };
    const SimVersion sub{running.main, running.sub + 1};
    if (running.sub < 255 && label(sub) > label(running))
        return sub;
    return {running.main + 1, 0};
}

QVector<SimUpdateFile> simUpdateFiles(const SimProfile &profile)
{
    if (profile.name.isEmpty())
        return {};
    const QString model = InfoBlock::batteryTypeText(profile.batteryType, profile.hv);
    return {
        firmwareFile(FirmwareTarget::Bmu, model, profile.bmuVersionA, profile.bmuVersionB,
                     profile.bmuSection),
        firmwareFile(FirmwareTarget::Bms, model, profile.bmsVersionA, profile.bmsVersionB,
                     profile.bmsSection),
        tableFile(model, profile.tableVersion),
    };
}

bool writeSimUpdateFiles(const SimProfile &profile, const QString &folder, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(folder)));
    for (const SimUpdateFile &f : simUpdateFiles(profile)) {
        QSaveFile file(QDir(folder).filePath(f.name));
        if (!file.open(QIODevice::WriteOnly) || file.write(f.bytes) != f.bytes.size() || !file.commit())
            return fail(QStringLiteral("cannot write %1: %2")
                            .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    }
    return true;
}
