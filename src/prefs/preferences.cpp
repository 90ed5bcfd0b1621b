/*
 * Loads the preferences tree, repairs it or converts it from version 1, and keeps it in step with
 * a file that other processes also write. The live tree is g_preferencesDict; m_onDisk holds the
 * contents last read or saved, and m_stamp identifies the file they came from. Saving and
 * reloading compare stamps and, when they differ, merge the file into the live tree with m_onDisk
 * as the base. load comes first, as it supplies that base and the member name. An Edit takes the
 * lock and rereads the file before changes are made.
 */
#include "prefs/preferences.h"

#include "core/diagnostic_log.h"
#include "core/file_lock.h"
#include "core/host_services.h"
#include "core/status_presenter.h"
#include "plist/xml_dictionary.h"
#include "prefs/preference_keys.h"
#include "prefs/preference_merge.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace PrefKey;

namespace {

const QString kMac = u".Mac"_s;
constexpr QFileDevice::Permissions kOthersMayAccess =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
const QString kFirstCalendar = u"myCal"_s;

} // namespace

Preferences::Preferences(DiagnosticLog& log, StatusPresenter& presenter,
                         const HostingDefaults& hosting)
    : m_log(log), m_presenter(presenter), m_hosting(hosting)
{}

Preferences::~Preferences() = default;

// Edits nest by counting: only the outermost takes the lock and rereads the file. A read-only
// process is counted too, so that the destructor's decrement stays balanced, but it takes no lock.
Preferences::Edit::Edit(Preferences& prefs) : m_prefs(prefs)
{
    if (m_prefs.m_edits++ > 0 || m_prefs.m_readOnly)
        return;
    // Without the lock (a folder we cannot write) the save fails later and says so.
    m_prefs.m_editLock = std::make_unique<FileLock>(m_prefs.lockPath());
    m_prefs.m_editLock->lock();
    m_prefs.reloadIfChangedOutside();
}

Preferences::Edit::~Edit()
{
    // With two nested edits the inner one takes the count from 2 to 1 and the lock stays; the
    // outer one takes it to 0 and the lock goes.
    if (--m_prefs.m_edits == 0)
        m_prefs.m_editLock.reset();
}

QStringList Preferences::Keys(const PlistDict& dict)
{
    QStringList keys = dict.keys();
    // Letter case is ignored, as everywhere names are compared; the exact text breaks ties so
    // that the order never depends on insertion.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        // "Work" and "work" compare equal here, so the exact text decides and "Work" comes first,
        // its capital having the lower code.
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return keys;
}

ListPtr Preferences::IntegerArrayToCollection(const QList<int>& values)
{
    ListPtr list = PlistList::create();
    for (int v : values)
        list->append(PlistValue(static_cast<std::int32_t>(v)));
    return list;
}

DictPtr Preferences::macServerRecord(const QString& member) const
{
    DictPtr record = PlistDict::create();
    record->set(kUserName, member);
    record->set(kUrl, m_hosting.macWebDavBaseUrl);
    record->set(kServerHeader, u"(unknown)"_s);
    record->set(kDoesHtml, true);
    return record;
}

bool Preferences::defaultDoesHTML(const QString& serverName, const QString& url) const
{
    if (serverName.compare(kMac, Qt::CaseInsensitive) == 0)
        return true;
    return std::any_of(
        m_hosting.htmlHostingDomains.cbegin(), m_hosting.htmlHostingDomains.cend(),
        [&](const QString& host) { return url.contains(host, Qt::CaseInsensitive); });
}

