#include "update/firmwaredownload.h"

#include "link/logging.h"
#include "update/serverlist.h"
#include "update/updatefiles.h"

#include <QFile>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSaveFile>

namespace {

using Colour = UpdateMessage::Colour;

const char *const ListFileName = "log.txt";

QString errorName(QNetworkReply::NetworkError code)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    return key ? QString::fromLatin1(key) : QString::number(int(code));
}

} // namespace

FirmwareDownload::FirmwareDownload(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_server(ServerSettings::defaults())
{
    qRegisterMetaType<UpdateMessage>();
    m_watchdog.setInterval(DefaultWatchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, &FirmwareDownload::onWatchdog);
}

FirmwareDownload::~FirmwareDownload()
{
    release();
}

void FirmwareDownload::setDataFolder(const QDir &folder)
{
    m_folder = folder;
    m_folderSet = true;
}

void FirmwareDownload::start()
{
    release();
    m_state = State::Idle;
    const int started = ++m_starts;
    if (!m_store)
        return begin();
    // Without a host there is nothing to log in to: the keyring is not asked.
    m_server = m_store->fileSettings();
    if (m_server.host.isEmpty())
        return begin();
    m_store->load(this, [this, started](const LoadedServer &loaded) {
        if (started != m_starts)
            return;
        m_server = loaded.settings;
        m_notice = loaded.notice;
        if (!loaded.passwordKnown) {
            const QString reason =
                QStringLiteral("No password is kept for the firmware server %1. Please enter it under "
                               "'Server...'.")
                    .arg(m_server.host);
            say(UpdateMessage::setText(reason, Colour::Red));
            emit serverMissing(reason);
            return;
        }
        begin();
    });
}

void FirmwareDownload::begin()
{
    if (m_server.host.isEmpty()) {
        const QString reason =
            QStringLiteral("No firmware server is set. Please enter its address under 'Server...'.");
        say(UpdateMessage::setText(reason, Colour::Red));
        emit serverMissing(reason);
        return;
    }
    if (!m_folderSet)
        m_folder = dataFolder();
    m_list.clear();
    m_step = 0;
    m_attempts = 0;
    m_state = State::ListFile;
    say(UpdateMessage::setText(QString()));
    if (!m_notice.isEmpty())
        say(UpdateMessage::append(m_notice, Colour::Red));
    m_notice.clear();
    startRequest();
}

void FirmwareDownload::cancel()
{
    ++m_starts;
    if (m_state == State::Idle)
        return;
    release();
    end(false);
}

void FirmwareDownload::startRequest()
{
    const QString name = m_step == 0 ? QString::fromLatin1(ListFileName) : m_list.value(m_step - 1);
    const QUrl url = downloadUrl(m_server, name);
    if (!url.isValid()) {
        say(UpdateMessage::append(QStringLiteral("Error: Invalid URL")));
        return end(false);
    }
    if (url.scheme() != QLatin1String("ftp")) {
        say(UpdateMessage::append(QStringLiteral("Error: URL must start with 'ftp:'")));
        return end(false);
    }
    if (url.path().isEmpty()) {
        say(UpdateMessage::append(QStringLiteral("Error: URL has no path")));
        return end(false);
    }

    if (!m_folder.mkpath(QStringLiteral("."))) {
        qCDebug(lcUpdate) << "Cannot create the Data folder" << m_folder.absolutePath();
        return end(false);
    }
    if (!m_busy) {
        m_busy = true;
        emit busyChanged(true);
    }

    // The list only yields plain names, so the file is saved under exactly
    // the listed name.
    m_fileName = name.isEmpty() ? QStringLiteral("ftpget.out") : name;
    m_file = new QSaveFile(m_folder.filePath(m_fileName));
    if (!m_file->open(QIODevice::WriteOnly)) {
        DownloadFailure f = failure(DownloadFailure::Kind::CannotWrite);
        f.replyText = m_file->errorString();
        say(UpdateMessage::append(QStringLiteral("Error: ") + downloadErrorText(f, m_server)));
        release();
        return end(false);
    }

    m_watchdog.stop();
    m_written = 0;
    m_lastSeen = 0;
    m_announced = -1;
    m_hash.reset();
    if (m_step == 0) {
        say(UpdateMessage::append(QStringLiteral("Obtaining file information. Please wait..."),
                                  Colour::Blue));
    } else {
        say(UpdateMessage::replaceLastLine(
            QStringLiteral("Downloading Firmware: %1 of %2. Please wait...").arg(m_step).arg(m_list.size()),
            Colour::Blue));
    }

    m_reply = m_manager->get(QNetworkRequest(url));
    connect(m_reply, &QNetworkReply::readyRead, this, &FirmwareDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &FirmwareDownload::onDownloadProgress);
    connect(m_reply, &QNetworkReply::errorOccurred, this, [this](QNetworkReply::NetworkError code) {
        DownloadFailure f = failure(DownloadFailure::Kind::Network);
        f.errorName = errorName(code);
        f.replyText = m_reply ? m_reply->errorString() : QString();
        fail(f.errorName, f);
    });
    connect(m_reply, &QNetworkReply::finished, this, &FirmwareDownload::onFinished);
    m_watchdog.start();
}

void FirmwareDownload::onReadyRead()
{
    if (!m_reply || !m_file)
        return;
    // Never more than the bound is taken in, whatever the server sends.
    const qint64 room = bound() - m_written;
    const QByteArray bytes = m_reply->read(room + 1);
    if (bytes.size() > room) {
        DownloadFailure f = failure(DownloadFailure::Kind::TooLarge);
        f.received = m_written + bytes.size();
        return stop(errorName(QNetworkReply::UnknownContentError), f);
    }
    m_hash.addData(bytes);
    const qint64 written = m_file->write(bytes);
    if (written > 0)
        m_written += written;
}

void FirmwareDownload::onDownloadProgress(qint64 received, qint64 total)
{
    if (total == 0 || !m_reply)
        return;
    if (total > bound()) {
        // Announced too large: stopped before the bytes come.
        DownloadFailure f = failure(DownloadFailure::Kind::TooLarge);
        f.received = received;
        return stop(errorName(QNetworkReply::UnknownContentError), f);
    }
    if (total > 0)
        m_announced = total;
    emit progress(received, total);
}

qint64 FirmwareDownload::bound() const
{
    return m_step == 0 ? MaxListFileBytes : MaxUpdateFileBytes;
}

DownloadFailure FirmwareDownload::failure(DownloadFailure::Kind kind) const
{
    DownloadFailure f;
    f.kind = kind;
    f.file = m_step == 0 ? QString::fromLatin1(ListFileName) : m_list.value(m_step - 1);
    f.received = m_written;
    f.expected = kind == DownloadFailure::Kind::TooLarge ? bound() : m_announced;
    f.periodMs = m_watchdog.interval();
    return f;
}

void FirmwareDownload::onWatchdog()
{
    if (m_written != m_lastSeen) {
        m_lastSeen = m_written;
        return;
    }
    // Nothing arrived during a whole period. Qt's FTP reply can stall without
    // ever finishing, so it is aborted before the retry.
    fail(errorName(QNetworkReply::TimeoutError), failure(DownloadFailure::Kind::Stalled));
}

void FirmwareDownload::onFinished()
{
    if (!m_reply || m_reply->error() != QNetworkReply::NoError)
        return;
    onReadyRead();
    if (!m_reply)
        return; // stopped: past its bound
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        m_announced = length.toLongLong();
    if (m_announced >= 0 && m_written != m_announced)
        return fail(errorName(QNetworkReply::UnknownContentError), failure(DownloadFailure::Kind::Short));
    // Qt's FTP reply ends like this, without an error, when the server
    // refused the commands before the transfer (HELP answered 502, for one):
    // no byte and no size. An empty file that the server announced as such
    // is a file; this is a server that cannot send any.
    if (m_written == 0 && !length.isValid())
        return stop(errorName(QNetworkReply::ProtocolFailure),
                    failure(DownloadFailure::Kind::NothingDelivered));
    if (m_step > 0)
        keepDigest();
    if (!m_file->commit()) {
        DownloadFailure f = failure(DownloadFailure::Kind::CannotWrite);
        f.replyText = m_file->errorString();
        say(UpdateMessage::append(QStringLiteral("Error: ") + downloadErrorText(f, m_server)));
        release();
        return end(false);
    }
    if (m_step > 0) {
        FileDigests digests = readDigestRecord(m_folder);
        digests.insert(m_fileName, QString::fromLatin1(m_hash.result().toHex()));
        QString error;
        if (!writeDigestRecord(m_folder, digests, &error)) {
            say(UpdateMessage::append(QStringLiteral("The SHA-256 record %1 cannot be written: %2")
                                          .arg(QString::fromLatin1(DigestFileName), error),
                                      Colour::Red));
        }
    }
    const qint64 size = m_written;
    const int count = m_list.size();

    // At the list file, the names it holds decide the lines that follow.
    ServerList list;
    if (m_step == 0) {
        QFile listFile(m_folder.filePath(QString::fromLatin1(ListFileName)));
        QByteArray bytes;
        if (listFile.open(QIODevice::ReadOnly))
            bytes = listFile.read(MaxListFileBytes);
        else
            qCDebug(lcUpdate) << "Can't open the file!";
        list = missingServerFiles(bytes, listFolder(m_folder));
        m_list = list.missing;
        if (!list.skipped.isEmpty()) {
            QStringList lines;
            for (const UpdateMessage &m : list.skipped)
                lines << m.text;
            emit namesSkipped(lines);
        }
        if (!m_list.isEmpty()) {
            // Before the success lines: the first progress line replaces the last line.
            for (const UpdateMessage &m : list.skipped)
                say(m);
        }
    }

    if (size != 0) {
        if (m_step == 0) {
            // The first progress line replaces the second copy.
            say(UpdateMessage::append(QStringLiteral("Obtain file information success."), Colour::Blue));
            say(UpdateMessage::append(QStringLiteral("Obtain file information success."), Colour::Blue));
        } else if (m_step == count) {
            emit filesArrived();
            UpdateMessage done = UpdateMessage::append(QStringLiteral(
                "Download firmware file success. Please connect the WiFi of battery system then "
                "click 'Update' to start updating Firmware!"));
            done.boxStyle = Colour::Green;
            say(done);
        }
    } else {
        say(UpdateMessage::append(QStringLiteral("Nothing be downloaded.")));
        say(UpdateMessage::setColour(Colour::Red));
    }
    release();
    if (m_busy) {
        m_busy = false;
        emit busyChanged(false);
    }

    if (m_step == 0) {
        if (m_list.isEmpty()) {
            for (const UpdateMessage &m : list.messages + list.skipped)
                say(m);
            return end(true);
        }
        m_step = 1;
        m_state = State::UpdateFile;
        return startRequest();
    }
    if (m_step < count) {
        m_attempts = 0;
        ++m_step;
        return startRequest();
    }
    end(true);
}

void FirmwareDownload::keepDigest()
{
    const QString arrived = QString::fromLatin1(m_hash.result().toHex());
    const QString warning =
        changedFileWarning(m_fileName, readDigestRecord(m_folder).value(m_fileName), arrived);
    if (warning.isEmpty())
        return;
    qCWarning(lcUpdate).noquote() << warning;
    say(UpdateMessage::append(warning, Colour::Red));
    emit fileChanged(warning);
}

void FirmwareDownload::fail(const QString &name, const DownloadFailure &failure)
{
    if (!m_reply)
        return;
    const QString detail = downloadErrorText(failure, m_server);
    qCDebug(lcUpdate).noquote() << "Download error" << name << detail;
    emit requestFailed(name, detail);
    say(UpdateMessage::append(QStringLiteral("Download file occur error: ") + name, Colour::Red));
    release();
    ++m_attempts;
    if (m_attempts < MaxAttempts) {
        say(UpdateMessage::append(QStringLiteral("Trying to re-Download No.%1 time").arg(m_attempts + 1),
                                  Colour::Blue));
        // Start the next attempt once the failed reply's signals have returned.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_state != State::Idle && !m_reply)
                    startRequest();
            },
            Qt::QueuedConnection);
        return;
    }
    say(UpdateMessage::append(QStringLiteral("Download failure, please check the internet connection. "),
                              Colour::Red));
    end(false);
}

