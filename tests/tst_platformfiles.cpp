// Files the user names: reading them within a bound that holds for what is
// read (devices and pipes refused, never waited on), and writing outputs one
// way (the target judged, a new file beside it renamed over it at the end,
// a link replaced only when allowed and never written through).

#include "platform/boundedread.h"
#include "platform/outputfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(Replace)
Q_DECLARE_METATYPE(OutputState)

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a write left in the folder besides the names given: a temporary file
// must never stay.
QStringList leftovers(const QString &folder, const QStringList &expected)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : expected)
        names.removeAll(name);
    return names;
}

} // namespace

class TstPlatformFiles : public QObject
{
    Q_OBJECT

private slots:
    void boundedRead_data();
    void boundedRead();
    void judge_data();
    void judge();
    void write_data();
    void write();
    void failedWriteKeepsTheOldFile();
    void targetChangedWhileWriting();
    void publishedFileGrows();
    void replacedFileKeepsItsPermissions();

private:
    // Makes what a row names at dir/name: "file" (content "old"), "link"
    // (to dir/outside, content "outside"), "dangling" (a link to nothing),
    // "folder", "fifo", "none". False when the system cannot make it here.
    bool make(const QString &what, const QString &path);
};

bool TstPlatformFiles::make(const QString &what, const QString &path)
{
    if (what == QLatin1String("none"))
        return true;
    if (what == QLatin1String("file"))
        return writeFile(path, "old");
    if (what == QLatin1String("folder"))
        return QDir().mkdir(path);
#ifdef Q_OS_WIN
    return false; // links and pipes are Linux rows
#else
    const QString outside = QFileInfo(path).dir().filePath(QStringLiteral("outside"));
    if (what == QLatin1String("link"))
        return writeFile(outside, "outside") && QFile::link(outside, path);
    if (what == QLatin1String("dangling"))
        return QFile::link(QFileInfo(path).dir().filePath(QStringLiteral("nowhere")), path);
    if (what == QLatin1String("fifo"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    return false;
#endif
}

void TstPlatformFiles::boundedRead_data()
{
    QTest::addColumn<QString>("what");     // at the path: see make(), or "path:" an existing path
    QTest::addColumn<QByteArray>("bytes"); // of "file"
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("error"); // a piece of the reason; empty: read; SYSTEM: the system's words
    QTest::addColumn<bool>("tooLarge");

    QTest::newRow("empty file") << "file" << QByteArray() << 10 << "" << false;
    QTest::newRow("a file at the bound") << "file" << QByteArray(10, 'x') << 10 << "" << false;
    QTest::newRow("one byte over the bound")
        << "file" << QByteArray(11, 'x') << 10 << "it is larger than 10 bytes" << true;
    QTest::newRow("over a bound of megabytes")
        << "file" << QByteArray(1024 * 1024 + 1, 'x') << 1024 * 1024 << "it is larger than 1 MB" << true;
    QTest::newRow("missing") << "none" << QByteArray() << 10 << "SYSTEM" << false;
    QTest::newRow("a folder") << "folder" << QByteArray() << 10 << "it is a folder" << false;
#ifndef Q_OS_WIN
    QTest::newRow("a link to a file") << "link" << QByteArray() << 10 << "" << false;
    QTest::newRow("a dangling link") << "dangling" << QByteArray() << 10 << "No such file" << false;
    QTest::newRow("/dev/zero, a device that never ends")
        << "path:/dev/zero" << QByteArray() << 10 << "not a regular file" << false;
    QTest::newRow("a named pipe nobody writes to")
        << "fifo" << QByteArray() << 10 << "not a regular file" << false;
    // A file of the kernel's says it holds 0 bytes and holds more.
    QTest::newRow("/proc/self/status, stating 0 bytes")
        << "path:/proc/self/status" << QByteArray() << 16 << "it is larger than 16 bytes" << true;
#endif
}

void TstPlatformFiles::boundedRead()
{
    QFETCH(QString, what);
    QFETCH(QByteArray, bytes);
    QFETCH(int, maxBytes);
    QFETCH(QString, error);
    QFETCH(bool, tooLarge);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("input"));
    if (what.startsWith(QLatin1String("path:"))) {
        path = what.mid(5);
        if (!QFileInfo::exists(path))
            QSKIP("this system has no such file");
    } else if (what == QLatin1String("file")) {
        QVERIFY(writeFile(path, bytes));
    } else {
        QVERIFY(make(what, path));
    }

    const BoundedRead read = readBounded(path, maxBytes);
    QCOMPARE(read.tooLarge, tooLarge);
    if (error.isEmpty()) {
        QVERIFY2(read.ok(), qPrintable(read.error));
        QCOMPARE(read.bytes, what == QLatin1String("link") ? QByteArray("outside") : bytes);
    } else {
        QVERIFY(!read.ok());
        QVERIFY2(error == QLatin1String("SYSTEM") || read.error.contains(error), qPrintable(read.error));
        QVERIFY(read.bytes.isEmpty());
    }
}

void TstPlatformFiles::judge_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("name");
    QTest::addColumn<OutputState>("state");

    QTest::newRow("nothing there") << "none"
                                   << "out.zip" << OutputState::New;
    QTest::newRow("a file") << "file"
                            << "out.zip" << OutputState::ExistingFile;
    QTest::newRow("a folder") << "folder"
                              << "out.zip" << OutputState::Folder;
    QTest::newRow("folder missing") << "none"
                                    << "missing/out.zip" << OutputState::FolderMissing;
#ifndef Q_OS_WIN
    QTest::newRow("a link to a file") << "link"
                                      << "out.zip" << OutputState::Link;
    QTest::newRow("a dangling link") << "dangling"
                                     << "out.zip" << OutputState::Link;
    QTest::newRow("a named pipe") << "fifo"
                                  << "out.zip" << OutputState::Special;
#endif
}

