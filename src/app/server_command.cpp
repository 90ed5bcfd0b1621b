/*
 * Shows and changes the registered servers. parseServerArguments turns the words into a
 * ServerArguments, and it runs twice: checkServer keeps its error, and runServer parses the same
 * words again for the values. It therefore must have no side effects, and the password is read
 * from standard input in runServer alone. runServer handles list and add first, then resolves the
 * server name once for the remaining actions, and leaves the changes to ServerRegistry.
 */
#include "app/cli_command.h"

#include "prefs/preference_keys.h"
#include "session/controller.h"

using namespace Qt::StringLiterals;

namespace cli {

namespace {

// The server command's own arguments: an action and what it takes.
struct ServerArguments
{
    // The action word as typed; letter case counts when it is compared.
    QString action;
    QStringList names; // the URL to add, or the server and configuration names
    QString account;
    bool html = false;
    // Says where the password comes from; the password itself is not kept here.
    bool passwordStdin = false;
    QStringList passwordCommand; // the program and its arguments
    bool forgetPassword = false;
    // Empty when the arguments are acceptable; otherwise the other fields may be half filled.
    QString error;
};

ServerArguments parseServerArguments(const QStringList& a)
{
    // Each action's positional arguments: the fewest and the most.
    struct Arity
    {
        QString action;
        int least, most;
        QString usage;
    };
    // Options do not count here, just names. rename takes exactly two, so in rename A B C the word
    // C is refused as unexpected, while addresses takes one or two. list has no usage text because
    // its least is 0, so the test for too few names cannot fail.
    static const Arity arities[] = {
        {u"list"_s, 0, 0, QString()},
        {u"add"_s, 1, 1, u"server add needs a URL"_s},
        {u"remove"_s, 1, 1, u"server remove needs a name"_s},
        {u"password"_s, 1, 1, u"server password needs a name"_s},
        {u"trust"_s, 1, 1, u"server trust needs a name"_s},
        {u"rename"_s, 2, 2, u"server rename needs the name and the new name"_s},
        {u"enable"_s, 2, 2, u"server enable needs the server and the configuration"_s},
        {u"disable"_s, 2, 2, u"server disable needs the server and the configuration"_s},
        {u"addresses"_s, 1, 2, u"server addresses needs a name"_s},
    };
    ServerArguments parsed;
    if (a.isEmpty()) {
        parsed.error =
            u"server needs list, add, remove, password, trust, rename, enable, disable or "
            "addresses"_s;
        return parsed;
    }
    parsed.action = a.first();
    const Arity* arity = nullptr;
    for (const Arity& candidate : arities)
        if (candidate.action == parsed.action)
            arity = &candidate;
    // The loop below reads arity, so an unknown action has to leave here.
    if (!arity) {
        parsed.error = u"unknown server action: "_s + parsed.action;
        return parsed;
    }
    // Options are tied to their action: --html given to rename matches none of the option branches
    // and is refused for its leading dash.
    const bool adding = parsed.action == u"add"_s;
    const bool takesPassword = adding || parsed.action == u"password"_s;
    const QStringList rest = a.mid(1);
    for (qsizetype i = 0; i < rest.size() && parsed.error.isEmpty(); ++i) {
        const QString& x = rest.at(i);
        if (adding && x == u"--account"_s) {
            // The inner step moves past the value, so that it is not read again as a name.
            if (i + 1 < rest.size())
                parsed.account = rest.at(++i);
            else
                parsed.error = u"--account needs a value"_s;
        } else if (adding && x == u"--html"_s) {
            parsed.html = true;
        } else if (takesPassword && x == u"--password-stdin"_s) {
            parsed.passwordStdin = true;
        } else if (takesPassword && x == u"--password-command"_s) {
            // Takes everything that follows, dashes included, because the command has options of
            // its own. After server add URL --password-command cat --html the command is cat
            // --html and html stays false, so this program's options must come before it.
            parsed.passwordCommand = rest.mid(i + 1);
            if (parsed.passwordCommand.isEmpty())
                parsed.error = u"--password-command needs the command and its arguments"_s;
            break;
        } else if (parsed.action == u"remove"_s && x == u"--forget-password"_s) {
            parsed.forgetPassword = true;
        } else if (x.startsWith(u'-') || parsed.names.size() >= arity->most) {
            parsed.error = u"unexpected argument: "_s + x;
        } else {
            parsed.names << x;
        }
    }
    // An error from the loop is kept, so the first problem is the one shown.
    if (parsed.error.isEmpty() && parsed.names.size() < arity->least)
        parsed.error = arity->usage;
    // A password is never an argument: process listings would show it.
    const bool fromCommand = !parsed.passwordCommand.isEmpty();
    // The password action needs a source for the password; add may go without one.
    if (parsed.error.isEmpty() && parsed.action == u"password"_s && !parsed.passwordStdin &&
        !fromCommand)
        parsed.error = u"server password reads the password from standard input: add "
                       "--password-stdin, or --password-command and a command that prints it"_s;
    // Reached when --password-stdin came first; after --password-command it would be a part of the
    // command.
    if (parsed.error.isEmpty() && parsed.passwordStdin && fromCommand)
        parsed.error = u"--password-stdin and --password-command exclude each other"_s;
    return parsed;
}

QString checkServer(const QStringList& a)
{
    return parseServerArguments(a).error;
}

// Relies on checkServer having accepted the arguments: constFirst and at(1) below need the names
// that the arity test guaranteed. A failed registry call gives status 1 without a message from
// here.
int runServer(Main& main, Console& io, const QStringList& arguments)
{
    const ServerArguments a = parseServerArguments(arguments);
    ServerRegistry& registry = main.servers();
    const DictPtr servers = main.preferences().g_preferencesDict->dict(PrefKey::kServers);
    if (a.action == u"list"_s) {
        // No servers dictionary means an empty list, not a failure.
        if (!servers)
            return 0;
        for (const QString& name : Preferences::Keys(*servers)) {
            const DictPtr record = servers->dict(name);
            // An entry without a dictionary of its own has no fields to print.
            if (!record)
                continue;
            io.printRow({name, record->value(PrefKey::kUrl).toString(),
                         record->value(PrefKey::kUserName).toString(),
                         record->value(PrefKey::kServerHeader).toString()});
        }
        return 0;
    }
    if (a.action == u"add"_s) {
        const QString url = a.names.constFirst();
        // Without --password-stdin the password is empty, and a password command, if given,
        // travels in the record instead.
        const QString password = a.passwordStdin ? io.readLine(true) : QString();
        if (const QString problem = registry.valuesProblem(url, a.account, password);
            !problem.isEmpty()) {
            // Line breaks become spaces, so that a problem worded over several lines stays on one.
            io.err() << u"dizerud: "_s << QString(problem).replace(u'\n', u' ') << Qt::endl;
            return 1;
        }
        ServerRecord server;
        server.url = url;
        server.account = a.account;
        server.doesHtml = a.html;
        server.passwordCommand = a.passwordCommand;
        // The password is passed beside the record, not in it. The name printed below comes from
        // the result, since the user gives a URL and no name.
        const ServerChange added = registry.addServer(server, password);
        if (!added)
            return 1;
        io.printRow({added.server});
        return 0;
    }

    const QString& target = a.names.constFirst();
    // A missing dictionary counts as an unknown server. Past this test servers is not null and
    // holds the target, which storedKey and the actions below depend on.
    if (!servers || !servers->contains(target)) {
        io.err() << u"dizerud: no server named "_s << target << Qt::endl;
        return 1;
    }
    // The stored key keeps the name's letter case for messages and the configurations.
    const QString name = servers->storedKey(target);
    // For rename the second name is a new server name, so it must not be looked up among the
    // configurations.
    const bool namesConfiguration =
        a.action == u"enable"_s || a.action == u"disable"_s || a.action == u"addresses"_s;
    // value gives an empty string for addresses with one name, which below stands for the current
    // configuration.
    const QString configuration = namesConfiguration ? a.names.value(1) : QString();
    const DictPtr calendars = main.current().g_calendarsDict;
    if (!configuration.isEmpty() && (!calendars || !calendars->contains(configuration))) {
        io.err() << u"dizerud: no configuration named "_s << configuration << Qt::endl;
        return 1;
    }

    if (a.action == u"enable"_s || a.action == u"disable"_s)
        return registry.setServerEnabled(configuration, name, a.action == u"enable"_s) ? 0 : 1;
    // Tested before the plain password action, which would otherwise read a line from standard
    // input.
    if (a.action == u"password"_s && !a.passwordCommand.isEmpty())
        return registry.setServerPasswordCommand(name, a.passwordCommand) ? 0 : 1;
    if (a.action == u"password"_s)
        return registry.setServerPassword(name, io.readLine(true)) ? 0 : 1;
    if (a.action == u"trust"_s)
        return registry.trustCertificate(name) ? 0 : 1;
    if (a.action == u"addresses"_s) {
        // storedKey can be called on calendars here, because a configuration name that is not
        // empty has passed the null test above.
        const PublishedUrls::ServerInfo info = registry.serverInfo(
            name, configuration.isEmpty() ? main.current().g_currentCalendarName
                                          : calendars->storedKey(configuration));
        io.printRow({info.webAddress, info.subscriptionAddress});
        // An empty web address is no failure, but an empty subscription address is; the row is
        // printed either way.
        return info.subscriptionAddress.isEmpty() ? 1 : 0;
    }
    // Only remove and rename get this far, so the message has two wordings.
    if (!ServerRegistry::editRemoveEnabled(name)) {
        io.err() << u"dizerud: the server "_s << name << u" cannot be "_s
                 << (a.action == u"rename"_s ? u"renamed"_s : u"removed"_s) << Qt::endl;
        return 1;
    }
    if (a.action == u"rename"_s) {
        // The name in force afterwards is returned; if it equals the old one, nothing was renamed
        // and the status is 1.
        const QString shown = registry.renameServer(name, a.names.at(1));
        if (shown == name)
            return 1;
        io.printRow({shown});
        return 0;
    }
    // --yes confirms the removal; only its own option forgets the password.
    return registry.removeServer(name, a.forgetPassword ? ServerRegistry::StoredPassword::Forget
                                                        : ServerRegistry::StoredPassword::Keep)
               ? 0
               : 1;
}

} // namespace

Command serverCommand()
{
    Command command{
        u"server"_s, u"server list|add|remove|...  show, add, change or remove servers"_s,
        u"Usage: dizerud [options] server list\n"
        "       dizerud [options] server add URL [--account NAME] [--html] [--password-stdin]\n"
        "       dizerud [options] server add URL --account NAME [--html] --password-command CMD "
        "[ARG...]\n"
        "       dizerud [options] server remove NAME [--yes] [--forget-password]\n"
        "       dizerud [options] server password NAME --password-stdin\n"
        "       dizerud [options] server password NAME --password-command CMD [ARG...]\n"
        "       dizerud [options] server trust NAME [--yes]\n"
        "       dizerud [options] server rename NAME NEWNAME\n"
        "       dizerud [options] server enable|disable NAME CONFIGURATION\n"
        "       dizerud [options] server addresses NAME [CONFIGURATION]\n\n"
        "list prints one row per server, sorted by name: its name, base URL, account and\n"
        "server software, tab-separated.\n"
        "add registers the server with base URL URL (\"http://\" or \"https://\", ending in\n"
        "\"/\"), the account NAME, and --html when the server shows calendars as web pages.\n"
        "The password is read as one line from standard input with --password-stdin, never\n"
        "from an argument, and goes to the keychain; a server without an account needs\n"
        "neither. When the keychain holds another password for the URL and account, --yes\n"
        "replaces it. Prints the name the server was given.\n"
        "remove asks for confirmation (--yes confirms) and refuses while a configuration\n"
        "publishes to the server; the keychain item stays unless --forget-password.\n"
        "password replaces the server's stored password with one line read from standard\n"
        "input.\n"
        "--password-command, for machines without a keychain, takes the rest of the command\n"
        "line as a command that prints the password on its first line of output, for example\n"
        "\"pass show dav/work\" or \"cat ~/.dav-password\"; it runs without a shell at each\n"
        "publish and scan, and fails it when it exits non-zero, prints nothing or takes longer\n"
        "than 30 seconds. The preferences keep the command, never the password; the keychain\n"
        "is not used. password --password-stdin goes back to the keychain.\n"
        "trust shows the certificate of an https server that no authority vouches for\n"
        "(subject, issuer, SHA-256 fingerprint) and, with --yes, trusts exactly that\n"
        "certificate for that server. Authorities in SSL_CERT_FILE and SSL_CERT_DIR are\n"
        "trusted like the system's.\n"
        "rename gives the server a new name in every configuration; the keychain item stays.\n"
        "enable and disable choose whether CONFIGURATION publishes to the server, and queue\n"
        "it for publishing.\n"
        "addresses prints the web address (empty when the server shows no web pages) and\n"
        "the subscription address of CONFIGURATION (the current one by default).\n"
        "Exits non-zero when refused or not confirmed, with nothing changed.\n"_s,
        checkServer, runServer};
    // list and addresses just read. value(0) also copes with an empty argument list, where first
    // would not.
    command.onlyLooks = [](const QStringList& a) {
        return a.value(0) == u"list"_s || a.value(0) == u"addresses"_s;
    };
    return command;
}

} // namespace cli
