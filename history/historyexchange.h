#pragma once

#include "history/historypage.h"
#include "link/exchange.h"

#include <QTimer>

// The decoded rows of one log page.
struct HistoryPageRows
{
    int device = 0;        // 0 = BMU, n = BMS n
    TextRows history;      // Date&Time, Code, Description, Log Data
    TextRows events;       // Date&Time, Fault Level, Details (BMS warning records)
    bool endOfLog = false; // the page reaches past the log's last record
    int pageIndex = 0;     // 0 for the first page of this reading
    QByteArray raw;        // the page's 600 bytes as the BMU handed them over
};

// Reads a device's log page by page through the BMU's history mailbox:
//
//   write 0x05A0 = device, 0x8100         1000 ms later the first poll
//   poll 0x05A1 every 500 ms              until it reads 0x8801
//   read the window every 500 ms          five times, 600 bytes = 20 records
//   1000 ms later                         the next page is asked for
//
// Every page request makes the device hand out its next 20 records. A guard
// gives the user's commands back 5000 ms after each page request. The
// reading ends ok when every page asked for is in or it was cancelled, and
// failed on an unanswered page request or a missing chunk, and refused at once
// on an exception reply to any request (no page is handed out from it and no
// further page is asked for). A page that a slow BMU hands out after the
// guard has reported the failure is still delivered.
class HistoryReadExchange : public Exchange
{
    Q_OBJECT
public:
    enum class State
    {
        Idle,
        WaitingForPage, // page asked for, polling until it is ready
        ReadingChunks,
        PacingNextPage, // a page is in; the next one is asked for on the tick
    };
    static constexpr int FirstPollMs = 1000;
    static constexpr int PollMs = 500;
    static constexpr int ChunkMs = 500;
    static constexpr int NextPageMs = 1000;
    static constexpr int GuardMs = 5000;

    struct Timing
    {
        int firstPollMs = FirstPollMs;
        int pollMs = PollMs;
        int chunkMs = ChunkMs;
        int nextPageMs = NextPageMs;
        int guardMs = GuardMs;
        Timing scaled(double f) const
        {
            return {scaledMs(firstPollMs, f), scaledMs(pollMs, f), scaledMs(chunkMs, f),
                    scaledMs(nextPageMs, f), scaledMs(guardMs, f)};
        }
    };

    explicit HistoryReadExchange(BmuLink *link, QObject *parent = nullptr);

    void setTiming(const Timing &timing) { m_timing = timing; }
    const Timing &timing() const { return m_timing; }

    // Reads pages pages of device's log. serialNumber is the BMU's: it tells
    // how the BMU's records decode (HV or LV).
    void start(int device, int pages, const QString &serialNumber);
    // Ends the reading at the next page boundary.
    void cancel() { m_cancelled = true; }

    State state() const { return m_state; }
    int pagesLeft() const { return m_pagesLeft; }
    bool isPacing() const override { return m_step.isActive(); }
    bool isGuarding() const { return m_guard.isActive(); }

signals:
    void pageRead(const HistoryPageRows &rows);
    // The next page is due: a receiver may still cancel() the reading here.
    void pageBoundary();
    // pagesDone of pagesTotal pages are in (not given after a cancel).
    void progress(int pagesDone, int pagesTotal);

protected:
    void handleReply(const QByteArray &frame) override;
    void stopTimers() override;
    void onRefused(int exceptionCode) override;

private:
    void requestPage();
    void onStep();
    void onGuard();

    State m_state = State::Idle;
    int m_device = 0;
    QString m_serial;
    int m_pagesLeft = 0;
    int m_pagesTotal = 0;
    int m_stepCounter = 0;
    bool m_cancelled = false;
    quint64 m_run = 0; // counts the starts: a receiver of idle() may start anew
    Timing m_timing;
    QByteArray m_page;
    QTimer m_step;
    QTimer m_guard;
};
