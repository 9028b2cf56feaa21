#include "update/keychainpasswordstore.h"

#include <QLoggingCategory>

#include <qt5keychain/keychain.h>

namespace {

Q_LOGGING_CATEGORY(lcKeyring, "linkwise.keyring")

// A job's error as this store's answer. Anything but "not found" means the
// keyring did not do what was asked: none runs, it is locked and the user
// refused to open it, or it failed.
PasswordStore::Result resultOf(const QKeychain::Job *job)
{
    switch (job->error()) {
    case QKeychain::NoError:
        return PasswordStore::Result::Ok;
    case QKeychain::EntryNotFound:
        return PasswordStore::Result::NotFound;
    default:
        qCDebug(lcKeyring) << "keyring job failed:" << job->error() << job->errorString();
        return PasswordStore::Result::NoKeyring;
    }
}

// Jobs have no parent: one that answers after the time limit still deletes
// itself when it finishes, and its late answer goes nowhere.
template <typename Job> Job *newJob(const QString &service, const QString &key)
{
    auto *job = new Job(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

KeychainPasswordStore::KeychainPasswordStore(const QString &service, QObject *parent)
    : PasswordStore(parent), m_service(service)
{
}

void KeychainPasswordStore::startRead(const QString &key, Answer answer)
{
    auto *job = newJob<QKeychain::ReadPasswordJob>(m_service, key);
    QObject::connect(job, &QKeychain::Job::finished, job, [job, answer](QKeychain::Job *) {
        const Result result = resultOf(job);
        answer(result, result == Result::Ok ? job->textData() : QString());
    });
    job->start();
}

void KeychainPasswordStore::startWrite(const QString &key, const QString &password, Answer answer)
{
    auto *job = newJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(password);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [answer](QKeychain::Job *done) { answer(resultOf(done), QString()); });
    job->start();
}

void KeychainPasswordStore::startRemove(const QString &key, Answer answer)
{
    auto *job = newJob<QKeychain::DeletePasswordJob>(m_service, key);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [answer](QKeychain::Job *done) { answer(resultOf(done), QString()); });
    job->start();
}
