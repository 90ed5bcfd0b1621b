#include "sources/store_kind.h"

// Each kind's own file makes it.
std::unique_ptr<StoreKind> makeVdirKind();
std::unique_ptr<StoreKind> makeIcsKind();
std::unique_ptr<StoreKind> makeGnomeKind();
std::unique_ptr<StoreKind> makeLeopardKind();
std::unique_ptr<StoreKind> makeTigerKind();
std::unique_ptr<StoreKind> makePantherKind();

const std::vector<const StoreKind*>& storeKinds()
{
    // In the order offered: the Linux kinds first. The first start looks for stores in this order
    // too, after the Mac store of the layout.
    static const std::vector<std::unique_ptr<StoreKind>> made = [] {
        std::vector<std::unique_ptr<StoreKind>> kinds;
        kinds.push_back(makeVdirKind());
        kinds.push_back(makeIcsKind());
        kinds.push_back(makeGnomeKind());
        kinds.push_back(makeLeopardKind());
        kinds.push_back(makeTigerKind());
        kinds.push_back(makePantherKind());
        return kinds;
    }();
    static const std::vector<const StoreKind*> all = [] {
        std::vector<const StoreKind*> pointers;
        for (const std::unique_ptr<StoreKind>& kind : made)
            pointers.push_back(kind.get());
        return pointers;
    }();
    return all;
}
