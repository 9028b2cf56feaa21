// The record of the SHA-256 of the files the download fetched
// (Data/.sha256.json) and the warning when a known name arrives with other
// bytes.

#include "update/filedigests.h"
#include "update/updatefiles.h"

#include <QtTest>

// Each slot is a Qt Test case; a slot ending in _data supplies rows to the slot of the same name,
// which then runs once per row.
class TstFileDigests : public QObject
{
    Q_OBJECT

private slots:
    void sha256();
    void parse_data();
    void parse();
    void writeAndRead();
    void unreadableRecordStartsAfresh_data();
    void unreadableRecordStartsAfresh();
    void changedWarning();
};

// Vectors of an independent source (FIPS 180-2 and sha256sum).
void TstFileDigests::sha256()
{
    // The expected text shows that sha256Text gives 64 lowercase hex digits, even for no bytes at
    // all.
    QCOMPARE(sha256Text(QByteArray()),
             QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    QCOMPARE(sha256Text("abc"),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// Each row gives the raw record bytes, whether parseDigestRecord yields a record at all, and the
// file names that record keeps.
void TstFileDigests::parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("record");
    QTest::addColumn<QStringList>("names");

    // Sixty-four lowercase hex digits, the shape the parser accepts as a digest.
    const QByteArray digest(64, 'a');
    QTest::newRow("two files") << QByteArray(R"({"format":1,"files":{"a.bin":")" + digest + R"(","b.bin":")" +
                                             digest + R"("}})")
                               << true << QStringList{"a.bin", "b.bin"};
    QTest::newRow("no files") << QByteArray(R"({"format":1,"files":{}})") << true << QStringList();
    // Bad entries are dropped one by one while the record as a whole still parses: capitals, three
    // characters and a number all fall out, so only d.bin stays.
    QTest::newRow("a digest of capitals, short or not text is left out")
        << QByteArray(R"({"format":1,"files":{"a.bin":")" + digest.toUpper() +
                      R"(","b.bin":"abc","c.bin":5,"d.bin":")" + digest + R"("}})")
        << true << QStringList{"d.bin"};
    // Only format 1 is read; another format rejects the whole record, as does a files member that
    // is not an object.
    QTest::newRow("another format") << QByteArray(R"({"format":2,"files":{}})") << false << QStringList();
    QTest::newRow("files not an object")
        << QByteArray(R"({"format":1,"files":[]})") << false << QStringList();
    QTest::newRow("an array") << QByteArray("[1,2]") << false << QStringList();
    QTest::newRow("cut short") << QByteArray(R"({"format":1,"files":{"a.bin":")") << false << QStringList();
    QTest::newRow("empty") << QByteArray() << false << QStringList();
}

void TstFileDigests::parse()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, record);
    QFETCH(QStringList, names);
    const std::optional<FileDigests> files = parseDigestRecord(json);
    QCOMPARE(files.has_value(), record);
    // Names are compared only when a record came back, in the order keys() lists them.
    if (files)
        QCOMPARE(files->keys(), names);
}

void TstFileDigests::writeAndRead()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    FileDigests files;
    files.insert("BMU-T3-3.12-B-1FC4.bin", sha256Text("one"));
    // A non-ASCII letter and a space check that names come back from the write and the read
    // unchanged.
    files.insert(QString::fromUtf8("RXA-TAB-2-1.5 ä.bin"), sha256Text("two"));
    QString error;
    // On failure, the error text filled in by writeDigestRecord is printed with the test failure.
    QVERIFY2(writeDigestRecord(folder, files, &error), qPrintable(error));
    QCOMPARE(readDigestRecord(folder), files);
    // Whole or not at all: nothing but the record in the folder, and it is
    // hidden from the scans of the update path.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{DigestFileName});
    QCOMPARE(listFolder(folder), QStringList());
    // A missing folder has no record and cannot get one.
    const QDir missing(dir.filePath("gone"));
    QCOMPARE(readDigestRecord(missing), FileDigests());
    QVERIFY(!writeDigestRecord(missing, files, &error));
    QVERIFY(!error.isEmpty());
}

void TstFileDigests::unreadableRecordStartsAfresh_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("not a record");
    // One byte beyond MaxDigestFileBytes, which the reader must refuse.
    QTest::newRow("larger than a record can be") << QByteArray(int(MaxDigestFileBytes) + 1, ' ');
}

void TstFileDigests::unreadableRecordStartsAfresh()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    // The file is written by hand under the record's name, so the reader meets exactly these
    // bytes.
    QFile file(QDir(dir.path()).filePath(DigestFileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Either way the reader returns an empty set of digests, so no name counts as known.
    QCOMPARE(readDigestRecord(QDir(dir.path())), FileDigests());
}

void TstFileDigests::changedWarning()
{
    const QString before = sha256Text("before"), after = sha256Text("after");
    // An empty earlier digest means the name was not known before, so there is no warning.
    QCOMPARE(changedFileWarning("a.bin", QString(), after), QString());
    QCOMPARE(changedFileWarning("a.bin", after, after), QString());
    // Only a known name with a different digest gets a warning, and that warning names the file
    // and carries both digests.
    const QString warning = changedFileWarning("BMU-T3-3.12-B-1FC4.bin", before, after);
    QVERIFY(warning.startsWith("Warning: BMU-T3-3.12-B-1FC4.bin arrived with other bytes"));
    QVERIFY(warning.contains(before));
    QVERIFY(warning.contains(after));
    // A name with a hidden character is shown with its code.
    QVERIFY(
        changedFileWarning(QString("a") + QChar(0x202E) + ".bin", before, after).contains("a\\u202E.bin"));
}

// QTEST_GUILESS_MAIN sets up a QCoreApplication, which is enough for file and JSON work without
// widgets.
QTEST_GUILESS_MAIN(TstFileDigests)
#include "tst_filedigests.moc"
