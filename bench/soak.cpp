// Soak: the session's exchanges in a loop against the simulated BMU on
// loopback, with each fault switch of the simulator on its own and all of them
// together. Every result is compared with the simulator's own model.
//
//   soak [--seconds N] [--jobs N] [--only name,name]
//
// Each switch runs in a child process of its own (this program started with
// --child NAME), so that a crash is counted and does not end the run. One
// table row per switch: operations run, succeeded, failed with a reason,
// wrong values shown, silent ends (the buttons came back but neither a result
// nor a reason did), hangs (neither a result, a reason nor the buttons within
// the exchange's own timers plus a margin) and crashes.
// Goal: 0 wrong, 0 silent, 0 hangs, 0 crashes.
//
// Not a test: it runs for minutes (default 600 s per switch).

#include "history/bmsrecords.h"
#include "history/bmurecords.h"
#include "history/historyexchange.h"
#include "link/bmulink.h"
#include "link/mailbox.h"
#include "link/request.h"
#include "live/bmsexchange.h"
#include "live/configexchange.h"
#include "live/infoblock.h"
#include "live/refreshexchange.h"
#include "sim/simserver.h"
#include "update/updatefiles.h"
#include "update/updateframes.h"
#include "update/updatetransfer.h"

#include "faultswitches.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Time given on top of an exchange's own timers before it counts as hung.
constexpr int MarginMs = 2000;

enum class Verdict
{
    Succeeded,
    Failed, // ended with a reason
    Wrong,  // a value that differs from the model reached the receiver
    Silent, // gave the commands back without result or reason
    Hang,
};

struct Counts
{
    int run = 0, ok = 0, failed = 0, wrong = 0, silent = 0, hangs = 0;
    void add(Verdict v)
    {
        ++run;
        switch (v) {
        case Verdict::Succeeded:
            ++ok;
            break;
        case Verdict::Failed:
            ++failed;
            break;
        case Verdict::Wrong:
            ++wrong;
            break;
        case Verdict::Silent:
            ++silent;
            break;
        case Verdict::Hang:
            ++hangs;
            break;
        }
    }
};

// What one operation has shown so far.
struct Watch
{
    bool complete = false;
    bool idle = false;
    QString reason;
    QStringList wrong;
};

class Soak
{
public:
    explicit Soak(const SimOptions &options) : m_server(options)
    {
        m_rng.seed(0x50A4);
        // The link's own reconnection, as the window does it.
        QObject::connect(&m_link, &BmuLink::disconnected, &m_link, [this] {
            QTimer::singleShot(0, &m_link, [this] {
                if (!m_link.userClosed())
                    m_link.reconnect();
            });
        });
        QObject::connect(&m_server, &SimServer::requestReceived, &m_server, [this](const QByteArray &r) {
            if (r.startsWith(Mailbox::selectRequest(Mailbox::BmsData, 0).left(4)))
                m_selectTimes.push_back(m_server.nowMs());
        });
        // The device hands out the page it was asked for while it handles the
        // select; the page it served is read back once it has.
        QObject::connect(
            &m_server, &SimServer::requestReceived, &m_server,
            [this](const QByteArray &r) {
                if (r.startsWith(Mailbox::selectRequest(Mailbox::HistoryPage, 0).left(4)))
                    m_servedPages.push_back(m_server.device().historyPage(
                        m_historyDevice, m_server.device().historyCursor(m_historyDevice) - 1));
            },
            Qt::QueuedConnection);
    }

    bool start()
    {
        if (!m_server.listen(0))
            return false;
        m_link.setEndpoint(QStringLiteral("127.0.0.1"), m_server.serverPort());
        return m_link.connectBlocking(3000);
    }

    void runFor(qint64 ms, const std::function<void(const Counts &)> &report)
    {
        QElapsedTimer clock;
        clock.start();
        const std::vector<std::pair<const char *, std::function<Verdict()>>> ops = {
            {"refresh", [this] { return refresh(); }},
            {"configuration", [this] { return configuration(); }},
            {"bms", [this] { return bms(); }},
            {"history", [this] { return history(); }},
            {"transfer", [this] { return transfer(); }},
        };
        for (size_t i = 0; clock.elapsed() < ms; ++i) {
            ensureConnected();
            const auto &op = ops[i % ops.size()];
            m_op = op.first;
            m_counts.add(op.second());
            report(m_counts);
        }
    }

private:
    void ensureConnected()
    {
        if (m_link.isConnected())
            return;
        if (!waitUntil([this] { return m_link.isConnected(); }, 2000))
            m_link.connectBlocking(3000);
    }

