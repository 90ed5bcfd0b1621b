/*
 * Finds, stores and removes the passwords of server accounts, with the system keychain as the
 * lasting store and a dictionary as the cache in front of it. A lookup tries the cache, then
 * probes the secret service, and only then starts a keychain job; a record with its own password
 * command runs that instead of the last two steps. Adding and changing begin with the same lookup,
 * because its outcome decides between writing a new item and dealing with one that exists. The
 * cache takes a new password only after the read, command or write that produced it has succeeded.
 */
#include "servers/account_passwords.h"

#include "core/alerts.h"
#include "core/diagnostic_log.h"
#include "core/status_line.h"
#include "core/tick_clock.h"
#include "prefs/preference_keys.h"
#include "servers/password_command.h"
#include "servers/secret_service_probe.h"

#include <qt6keychain/keychain.h>

#include <memory>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// Outcome of one keychain job. An empty password with NoError is a real, empty secret, so callers
// must test error and not the text.
struct KeychainReply
{
    int error = QKeychain::NoError;
    QString password; // set by a successful read only
};

// Waits while the event loop turns, as every long operation of the program does, so that socket
// events, timer ticks, the Cancel button and a stop signal keep running meanwhile. A job that
// misses the deadline or is stopped counts as failed and is left to delete itself whenever the
// service answers: deleting it earlier would pull its state from under the pending request.
template <typename Job>
KeychainReply runJob(std::unique_ptr<Job> job, std::chrono::milliseconds deadline,
                     const StopRequested& stopRequested)
{
    // QtKeychain jobs delete themselves after finishing by default; here the unique_ptr owns the
    // job, and error() and textData() are still read after the signal.
    job->setAutoDelete(false);
    // Without a keychain backend the job must fail rather than fall back to storing the password
    // in plain text.
    job->setInsecureFallback(false);
    bool finished = false;
    // The connection ends with this call, so a late answer never reaches the flag.
    const QObject call;
    // Connected before start(), so the signal cannot be missed.
    QObject::connect(job.get(), &QKeychain::Job::finished, &call, [&finished] { finished = true; });
    job->start();
    SystemTickClock clock;
    const WaitOutcome waited = waitUntil(
        clock, clock.ticks() + TickClock::ticksIn(deadline), [&finished] { return finished; },
        stopRequested);
    // A time-out and a stop both end here. Self-deletion is switched on before release() gives up
    // ownership, as nobody else would free the job afterwards. Callers see an ordinary OtherError
    // and need no separate path for it.
    if (waited != WaitOutcome::Done) {
        job->setAutoDelete(true);
        [[maybe_unused]] Job* orphan = job.release();
        return {QKeychain::OtherError, {}};
    }
    KeychainReply reply{job->error(), {}};
    // Only the read job has textData(); if constexpr keeps this branch out of the write and delete
    // instantiations, which would not compile with it.
    if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>) {
        if (reply.error == QKeychain::NoError)
            reply.password = job->textData();
    }
    return reply;
}

// With the default, empty stopRequested only the answer or the deadline ends the wait.
KeychainReply readItem(const QString& service, const QString& account,
                       std::chrono::milliseconds deadline, const StopRequested& stopRequested = {})
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(account);
    return runJob(std::move(job), deadline, stopRequested);
}

// Writes the item under service and account, the same pair that readItem and deleteItem use to
// find it again. The wait cannot be stopped by the caller, only by the deadline.
KeychainReply writeItem(const QString& service, const QString& account, const QString& password,
                        std::chrono::milliseconds deadline)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(account);
    job->setTextData(password);
    return runJob(std::move(job), deadline, {});
}

KeychainReply deleteItem(const QString& service, const QString& account,
                         std::chrono::milliseconds deadline)
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(service);
    job->setKey(account);
    return runJob(std::move(job), deadline, {});
}

// The error number logged when the keychain was not asked at all.
int probeError(SecretServiceState state)
{
    // Meant for states other than Usable: NoService maps to NoBackendAvailable, and whatever else
    // kept the keychain from being used is logged as AccessDenied.
    return state == SecretServiceState::NoService ? QKeychain::NoBackendAvailable
                                                  : QKeychain::AccessDenied;
}

const QString kStoreFailed = u"Could not store the password in the keychain"_s;
// Said of the password, as the keychain step is one part of adding or changing a server.
const QString kStored = u"Password stored in the keychain"_s;

} // namespace

