#include "plist/xml_dictionary.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Nesting level of the deepest value: an entry of the top dictionary is level 1. Reading never
// creates cycles, so the walk ends; it keeps its own stack to stay safe on deep trees.
int deepestLevel(const PlistDict& root)
{
    int deepest = 0;
    std::vector<std::pair<PlistValue, int>> pending;
    for (const auto& entry : root.entries())
        pending.emplace_back(entry.second, 1);
    while (!pending.empty()) {
        const auto [value, level] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, level);
        if (const DictPtr dict = value.toDict()) {
            for (const auto& entry : dict->entries())
                pending.emplace_back(entry.second, level + 1);
        } else if (const ListPtr list = value.toList()) {
            for (const PlistValue& item : list->values())
                pending.emplace_back(item, level + 1);
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    PlistDict dict;
    if (!XMLDictionary::LoadXML(dict, input))
        return 0;

    // Whatever was read must be written and read back again in both dialects, as long as the
    // written nesting stays within what reading accepts (the plist dialect adds one level: the
    // root's dict element; the xmldict root holds the entries itself).
    const int level = deepestLevel(dict);
    for (const bool plist : {true, false}) {
        const QByteArray written = XMLDictionary::ExportXMLString(dict, plist);
        PlistDict again;
        const bool readBack = XMLDictionary::LoadXML(again, written);
        if (!readBack && level + (plist ? 2 : 1) <= XMLDictionary::kMaxDepth)
            std::abort();
    }
    return 0;
}
