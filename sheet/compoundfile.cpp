/*
 * Parses an OLE2 compound file held in memory and hands back its named streams. open checks the
 * header, gathers the FAT sector numbers from the header and the DIFAT chain, loads the FAT, then
 * reads the directory and the mini FAT. stream searches the root's children by name and reads the
 * matching stream's sector chain. chain is the single reader for both regular and mini sectors and
 * reports failure only through error_, so every caller checks error_ after calling it. The mini
 * stream is read on the first small stream and cached in miniStream_, which chain relies on for
 * every mini read.
 */
#include "sheet/compoundfile.h"

#include "sheet/littleendian.h"

#include <QVector>

#include <algorithm>
#include <vector>

namespace {

constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr int HeaderFatEntries = 109;
constexpr int EntrySize = 128;
constexpr int MiniSectorSize = 64;

QString damaged(const char *what)
{
    return QStringLiteral("the compound file is damaged (%1)").arg(QLatin1String(what));
}

} // namespace

bool CompoundFile::fail(const QString &reason)
{
    error_ = reason;
    return false;
}

bool CompoundFile::open(const QByteArray &file)
{
    file_ = file;
    if (file_.size() < 512 || !file_.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        return fail(damaged("header"));
    const int sectorShift = le16(file_, 0x1E);
    // Shift 9 or 12 means 512- or 4096-byte sectors.
    if (sectorShift != 9 && sectorShift != 12)
        return fail(damaged("sector size"));
    // Mini sectors must be 64 bytes (shift 6), matching MiniSectorSize.
    if (le16(file_, 0x20) != 6)
        return fail(damaged("mini sector size"));
    sectorSize_ = 1 << sectorShift;
    if (file_.size() < sectorSize_)
        return fail(damaged("header"));
    // A last sector cut short still counts; reading it gives what is there.
    sectorCount_ = (quint64(file_.size()) - sectorSize_ + sectorSize_ - 1) / sectorSize_;
    const quint32 fatSectors = le32(file_, 0x2C);
    const quint32 firstDirectory = le32(file_, 0x30);
    miniCutoff_ = le32(file_, 0x38);
    const quint32 firstMiniFat = le32(file_, 0x3C);
    const quint32 firstDifat = le32(file_, 0x44);
    // Bounding fatSectors by the sector count also bounds the reserves below.
    if (fatSectors == 0 || fatSectors > sectorCount_)
        return fail(damaged("FAT size"));

    // The FAT sector numbers: 109 in the header, the rest in the DIFAT
    // chain, each DIFAT sector ending with the number of the next.
    QVector<quint32> fatList;
    fatList.reserve(int(fatSectors));
    for (int i = 0; i < HeaderFatEntries && quint32(fatList.size()) < fatSectors; ++i)
        fatList.append(le32(file_, 0x4C + 4 * i));
    // Each DIFAT sector holds sectorSize / 4 numbers, the last of which names the next DIFAT
    // sector: 127 usable numbers for 512-byte sectors, 1023 for 4096-byte sectors.
    const int perDifat = sectorSize_ / 4 - 1;
    quint32 difat = firstDifat;
    for (quint64 steps = 0; quint32(fatList.size()) < fatSectors; ++steps) {
        // More steps than there are sectors means the DIFAT chain loops.
        if (difat >= sectorCount_ || steps > sectorCount_)
            return fail(damaged("FAT list"));
        const qint64 at = qint64(difat + 1) * sectorSize_;
        if (at + sectorSize_ > file_.size())
            return fail(damaged("FAT list"));
        for (int i = 0; i < perDifat && quint32(fatList.size()) < fatSectors; ++i)
            fatList.append(le32(file_, int(at + 4 * i)));
        difat = le32(file_, int(at + 4 * perDifat));
    }
    // Each FAT sector adds sectorSize / 4 entries, 128 for 512-byte sectors, so fat_ is indexed by
    // sector number.
    fat_.reserve(int(fatSectors) * (sectorSize_ / 4));
    for (const quint32 sector : qAsConst(fatList)) {
        const qint64 at = (qint64(sector) + 1) * sectorSize_;
        if (sector >= sectorCount_ || at + sectorSize_ > file_.size())
            return fail(damaged("FAT"));
        for (int i = 0; i < sectorSize_ / 4; ++i)
            fat_.append(le32(file_, int(at + 4 * i)));
    }

    // Size -1: the directory has no stored size and is read until its end-of-chain marker.
    const QByteArray directory = chain(firstDirectory, -1, false);
    if (!error_.isEmpty())
        return false;
    // A 512-byte directory sector holds 4 entries of 128 bytes.
    const int count = directory.size() / EntrySize;
    entries_.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int at = i * EntrySize;
        Entry e;
        // The name's length in bytes counts its terminating zero.
        const int nameChars = std::min<int>(le16(directory, at + 0x40), 64) / 2 - 1;
        for (int c = 0; c < nameChars; ++c)
            e.name += QChar(ushort(le16(directory, at + 2 * c)));
        e.type = quint8(directory.at(at + 0x42));
        e.left = le32(directory, at + 0x44);
        e.right = le32(directory, at + 0x48);
        e.child = le32(directory, at + 0x4C);
        e.start = le32(directory, at + 0x74);
        e.size = le32(directory, at + 0x78);
        // Version 4 files (4096-byte sectors) keep a 64-bit size; version 3
        // writers may leave garbage in its high half.
        if (sectorSize_ == 4096)
            e.size |= quint64(le32(directory, at + 0x7C)) << 32;
        entries_.append(e);
    }
    // stream() starts from entry 0's child, so entry 0 must be the root.
    if (entries_.isEmpty() || entries_.first().type != 5)
        return fail(damaged("root entry"));
    if (firstMiniFat != EndOfChain) {
        const QByteArray miniFat = chain(firstMiniFat, -1, false);
        if (!error_.isEmpty())
            return false;
        miniFat_.reserve(miniFat.size() / 4);
        // The condition i + 4 <= size drops any trailing partial entry.
        for (int i = 0; i + 4 <= miniFat.size(); i += 4)
            miniFat_.append(le32(miniFat, i));
    }
    return true;
}