AccountPasswords::AccountPasswords(DiagnosticLog& log, StatusLine& statusLine, Alerts& alerts,
                                   DictPtr& passwordsDict, const QString& iToolsMember,
                                   const DictPtr& serversDict)
    : m_log(log), m_statusLine(statusLine), m_alerts(alerts), m_passwordsDict(passwordsDict),
      m_iToolsMember(iToolsMember), m_serversDict(serversDict)
{}

// Joins both parts into one dictionary key, so two accounts on one server stay apart: url U with
// account anna gives U(anna). Every cache access has to build its key here, or entries would be
// missed.
QString AccountPasswords::cacheKey(const QString& url, const QString& account)
{
    return url + u'(' + account + u')';
}

// The keychain files an item under this name plus the account. Reading, writing and deleting must
// agree on it, so a changed prefix would leave existing items unfindable.
QString AccountPasswords::serviceName(const QString& url)
{
    return u"DAV Access : "_s + url;
}

namespace {

// Translates the marker kStoredNoPassword into NotFound. The cache holds the marker as it was
// read, so cached and fresh values both have to pass through here.
PasswordLookup storedPassword(const QString& password)
{
    if (password == AccountPasswords::kStoredNoPassword)
        return {PasswordLookup::NotFound, {}};
    return {PasswordLookup::Found, password};
}

} // namespace

// Looks in the cache, then in the keychain. NoKeychain and Locked mean that the keychain could not
// be asked; NotFound covers a missing item, any failed read, a stop and the missing .Mac member
// name. Callers that store passwords rely on this difference: only NotFound lets them go on to
// write.
PasswordLookup AccountPasswords::GetAccountPassword(const QString& url, const QString& account,
                                                    const StopRequested& stopRequested)
{
    m_log.Log(u"theServerURL = "_s + url);
    m_log.Log(u"theAccount = "_s + account);
    const QString key = cacheKey(url, account);
    if (passwords().contains(key))
        return storedPassword(passwords().value(key).toString());

    showStatus(u"Getting "_s + account + u" account info"_s, true);
    const SecretServiceState state = probeSecretService(nullptr, stopRequested);
    // The stop may have come while the probe waited. Leaving here keeps a cancelled lookup from
    // reporting a keychain problem. The callback can be empty, hence the first test.
    if (stopRequested && stopRequested())
        return {PasswordLookup::NotFound, {}};
    if (state == SecretServiceState::NoService) {
        showStatus(u"Creating keychain"_s, true);
        return {PasswordLookup::NoKeychain, {}};
    }
    showStatus(u"Accessing keychain"_s, true);
    if (state != SecretServiceState::Usable) {
        showStatus(u"No keychain found"_s, true);
        m_log.Log(u"no keychain"_s);
        return {PasswordLookup::Locked, {}};
    }

    QString service = serviceName(url);
    QString itemAccount = account;
    // For .Mac the item is filed under a fixed service and the member name, whatever account the
    // caller passed. Without a member name there is nothing to look up, so the user is told and no
    // job starts.
    if (designatesMac(url)) {
        if (m_iToolsMember.isEmpty()) {
            showStatus(u"No iTools/.Mac account name found"_s, false);
            m_alerts.DisplayAlert(u"Please set up your iTools account in the Internet panel of  "
                                  u"your System Preferences"_s,
                                  QString(), u"Okay"_s);
            return {PasswordLookup::NotFound, {}};
        }
        service = u"iTools"_s;
        itemAccount = m_iToolsMember;
    }

    m_log.Log(u"about to access keychain"_s);
    const KeychainReply reply = readItem(service, itemAccount, m_deadline, stopRequested);
    // Failures are not cached, so the next call asks the keychain again.
    if (reply.error != QKeychain::NoError) {
        logKeychainError(u"GetAccountPassword"_s, reply.error, url, account);
        return {PasswordLookup::NotFound, {}};
    }

    // The keychain library gives neither comment nor description; the label is the service name.
    m_log.Log(u"AccountName = "_s + itemAccount);
    m_log.Log(u"Comment = "_s);
    m_log.Log(u"Description = "_s);
    m_log.Log(u"Label = "_s + service);
    m_log.Log(u"ServiceName = "_s + service);
    // Stored under the caller's url and account even when the .Mac item was read, since the check
    // at the top looks for that key.
    passwords().set(key, reply.password);
    return storedPassword(reply.password);
}

