#include "history/historyexchange.h"

#include "history/bmsrecords.h"
#include "history/bmurecords.h"
#include "link/mailbox.h"

HistoryReadExchange::HistoryReadExchange(BmuLink *link, QObject *parent) : Exchange(link, parent)
{
    // The BMU paces its mailbox by these waits: a coarse timer may fire up to
    // 5 % early.
    m_step.setTimerType(Qt::PreciseTimer);
    connect(&m_step, &QTimer::timeout, this, &HistoryReadExchange::onStep);
    connect(&m_guard, &QTimer::timeout, this, &HistoryReadExchange::onGuard);
}

void HistoryReadExchange::start(int device, int pages, const QString &serialNumber)
{
    if (!begin())
        return;
    emit busy();
    ++m_run;
    m_device = device;
    m_serial = serialNumber;
    m_pagesLeft = m_pagesTotal = pages;
    m_cancelled = false;
    // A reading starts from an empty page, so the leftovers of a reading
    // that stalled part-way cannot shift the records of this one.
    m_page.clear();
    requestPage();
}

void HistoryReadExchange::stopTimers()
{
    m_step.stop();
    m_guard.stop();
}

void HistoryReadExchange::requestPage()
{
    m_state = State::WaitingForPage;
    send(Mailbox::selectRequest(Mailbox::HistoryPage, quint16(m_device)));
    m_step.start(m_timing.firstPollMs);
    m_guard.start(m_timing.guardMs);
}

void HistoryReadExchange::handleReply(const QByteArray &frame)
{
    switch (m_state) {
    case State::WaitingForPage:
        // The write echo of the page request lands here first; every reply
        // that is not "ready" leads to another poll 500 ms later.
        if (Mailbox::isReady(frame)) {
            m_stepCounter = 0;
            m_state = State::ReadingChunks;
            m_step.start(m_timing.chunkMs);
        } else {
            m_step.stop();
            m_step.start(m_timing.pollMs);
        }
        break;
    case State::ReadingChunks:
        m_page.append(historyChunk(frame, m_stepCounter));
        if (m_stepCounter == HistoryPage::ChunksPerPage && m_page.size() >= HistoryPage::PageSize) {
            HistoryPageRows rows;
            rows.device = m_device;
            const QByteArray page = m_page.left(HistoryPage::PageSize);
            rows.endOfLog = logEndsIn(page);
            rows.pageIndex = m_pagesTotal - m_pagesLeft;
            rows.raw = page;
            if (m_device == 0) {
                rows.history = decodeBmuHistoryPage(page, m_serial);
            } else {
                const BmsPageRows bms = decodeBmsHistoryPage(page);
                rows.history = bms.history;
                rows.events = bms.events;
            }
            m_page.clear();
            m_state = State::PacingNextPage;
            m_step.start(m_timing.nextPageMs);
            emit pageRead(rows);
        }
        break;
    default: // PacingNextPage: replies are not looked at
        break;
    }
}

void HistoryReadExchange::onRefused(int)
{
    m_state = State::Idle;
    m_page.clear();
}

void HistoryReadExchange::onStep()
{
    switch (m_state) {
    case State::WaitingForPage:
        // An unanswered poll ends the reading: only a reply restarts the timer.
        if (m_step.isActive()) {
            m_step.stop();
            send(Mailbox::pollRequest(Mailbox::HistoryPage));
        }
        break;
    case State::ReadingChunks:
        m_stepCounter += 1;
        if (m_stepCounter == HistoryPage::ChunksPerPage + 1) {
            m_step.stop(); // a chunk went missing: the page is given up
            fail(tr("A part of page %1 went missing.").arg(m_pagesTotal - m_pagesLeft + 1));
        } else {
            send(Mailbox::windowRequest(Mailbox::HistoryPage));
        }
        break;
    case State::PacingNextPage:
        m_pagesLeft -= 1;
        // Cancelling takes effect between pages.
        m_step.stop();
        emit pageBoundary();
        if (m_cancelled) {
            m_state = State::Idle;
            end(ExchangeResult::success());
            break;
        }
        emit progress(m_pagesTotal - m_pagesLeft, m_pagesTotal);
        if (m_pagesLeft != 0) {
            requestPage();
        } else {
            m_state = State::Idle;
            end(ExchangeResult::success());
        }
        break;
    case State::Idle:
        break;
    }
}

void HistoryReadExchange::onGuard()
{
    m_guard.stop();
    // The guard runs out 5000 ms after a page request: the page never came.
    // Decided before idle(): a receiver of it may start a new reading, which
    // this guard must leave alone.
    const bool pageMissing = m_state == State::WaitingForPage;
    const quint64 run = m_run;
    emit idle();
    if (pageMissing && run == m_run)
        fail(tr("The BMU did not hand out page %1.").arg(m_pagesTotal - m_pagesLeft + 1));
}
