#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// Where a password is kept outside the settings file: the system's keyring
// (KeychainPasswordStore) or memory (MemoryPasswordStore).
//
// Every call answers exactly once, and never from inside the call itself: the
// answer comes through the event loop, on the thread of `context`, and not at
// all once `context` is gone. A store that has not answered within its time
// limit (a few seconds) answers NoKeyring; whatever it says later is dropped.
// Neither the password nor its length is ever logged.
class PasswordStore : public QObject
{
    Q_OBJECT
public:
    enum class Result
    {
        Ok,
        NotFound,  // the store answered and holds nothing under the key
        NoKeyring, // no keyring answered: none running, access refused, or too slow
    };
    Q_ENUM(Result)

    static constexpr int DefaultTimeLimitMs = 5000;

    using ReadDone = std::function<void(Result, const QString &password)>;
    using Done = std::function<void(Result)>;

    explicit PasswordStore(QObject *parent = nullptr);

    void read(const QString &key, QObject *context, ReadDone done);
    void write(const QString &key, const QString &password, QObject *context, Done done);
    void remove(const QString &key, QObject *context, Done done);

    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    int timeLimit() const { return m_timeLimitMs; }

protected:
    // Takes the answer of one operation. It may be called at once or later,
    // any number of times: the first call within the time limit counts.
    using Answer = std::function<void(Result, const QString &password)>;

    virtual void startRead(const QString &key, Answer answer) = 0;
    virtual void startWrite(const QString &key, const QString &password, Answer answer) = 0;
    virtual void startRemove(const QString &key, Answer answer) = 0;

private:
    Answer guard(QObject *context, ReadDone done);

    int m_timeLimitMs = DefaultTimeLimitMs;
};

// Keeps passwords in this process's memory. The window keeps a password here
// for the run when no keyring takes it; tests use it to stand in for a keyring
// that works, refuses, or never answers.
class MemoryPasswordStore : public PasswordStore
{
    Q_OBJECT
public:
    enum class Behaviour
    {
        Keeps,     // answers from memory
        NoKeyring, // answers NoKeyring to everything
        Silent,    // never answers (the time limit does)
    };
    Q_ENUM(Behaviour)

    explicit MemoryPasswordStore(Behaviour behaviour = Behaviour::Keeps, QObject *parent = nullptr);

    void setBehaviour(Behaviour behaviour) { m_behaviour = behaviour; }
    bool contains(const QString &key) const { return m_passwords.contains(key); }
    // Operations asked of the store so far (a test counts them).
    int calls() const { return m_calls; }

protected:
    void startRead(const QString &key, Answer answer) override;
    void startWrite(const QString &key, const QString &password, Answer answer) override;
    void startRemove(const QString &key, Answer answer) override;

private:
    bool answers(const Answer &answer);

    Behaviour m_behaviour;
    QHash<QString, QString> m_passwords;
    int m_calls = 0;
};