bool Preferences::addMissingCalendarKeys(PlistDict& record)
{
    // Without a member name there is no .Mac destination to default to; the caller that knows the
    // member fills "selectedServers" through CheckSanityCalendar.
    // A value of the wrong kind (a hand-edited or damaged file) counts as missing: every later
    // use relies on the kind.
    bool added = false;
    // Judges by kind, not by content: a lastUpdate stored as the integer 5 stays although its
    // default is a real, while an auto stored as text becomes false.
    auto add = [&](const QString& key, const PlistValue& value) {
        const PlistValue current = record.value(key);
        // Values the readers accept stay: a whole number for a real, 0 or 1 for a switch.
        const bool numeric =
            value.kind() == PlistValue::Kind::Real && current.kind() == PlistValue::Kind::Integer;
        const bool integerSwitch = value.kind() == PlistValue::Kind::Boolean &&
                                   current.kind() == PlistValue::Kind::Integer;
        if (!record.contains(key) ||
            (current.kind() != value.kind() && !numeric && !integerSwitch)) {
            record.set(key, value);
            added = true;
        }
    };
    add(kAuto, false);
    add(kToday, false);
    add(kImport, false);
    add(kStatus, QString());
    add(kDirty, false);
    add(kLastUpdate, 0.0);
    add(kSelectedCalendars, PlistDict::create());
    add(kSelectedServers, PlistDict::create());
    return added;
}

// Answers whether the caller still has something to save: after saving here itself it returns
// false, just as when nothing was missing.
bool Preferences::CheckSanityCalendar(PlistDict& record, bool save)
{
    // Asked before the defaults go in, since addMissingCalendarKeys adds an empty selectedServers
    // and the difference would be lost. A dictionary that was already there, even an empty one,
    // gets no .Mac entry.
    const bool hadServers = record.value(kSelectedServers).isDict();
    bool added = addMissingCalendarKeys(record);
    if (!hadServers && !m_member.isEmpty())
        record.dict(kSelectedServers)->set(kMac, std::int32_t(1));
    if (added && save) {
        SyncPreferences();
        return false;
    }
    return added;
}

