/*
 * Reads property-list values leniently, compares whole trees of them, and keeps the ordered,
 * case-insensitive dictionary they nest in. Comparison checks kinds first, then walks containers
 * recursively with a record of the pairs already met. The dictionary holds its entries in a list
 * and finds them through a hash from folded key to list position, so every change must leave the
 * two in step.
 */
#include "plist/plist_value.h"

#include <set>

std::int32_t PlistValue::toInt() const
{
    switch (kind()) {
    case Kind::Integer:
        return std::get<std::int32_t>(m_v);
    case Kind::Real: {
        const double d = std::get<double>(m_v);
        // Both bounds are exclusive because the cast drops the fraction: 2147483647.9 still fits
        // as 2147483647, while 2147483648.0 gives 0. The negated test also sends NaN to 0, since a
        // cast of NaN or of a number out of range is undefined.
        if (!(d > -2147483649.0 && d < 2147483648.0))
            return 0;
        return static_cast<std::int32_t>(d);
    }
    case Kind::Boolean:
        return std::get<bool>(m_v) ? 1 : 0;
    default:
        return 0;
    }
}

// Booleans read as 0.0 here, although toInt() turns true into 1.
double PlistValue::toReal() const
{
    switch (kind()) {
    case Kind::Real:
        return std::get<double>(m_v);
    case Kind::Integer:
        return std::get<std::int32_t>(m_v);
    default:
        return 0.0;
    }
}

bool PlistValue::toBool() const
{
    switch (kind()) {
    case Kind::Boolean:
        return std::get<bool>(m_v);
    case Kind::Integer:
        return std::get<std::int32_t>(m_v) != 0;
    default:
        return false;
    }
}

QString PlistValue::toString() const
{
    switch (kind()) {
    case Kind::String:
        return std::get<QString>(m_v);
    case Kind::Integer:
        return QString::number(std::get<std::int32_t>(m_v));
    default:
        return {};
    }
}

QDateTime PlistValue::toDate() const
{
    return kind() == Kind::Date ? std::get<QDateTime>(m_v) : QDateTime();
}

PlistColor PlistValue::toColor() const
{
    return kind() == Kind::Color ? std::get<PlistColor>(m_v) : PlistColor{};
}

QByteArray PlistValue::toData() const
{
    return kind() == Kind::Data ? std::get<QByteArray>(m_v) : QByteArray();
}

PlistFileRef PlistValue::toFileRef() const
{
    return kind() == Kind::File ? std::get<PlistFileRef>(m_v) : PlistFileRef{};
}

// The result can be null even for the Dict kind, as the stored pointer itself may be null; test
// the pointer before use.
DictPtr PlistValue::toDict() const
{
    return kind() == Kind::Dict ? std::get<DictPtr>(m_v) : nullptr;
}

ListPtr PlistValue::toList() const
{
    return kind() == Kind::List ? std::get<ListPtr>(m_v) : nullptr;
}

namespace {

// Containers may refer to themselves; a pair already under comparison counts as equal.
using SeenPairs = std::set<std::pair<const void*, const void*>>;

bool deepEqual(const PlistValue& a, const PlistValue& b, SeenPairs& seen)
{
    // No conversion between kinds takes place: integer 1 and real 1.0 are unequal.
    if (a.kind() != b.kind())
        return false;
    if (a.kind() == PlistValue::Kind::Dict) {
        const DictPtr da = a.toDict(), db = b.toDict();
        if (da == db)
            return true;
        if (!da || !db || da->size() != db->size())
            return false;
        // Pairs stay in the set after their comparison ends. That is sound because the first
        // difference makes the whole result false, so a pair met again is either still open or was
        // found equal.
        if (!seen.insert({da.get(), db.get()}).second)
            return true;
        for (const auto& [key, value] : da->entries()) {
            // Equal sizes and keys unique after folding make one direction enough, and order plays
            // no part: {"A":1,"B":2} equals {"b":2,"a":1}. Without contains(), a missing key would
            // match a stored nil, because value() returns nil for both.
            if (!db->contains(key) || !deepEqual(value, db->value(key), seen))
                return false;
        }
        return true;
    }
    if (a.kind() == PlistValue::Kind::List) {
        const ListPtr la = a.toList(), lb = b.toList();
        if (la == lb)
            return true;
        if (!la || !lb || la->size() != lb->size())
            return false;
        if (!seen.insert({la.get(), lb.get()}).second)
            return true;
        for (int i = 0; i < la->size(); ++i) {
            if (!deepEqual(la->at(i), lb->at(i), seen))
                return false;
        }
        return true;
    }
    switch (a.kind()) {
    case PlistValue::Kind::Nil:
        return true;
    case PlistValue::Kind::Integer:
        return a.toInt() == b.toInt();
    case PlistValue::Kind::Real:
        // NaN differs from itself here, yet a container holding it equals itself through the
        // pointer test above.
        return a.toReal() == b.toReal();
    case PlistValue::Kind::Date:
        return a.toDate() == b.toDate();
    case PlistValue::Kind::String:
        return a.toString() == b.toString();
    case PlistValue::Kind::Boolean:
        return a.toBool() == b.toBool();
    case PlistValue::Kind::Color:
        return a.toColor() == b.toColor();
    case PlistValue::Kind::Data:
        return a.toData() == b.toData();
    case PlistValue::Kind::File:
        return a.toFileRef() == b.toFileRef();
    default:
        return false;
    }
}

} // namespace

bool PlistValue::operator==(const PlistValue& other) const
{
    SeenPairs seen;
    return deepEqual(*this, other, seen);
}

bool PlistDict::contains(const QString& key) const
{
    return m_index.contains(fold(key));
}

PlistValue PlistDict::value(const QString& key) const
{
    const auto it = m_index.constFind(fold(key));
    return it == m_index.cend() ? PlistValue() : m_entries.at(*it).second;
}

QString PlistDict::storedKey(const QString& key) const
{
    const auto it = m_index.constFind(fold(key));
    return it == m_index.cend() ? QString() : m_entries.at(*it).first;
}

void PlistDict::set(const QString& key, const PlistValue& value)
{
    const QString folded = fold(key);
    const auto it = m_index.constFind(folded);
    if (it != m_index.cend()) {
        m_entries[*it].second = value;
        return;
    }
    // The size before the append is the new entry's position, so this must come first: with two
    // entries present, the third gets 2.
    m_index.insert(folded, m_entries.size());
    m_entries.append({key, value});
}

bool PlistDict::remove(const QString& key)
{
    const auto it = m_index.constFind(fold(key));
    if (it == m_index.cend())
        return false;
    m_entries.removeAt(*it);
    // Removal moves later entries down by one, so their indexed positions are stale: after
    // dropping entry 0 of three, 1 and 2 become 0 and 1. The rebuild makes each removal linear in
    // the dictionary's size.
    reindex();
    return true;
}

void PlistDict::clear()
{
    m_entries.clear();
    m_index.clear();
}

// Returns a separate list, so a caller may change the dictionary while walking it, unlike with the
// reference from entries().
QStringList PlistDict::keys() const
{
    QStringList out;
    out.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        out.append(entry.first);
    return out;
}

void PlistDict::reindex()
{
    m_index.clear();
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        m_index.insert(fold(m_entries.at(i).first), i);
}
