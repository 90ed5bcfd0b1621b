#pragma once

#include "plist/plist_value.h"

// Several processes share one preferences file; each saves only what it changed itself.
namespace PreferenceMerge {

// A copy of the tree that shares no container with it.
DictPtr deepCopy(const PlistDict& dict);

// Brings into mine what was changed elsewhere since base (base -> theirs), except where mine
// changed the same value itself: that change wins. Dictionaries are merged key by key; any other
// value (lists too) is one value. Dictionaries of mine that stay keep their identity, so handles
// the program holds on nested records still see the merged tree. A dictionary removed elsewhere
// stays removed even when mine changed what it holds: a deleted or renamed record never returns.
//
//   base  mine  theirs   result
//   x     x     y        y        (changed elsewhere)
//   x     y     x        y        (changed here)
//   x     y     z        y        (both: here wins)
//   x     x     -        -        (removed elsewhere)
//   x     -     y        -        (removed here)
//   {a}   {b}   -        -        (a dictionary removed elsewhere, changed here)
void mergeOutsideChanges(const PlistDict& base, PlistDict& mine, const PlistDict& theirs);

} // namespace PreferenceMerge