// Identifies the file's present state. A save renames a new file into place, so the inode tends to
// change even when size and time do not. When stat fails, the result is a default stamp.
Preferences::FileStamp Preferences::stampNow() const
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(g_preferecesFile).constData(), &info) != 0)
        return {};
    // Seconds and nanoseconds become one count: 5 s and 7 ns give 5000000007. The seconds are
    // widened to 64 bits before they are multiplied.
    return {qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void Preferences::rememberFile(const PlistDict& contents, FileStamp stamp)
{
    // A deep copy, because the live tree goes on changing: with shared containers the base would
    // change along with it, and a merge could not tell this process's own changes.
    m_onDisk = PreferenceMerge::deepCopy(contents);
    m_stamp = stamp;
}

// Merges what others saved since, then writes the whole tree. Taking the stamp, reading, merging
// and saving belong under one lock; if it were released in between, another process's save could
// be overwritten unseen.
void Preferences::SyncPreferences()
{
    if (m_readOnly)
        return;
    // Without the lock (a folder we cannot write) the save below fails and says so. An open
    // edit holds it already.
    FileLock lock(lockPath());
    if (!m_editLock)
        lock.lock();
    const FileStamp stamp = stampNow();
    PlistDict theirs;
    // A file that vanished or was damaged meanwhile holds no changes worth keeping.
    if (stamp != m_stamp && XMLDictionary::loadFile(theirs, g_preferecesFile))
        PreferenceMerge::mergeOutsideChanges(*m_onDisk, *g_preferencesDict, theirs);
    // The save makes the file the owner's alone; one that others could read is told of once,
    // as the save that closed it.
    const bool wasOpen = QFile::exists(g_preferecesFile) &&
                         (QFile::permissions(g_preferecesFile) & kOthersMayAccess);
    QString error;
    if (!XMLDictionary::SaveXML(*g_preferencesDict, g_preferecesFile, true, &error)) {
        m_log.Log(u"***  g_preferencesDict.SaveXML(pFile, True) ret = False"_s);
        m_presenter.fatalQuit(u"***  g_preferencesDict.SaveXML(pFile, True) = False"_s);
    }
    // Stamped anew, as the save replaced the file. With the earlier stamp the next check would
    // take this process's own save for an outside change.
    rememberFile(*g_preferencesDict, stampNow());
    if (wasOpen) {
        const QString text = u"The preferences file "_s + g_preferecesFile +
                             u" could be read by others; it is now yours alone"_s;
        m_log.Log(text);
        m_presenter.showStatusText(text);
    }
}

// Answers true only when the changed file was read and merged. When it is gone or unreadable, the
// tree, base and stamp stay as they were, so the next call tries again.
bool Preferences::reloadIfChangedOutside()
{
    // Taken before reading: a save in between is read now and merely looked at again next time.
    const FileStamp stamp = stampNow();
    if (stamp == m_stamp)
        return false;
    PlistDict theirs;
    if (!XMLDictionary::loadFile(theirs, g_preferecesFile))
        return false;
    m_log.Log(u"preferences changed outside; reloaded"_s);
    PreferenceMerge::mergeOutsideChanges(*m_onDisk, *g_preferencesDict, theirs);
    // The base becomes the file's contents, not the merged tree: a value changed here but not yet
    // saved still differs from it and so wins the next merge too. SyncPreferences has just written
    // the merged tree and therefore remembers that one.
    rememberFile(theirs, stamp);
    return true;
}

Preferences::Loaded Preferences::load(const QString& member, int windowWidth)
{
    m_member = member;
    Loaded loaded;
    readOrCreate(member, loaded);
    m_log.Log(u"prefs file set"_s);
    repairConfigurations(loaded);
    repairCurrentConfiguration(loaded);
    // A complete current record; alone this is no reason to save.
    m_log.Log(u"prefs 5"_s);
    CheckSanityCalendar(*loaded.currentRecord, false);
    m_log.Log(u"prefs 6"_s);
    repairServerList(member, loaded);
    repairPrefixes();
    m_log.Log(u"prefs 8"_s);
    repairWindowFrame(windowWidth, loaded);
    m_log.Log(u"prefs 9"_s);
    return loaded;
}

void Preferences::readOrCreate(const QString& member, Loaded& loaded)
{
    PlistDict& prefs = *g_preferencesDict;
    const FileStamp stamp = stampNow();
    // Starts from an empty base. When no file exists it stays empty, and if another process
    // creates one before the first save, its entries join the defaults made below, which win where
    // both set the same value.
    rememberFile(PlistDict(), stamp);
    if (!QFile::exists(g_preferecesFile)) {
        m_log.Log(u"prefs does not exist"_s);
        loaded.currentName = kFirstCalendar;
        prefs.set(kDefaultCal, kFirstCalendar);
        DictPtr calendars = PlistDict::create();
        prefs.set(kCalendars, calendars);
        m_log.Log(u"prefs 2"_s);
        DictPtr record = PlistDict::create();
        CheckSanityCalendar(*record, false);
        calendars->set(kFirstCalendar, record);
        DictPtr servers = PlistDict::create();
        if (!member.isEmpty())
            servers->set(kMac, macServerRecord(member));
        prefs.set(kServers, servers);
        prefs.set(kCalPrefixes, PlistDict::create());
        loaded.changed = true;
        return;
    }
    // loadFile merges into what is already there, so old entries must go first.
    prefs.clear();
    if (!XMLDictionary::loadFile(prefs, g_preferecesFile)) {
        m_log.Log(u"*** g_preferencesDict.LoadXML(pFile) ret = False"_s);
        m_presenter.fatalQuit(unreadableMessage());
    }
    // Remembered before any repair or conversion, so that these differ from the base and count as
    // this process's own changes in the next merge.
    rememberFile(prefs, stamp);
    if (!prefs.contains(kDefaultCal) &&
        (prefs.value(kCalendars).isDict() || prefs.value(kServers).isDict())) {
        // A version 2 file that lost only its current name: converting it would drop every
        // configuration and server. The first configuration becomes the current one.
        m_log.Log(u"*** prefs of version 2 without defaultCal; repaired"_s);
        // currentName stays empty here; when no record is found under it,
        // repairCurrentConfiguration takes the first one and writes its name to defaultCal.
        loaded.changed = true;
    } else if (!prefs.contains(kDefaultCal)) {
        keepVersion1Backup();
        upgradeVersion1(member, loaded);
        loaded.changed = true;
    } else {
        m_log.Log(u"prefs is already version 2"_s);
        loaded.currentName = prefs.value(kDefaultCal).toString();
    }
}

QString Preferences::unreadableMessage() const
{
    QFile file(g_preferecesFile);
    const QString why = file.open(QIODevice::ReadOnly)
                            ? u"it is damaged, or not a preferences file of this version"_s
                            : file.errorString();
    return u"Dizerud cannot read its preferences file "_s + g_preferecesFile + u" ("_s + why +
           u").\nThe file was left untouched. To start fresh, move it aside (rename it, for "
           "example to "_s +
           QFileInfo(g_preferecesFile).fileName() + u".damaged) and start Dizerud again."_s;
}

void Preferences::repairConfigurations(Loaded& loaded)
{
    PlistDict& prefs = *g_preferencesDict;
    if (!prefs.value(kCalendars).isDict()) {
        m_log.Log(u"***missing g_preferencesDict.Value(\"calendars\")"_s);
        prefs.set(kCalendars, PlistDict::create());
        loaded.changed = true;
    }
    loaded.calendars = prefs.dict(kCalendars);
    // A record that is not a dictionary cannot hold a configuration; keeping it would only break
    // every later use of the name.
    for (const QString& name : loaded.calendars->keys()) {
        if (!loaded.calendars->value(name).isDict()) {
            m_log.Log(u"*** not a calendar record: "_s + name);
            loaded.calendars->remove(name);
            loaded.changed = true;
            continue;
        }
        // A name is a file name in the program's folder and on every server: one that is a path
        // (or no name at all) would put the file somewhere else. Older versions let such names
        // in; they are renamed, the record kept whole.
        QString safe = fileSafeName(name);
        if (safe == name)
            continue;
        // "a/b" becomes "a_b"; if that is taken, "a_b_2", then "a_b_3". Each try starts again from
        // the original name, so suffixes do not pile up.
        for (int n = 2; loaded.calendars->contains(safe); ++n)
            safe = fileSafeName(name) + u'_' + QString::number(n);
        m_log.Log(u"*** calendar name "_s + name + u" is no file name; renamed "_s + safe);
        const PlistValue record = loaded.calendars->value(name);
        loaded.calendars->remove(name);
        loaded.calendars->set(safe, record);
        // The current name must follow the rename, or repairCurrentConfiguration would find no
        // record under it and could switch to another configuration.
        if (loaded.currentName == name) {
            loaded.currentName = safe;
            prefs.set(kDefaultCal, safe);
        }
        loaded.changed = true;
    }
}

QString Preferences::fileSafeName(const QString& name)
{
    QString safe;
    for (const QChar c : name)
        safe.append(c == u'/' || c == u'\\' || c.category() == QChar::Other_Control ? u'_' : c);
    // Replacing characters does not help with these three: "" becomes "_", "." becomes "_." and
    // ".." becomes "_..".
    if (safe.isEmpty() || safe == u"."_s || safe == u".."_s)
        safe = u"_"_s + safe;
    return safe;
}

void Preferences::repairCurrentConfiguration(Loaded& loaded)
{
    if (DictPtr record = loaded.calendars->dict(loaded.currentName)) {
        loaded.currentRecord = record;
        return;
    }
    m_log.Log(u"***missing cal info for g_currentCalendarName ("_s + loaded.currentName + u")"_s);
    if (!loaded.calendars->isEmpty()) {
        // The first entry is a dictionary for certain, as repairConfigurations has dropped those
        // that are not.
        loaded.currentName = loaded.calendars->entries().first().first;
        loaded.currentRecord = loaded.calendars->dict(loaded.currentName);
    } else {
        loaded.currentName = kFirstCalendar;
        loaded.currentRecord = PlistDict::create();
    }
    g_preferencesDict->set(kDefaultCal, loaded.currentName);
    loaded.changed = true;
}

void Preferences::repairServerList(const QString& member, Loaded& loaded)
{
    // The .Mac destination follows the member name: added, renamed or removed.
    PlistDict& prefs = *g_preferencesDict;
    if (!prefs.value(kServers).isDict()) {
        m_log.Log(u"***missing g_preferencesDict.Value(\"servers\")"_s);
        DictPtr servers = PlistDict::create();
        if (!member.isEmpty())
            servers->set(kMac, macServerRecord(member));
        prefs.set(kServers, servers);
        loaded.changed = true;
    }
    m_log.Log(u"prefs 7"_s);
    DictPtr servers = prefs.dict(kServers);
    if (!member.isEmpty()) {
        DictPtr mac = servers->dict(kMac);
        if (!mac) {
            servers->set(kMac, macServerRecord(member));
            loaded.changed = true;
        } else if (mac->value(kUserName).toString() != member) {
            mac->set(kUserName, member);
            loaded.changed = true;
        }
    } else if (servers->contains(kMac)) {
        servers->remove(kMac);
        loaded.changed = true;
    }
}

void Preferences::repairPrefixes()
{
    // Prefixes reach the file with the next save.
    PlistDict& prefs = *g_preferencesDict;
    if (!prefs.value(kCalPrefixes).isDict()) {
        m_log.Log(u"***missing \"calPrefixes\""_s);
        prefs.set(kCalPrefixes, PlistDict::create());
    }
}

void Preferences::repairWindowFrame(int windowWidth, Loaded& loaded)
{
    PlistDict& prefs = *g_preferencesDict;
    if (!prefs.value(kWindowSize).isList()) {
        prefs.set(kWindowSize, IntegerArrayToCollection({windowWidth, 613}));
        loaded.changed = true;
    }
    if (!prefs.value(kWindowPosition).isList()) {
        prefs.set(kWindowPosition, IntegerArrayToCollection({140, 180}));
        loaded.changed = true;
    }
}

void Preferences::keepVersion1Backup()
{
    // Converting keeps only what version 2 knows; the file as it was stays beside it.
    const QString backup = g_preferecesFile + u".bak"_s;
    // QFile::copy does not overwrite, so an earlier backup would make the copy fail.
    QFile::remove(backup);
    const QString text =
        QFile::copy(g_preferecesFile, backup)
            ? u"Preferences of version 1 converted; the old file is kept as "_s + backup
            : u"*** Preferences of version 1 converted; no copy of the old file "
              "could be kept at "_s +
                  backup;
    m_log.Log(text);
    m_presenter.showStatusText(text);
}

// Moves the flat version 1 entries into one configuration record, then builds the version 2 top
// level around it. It works on the tree alone; the file changes with the next save.
void Preferences::upgradeVersion1(const QString& member, Loaded& loaded)
{
    PlistDict& prefs = *g_preferencesDict;
    m_log.Log(u"prefs is version 1, converting..."_s);

    loaded.currentName = prefs.value(u"pubCalName"_s).toString();
    prefs.remove(u"pubCalName"_s);
    if (loaded.currentName.isEmpty())
        loaded.currentName = kFirstCalendar;
    prefs.set(kDefaultCal, loaded.currentName);

    DictPtr record = PlistDict::create();
    CheckSanityCalendar(*record, false);
    for (const QString& key : {kAuto, kToday}) {
        if (prefs.contains(key)) {
            record->set(key, prefs.value(key));
            prefs.remove(key);
        }
    }
    record->set(kLastUpdate, 0.0);
    record->set(kImport, false);
    m_log.Log(u"prefs 3"_s);
    record->set(kStatus, QString());

    if (prefs.contains(u"calList"_s)) {
        std::int32_t flags = 0;
        if (prefs.contains(u"addCalName"_s)) {
            if (prefs.value(u"addCalName"_s).toBool())
                flags += 1;
            prefs.remove(u"addCalName"_s);
        }
        const std::pair<QString, std::int32_t> removals[] = {
            {u"rmSubjects"_s, 2}, {u"rmNotes"_s, 4}, {u"rmToDos"_s, 8}};
        for (const auto& [key, bit] : removals) {
            // The bits are the reverse of the old keys: each is set when its key is false. With
            // addCalName and rmNotes true and the other two false, flags is 1 + 2 + 8 = 11.
            const bool removed = prefs.value(key).toBool();
            prefs.remove(key);
            if (!removed)
                flags += bit;
        }
        DictPtr selected = PlistDict::create();
        if (ListPtr titles = prefs.list(u"calList"_s)) {
            for (const PlistValue& title : titles->values()) {
                // All titles get the same flags, as the old keys held one setting for the whole
                // list. An empty title is skipped, and a repeated one just sets its entry again.
                if (!title.toString().isEmpty())
                    selected->set(title.toString(), flags);
            }
        }
        record->set(kSelectedCalendars, selected);
        prefs.remove(u"calList"_s);
    }

    DictPtr servers = PlistDict::create();
    if (!member.isEmpty())
        servers->set(kMac, macServerRecord(member));
    prefs.set(kServers, servers);
    prefs.set(kCalPrefixes, PlistDict::create());

    if (prefs.contains(u"destDisk"_s)) {
        // An old destDisk decides: true with a member selects .Mac, anything else leaves nothing
        // selected. Without the key, the choice CheckSanityCalendar made above stays, which is
        // .Mac whenever there is a member.
        DictPtr selected = PlistDict::create();
        if (prefs.value(u"destDisk"_s).toBool() && !member.isEmpty())
            selected->set(kMac, std::int32_t(1));
        record->set(kSelectedServers, selected);
        prefs.remove(u"destDisk"_s);
    }
    m_log.Log(u"prefs 4"_s);

    // Old keys whose values are not carried over, dropped quietly here so that the last loop does
    // not log them as extra.
    for (const QString& key : {u"iDiskName"_s, u"destLocal"_s, kLastUpdate, u"leaveMounted"_s})
        prefs.remove(key);
    DictPtr calendars = PlistDict::create();
    calendars->set(loaded.currentName, record);
    prefs.set(kCalendars, calendars);

    // Whatever else is left at the top level is removed, so a key that should survive the
    // conversion has to be listed here.
    static const QStringList kept = {kWindowPosition, kWindowSize, kDefaultCal,    kCalendars,
                                     kCalPrefixes,    kServers,    u"no_updates"_s};
    for (const QString& key : prefs.keys()) {
        if (!kept.contains(key, Qt::CaseInsensitive)) {
            m_log.Log(u"*** oops -- extra key: "_s + key + u" +++"_s);
            prefs.remove(key);
        }
    }
}

// Drops server records that lack a needed key and fills in a missing doesHTML. Returns whether the
// tree changed; it does not save. Without a servers dictionary nothing is done.
bool Preferences::repairServers()
{
    bool changed = false;
    DictPtr servers = g_preferencesDict->dict(kServers);
    if (!servers)
        return false;
    const QStringList names = servers->keys();
    for (qsizetype index = names.size() - 1; index >= 0; --index) {
        const QString& name = names.at(index);
        m_log.Log(u" index = "_s + QString::number(index) + u"  "_s + name);
        const DictPtr record = servers->dict(name);
        if (!record || !record->contains(kUrl) || !record->contains(kUserName) ||
            !record->contains(kServerHeader)) {
            servers->remove(name);
            changed = true;
        } else if (!record->contains(kDoesHtml)) {
            record->set(kDoesHtml, defaultDoesHTML(name, record->value(kUrl).toString()));
            changed = true;
        }
    }
    return changed;
}