// A size below 0 reads the chain to its end (the directory and the mini FAT
// carry no size of their own).
QByteArray CompoundFile::chain(quint32 first, qint64 size, bool mini)
{
    const QVector<quint32> &table = mini ? miniFat_ : fat_;
    const int unit = mini ? MiniSectorSize : sectorSize_;
    const QByteArray &source = mini ? miniStream_ : file_;
    // Regular sector n sits after the header at (n + 1) * sectorSize; mini sector n sits at n * 64
    // within the mini stream.
    const qint64 base = mini ? 0 : sectorSize_;
    const qint64 units = mini ? miniStream_.size() / MiniSectorSize : qint64(sectorCount_);
    const bool toEnd = size < 0;
    // A requested size longer than the whole source can't be filled.
    if (size > source.size()) {
        fail(damaged("stream size"));
        return QByteArray();
    }
    QByteArray out;
    if (!toEnd)
        out.reserve(int(size));
    quint32 sector = first;
    // A chain visits each sector once; a second visit is a loop.
    std::vector<bool> seen(size_t(units), false);
    while (toEnd || out.size() < size) {
        // Only a read to the end stops at the end marker; a sized read that meets the marker fails
        // the range check below.
        if (toEnd && sector == EndOfChain)
            break;
        if (sector >= units || sector >= quint32(table.size()) || seen[sector]) {
            fail(damaged(mini ? "mini stream chain" : "sector chain"));
            return QByteArray();
        }
        seen[sector] = true;
        const qint64 at = base + qint64(sector) * unit;
        // A cut-short last sector contributes only the bytes it has.
        out.append(source.constData() + at, int(std::min<qint64>(unit, source.size() - at)));
        sector = table.at(int(sector));
    }
    if (!toEnd)
        out.truncate(int(size));
    return out;
}

QByteArray CompoundFile::stream(const QString &name, bool *found)
{
    *found = false;
    // The root's children form a tree through the sibling links.
    QVector<bool> seen(entries_.size(), false);
    // A stack walk over left and right siblings from the root's child; child links are not
    // followed, so only entries directly under the root are found.
    QVector<quint32> todo{entries_.first().child};
    const Entry *hit = nullptr;
    while (!todo.isEmpty() && !hit) {
        const quint32 i = todo.takeLast();
        // Indices outside the directory and entries already visited are skipped, so a looped tree
        // still ends.
        if (i >= quint32(entries_.size()) || seen.at(int(i)))
            continue;
        seen[int(i)] = true;
        const Entry &e = entries_.at(int(i));
        if (e.type == 2 && e.name.compare(name, Qt::CaseInsensitive) == 0)
            hit = &e;
        todo << e.left << e.right;
    }
    if (!hit)
        return QByteArray();
    *found = true;
    // An empty stream counts as found but has no bytes, and no chain is read.
    if (hit->size == 0)
        return QByteArray();
    if (hit->size > quint64(file_.size())) {
        fail(damaged("stream size"));
        return QByteArray();
    }
    const qint64 size = qint64(hit->size);
    // Streams at or above the header's cutoff use regular sectors; smaller streams live in the
    // mini stream.
    if (hit->size >= miniCutoff_)
        return chain(hit->start, size, false);
    // Read once from the root entry's chain and reused for later small streams.
    if (miniStream_.isEmpty()) {
        const Entry &root = entries_.first();
        if (root.size > quint64(file_.size())) {
            fail(damaged("mini stream size"));
            return QByteArray();
        }
        miniStream_ = chain(root.start, qint64(root.size), false);
        if (!error_.isEmpty())
            return QByteArray();
    }
    return chain(hit->start, size, true);
}
