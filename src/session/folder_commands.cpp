/*
 * Opens folders and a WebDAV address in an external program. Each command works out a target text
 * and passes it to show(), where an empty target means nothing to open and an empty answer means
 * no error. The paths and the member are references to strings kept elsewhere, so those strings
 * must outlive this object, and each call sees their current values.
 */
#include "session/folder_commands.h"

#include "core/diagnostic_log.h"
#include "core/host_services.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

using namespace Qt::StringLiterals;

FolderCommands::FolderCommands(DiagnosticLog& log, const HostServices& host,
                               const HostingDefaults& hosting, const QString& sysVersion,
                               const QString& member, const QString& localFolder,
                               const QString& storeFolder)
    : m_log(log), m_host(host), m_hosting(hosting), m_sysVersion(sysVersion), m_member(member),
      m_localFolder(localFolder), m_storeFolder(storeFolder)
{}

bool FolderCommands::offersStoreFolder() const
{
    return m_sysVersion != u"Tiger"_s && m_sysVersion != u"Leopard"_s;
}

bool FolderCommands::offersMemberFolder() const
{
    return !m_member.isEmpty();
}

QString FolderCommands::storeFolder() const
{
    return offersStoreFolder() ? m_storeFolder : QString();
}

QString FolderCommands::memberFolder() const
{
    if (!offersMemberFolder())
        return {};
    QUrl url(m_hosting.macWebDavBaseUrl);
    url.setScheme(url.scheme() == u"https"_s ? u"davs"_s : u"dav"_s);
    // The member name is one path segment, whatever it holds.
    url.setPath(url.path() + QString::fromLatin1(QUrl::toPercentEncoding(m_member)) +
                    u"/Sites/.calendars/"_s,
                QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded);
}

QString FolderCommands::show(const QString& target)
{
    if (target.isEmpty())
        return {};
    const QStringList command = m_host.openCommand();
    // This check must come before constFirst(), which needs a non-empty list.
    if (command.isEmpty())
        return u"No program is set to show "_s + target + u'.';
    // The folder is an argument of its own; no shell ever sees it.
    if (QProcess::startDetached(command.constFirst(), command.mid(1) << target))
        return {};
    const QString problem =
        u"Could not show "_s + target + u": \""_s + command.join(u' ') + u"\" did not start."_s;
    m_log.Log(problem);
    return problem;
}

QString FolderCommands::CalendarsShowLocalFolder_Action()
{
    // Creates the folder and its missing parents, so that a first use has something to show; an
    // existing folder is left alone.
    QDir().mkpath(m_localFolder);
    return show(m_localFolder);
}

QString FolderCommands::CalendarsShowlocaliCalfolder_Action()
{
    return show(storeFolder());
}

QString FolderCommands::showStoreFolder(const QString& path)
{
    const QFileInfo info(path);
    return show(info.isFile() ? info.absolutePath() : path);
}

QString FolderCommands::CalendarsShowiDiskFolder_Action()
{
    m_log.Log(u"Menu:  Calendars, Show iDisk Folder"_s);
    return show(memberFolder());
}
