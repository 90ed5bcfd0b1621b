/*
 * Copies preference trees and merges, in place, what another process saved. For each key
 * mergeOutsideChanges compares the value in base with those in mine and theirs, and calls itself
 * for nested dictionaries. Whatever it takes from theirs passes through copyValue, so the merged
 * tree and theirs share no container.
 */
#include "prefs/preference_merge.h"

namespace PreferenceMerge {

namespace {

PlistValue copyValue(const PlistValue& value)
{
    if (value.isDict())
        return deepCopy(*value.toDict());
    if (value.isList()) {
        ListPtr copy = PlistList::create();
        for (const PlistValue& item : value.toList()->values())
            copy->append(copyValue(item));
        return copy;
    }
    return value;
}

} // namespace

DictPtr deepCopy(const PlistDict& dict)
{
    DictPtr copy = PlistDict::create();
    for (const auto& [key, value] : dict.entries())
        copy->set(key, copyValue(value));
    return copy;
}

void mergeOutsideChanges(const PlistDict& base, PlistDict& mine, const PlistDict& theirs)
{
    // The union of the three key sets, so that a key present in only one tree is still visited;
    // spellings that differ in case count once.
    QStringList keys = mine.keys();
    for (const QStringList& more : {theirs.keys(), base.keys()}) {
        for (const QString& key : more) {
            if (!keys.contains(key, Qt::CaseInsensitive))
                keys.append(key);
        }
    }
    const PlistDict empty;
    for (const QString& key : keys) {
        const PlistValue was = base.value(key);
        const PlistValue here = mine.value(key);
        const PlistValue there = theirs.value(key);
        const bool changedHere = !(here == was);
        // A record another process removed (a configuration deleted or renamed, a server
        // removed) is not brought back by what this process wrote into it meanwhile.
        const bool recordRemovedThere = was.isDict() && here.isDict() && there.isNil();
        // Tested first, so that changes on both sides meet inside the dictionary mine already
        // holds.
        if (here.isDict() && there.isDict()) {
            const DictPtr wasDict = was.toDict();
            mergeOutsideChanges(wasDict ? *wasDict : empty, *here.toDict(), *there.toDict());
        } else if (changedHere && !recordRemovedThere) {
            continue;
        } else if (there.isNil()) {
            mine.remove(key);
        } else {
            mine.set(key, copyValue(there));
        }
    }
}

} // namespace PreferenceMerge