    // Runs the event loop until done() holds or ms have passed.
    static bool waitUntil(const std::function<bool()> &done, qint64 ms)
    {
        if (done())
            return true;
        QEventLoop loop;
        QTimer tick;
        QElapsedTimer clock;
        clock.start();
        bool result = false;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            result = done();
            if (result || clock.elapsed() > ms)
                loop.quit();
        });
        tick.start(10);
        loop.exec();
        return result;
    }

    // Connections made with scope as context end with the operation.
    void watch(Exchange *e, Watch &w, QObject *scope)
    {
        QObject::connect(e, &Exchange::idle, scope, [&w] { w.idle = true; });
        QObject::connect(e, &Exchange::finished, scope, [&w](const ExchangeResult &r) {
            if (!r.ok())
                w.reason = r.reason;
        });
    }

    // Waits for the outcome of an operation. active() tells whether any of
    // its timers still runs: once none has run for MarginMs without a result
    // or a reason, the operation is at a dead end. boundMs is the longest its
    // timers can take in all, the backstop against one that re-arms forever.
    Verdict outcome(Watch &w, const std::function<bool()> &active, qint64 boundMs,
                    const std::function<QString()> &where = {})
    {
        QElapsedTimer quiet;
        quiet.start();
        waitUntil(
            [&] {
                if (w.complete || !w.reason.isEmpty())
                    return true;
                if (active())
                    quiet.restart();
                return quiet.elapsed() > MarginMs;
            },
            boundMs + MarginMs);
        if (!w.wrong.isEmpty()) {
            note("WRONG", w.wrong.join(QStringLiteral("; ")));
            return Verdict::Wrong;
        }
        if (w.complete)
            return Verdict::Succeeded;
        if (!w.reason.isEmpty())
            return Verdict::Failed;
        if (w.idle) {
            note("SILENT", where ? where() : QString());
            return Verdict::Silent;
        }
        note("HANG", QString());
        return Verdict::Hang;
    }

    void note(const char *what, const QString &detail)
    {
        std::fprintf(stderr, "%s %s after %d operations: %s\n", what, m_op, m_counts.run, qPrintable(detail));
    }

    // The model's reply to a plain register read (no mailbox is touched).
    QByteArray modelRead(quint16 first, quint16 count)
    {
        return m_server.device().handle(Modbus::readRequest(first, count), m_server.nowMs());
    }

    void checkSystem(const SystemInfo &s, Watch &w)
    {
        const QByteArray block = modelRead(0x0000, 0x66).left(InfoBlock::FirstPartSize) +
                                 InfoBlock::secondPart(modelRead(0x0500, 0x19));
        const SystemInfo m = SystemInfo::fromBlock(block);
        auto same = [&w](const char *what, const QVariant &got, const QVariant &want) {
            if (got != want)
                w.wrong << QStringLiteral("%1 %2 instead of %3").arg(what, got.toString(), want.toString());
        };
        same("block size", s.block.size(), InfoBlock::BlockSize);
        same("serial", s.identity.serial, m.identity.serial);
        same("battery code", s.identity.batteryCode, m.identity.batteryCode);
        same("hv", s.hv(), m.hv());
        same("bms count", s.bmsCount, m.bmsCount);
        same("bmu version", s.bmuMajor * 256 + s.bmuMinor, m.bmuMajor * 256 + m.bmuMinor);
        same("bms version", s.bmsMajor * 256 + s.bmsMinor, m.bmsMajor * 256 + m.bmsMinor);
        same("table version", s.tableMajor * 256 + s.tableMinor, m.tableMajor * 256 + m.tableMinor);
        same("warnings", s.warnings, m.warnings);
        if (qAbs(s.socPercent - m.socPercent) > 1)
            same("soc", s.socPercent, m.socPercent);
        m_hv = m.hv();
        m_serial = m.identity.serial;
    }

    void checkConfiguration(const Config::ReadDisplay &c, Watch &w)
    {
        const Config::ReadDisplay m = Config::decodeReadReply(modelRead(0x0010, 3), m_hv);
        if (c.inverterCode != m.inverterCode || c.unitByte != m.unitByte ||
            c.batteryIndex != m.batteryIndex || c.gridIndex != m.gridIndex || c.phaseIndex != m.phaseIndex ||
            c.unitText != m.unitText)
            w.wrong << QStringLiteral("configuration %1/%2/%3/%4/%5 instead of %6/%7/%8/%9/%10")
                           .arg(c.inverterCode)
                           .arg(c.unitByte)
                           .arg(c.batteryIndex)
                           .arg(c.gridIndex)
                           .arg(c.phaseIndex)
                           .arg(m.inverterCode)
                           .arg(m.unitByte)
                           .arg(m.batteryIndex)
                           .arg(m.gridIndex)
                           .arg(m.phaseIndex);
    }

    Verdict refresh()
    {
        // One exchange for the whole run, as the window keeps it.
        RefreshExchange &e = m_refresh;
        QObject scope;
        Watch w;
        watch(&e, w, &scope);
        bool system = false;
        QObject::connect(&e, &RefreshExchange::systemInfoRead, &scope, [&](const SystemInfo &s) {
            system = true;
            checkSystem(s, w);
        });
        QObject::connect(&e, &RefreshExchange::configurationRead, &scope, [&](const Config::ReadDisplay &c) {
            // A refresh that lost the first part of the system information
            // has said so and still reads the configuration; without that
            // failure, a configuration may only follow the system information.
            if (!system && w.reason.isEmpty())
                w.wrong << QStringLiteral("configuration before the system information");
            checkConfiguration(c, w);
            w.complete = system;
        });
        e.start();
        return outcome(
            w, [&] { return e.isPacing() || e.isGuarding(); }, RefreshExchange::GuardMs);
    }

    Verdict configuration()
    {
        // One exchange for the whole run, as the window keeps it.
        ConfigReadExchange &e = m_configRead;
        QObject scope;
        Watch w;
        watch(&e, w, &scope);
        QObject::connect(&e, &ConfigReadExchange::configurationRead, &scope,
                         [&](const Config::ReadDisplay &c) {
                             checkConfiguration(c, w);
                             w.complete = true;
                         });
        e.start(m_hv);
        return outcome(
            w, [&] { return e.isWaiting(); }, ConfigReadExchange::ReplyWaitMs);
    }

    Verdict bms()
    {
        const SimProfile &p = m_server.device().profile();
        const int number = 1 + int(m_rng.bounded(quint32(p.bmsCount)));
        // The hv profile is RXA with five modules: two passes.
        const bool rxa = p.hv && p.batteryType == 2;
        const bool five = p.modules == 5;
        // One exchange for the whole run, as the window keeps it.
        BmsReadExchange &e = m_bmsRead;
        QObject scope;
        Watch w;
        watch(&e, w, &scope);
        m_selectTimes.clear();
        int passes = 0;
        QObject::connect(&e, &BmsReadExchange::blockRead, &scope, [&](const BmsBlock::Data &d, int pass) {
            ++passes;
            if (m_selectTimes.empty()) {
                w.wrong << QStringLiteral("a block without a select");
                return;
            }
            const BmsBlock::Data m =
                BmsBlock::decode(m_server.device().bmsBlock(number, pass, m_selectTimes.back()));
            if (d.block.size() != BmsBlock::Size)
                w.wrong << QStringLiteral("block of %1 bytes").arg(d.block.size());
            if (d.serial != m.serial)
                w.wrong << QStringLiteral("serial %1 instead of %2").arg(d.serial, m.serial);
            for (int i = 0; i < m.cellMilliVolts.size(); ++i) {
                if (i >= d.cellMilliVolts.size() ||
                    qAbs(d.cellMilliVolts.at(i) - m.cellMilliVolts.at(i)) > 2) {
                    w.wrong << QStringLiteral("pass %1 cell %2").arg(pass).arg(i + 1);
                    break;
                }
            }
            for (int i = 0; i < m.temperatures.size(); ++i) {
                if (i >= d.temperatures.size() || qAbs(d.temperatures.at(i) - m.temperatures.at(i)) > 1) {
                    w.wrong << QStringLiteral("pass %1 sensor %2").arg(pass).arg(i + 1);
                    break;
                }
            }
        });
        // A second pass whose mode write went unconfirmed last time is all
        // that is read now (the exchange repeats the mode write first).
        const int due = rxa && five ? (e.cellsPass() == 1 ? 1 : 2) : 1;
        QObject::connect(&e, &Exchange::finished, &scope, [&](const ExchangeResult &r) {
            if (!r.ok())
                return;
            if (passes != due)
                w.wrong << QStringLiteral("finished after %1 passes").arg(passes);
            w.complete = true;
        });
        e.start(number, rxa, five);
        const int pass = BmsReadExchange::PollDelayMs + 6 * BmsReadExchange::ReadStepMs + MarginMs;
        return outcome(
            w, [&] { return e.isPacing() || e.isGuarding() || e.isWaiting(); },
            2 * pass + BmsReadExchange::EchoWaitMs);
    }

    Verdict history()
    {
        const SimProfile &p = m_server.device().profile();
        m_historyDevice = int(m_rng.bounded(quint32(p.bmsCount + 1)));
        constexpr int Pages = 2;
        // One exchange for the whole run, as the window keeps it.
        HistoryReadExchange &e = m_historyRead;
        QObject scope;
        Watch w;
        watch(&e, w, &scope);
        m_servedPages.clear();
        int pages = 0;
        QObject::connect(&e, &HistoryReadExchange::pageRead, &scope, [&](const HistoryPageRows &rows) {
            ++pages;
            QCoreApplication::sendPostedEvents(&m_server); // the served page is noted
            if (m_servedPages.empty()) {
                w.wrong << QStringLiteral("a page without a page request");
                return;
            }
            const QByteArray page = m_servedPages.back();
            if (rows.device != m_historyDevice)
                w.wrong << QStringLiteral("device %1 instead of %2").arg(rows.device).arg(m_historyDevice);
            if (m_historyDevice == 0) {
                if (rows.history != decodeBmuHistoryPage(page, m_serial))
                    w.wrong << QStringLiteral("BMU page %1").arg(pages);
            } else {
                const BmsPageRows m = decodeBmsHistoryPage(page);
                if (rows.history != m.history || rows.events != m.events)
                    w.wrong << QStringLiteral("BMS %1 page %2").arg(m_historyDevice).arg(pages);
            }
        });
        QObject::connect(&e, &Exchange::finished, &scope, [&](const ExchangeResult &r) {
            if (!r.ok())
                return;
            if (pages != Pages)
                w.wrong << QStringLiteral("finished after %1 pages").arg(pages);
            w.complete = true;
        });
        e.start(m_historyDevice, Pages, m_serial);
        const int page = HistoryReadExchange::FirstPollMs + HistoryReadExchange::GuardMs +
                         6 * HistoryReadExchange::ChunkMs + HistoryReadExchange::NextPageMs;
        return outcome(
            w, [&] { return e.isPacing() || e.isGuarding(); }, Pages * page);
    }

    Verdict transfer()
    {
        QByteArray image(128 + int(m_rng.bounded(2048u)), '\0');
        for (char &c : image)
            c = char(m_rng.bounded(256u));
        const bool toBmu = m_rng.bounded(2u) == 1;
        const FirmwareTarget target = toBmu ? FirmwareTarget::Bmu : FirmwareTarget::Bms;
        const SimDevice::ImageKind kind =
            toBmu ? SimDevice::ImageKind::BmuFirmware : SimDevice::ImageKind::BmsFirmware;
        const Packets packets = packetise(image);
        const QByteArray start = firmwareStartFrame(target, 3, 12, QStringLiteral("B"), image.size()).frame;
        // One exchange for the whole run, as the window keeps it.
        UpdateTransfer &e = m_transfer;
        QObject scope;
        Watch w;
        watch(&e, w, &scope);
        QObject::connect(&e, &Exchange::finished, &scope, [&](const ExchangeResult &r) {
            if (!r.ok()) {
                w.reason = QStringLiteral("outcome %1 (%2)").arg(int(e.outcome())).arg(e.detail());
                return;
            }
            if (m_server.device().lastImage(kind) != image)
                w.wrong << QStringLiteral("the %1 image of %2 bytes did not arrive whole")
                               .arg(toBmu ? "BMU" : "BMS")
                               .arg(image.size());
            w.complete = true;
        });
        e.startFirmware(target, start, packets);
        const int bound = UpdateTransfer::FirstStartWaitMs + 2 * UpdateTransfer::RetryWaitMs +
                          int(packets.size() + 1) * UpdateTransfer::FirmwarePacketExpiries *
                              (UpdateTransfer::RetryWaitMs + UpdateTransfer::NextPacketMs) +
                          UpdateTransfer::ResultReads * UpdateTransfer::ResultWaitMs;
        return outcome(
            w, [&] { return e.isTiming(); }, bound,
            [&] { return QStringLiteral("stopped in state %1").arg(int(e.state())); });
    }

    SimServer m_server;
    BmuLink m_link;
    RefreshExchange m_refresh{&m_link};
    ConfigReadExchange m_configRead{&m_link};
    BmsReadExchange m_bmsRead{&m_link};
    HistoryReadExchange m_historyRead{&m_link};
    UpdateTransfer m_transfer{&m_link};
    QRandomGenerator m_rng;
    Counts m_counts;
    const char *m_op = "";
    bool m_hv = true;
    QString m_serial;
    int m_historyDevice = 0;
    std::vector<qint64> m_selectTimes;
    std::vector<QByteArray> m_servedPages;
};