// Chooses the source by record: no account means Found with an empty password, a password command
// is run, and anything else goes to GetAccountPassword.
PasswordLookup AccountPasswords::serverPassword(const PlistDict& record,
                                                const StopRequested& stopRequested)
{
    const QString url = record.value(PrefKey::kUrl).toString();
    const QString account = record.value(PrefKey::kUserName).toString();
    // A server without an account is an open one: no keychain question, no credentials.
    if (account.isEmpty())
        return {PasswordLookup::Found, {}};
    const QStringList command = PasswordCommand::of(record);
    if (command.isEmpty())
        return GetAccountPassword(url, account, stopRequested);

    // A command's password shares the cache with keychain ones, so the command runs again only
    // after its entry was dropped. It is returned as it stands, without the marker translation of
    // storedPassword.
    const QString key = cacheKey(url, account);
    if (passwords().contains(key))
        return {PasswordLookup::Found, passwords().value(key).toString()};
    showStatus(u"Getting "_s + account + u" account info"_s, true);
    const PasswordCommandResult result =
        PasswordCommand::run(command, PasswordCommand::kDeadline, stopRequested);
    // Tests whether there is a password at all; an empty one still counts as Found. The problem
    // text travels with the result so that the caller can show it.
    if (!result.password) {
        m_log.Log(u"password command for "_s + url + u": "_s + result.problem);
        return {PasswordLookup::CommandFailed, {}, result.problem};
    }
    passwords().set(key, *result.password);
    return {PasswordLookup::Found, *result.password};
}

// A keychain that exists but cannot be used right now still counts as offered.
bool AccountPasswords::keychainOffered() const
{
    return probeSecretService() != SecretServiceState::NoService;
}

bool AccountPasswords::addServerPassword(const QString& url, const QString& account,
                                         const QString& password)
{
    const PasswordLookup found = GetAccountPassword(url, account);
    // Found may need the user's decision, and an unreachable keychain must not be written to;
    // acceptExisting settles both.
    if (found.kind != PasswordLookup::NotFound)
        return acceptExisting(found, url, account, password);

    showStatus(u"Creating keychain entry"_s, true);
    showStatus(u"Adding new keychain item"_s, true);
    m_log.Log(u"about to add keychain item"_s);
    if (!storeItem(u"AddServerButton"_s, url, account, password))
        return false;
    passwords().set(cacheKey(url, account), password);
    showStatus(kStored, false);
    return true;
}

// Reads the keychain directly, past the cache and without changing it. No value means that the
// read failed, while an empty string is a stored empty password.
std::optional<QString> AccountPasswords::readServerPassword(const QString& url,
                                                            const QString& account)
{
    const SecretServiceState state = probeSecretService();
    if (state != SecretServiceState::Usable) {
        logKeychainError(u"EditServerButton"_s, probeError(state), url, account);
        return std::nullopt;
    }
    const KeychainReply reply = readItem(serviceName(url), account, m_deadline);
    if (reply.error != QKeychain::NoError) {
        logKeychainError(u"EditServerButton"_s, reply.error, url, account);
        return std::nullopt;
    }
    return reply.password;
}

bool AccountPasswords::changeServerPassword(const QString& oldUrl, const QString& oldAccount,
                                            const QString& newUrl, const QString& newAccount,
                                            const QString& password)
{
    const PasswordLookup found = GetAccountPassword(newUrl, newAccount);
    if (found.kind != PasswordLookup::NotFound)
        return acceptExisting(found, newUrl, newAccount, password);

    showStatus(u"Changing keychain entry"_s, true);
    m_log.Log(u"about to add keychain item"_s);
    // The new item is written before the old one goes, so a failure never loses the password.
    if (!storeItem(u"EditServerButton"_s, newUrl, newAccount, password))
        return false;
    // With url and account unchanged, the write above went to this very item, and deleting it
    // would erase the new password. An old item that is already gone counts as removed.
    if (serviceName(oldUrl) != serviceName(newUrl) || oldAccount != newAccount) {
        const KeychainReply reply = deleteItem(serviceName(oldUrl), oldAccount, m_deadline);
        if (reply.error != QKeychain::NoError && reply.error != QKeychain::EntryNotFound) {
            logKeychainError(u"EditServerButton"_s, reply.error, oldUrl, oldAccount);
            showStatus(kStoreFailed, true);
            return false;
        }
    }
    // Remove before set: when both keys are equal, the other order would drop the password just
    // cached.
    passwords().remove(cacheKey(oldUrl, oldAccount));
    passwords().set(cacheKey(newUrl, newAccount), password);
    showStatus(kStored, false);
    return true;
}

