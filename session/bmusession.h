#pragma once

#include "history/historyexchange.h"
#include "link/exchangeresult.h"
#include "live/bmsblock.h"
#include "live/configuration.h"
#include "live/systeminfo.h"
#include "session/trafficlog.h"
#include "update/updatefiles.h"
#include "update/updatemessage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

class BmsReadExchange;
class BmuLink;
class ConfigReadExchange;
class ConfigWriteExchange;
class Exchange;
class HistoryReadExchange;
class RefreshExchange;
class UpdateTransfer;

// One connection to a BMU and what was said over it. The session owns the
// link and one exchange per protocol sequence, keeps what the last refresh
// reported (the system information, the configuration) and the facts that
// follow from it (battery type, family, module count), and runs one command
// at a time. The window, linkwise-cli and the service tools all drive a
// session; none keeps a protocol fact of its own.
//
// Rules it carries for every front end:
// - a connection the BMU or the network dropped is taken up again at once;
//   one the user closed stays closed;
// - a confirmed setting is followed by a refresh;
// - a command is refused (nothing sent) while another one runs, a transfer
//   included; a command ends when its data are in, so the next one may start
//   at once, even while the window's buttons stay grey a little longer (the
//   refresh gives them back 3000 ms after its start, whatever it read);
// - every refresh and configuration read starts from no configuration: one
//   that fails leaves none, so a snapshot or a transfer never takes the
//   registers of before;
// - every frame, drop, unanswered request, change of the connection and
//   command goes into the session's traffic log.
class BmuSession : public QObject
{
    Q_OBJECT
public:
    enum class Command
    {
        Refresh,
        ConfigRead,
        ConfigWrite,
        Bms,
        History,
        Transfer,
    };
    Q_ENUM(Command)

    explicit BmuSession(QObject *parent = nullptr);
    ~BmuSession() override;

    BmuLink *link() const { return m_link; }
    RefreshExchange *refreshExchange() const { return m_refresh; }
    ConfigReadExchange *configReadExchange() const { return m_configRead; }
    ConfigWriteExchange *configWriteExchange() const { return m_configWrite; }
    BmsReadExchange *bmsExchange() const { return m_bmsRead; }
    HistoryReadExchange *historyExchange() const { return m_historyRead; }
    UpdateTransfer *transfer() const { return m_transfer; }

    // What was said over the link: the last TrafficLog::DefaultCapacity
    // entries, their times counted from the connection.
    const TrafficLog &trafficLog() const { return m_traffic; }
    // A name for a command, as the traffic log and progress lines give it.
    static QString commandName(Command command);

    // Keeps the last entries of the traffic log only (default
    // TrafficLog::DefaultCapacity); what the log holds so far is dropped. A
    // front end that runs for days keeps its memory flat with a small ring.
    void setTrafficCapacity(int entries);

    // Runs every exchange on the BMU's waits scaled by factor (1: the BMU's
    // own, as the tool always runs). Tests of behaviour run faster this way.
    void setTimingScale(double factor);

    // ---- what the BMU reported, and what follows from it ----
    // The last refresh's system information (default before the first).
    const SystemInfo &system() const { return m_system; }
    // The last configuration read (valid() false before the first).
    const Config::ReadDisplay &configuration() const { return m_configuration; }
    bool hasConfiguration() const { return m_haveConfiguration; }
    // The family of the setup lists: the last one a serial number told.
    Config::Family family() const { return m_family; }
    // The battery model the header bar shows: the refresh's, then the
    // configuration's or the confirmed setting's (Unknown when the box shows
    // no item).
    BatteryModel batteryModel() const { return m_batteryModel; }
    // The module count of the last HV refresh (0: none reported yet).
    int moduleCount() const { return m_moduleCount; }
    // The serial number of the BMS read last.
    const QString &bmsSerial() const { return m_bmsSerial; }

    // Takes what a refresh reported, as the refresh exchange hands it over
    // (tests give a session a system this way).
    void takeSystemInfo(const SystemInfo &info);
    void takeConfiguration(const Config::ReadDisplay &configuration);

    // ---- the link ----
    // Where the connection stands. Closed: never connected, a connection
    // attempt failed, or the user closed it (it stays closed); Connecting:
    // a connection the user or a command asked for is being made;
    // Reconnecting: the BMU or the network dropped it and it is being taken
    // up again. Front ends show this, never a state of their own.
    enum class ConnectionState
    {
        Closed,
        Connecting,
        Connected,
        Reconnecting
    };
    Q_ENUM(ConnectionState)
    ConnectionState connectionState() const { return m_connectionState; }
    bool isConnected() const;
    // Connects (waiting at most waitMs); false when it did not.
    bool connectBlocking(int waitMs);
    // Closes the connection; it stays closed. A running transfer is stopped
    // first (the front end asks the user before).
    void disconnectByUser();