int runChild(const QString &name, int seconds)
{
    SimOptions options;
    bool found = false;
    for (const FaultSwitch &s : faultSwitches()) {
        if (name == QLatin1String(s.name)) {
            s.apply(options);
            found = true;
        }
    }
    if (!found) {
        std::fprintf(stderr, "soak: no switch \"%s\"\n", qPrintable(name));
        return 2;
    }
    Soak soak(options);
    if (!soak.start()) {
        std::fprintf(stderr, "soak: the simulator did not start\n");
        return 1;
    }
    soak.runFor(qint64(seconds) * 1000, [](const Counts &c) {
        std::printf("COUNTS %d %d %d %d %d %d\n", c.run, c.ok, c.failed, c.wrong, c.silent, c.hangs);
        std::fflush(stdout);
    });
    return 0;
}

struct Row
{
    QString name;
    Counts counts;
    int crashes = 0;
    QStringList notes;
};

void parseChild(QProcess &child, Row &row)
{
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 7 && f.first() == "COUNTS") {
            Counts &c = row.counts;
            c.run = f[1].toInt();
            c.ok = f[2].toInt();
            c.failed = f[3].toInt();
            c.wrong = f[4].toInt();
            c.silent = f[5].toInt();
            c.hangs = f[6].toInt();
        }
    }
    for (const QByteArray &line : child.readAllStandardError().split('\n')) {
        if (!line.isEmpty() && row.notes.size() < 8)
            row.notes << QString::fromUtf8(line);
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        row.crashes = 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The link traces every frame; the trace is not what is looked at here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    int seconds = 600;
    int jobs = 1;
    QString child;
    QStringList only;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("--seconds")) {
            seconds = next.toInt();
            ++i;
        } else if (a == QLatin1String("--jobs")) {
            jobs = qMax(1, next.toInt());
            ++i;
        } else if (a == QLatin1String("--only")) {
            only = next.split(QLatin1Char(','));
            ++i;
        } else if (a == QLatin1String("--child")) {
            child = next;
            ++i;
        } else {
            std::fprintf(stderr, "usage: soak [--seconds N] [--jobs N] [--only name,name]\n");
            return 2;
        }
    }
    if (seconds <= 0) {
        std::fprintf(stderr, "soak: --seconds needs a positive number\n");
        return 2;
    }
    if (!child.isEmpty())
        return runChild(child, seconds);

    std::vector<Row> rows;
    for (const FaultSwitch &s : faultSwitches()) {
        if (only.isEmpty() || only.contains(QLatin1String(s.name)))
            rows.push_back(Row{QLatin1String(s.name), {}, 0, {}});
    }
    // Children run a few at a time; each is given its time plus the longest
    // operation before it counts as crashed.
    const int limitMs = (seconds + 180) * 1000;
    for (size_t first = 0; first < rows.size(); first += size_t(jobs)) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (size_t i = first; i < rows.size() && i < first + size_t(jobs); ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(app.applicationFilePath(), {QStringLiteral("--child"), rows[i].name,
                                                 QStringLiteral("--seconds"), QString::number(seconds)});
            running.push_back(std::move(p));
        }
        for (size_t k = 0; k < running.size(); ++k) {
            QProcess &p = *running[k];
            if (!p.waitForFinished(limitMs)) {
                p.kill(); // our own child, by its handle
                p.waitForFinished(5000);
            }
            parseChild(p, rows[first + k]);
        }
    }

    std::printf("%-20s %6s %6s %7s %6s %7s %6s %8s\n", "switch", "run", "ok", "failed", "wrong", "silent",
                "hangs", "crashes");
    for (const Row &r : rows) {
        const Counts &c = r.counts;
        std::printf("%-20s %6d %6d %7d %6d %7d %6d %8d\n", qPrintable(r.name), c.run, c.ok, c.failed, c.wrong,
                    c.silent, c.hangs, r.crashes);
    }
    for (const Row &r : rows) {
        for (const QString &n : r.notes)
            std::printf("  %s: %s\n", qPrintable(r.name), qPrintable(n));
    }
    return 0;
}
