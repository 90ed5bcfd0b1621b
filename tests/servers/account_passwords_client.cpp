// Runs a script of keychain steps through AccountPasswords and prints, line by line, what the
// user would see and what each step answered. The tests start one client per private bus: the
// secret service library binds a process for good to the first session bus it meets.
//
//   account_passwords_client LOGFILE STEP...      STEP = operation|argument|...

#include "core/alerts.h"
#include "core/current_configuration.h"
#include "core/diagnostic_log.h"
#include "core/run_flags.h"
#include "core/status_line.h"
#include "core/status_presenter.h"
#include "servers/account_passwords.h"
#include "servers/password_transcript.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTextStream>

#include <qt6keychain/keychain.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

QTextStream& out()
{
    // A local static is built on the first call and shared by every later one, so all output goes
    // through one buffer in the order it was printed.
    static QTextStream stream(stdout);
    return stream;
}

void print(const QString& line)
{
    // Qt::endl also flushes, so what was printed before a fatal exit or a kill has already reached
    // the test.
    out() << line << Qt::endl;
}

// Takes the place of the user interface: status texts and alerts become lines on the same stream
// as the step answers, so the transcript shows how they interleave.
class PrintingPresenter final : public StatusPresenter
{
public:
    void showStatusText(const QString& text) override { print(u"status "_s + text); }
    bool holdsStatus() const override { return false; }
    // The button titles are dropped. The reply is whatever the last answer step set, and it holds
    // for all later alerts too.
    int runAlert(const QString& message, const QString&, const QString&) override
    {
        print(u"alert "_s + message);
        return answer;
    }
    bool hasVisibleWindow() const override { return true; }
    int answer = 1; // every question is confirmed unless a step says otherwise
    [[noreturn]] void fatalQuit(const QString& message) override
    {
        print(u"fatal "_s + message);
        std::exit(2);
    }
};

// Setup steps go straight to the keychain library, past the code under test.
int runDirect(QKeychain::Job& job, const QString& account)
{
    // The job lives on the caller's stack, so the library must not delete it when it finishes.
    job.setAutoDelete(false);
    job.setKey(account);
    QEventLoop loop;
    // Connected before start() so that the end of the job cannot be missed; the loop then turns
    // the asynchronous job into a blocking call.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    // Zero means no error, which lets the step loop report failures with a plain if.
    return job.error();
}

int put(const QString& service, const QString& account, const QString& password)
{
    QKeychain::WritePasswordJob job(service);
    job.setTextData(password);
    return runDirect(job, account);
}

// Removes only the keychain item. A password AccountPasswords has already cached stays there,
// which is how a scenario tells the two apart.
int drop(const QString& service, const QString& account)
{
    QKeychain::DeletePasswordJob job(service);
    return runDirect(job, account);
}

// Locking needs no prompt; unlocking would.
int lockDefaultKeyring()
{
    QProcess send;
    send.setStandardOutputFile(QProcess::nullDevice());
    // With --print-reply the command waits for the service to answer, so the keyring has been
    // dealt with before the next step runs; the printed reply itself is thrown away.
    send.start(u"dbus-send"_s,
               {u"--session"_s, u"--print-reply"_s, u"--dest=org.freedesktop.secrets"_s,
                u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service.Lock"_s,
                u"array:objpath:/org/freedesktop/secrets/collection/login"_s});
    // Gives -1 when the command did not start, did not finish in time or crashed; otherwise its
    // own exit code, 0 for success.
    return send.waitForFinished() && send.exitStatus() == QProcess::NormalExit ? send.exitCode()
                                                                               : -1;
}

QString verdict(bool goOn)
{
    return goOn ? u"go on"_s : u"refused"_s;
}

// The transcript's word for each kind of answer; a found password is printed as it is.
QString lookupText(const PasswordLookup& lookup)
{
    switch (lookup.kind) {
    case PasswordLookup::Found:
        return lookup.password;
    case PasswordLookup::NotFound:
        return QString::fromLatin1(kNotFoundText);
    case PasswordLookup::NoKeychain:
        return u"??"_s;
    case PasswordLookup::Locked:
        return u"?"_s;
    case PasswordLookup::CommandFailed: // never from the keychain
        return lookup.problem;
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() < 2) {
        print(u"usage: account_passwords_client LOGFILE STEP..."_s);
        return 2;
    }

    ManualTickClock clock;
    PrintingPresenter presenter;
    DiagnosticLog log(args.at(1), clock, u"test"_s);
    log.g_debugFlag = true;
    CurrentConfiguration current;
    StatusLine statusLine(clock, log, presenter, current);
    RunFlags flags;
    Alerts alerts(presenter, flags);

    // The newrun and member steps assign to these variables later and count on passwords seeing
    // the new values, so they are declared before it and must outlive it.
    DictPtr passwordsDict = PlistDict::create();
    QString member;
    DictPtr serversDict = PlistDict::create();
    const DictPtr mac = PlistDict::create();
    mac->set(u"URL"_s, u"http://idisk.example.com/alice/"_s);
    serversDict->set(u".Mac"_s, mac);
    AccountPasswords passwords(log, statusLine, alerts, passwordsDict, member, serversDict);

    for (const QString& step : args.mid(2)) {
        // Splitting yields at least one field, so at(0) is valid even for an empty step. There is
        // no escaping: an argument cannot contain '|'.
        const QStringList f = step.split(u'|');
        const QString& op = f.at(0);
        // Fields left off the end read as empty strings instead of running past the list.
        const auto arg = [&f](int i) { return i < f.size() ? f.at(i) : QString(); };
        if (op == u"get") {
            print(u"get "_s + lookupText(passwords.GetAccountPassword(arg(1), arg(2))));
        } else if (op == u"add") {
            print(u"add "_s + verdict(passwords.addServerPassword(arg(1), arg(2), arg(3))));
        } else if (op == u"read") {
            print(u"read "_s + passwords.readServerPassword(arg(1), arg(2)).value_or(u"none"_s));
        } else if (op == u"edit") {
            print(u"edit "_s +
                  verdict(passwords.changeServerPassword(arg(1), arg(2), arg(3), arg(4), arg(5))));
        } else if (op == u"forget") {
            // Prints nothing, so an expected transcript has no line for this step.
            passwords.forgetServerPassword(arg(1), arg(2));
        } else if (op == u"delete") {
            print(u"delete "_s + verdict(passwords.deleteServerPassword(arg(1), arg(2))));
        } else if (op == u"answer") {
            presenter.answer = arg(1).toInt();
        } else if (op == u"offered") {
            print(u"offered "_s + (passwords.keychainOffered() ? u"yes"_s : u"no"_s));
        } else if (op == u"newrun") {
            // An empty cache imitates a restart of the program within one process; items in the
            // keychain stay.
            passwordsDict = PlistDict::create();
        } else if (op == u"member") {
            member = arg(1);
        } else if (op == u"put") {
            if (const int error = put(arg(1), arg(2), arg(3)))
                print(u"put failed "_s + QString::number(error));
        } else if (op == u"drop") {
            if (const int error = drop(arg(1), arg(2)))
                print(u"drop failed "_s + QString::number(error));
        } else if (op == u"lock") {
            if (const int rc = lockDefaultKeyring())
                print(u"lock failed "_s + QString::number(rc));
        } else {
            print(u"unknown step "_s + op);
            // Stopping with a nonzero code makes a misspelled step fail its test instead of being
            // passed over.
            return 2;
        }
    }
    return 0;
}