// Clears only the cached copy; the keychain item stays, and the next lookup reads it again.
void AccountPasswords::forgetServerPassword(const QString& url, const QString& account)
{
    passwords().remove(cacheKey(url, account));
}

// Creates the dictionary on first use, so callers never meet a null one.
PlistDict& AccountPasswords::passwords()
{
    if (!m_passwordsDict)
        m_passwordsDict = PlistDict::create();
    return *m_passwordsDict;
}

bool AccountPasswords::designatesMac(const QString& url) const
{
    if (url.compare(u".Mac", Qt::CaseInsensitive) == 0)
        return true;
    const DictPtr mac = m_serversDict ? m_serversDict->dict(u".Mac"_s) : nullptr;
    const QString macUrl = mac ? mac->value(PrefKey::kUrl).toString() : QString();
    // The empty test matters when there is no .Mac record: an empty url would otherwise equal the
    // empty macUrl and pass for .Mac.
    return !macUrl.isEmpty() && url.compare(macUrl, Qt::CaseInsensitive) == 0;
}

// Decides what a lookup other than NotFound means for a password the user typed: true when the
// keychain ends up holding it, false when it could not be reached, the user kept the old one or
// the replacement failed.
bool AccountPasswords::acceptExisting(const PasswordLookup& found, const QString& url,
                                      const QString& account, const QString& password)
{
    // An unreachable keychain says nothing about what it holds; the status line already told the
    // user why, and claiming a different stored password would send them looking for the wrong
    // fault.
    if (!found.found())
        return false;
    // The keychain has it already: nothing to do and nothing gone wrong, so nothing to report.
    if (found.password == password)
        return true;
    // A mistyped password must be mendable from here, not only with a keychain tool.
    if (m_alerts.DisplayAlert(u"The keychain already holds a different password for "_s + account +
                                  u" at "_s + url + u'.',
                              u"Replace it with the password you typed?"_s,
                              u"Replace"_s) != Alerts::kConfirmed) {
        showStatus(u"The stored password was kept"_s, true);
        return false;
    }
    return replaceServerPassword(url, account, password);
}

bool AccountPasswords::replaceServerPassword(const QString& url, const QString& account,
                                             const QString& password)
{
    // GetAccountPassword reads .Mac passwords from the iTools item, so one written under this
    // url's service name would never be found.
    if (designatesMac(url))
        return false;
    if (!storeItem(u"replaceServerPassword"_s, url, account, password))
        return false;
    passwords().set(cacheKey(url, account), password);
    showStatus(u"Password replaced"_s, false);
    return true;
}

// The cache entry goes first, so even when the keychain refuses the deletion the password is no
// longer served from memory. An item that does not exist counts as deleted.
bool AccountPasswords::deleteServerPassword(const QString& url, const QString& account)
{
    passwords().remove(cacheKey(url, account));
    // The .Mac item belongs to the member account, not to one server.
    if (account.isEmpty() || designatesMac(url))
        return true;
    const KeychainReply reply = deleteItem(serviceName(url), account, m_deadline);
    if (reply.error != QKeychain::NoError && reply.error != QKeychain::EntryNotFound) {
        logKeychainError(u"deleteServerPassword"_s, reply.error, url, account);
        showStatus(u"Could not remove the password from the keychain"_s, true);
        return false;
    }
    return true;
}

void AccountPasswords::logKeychainError(const QString& where, int error, const QString& url,
                                        const QString& account)
{
    m_log.Log(u"exception in "_s + where + u" ("_s + QString::number(error) + u')');
    m_log.Log(u"   theServerURL:"_s + url + u"   theAccount:"_s + account);
}

// Writes the item and reports a failure in both log and status line; where names the calling
// action in the log. The cache is left to the caller, who updates it only on true.
bool AccountPasswords::storeItem(const QString& where, const QString& url, const QString& account,
                                 const QString& password)
{
    const KeychainReply reply = writeItem(serviceName(url), account, password, m_deadline);
    if (reply.error == QKeychain::NoError)
        return true;
    logKeychainError(where, reply.error, url, account);
    showStatus(kStoreFailed, true);
    return false;
}

void AccountPasswords::showStatus(const QString& text, bool hold)
{
    m_statusLine.ShowStatus(text, QString(), hold);
}
