#include "update/passwordstore.h"

#include <QPointer>
#include <QTimer>

namespace {

// One operation that has not answered yet. It lives as a child of the
// caller's context object, so it goes when the caller goes, and with it the
// answer.
class PendingAnswer : public QObject
{
public:
    PendingAnswer(QObject *context, PasswordStore::ReadDone done) : QObject(context), m_done(std::move(done))
    {
    }

    void answer(PasswordStore::Result result, const QString &password)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_limit.stop();
        // Through the event loop: a store that answers at once still answers
        // after the call has returned.
        QMetaObject::invokeMethod(
            this,
            [this, result, password] {
                const PasswordStore::ReadDone done = std::move(m_done);
                deleteLater();
                done(result, password);
            },
            Qt::QueuedConnection);
    }

    void startLimit(int ms)
    {
        m_limit.setSingleShot(true);
        connect(&m_limit, &QTimer::timeout, this,
                [this] { answer(PasswordStore::Result::NoKeyring, QString()); });
        m_limit.start(ms);
    }

private:
    PasswordStore::ReadDone m_done;
    QTimer m_limit;
    bool m_answered = false;
};

} // namespace

PasswordStore::PasswordStore(QObject *parent) : QObject(parent) {}

PasswordStore::Answer PasswordStore::guard(QObject *context, ReadDone done)
{
    auto *pending = new PendingAnswer(context, std::move(done));
    pending->startLimit(m_timeLimitMs);
    const QPointer<PendingAnswer> alive(pending);
    return [alive](Result result, const QString &password) {
        if (alive)
            alive->answer(result, password);
    };
}

void PasswordStore::read(const QString &key, QObject *context, ReadDone done)
{
    startRead(key, guard(context, std::move(done)));
}

void PasswordStore::write(const QString &key, const QString &password, QObject *context, Done done)
{
    startWrite(key, password, guard(context, [done](Result result, const QString &) { done(result); }));
}

void PasswordStore::remove(const QString &key, QObject *context, Done done)
{
    startRemove(key, guard(context, [done](Result result, const QString &) { done(result); }));
}

MemoryPasswordStore::MemoryPasswordStore(Behaviour behaviour, QObject *parent)
    : PasswordStore(parent), m_behaviour(behaviour)
{
}

bool MemoryPasswordStore::answers(const Answer &answer)
{
    ++m_calls;
    if (m_behaviour == Behaviour::NoKeyring)
        answer(Result::NoKeyring, QString());
    return m_behaviour == Behaviour::Keeps;
}

void MemoryPasswordStore::startRead(const QString &key, Answer answer)
{
    if (!answers(answer))
        return;
    const auto found = m_passwords.constFind(key);
    if (found == m_passwords.constEnd())
        answer(Result::NotFound, QString());
    else
        answer(Result::Ok, *found);
}

void MemoryPasswordStore::startWrite(const QString &key, const QString &password, Answer answer)
{
    if (!answers(answer))
        return;
    m_passwords.insert(key, password);
    answer(Result::Ok, QString());
}

void MemoryPasswordStore::startRemove(const QString &key, Answer answer)
{
    if (!answers(answer))
        return;
    answer(m_passwords.remove(key) > 0 ? Result::Ok : Result::NotFound, QString());
}
