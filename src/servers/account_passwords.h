#pragma once

#include "core/tick_clock.h"
#include "http/failure_text.h"
#include "plist/plist_value.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

class Alerts;
class DiagnosticLog;
class StatusLine;

// What a password lookup found. Only Found carries a password; every caller treats the other
// kinds alike (nothing is sent), and the kind says why for the add and edit steps.
struct PasswordLookup
{
    enum Kind
    {
        Found,
        NotFound,     // no item, the keychain refused, or no .Mac member name
        NoKeychain,   // no secret service at all
        Locked,       // the default keyring is missing or locked
        CommandFailed // the server's password command gave none
    };

    Kind kind = NotFound;
    QString password;
    QString problem{}; // CommandFailed: why

    bool found() const { return kind == Found; }
    // Why nothing could be sent, as a request's failure.
    RequestFailure failure() const
    {
        return kind == CommandFailed ? passwordCommandFailure(problem) : passwordFailure();
    }
};

// Server passwords never enter the preferences: they live in the desktop keychain, one item per
// base URL and account ("DAV Access : " + URL), and the .Mac password in the item "iTools".
// GetAccountPassword keeps what it found in g_passwordsDict for the rest of the run, so a publish
// touches the keychain once per server. The add and edit steps keep that cache and the keychain
// in step with the server registry.
//
// Every keychain request waits for its answer in a nested event loop that gives up at a
// deadline, and is only made after the secret service said its default keyring is open: a
// locked keyring must never leave the program waiting on an unlock prompt.
class AccountPasswords
{
public:
    // Earlier versions answered a failed lookup with this text, and it could end up stored as an
    // item's password; such an item still counts as holding no password.
    static constexpr QStringView kStoredNoPassword = u"Aayd Uo Ohk V Dyrprgob";

    static constexpr std::chrono::milliseconds kDefaultDeadline{30000};

    // passwordsDict, iToolsMember and serversDict belong to the controller and are read at every
    // call: start-up fills them after this object is built.
    AccountPasswords(DiagnosticLog& log, StatusLine& statusLine, Alerts& alerts,
                     DictPtr& passwordsDict, const QString& iToolsMember,
                     const DictPtr& serversDict);
    Q_DISABLE_COPY_MOVE(AccountPasswords)

    // Never logs or shows the password. A stop request ends the wait for the secret service at
    // once, as a failed lookup.
    PasswordLookup GetAccountPassword(const QString& theServerURL, const QString& theAccount,
                                      const StopRequested& stopRequested = {});

    // The password of a server record: none needed without an account, else its password
    // command's when it has one, else the keychain's. Kept for the run like the keychain's.
    PasswordLookup serverPassword(const PlistDict& record, const StopRequested& stopRequested = {});

    // Whether the system offers a keychain at all; adding and editing a server stop without one.
    bool keychainOffered() const;

    // The keychain step of adding a server with the password typed in the dialog. When the
    // keychain holds another password for that URL and account, the user is asked whether to
    // replace it. False refuses the add: not replaced, the keychain could not be reached, or it
    // would not store the item.
    bool addServerPassword(const QString& url, const QString& account, const QString& password);

    // The stored password of a server about to be edited, read past the cache; nullopt (logged,
    // never shown) ends the edit.
    std::optional<QString> readServerPassword(const QString& url, const QString& account);

    // The keychain step of editing: moves the item to the new URL and account when none exists
    // there yet. False refuses the change, with the same reasons as adding.
    bool changeServerPassword(const QString& oldUrl, const QString& oldAccount,
                              const QString& newUrl, const QString& newAccount,
                              const QString& password);

    // Stores password as the one for the URL and account, over any earlier one.
    bool replaceServerPassword(const QString& url, const QString& account, const QString& password);

    // A removed server's cached password goes; its keychain item stays.
    void forgetServerPassword(const QString& url, const QString& account);
    // The keychain item goes too. True when no item is left.
    bool deleteServerPassword(const QString& url, const QString& account);

    static QString cacheKey(const QString& url, const QString& account);
    static QString serviceName(const QString& url);

    // How long one keychain request may take before it counts as failed.
    void setKeychainDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }

private:
    PlistDict& passwords();
    bool designatesMac(const QString& url) const;
    // The common end of adding and editing when no new item is needed.
    bool acceptExisting(const PasswordLookup& found, const QString& url, const QString& account,
                        const QString& password);
    void logKeychainError(const QString& where, int error, const QString& url,
                          const QString& account);
    bool storeItem(const QString& where, const QString& url, const QString& account,
                   const QString& password);
    void showStatus(const QString& text, bool hold);

    DiagnosticLog& m_log;
    StatusLine& m_statusLine;
    Alerts& m_alerts;
    DictPtr& m_passwordsDict;
    const QString& m_iToolsMember;
    const DictPtr& m_serversDict;
    std::chrono::milliseconds m_deadline = kDefaultDeadline;
};
