#pragma once

#include "plist/plist_value.h"
#include "sources/calendar_reader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class DiagnosticLog;
class FolderWatch;
class StoreContext;
class StoreKind;

// Where one calendar's data lies, for the publish run to read.
struct CalendarSource
{
    // The data item (a folder of items or one file); the path the run reports.
    QString path;
    // The items to read, as names within folder, in this order: every ".ics" item of the folder in
    // listing order (per-event stores; possibly none), otherwise the file of path alone. They are
    // read relative to the folder; files() gives their paths.
    QString folder;
    QList<QByteArray> items;
    // Each item is a whole calendar holding one event, rather than one file holding them all.
    bool perEvent = false;
    // The kind that found it and opens it, and what that kind alone reads in key.
    const StoreKind* kind = nullptr;
    QString key;

    QStringList files() const;
    // Whether the data is there to be read.
    bool present() const;
};

// One calendar of a store as its kind lists it.
struct ListedCalendar
{
    QString title;
    QString location;  // the calendar's folder or file, or what its kind calls it by
    QString qualifier; // told apart within its own store by this name (empty: the later one wins)
    double time = 0.0;
    QString problem; // set: the calendar at location could not be read, its title is unknown

    // A calendar (or store) at location whose part path exists but cannot be read now.
    static ListedCalendar unreachable(const QString& location, const QString& path,
                                      const QString& why);
};

// Where the first start looks for stores.
struct StoreSearch
{
    QString home;
    QString configHome;
    // Whether the service a kind without a path reads answers now; asked only of such kinds.
    std::function<bool(const StoreKind&)> answers;
};

// One kind of calendar store: what it is called and how it is read. Each kind lives in its own
// file and is listed once in storeKinds(); nothing else names it. A kind is shared by every
// store of it, so what it keeps between readings lives in the StoreContext it is handed.
class StoreKind
{
public:
    enum class Path
    {
        None,        // a service rather than a folder; listed under fixedPath()
        Folder,      // a folder
        FolderOrFile // a folder, or one file that is a calendar itself
    };

    StoreKind() = default;
    virtual ~StoreKind() = default;
    Q_DISABLE_COPY_MOVE(StoreKind)

    // The name the preferences and the command line use ("vdir").
    virtual QString name() const = 0;
    // What the stores dialog calls it (".ics files").
    virtual QString caption() const = 0;
    // What the stores dialog's button that adds such a store at once says: kinds without a path,
    // and those that take a file. Empty: the kind is added as a folder only.
    virtual QString addLabel() const { return {}; }
    // What --help says of it after its name, line breaks included; kinds that say the same are
    // named together.
    virtual QString help() const = 0;
    virtual Path path() const { return Path::Folder; }
    bool takesPath() const { return path() != Path::None; }
    // The path a store of a kind without one is listed under.
    virtual QString fixedPath() const { return {}; }
    // Why this build cannot read the kind at all; empty when it can.
    virtual QString unavailable() const { return {}; }
    // The stores of this kind the first start takes, when the user chose none, and the places it
    // looked in for them, for a note when nothing at all was found.
    virtual QStringList firstStartPaths(const StoreSearch&) const { return {}; }
    virtual QStringList firstStartPlaces(const StoreSearch&) const { return {}; }

    // Whether the store's service answers now (kinds without a path).
    virtual bool answers(StoreContext&) const { return true; }
    // Reads the store's calendars anew before they are listed; why not, when they cannot be now.
    // The calendars listed before then stay listed, and reading them says why it cannot.
    virtual QString refresh(StoreContext&) const { return {}; }
    // The calendars of the store at path whose titles names does not hold; withTimes: with their
    // change times (else 0). Titles as the store gives them.
    virtual std::vector<ListedCalendar> list(StoreContext& context, const QString& path,
                                             const DictPtr& names, bool withTimes) const = 0;
    // The data of the calendar titled title (letter case ignored); location: where the last
    // listing found it, empty when unknown. nullopt: nothing found.
    virtual std::optional<CalendarSource> find(StoreContext& context, const QString& path,
                                               const QString& title,
                                               const QString& location) const = 0;
    // Whether the data of a source this kind found is there to be read; its path exists, by
    // default.
    virtual bool present(const CalendarSource& source) const;
    // The items of a source this kind found; the files of source by default.
    virtual std::unique_ptr<CalendarReader> open(StoreContext& context,
                                                 const CalendarSource& source, const QString& title,
                                                 CalendarReader::Problem problem) const;

protected:
    // A location found by listing the store again, for kinds that find by listing.
    QString listedLocation(StoreContext& context, const QString& path, const QString& title) const;
};

// What the calendar list lends the kinds while they read: its log, change detection for folders
// of items, and a place for what each kind keeps between readings.
class StoreContext
{
public:
    explicit StoreContext(DiagnosticLog& log);
    ~StoreContext();
    Q_DISABLE_COPY_MOVE(StoreContext)

    DiagnosticLog& log() const { return m_log; }

    // The latest change time among the items of folder; nullopt when it has none or is gone.
    std::optional<timespec> latestItemTime(const QString& folder);

    struct State
    {
        virtual ~State() = default;
    };
    // What kind keeps here, made when first asked for.
    template <typename T> T& state(const StoreKind& kind)
    {
        std::unique_ptr<State>& slot = m_states[&kind];
        if (!slot)
            slot = std::make_unique<T>();
        return static_cast<T&>(*slot);
    }

private:
    // The latest time seen among a folder's items, valid while the folder's own time stays.
    struct FolderTimes
    {
        timespec folder{};
        std::optional<timespec> latest;
    };

    DiagnosticLog& m_log;
    QHash<QString, FolderTimes> m_folderTimes;
    // Tells when a folder's cached times no longer hold.
    std::unique_ptr<FolderWatch> m_folderWatch;
    std::unordered_map<const StoreKind*, std::unique_ptr<State>> m_states;
};

// Every kind, in the order the command line and the stores dialog offer them.
const std::vector<const StoreKind*>& storeKinds();
// The kind of that name (letter case ignored); null when there is none.
const StoreKind* storeKind(const QString& name);
// The names of every kind, in order; those that take a path or not.
QStringList storeKindNames();
QStringList storeKindNames(bool takingPath);
// What --help says of "store add": every kind by its name and help.
QString storeAddHelp();

// Helpers the kinds share.
namespace storekind {
QString childPath(const QString& folder, const QString& name);
// A file that vanished after it was seen counts as 0.
double modificationTime(const QString& path);
bool isIcsName(const QString& name);
bool isIcsName(const QByteArray& name);
bool folderExists(const QString& path);
// Reads at most limit bytes of path; nullopt when it cannot be read.
std::optional<QByteArray> readHead(const QString& path, qint64 limit);
// The first line of text when it is a sensible title: not too long, no NUL, no second line.
std::optional<QString> sensibleTitle(QByteArray text);
// Titles are one line of sensible length; anything else in a title file is not a title.
inline constexpr qsizetype kMaxTitleBytes = 1024;
// The source of one file.
CalendarSource singleFileSource(const QString& path);
// Every ".ics" item of a folder, in listing order; nullopt when the folder cannot be listed.
std::optional<CalendarSource> perEventSource(const QString& folder);
} // namespace storekind