    // ---- one command at a time ----
    // True while the user's commands are grey: a command holds them (from
    // its start until it gives them back, which may be after its end) or a
    // transfer owns the link. The window's buttons follow it.
    bool isBusy() const;
    bool transferRunning() const;
    // True when a command asked for now would start: none runs that holds
    // the user's commands, and no transfer owns the link. A front end that
    // runs commands one after the other waits for this (commandStateChanged
    // tells when it may have changed), not for isBusy().
    bool canStart() const;
    // Ends whatever command runs without a word: its end is neither logged
    // nor signalled, and its late replies reach nobody. A front end that has
    // what it needs, or gives up, closes the session's work this way.
    void stopQuietly();

    // Each command starts an exchange and ends in commandFinished() once.
    // False (and *refusal says why) when it is refused before a byte is sent:
    // another command runs, or the input does not fit the frame.
    bool refresh(QString *refusal = nullptr);
    bool readConfiguration(QString *refusal = nullptr);
    bool writeConfiguration(const Config::WriteInput &input, QString *refusal = nullptr);
    // bmsNumber: 1-based.
    bool readBms(int bmsNumber, QString *refusal = nullptr);
    // The same read tried again after a part went missing (attempt of
    // attempts): the BMS read asks for the missing pass only, and the
    // traffic log says it is a try again.
    bool readBmsAgain(int bmsNumber, int attempt, int attempts, QString *refusal = nullptr);
    // device: 0 the BMU, n BMS n.
    bool readHistory(int device, int pages, QString *refusal = nullptr);
    // Ends a history reading at the next page boundary.
    void cancelHistory();
    // A transfer that passed checkFirmwareStart() / checkTableStart().
    bool sendFirmware(FirmwareTarget target, const QByteArray &startFrame, const Packets &packets,
                      QString *refusal = nullptr);
    bool sendTable(const QByteArray &startFrame, const Packets &packets, QString *refusal = nullptr);
    // True while the running (or last) transfer is a table's.
    bool tableTransfer() const { return m_tableTransfer; }

signals:
    void connected();
    void disconnected();
    void connectionStateChanged(BmuSession::ConnectionState state);
    // The facts are updated when these come.
    void systemInfoChanged(const SystemInfo &info);
    void configurationChanged(const Config::ReadDisplay &configuration);
    // A setting the BMU confirmed; the refresh that follows has started.
    void configurationWritten(const Config::WriteInput &input);
    void busyChanged(bool busy);
    // Something changed in who holds the link: a command started, gave the
    // user's commands back, or ended (the window's buttons follow it).
    void commandStateChanged();
    void commandFinished(BmuSession::Command command, const ExchangeResult &result);
    // An entry the traffic log has just taken.
    void trafficLogged(const TrafficEntry &entry);
    // A complete block of BMS bmsNumber (pass 1: the second pass of a
    // five-module RXA tower, starting with module 5's cells; else 0).
    void bmsBlockRead(int bmsNumber, const BmsBlock::Data &data, int pass);
    // A page of the history reading, decoded; then how many of the pages
    // asked for are in (not given after a cancel).
    void historyPage(const HistoryPageRows &rows);
    void historyProgress(int pagesDone, int pagesTotal);
    // The next page is due: a receiver may still cancelHistory() here.
    void historyPageBoundary();
    // What the update box shows of the running transfer, and the packets
    // the BMU has taken so far.
    void transferMessage(const UpdateMessage &message);
    void transferProgress(int packets);

private:
    void logTraffic(const QVector<TrafficEntry> &added);
    void setConnectionState(ConnectionState state);
    void logStart(const QString &what);
    qint64 sinceConnection();
    bool admit(QString *refusal) const;
    bool startBmsRead(int bmsNumber, const QString &what, QString *refusal);
    void forgetConfiguration();
    // False, and why, for a BMS number beyond the count the system reports.
    bool hasBms(int number, QString *refusal) const;
    void track(Exchange *exchange, Command command);
    void updateBusy();

    BmuLink *m_link = nullptr;
    RefreshExchange *m_refresh = nullptr;
    ConfigReadExchange *m_configRead = nullptr;
    ConfigWriteExchange *m_configWrite = nullptr;
    BmsReadExchange *m_bmsRead = nullptr;
    HistoryReadExchange *m_historyRead = nullptr;
    UpdateTransfer *m_transfer = nullptr;
    QList<Exchange *> m_exchanges;

    SystemInfo m_system;
    Config::ReadDisplay m_configuration;
    bool m_haveConfiguration = false;
    Config::Family m_family = Config::Family::Unknown;
    BatteryModel m_batteryModel = BatteryModel::Unknown;
    int m_moduleCount = 0;
    QString m_bmsSerial;
    Config::WriteInput m_written;
    bool m_tableTransfer = false;
    bool m_busy = false;
    ConnectionState m_connectionState = ConnectionState::Closed;
    bool m_quiet = false; // stopQuietly() is ending a command
    int m_bmsNumber = 0;  // the BMS read last asked for
    TrafficLog m_traffic;
    QElapsedTimer m_connectionClock;
};

Q_DECLARE_METATYPE(BmuSession::Command)
