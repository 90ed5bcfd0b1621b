#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

class PlistDict;
class PlistList;

// Containers are shared by reference: a change made through a nested dictionary that the program
// keeps a handle on is part of the whole tree, and is written by the next save.
using DictPtr = std::shared_ptr<PlistDict>;
using ListPtr = std::shared_ptr<PlistList>;

struct PlistColor
{
    quint32 rgb = 0;
    bool operator==(const PlistColor&) const = default;
};

// Opaque saved location of a file or folder; resolving it gives the path back.
struct PlistFileRef
{
    QByteArray location;
    bool operator==(const PlistFileRef&) const = default;
};

class PlistValue
{
public:
    enum class Kind
    {
        Nil,
        Integer,
        Real,
        Date,
        String,
        Boolean,
        Color,
        Dict,
        List,
        Data,
        File
    };

    PlistValue() = default;
    PlistValue(std::int32_t v) : m_v(v) {}
    PlistValue(double v) : m_v(v) {}
    PlistValue(const QDateTime& v) : m_v(v) {}
    PlistValue(const QString& v) : m_v(v) {}
    PlistValue(bool v) : m_v(v) {}
    PlistValue(PlistColor v) : m_v(v) {}
    PlistValue(DictPtr v) : m_v(std::move(v)) {}
    PlistValue(ListPtr v) : m_v(std::move(v)) {}
    PlistValue(const QByteArray& v) : m_v(v) {}
    PlistValue(const PlistFileRef& v) : m_v(v) {}
    // Guard against a literal silently turning into a boolean.
    PlistValue(const char*) = delete;

    Kind kind() const { return static_cast<Kind>(m_v.index()); }
    bool isNil() const { return kind() == Kind::Nil; }
    bool isString() const { return kind() == Kind::String; }
    bool isDict() const { return kind() == Kind::Dict && std::get<DictPtr>(m_v) != nullptr; }
    bool isList() const { return kind() == Kind::List && std::get<ListPtr>(m_v) != nullptr; }

    // Lenient readers: a value of another kind gives the neutral value, as a loose property list
    // needs (an integer flag stored as a real still reads as that number).
    std::int32_t toInt() const;
    double toReal() const;
    bool toBool() const;
    QString toString() const;
    QDateTime toDate() const;
    PlistColor toColor() const;
    QByteArray toData() const;
    PlistFileRef toFileRef() const;
    DictPtr toDict() const;
    ListPtr toList() const;

    // Deep equality for scalars and containers (containers compare their contents).
    bool operator==(const PlistValue& other) const;

private:
    std::variant<std::monostate, std::int32_t, double, QDateTime, QString, bool, PlistColor,
                 DictPtr, ListPtr, QByteArray, PlistFileRef>
        m_v;
};

// A string-keyed map whose keys compare ignoring letter case and which keeps insertion order.
// Replacing a value keeps the entry's place and its original key text.
class PlistDict
{
public:
    static DictPtr create() { return std::make_shared<PlistDict>(); }

    int size() const { return static_cast<int>(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(const QString& key) const;
    PlistValue value(const QString& key) const;
    // The stored key text for key (its original letter case), or an empty string.
    QString storedKey(const QString& key) const;
    void set(const QString& key, const PlistValue& value);
    bool remove(const QString& key);
    void clear();

    // Keys and entries in iteration (insertion) order.
    QStringList keys() const;
    const QList<std::pair<QString, PlistValue>>& entries() const { return m_entries; }

    // Typed shortcuts used all over the preferences code.
    DictPtr dict(const QString& key) const { return value(key).toDict(); }
    ListPtr list(const QString& key) const { return value(key).toList(); }

private:
    static QString fold(const QString& key) { return key.toCaseFolded(); }
    void reindex();

    QList<std::pair<QString, PlistValue>> m_entries;
    QHash<QString, qsizetype> m_index;
};

class PlistList
{
public:
    static ListPtr create() { return std::make_shared<PlistList>(); }

    int size() const { return static_cast<int>(m_values.size()); }
    bool isEmpty() const { return m_values.isEmpty(); }
    void append(const PlistValue& v) { m_values.append(v); }
    // Zero-based access; out of range gives nil.
    PlistValue at(int i) const { return i >= 0 && i < size() ? m_values.at(i) : PlistValue(); }
    const QList<PlistValue>& values() const { return m_values; }

private:
    QList<PlistValue> m_values;
};