void TstPlatformFiles::judge()
{
    QFETCH(QString, what);
    QFETCH(QString, name);
    QFETCH(OutputState, state);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QVERIFY(make(what, path));
    QCOMPARE(judgeOutput(path), state);
    // Judging leaves nothing behind.
    QCOMPARE(leftovers(dir.path(), {"out.zip", "outside"}), QStringList());
}

void TstPlatformFiles::write_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Replace>("replace");
    QTest::addColumn<QString>("refusal"); // a piece of the reason; empty: written

    QTest::newRow("new file") << "none"
                              << "out.zip" << Replace::Nothing << "";
    QTest::newRow("a file, not to be replaced") << "file"
                                                << "out.zip" << Replace::Nothing << "out.zip exists already";
    QTest::newRow("a file, replaced") << "file"
                                      << "out.zip" << Replace::File << "";
    QTest::newRow("a file, replaced as a link may be") << "file"
                                                       << "out.zip" << Replace::FileOrLink << "";
    QTest::newRow("a folder") << "folder"
                              << "out.zip" << Replace::FileOrLink << "is a folder";
    QTest::newRow("folder missing") << "none"
                                    << "missing/out.zip" << Replace::FileOrLink
                                    << QDir::toNativeSeparators("/missing") + " does not exist";
#ifndef Q_OS_WIN
    QTest::newRow("a link, files only") << "link"
                                        << "out.zip" << Replace::File << "is a symbolic link";
    QTest::newRow("a link, nothing") << "link"
                                     << "out.zip" << Replace::Nothing << "is a symbolic link";
    QTest::newRow("a link, replaced") << "link"
                                      << "out.zip" << Replace::FileOrLink << "";
    QTest::newRow("a dangling link, replaced") << "dangling"
                                               << "out.zip" << Replace::FileOrLink << "";
    QTest::newRow("a named pipe") << "fifo"
                                  << "out.zip" << Replace::FileOrLink << "not a regular file";
#endif
}

