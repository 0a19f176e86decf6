// What objects say they hold on the heap (TObject::TallyHeap), against what malloc handed out
// while they were made: within a fifth either way, for the containers a script fills.

#include "platform/rtl/heap_tally.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/collection.h"
#include "platform/rtl/component.h"
#include "platform/rtl/ini_files.h"
#include "platform/rtl/list.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/rows.h"
#include "tests/support/sanitizers.h"

namespace vgl {
namespace {

// AddressSanitizer serves blocks itself: malloc's figures say nothing of them there.
constexpr bool kMallocCounts = !VGL_TEST_SANITIZED_HEAP;

// Make builds one object and hands it over. Anything it frees before returning is in neither the
// object's tally nor the malloc difference.
struct TTallyCase {
    const char* Name;
    std::function<std::unique_ptr<TObject>()> Make;
};

// Each line carries its number, so the rows hold distinct strings.
String Line(int i) {
    return u"a line of some length, number " + IntToStr(i);
}

const TTallyCase kTallies[] = {
    {"StringListOfLongLines",
     [] {
         auto l = std::make_unique<TStringList>();
         for (int i = 0; i < 20000; ++i)
             l->Add(Line(i));
         return l;
     }},
    {"StringListOfShortLinesWithNameIndex",
     [] {
         auto l = std::make_unique<TStringList>();
         for (int i = 0; i < 20000; ++i)
             l->SetValue(IntToStr(i), u"v");
         return l;
     }},
    // Entries whose objects were freed: the identities they keep are the list's own.
    {"ListOfFreedObjects",
     [] {
         auto l = std::make_unique<TList>();
         std::vector<std::unique_ptr<TObject>> objects;
         for (int i = 0; i < 20000; ++i) {
             objects.push_back(std::make_unique<TObject>());
             l->Add(objects.back().get());
         }
         // The objects are freed before the second malloc reading, so they drop out of the
         // difference.
         objects.clear();
         return l;
     }},
    {"StringListOfFreedTrackedObjects",
     [] {
         auto l = std::make_unique<TStringList>();
         std::vector<std::unique_ptr<TObject>> objects;
         for (int i = 0; i < 20000; ++i) {
             objects.push_back(std::make_unique<TObject>());
             l->AddTrackedObject(u"x", objects.back().get());
         }
         objects.clear();
         return l;
     }},
    {"MemoryStream",
     [] {
         auto m = std::make_unique<TMemoryStream>();
         const String text = Line(0);
         // 100000 writes of 40 bytes, which is 20 UTF-16 units of the line, grow the stream to
         // 4,000,000 bytes.
         for (int i = 0; i < 100000; ++i)
             m->Write(text.data(), 40);
         return m;
     }},
    {"MemIniFile",
     [] {
         // 20000 keys are spread over 50 sections by i % 50, 400 keys to a section.
         auto ini = std::make_unique<TMemIniFile>(String());
         for (int i = 0; i < 20000; ++i)
             ini->WriteString(u"Section " + IntToStr(i % 50), u"Key" + IntToStr(i), Line(i));
         return ini;
     }},
    {"ComponentsOwnedInADeepTree",
     [] {
         auto root = std::make_unique<TComponent>(nullptr);
         TComponent* owner = root.get();
         for (int i = 0; i < 2000; ++i) {
             // Odd i goes under the component made just before it and even i under root, so root
             // gets 1000 children and each of those one child.
             auto* c = new TComponent(i % 2 ? owner : root.get());
             c->SetName(u"Component" + IntToStr(i));
             owner = c;
         }
         return root;
     }},
    {"CollectionItems",
     [] {
         auto c = std::make_unique<TCollection>(&TCollectionItem::StaticClassInfo());
         for (int i = 0; i < 20000; ++i)
             c->Add();
         return c;
     }},
};

class HeapTally : public ::testing::TestWithParam<TTallyCase> {};

// The bytes malloc has handed out: from its heaps and as mappings of their own.
std::size_t InUse() {
    // uordblks counts bytes allocated from malloc's arenas and hblkhd counts bytes in blocks it
    // mapped on its own, so large buffers count too.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST_P(HeapTally, ComesCloseToWhatMallocHandedOut) {
    malloc_trim(0);
    const std::size_t before = InUse();
    std::unique_ptr<TObject> made = GetParam().Make();
    const std::size_t handedOut = InUse() - before;
    // The object's own block plus whatever it reports holding beyond it.
    const std::size_t tally = THeapTally::ObjectBlockBytes(*made) + HeapHeldBy(*made);
    // This holds under a sanitizer too, where malloc's figures are not compared.
    EXPECT_GT(tally, 100000u);
    if (kMallocCounts) {
        // These are integer bounds: with 1,000,000 bytes handed out, the tally must lie strictly
        // between 800,000 and 1,200,000.
        EXPECT_GT(tally, handedOut * 4 / 5) << "malloc " << handedOut;
        EXPECT_LT(tally, handedOut * 6 / 5) << "malloc " << handedOut;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HeapTally, ::testing::ValuesIn(kTallies), test::RowName());

// What a list only refers to is not its own; what it owns is.
TEST(HeapTally, OwnedObjectsCountAndReferencedOnesDoNot) {
    TStringList referring, owning;
    // Only owning takes ownership; referring stores the same component 100 times.
    owning.OwnsObjects = true;
    TComponent referred(nullptr);
    for (int i = 0; i < 100; ++i) {
        referring.AddObject(u"x", &referred);
        owning.AddObject(u"x", new TStringList());
    }
    const std::size_t plain = HeapHeldBy(referring);
    // The 100 owned lists must add at least their own blocks to the tally.
    EXPECT_GE(HeapHeldBy(owning), plain + 100 * sizeof(TStringList));
    TComponent owner(nullptr);
    const std::size_t empty = HeapHeldBy(owner);
    // The new component has owner as its owner, so owner's tally must grow by at least one
    // TComponent.
    new TComponent(&owner);
    EXPECT_GE(HeapHeldBy(owner), empty + sizeof(TComponent));
}

} // namespace
} // namespace vgl