// A failure that another attempt would only repeat: the server sends too
// much, or cannot send at all. The sequence ends with the reason.
void FirmwareDownload::stop(const QString &name, const DownloadFailure &failure)
{
    if (!m_reply)
        return;
    const QString detail = downloadErrorText(failure, m_server);
    qCDebug(lcUpdate).noquote() << "Download stopped" << name << detail;
    emit requestFailed(name, detail);
    release();
    say(UpdateMessage::append(QStringLiteral("Download file occur error: ") + name, Colour::Red));
    say(UpdateMessage::append(detail + QLatin1Char('.'), Colour::Red));
    end(false);
}

void FirmwareDownload::release()
{
    m_watchdog.stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        // A reply that reported an error ends by itself; any other is stopped.
        if (reply->error() == QNetworkReply::NoError)
            reply->abort();
        reply->deleteLater();
    }
    if (m_file) {
        // Without commit() the temporary file is removed and the final name
        // keeps what it held before.
        m_file->cancelWriting();
        delete m_file;
        m_file = nullptr;
    }
}

void FirmwareDownload::end(bool complete)
{
    m_watchdog.stop();
    m_state = State::Idle;
    // The FTP login is kept for the files of one download only. Closing it
    // takes a few turns of the event loop, so it is started here, while the
    // loop still runs, and not left to the destructor at exit.
    m_manager->clearConnectionCache();
    if (m_busy) {
        m_busy = false;
        emit busyChanged(false);
    }
    emit finished(complete);
}