// Whatever stood at the path, a file written is a regular file with the new
// content; a refusal leaves what stood there as it was; a link's target is
// never written; no temporary file stays.
void TstPlatformFiles::write()
{
    QFETCH(QString, what);
    QFETCH(QString, name);
    QFETCH(Replace, replace);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(make(what, path));
    const bool wasLink = QFileInfo(path).isSymLink();

    QString error;
    const bool written = writeOutputFile(path, "new", replace, &error);
    QCOMPARE(written, refusal.isEmpty());
    if (written) {
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(readFile(path), QByteArray("new"));
    } else {
        QVERIFY2(error.contains(refusal), qPrintable(error));
        QCOMPARE(QFileInfo(path).isSymLink(), wasLink);
        if (what == QLatin1String("file"))
            QCOMPARE(readFile(path), QByteArray("old"));
    }
    if (what == QLatin1String("link"))
        QCOMPARE(readFile(outside), QByteArray("outside"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
    QCOMPARE(leftovers(QFileInfo(path).absolutePath(), {"out.zip", "outside"}), QStringList());
}

// A write that ends before its commit (a failure, a cancel, the object
// gone) leaves the old file whole and no half file.
void TstPlatformFiles::failedWriteKeepsTheOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bundle.zip"));
    QVERIFY(writeFile(path, "old bundle"));
    {
        OutputFile file(path, Replace::File);
        QVERIFY2(file.open(), qPrintable(file.errorString()));
        QVERIFY(file.device()->write(QByteArray(100000, 'x')) == 100000);
        QCOMPARE(leftovers(dir.path(), {"bundle.zip"}).size(), 1);
        QCOMPARE(readFile(path), QByteArray("old bundle"));
        file.cancel();
        QCOMPARE(leftovers(dir.path(), {"bundle.zip"}), QStringList());
    }
    {
        OutputFile file(path, Replace::File);
        QVERIFY(file.open());
        file.device()->write("half");
    }
    QCOMPARE(readFile(path), QByteArray("old bundle"));
    QCOMPARE(leftovers(dir.path(), {"bundle.zip"}), QStringList());
}

// A target judged free at the start may be taken while a bundle is read:
// the rename then refuses what the caller does not allow.
void TstPlatformFiles::targetChangedWhileWriting()
{
#ifdef Q_OS_WIN
    QSKIP("links are a Linux row");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.tsv"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(outside, "outside"));
    OutputFile file(path, Replace::File);
    QVERIFY(file.open());
    file.device()->write("new");
    QVERIFY(QFile::link(outside, path));
    QVERIFY(!file.commit());
    QVERIFY2(file.errorString().contains(QLatin1String("symbolic link")), qPrintable(file.errorString()));
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(readFile(outside), QByteArray("outside"));
    QCOMPARE(leftovers(dir.path(), {"out.tsv", "outside"}), QStringList());
#endif
}

// A recording is put in place once its header is written and grows there:
// what was written before a crash is in the file.
void TstPlatformFiles::publishedFileGrows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    QVERIFY(writeFile(path, "an older recording"));
    auto *file = new OutputFile(path, Replace::File);
    QVERIFY(file->open());
    file->device()->write("header\n");
    QCOMPARE(readFile(path), QByteArray("an older recording"));
    QVERIFY2(file->publish(), qPrintable(file->errorString()));
    QCOMPARE(readFile(path), QByteArray("header\n"));
    file->device()->write("row 1\n");
    QVERIFY(file->device()->flush());
    QCOMPARE(readFile(path), QByteArray("header\nrow 1\n"));
    // Gone without a commit, as after a crash: the rows stay.
    delete file;
    QCOMPARE(readFile(path), QByteArray("header\nrow 1\n"));
    QCOMPARE(leftovers(dir.path(), {"trend.csv"}), QStringList());
}

// A replaced file keeps who may read it; a new one gets the user's usual
// permissions, not those of a temporary file.
void TstPlatformFiles::replacedFileKeepsItsPermissions()
{
#ifdef Q_OS_WIN
    QSKIP("permission bits are a Linux row");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString kept = dir.filePath(QStringLiteral("kept.json"));
    QVERIFY(writeFile(kept, "old"));
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QVERIFY(QFile::setPermissions(kept, ownerOnly | QFileDevice::ReadGroup));
    QString error;
    QVERIFY2(writeOutputFile(kept, "new", Replace::File, &error), qPrintable(error));
    // The bits of owner, group and others (Qt adds those of the user who asks).
    const auto modeOf = [](const QString &path) {
        return QFile::permissions(path) & QFileDevice::Permissions(0x7777 & ~0x0700);
    };
    QCOMPARE(modeOf(kept), ownerOnly | QFileDevice::ReadGroup);

    const mode_t mask = ::umask(022);
    const QString fresh = dir.filePath(QStringLiteral("fresh.json"));
    QVERIFY2(writeOutputFile(fresh, "new", Replace::Nothing, &error), qPrintable(error));
    ::umask(mask);
    QCOMPARE(modeOf(fresh), ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
#endif
}

QTEST_GUILESS_MAIN(TstPlatformFiles)
#include "tst_platformfiles.moc"
