/*
 * Turns environment variables and command line values into the folders, addresses and commands the
 * program works with. Both fromEnvironment() functions copy what they need, so a later change to
 * the environment does not reach their results. The getters of HostServices work out the rest on
 * demand: the store for a layout, the version number, and the text of a member query, which
 * memberNameFromQueryOutput() takes apart again.
 */
#include "core/host_services.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace {

// A variable set to nothing counts as unset, so an empty XDG_CONFIG_HOME still leads to the
// fallback.
QString envOr(const QProcessEnvironment& env, const char* name, const QString& fallback)
{
    const QString value = env.value(QString::fromLatin1(name));
    return value.isEmpty() ? fallback : value;
}

} // namespace

HostingDefaults HostingDefaults::fromEnvironment()
{
    const auto env = QProcessEnvironment::systemEnvironment();
    HostingDefaults d;
    d.macWebDavBaseUrl =
        envOr(env, "DIZERUD_MAC_URL", QStringLiteral("http://idisk.dizerud.invalid/"));
    d.macViewerBaseUrl =
        envOr(env, "DIZERUD_MAC_VIEWER_URL", QStringLiteral("http://ical.dizerud.invalid/"));
    // The user's list replaces both defaults, and empty parts are skipped: "a.test,,b.test" gives
    // two hosts.
    const QString domains = env.value(QStringLiteral("DIZERUD_HTML_HOSTS"));
    d.htmlHostingDomains = domains.isEmpty()
                               ? QStringList{QStringLiteral("calendars.dizerud.invalid"),
                                             QStringLiteral("ical.dizerud.invalid")}
                               : domains.split(QLatin1Char(','), Qt::SkipEmptyParts);
    d.updateUrl = env.value(QStringLiteral("DIZERUD_UPDATE_URL")).trimmed();
    d.productPageUrl =
        envOr(env, "DIZERUD_PRODUCT_URL", QStringLiteral("https://www.dizerud.invalid/"));
    d.examplePrivateFolderUrl =
        QStringLiteral("https://calendars.dizerud.invalid/dav/your-name/private/");
    d.examplePublicFolderUrl =
        QStringLiteral("https://calendars.dizerud.invalid/dav/your-name/public/");
    return d;
}

HostServices HostServices::fromEnvironment(const HostOverrides& overrides)
{
    const auto env = QProcessEnvironment::systemEnvironment();
    HostServices h;
    // The home comes first because the fallbacks of both XDG folders build on it.
    h.m_home = envOr(env, "HOME", QDir::homePath());
    const QString config = envOr(env, "XDG_CONFIG_HOME", h.m_home + QStringLiteral("/.config"));
    const QString data = envOr(env, "XDG_DATA_HOME", h.m_home + QStringLiteral("/.local/share"));
    h.m_configHome = config;
    h.m_preferencesFolder = config + QStringLiteral("/dizerud");
    h.m_programFolder = data + QStringLiteral("/dizerud");
    // Presence decides, not content: an empty --store hides DIZERUD_STORE, and calendarStore()
    // then goes by the layout.
    h.m_store = overrides.store.value_or(env.value(QStringLiteral("DIZERUD_STORE")));
    h.m_systemVersion =
        overrides.systemVersion.value_or(env.value(QStringLiteral("DIZERUD_SYSTEM_VERSION")));
    if (overrides.member)
        h.m_member = *overrides.member;
    else if (env.contains(QStringLiteral("DIZERUD_MEMBER")))
        h.m_member = env.value(QStringLiteral("DIZERUD_MEMBER"));
    const QString import = env.value(QStringLiteral("DIZERUD_IMPORT_COMMAND"));
    // splitCommand() honours double quotes, so a program path with spaces can stay one argument;
    // an unset variable gives an empty list.
    h.m_importCommand = QProcess::splitCommand(import);
    h.m_openCommand = QProcess::splitCommand(envOr(env, "DIZERUD_OPEN_COMMAND", u"xdg-open"_s));
    return h;
}

QString HostServices::calendarStore(const QString& layout) const
{
    if (!m_store.isEmpty())
        return QDir::cleanPath(m_store);
    if (layout == QLatin1String("Tiger"))
        return m_home + QStringLiteral("/Library/Application Support/iCal/Sources");
    // Every layout name other than "Tiger" ends up here, an unknown one included.
    return m_home + QStringLiteral("/Library/Calendars");
}

std::optional<quint16> HostServices::systemVersion() const
{
    if (m_systemVersion.isEmpty())
        return 0x1050;
    QString digits = m_systemVersion.trimmed();
    // The prefix is optional: "1048" and "0x1048" both give 0x1048, while "10.4" gives nullopt
    // because of its dot.
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    // The result has 16 bits: "10500" reads as 0x10500 and is refused instead of being cut to
    // 0x0500.
    if (!ok || digits.isEmpty() || value > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(value);
}

QString HostServices::memberQueryOutput() const
{
    // An empty name gets the same reply as none. Its wording must keep "does not exist", which
    // memberNameFromQueryOutput() looks for.
    if (!m_member || m_member->isEmpty())
        return QStringLiteral(
            "\nThe domain/default pair of (NSGlobalDomain, iToolsMember) does not exist\n");
    return *m_member + QLatin1Char('\n');
}

QString memberNameFromQueryOutput(const QString& output)
{
    if (output.contains(QLatin1String("does not exist")))
        return {};
    // Exactly one character goes, so "name\n" becomes "name"; empty output stays empty.
    return output.left(output.size() - 1);
}
