// The count a script's runs keep of what it holds, from one call to the next, against a walk of
// everything it holds: over generated sequences of host calls that make objects of one kind, free
// some of them (an owner with what it owns) and hand XML items over to other items, the kept count
// does not fall behind the walked one by more than a measure lets the counts run on, so that a run
// going on from it passes the budget by that margin at most. Under a small budget the same calls
// end with the memory limit while what the script holds stays within the budget and that margin.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/rtl/sysutils.h"
#include "script/engine/script_heap_count.h"
#include "script/engine/script_limits.h"
#include "tests/script/bindings/scripted.h"

namespace vgl {
namespace {

constexpr std::int64_t kMiB = std::int64_t(1) << 20;

// The routines the generated calls pick from; each is one run of its own.
constexpr const char16_t* kHoldingProgram =
    u"var L: TList; Items: TfsXMLItem; Owners: TList; S: String; A: Variant;\r\n"
    u"procedure Lists(n: Integer); var i, k: Integer; s: TStringList; begin for i := 1 to n do begin "
    u"s := TStringList.Create; for k := 1 to i mod 7 do s.Add('line ' + IntToStr(k)); L.Add(s) end end;\r\n"
    u"procedure Streams(n: Integer); var i: Integer; m: TMemoryStream; begin for i := 1 to n do begin "
    u"m := TMemoryStream.Create; m.Write('0123456789abcdef', 16); L.Add(m) end end;\r\n"
    u"procedure Owned(n: Integer); var i: Integer; o: TComponent; begin o := TComponent.Create(nil); "
    u"Owners.Add(o); for i := 1 to n do TComponent.Create(o) end;\r\n"
    u"procedure XmlItems(n: Integer); var i: Integer; x: TfsXMLItem; begin for i := 1 to n do begin "
    u"x := TfsXMLItem.Create; x.Name := 'item'; x.Text := 'text ' + IntToStr(i); Items.AddItem(x) end end;\r\n"
    u"procedure MoveItems(n: Integer); var i: Integer; begin for i := 1 to n do "
    u"if Items.Count > 1 then Items[0].AddItem(Items[Items.Count - 1]) end;\r\n"
    u"procedure FreeLists(n: Integer); var i: Integer; begin for i := 1 to n do if L.Count > 0 then begin "
    u"TObject(L[L.Count - 1]).Free; L.Delete(L.Count - 1) end end;\r\n"
    u"procedure FreeOwners(n: Integer); begin if Owners.Count > 0 then begin TObject(Owners[0]).Free; "
    u"Owners.Delete(0) end end;\r\n"
    u"procedure Texts(n: Integer); var i: Integer; begin for i := 1 to n do S := S + 'some more text '; "
    u"A := VarArrayCreate([0, n], varVariant); for i := 0 to n do A[i] := IntToStr(i) + S end;\r\n"
    u"begin L := TList.Create; Items := TfsXMLItem.Create; Owners := TList.Create end.";

// The calls that make objects, and those that free them or hand them over.
constexpr const char16_t* kMakes[] = {u"Lists", u"Streams", u"Owned", u"XmlItems", u"Texts"};
constexpr const char16_t* kChanges[] = {u"FreeLists", u"FreeOwners", u"MoveItems"};

std::int64_t Walked(const TfsScript& script) {
    TfsHeapCount count;
    script.CountHeld(count);
    return std::int64_t(count.Total());
}

struct THoldingScript : test::TScripted {
    explicit THoldingScript(std::int64_t budget) {
        Script.MemoryLimitBytes = budget;
        Script.RunTimeLimitMs = 10 * 60 * 1000;
    }
    // A call of `name` with a generated count up to `most`; false when the run ended with an error
    // (its text in Error).
    bool Call(const char16_t* name, std::mt19937& random, int most) {
        try {
            Script.CallFunction(name, VarArrayOf({Variant(int(random() % unsigned(most)) + 1)}));
            return true;
        } catch (const std::exception& e) {
            Error = e.what();
            return false;
        }
    }
    // A make of `made` most of the time, else a free or a hand-over.
    bool Step(const char16_t* made, std::mt19937& random, int most = 200) {
        return Call(random() % 5 < 3 ? made : kChanges[random() % std::size(kChanges)], random, most);
    }
    std::string Error;
};

// Each kind of object in turn, so that one whose growth goes uncounted cannot hide among the
// others.
TEST(HeldCount, KeepsUpWithWhatTheScriptHolds) {
    for (const char16_t* made : kMakes) {
        for (const unsigned seed : {1u, 2u}) {
            std::mt19937 random(seed);
            THoldingScript s(256 * kMiB);
            ASSERT_EQ(s.Run(kHoldingProgram), "");
            for (int call = 0; call < 40; ++call) {
                ASSERT_TRUE(s.Step(made, random)) << s.Error;
                const std::int64_t kept = fsHeldCountBytes(&s.Script);
                const std::int64_t walked = Walked(s.Script);
                // Right after a measure a container may double at one call's small guess: the count
                // may fall behind by what a measure lets the runs count before the next one.
                ASSERT_GE(kept, walked - walked / 16)
                    << StringToUtf8(made) << " seed " << seed << " call " << call << " walked " << walked;
            }
        }
    }
}

TEST(HeldCount, CallsEndAtTheBudgetWithinAMeasuresMargin) {
    constexpr std::int64_t kBudget = 8 * kMiB;
    std::mt19937 random(7);
    THoldingScript s(kBudget);
    ASSERT_EQ(s.Run(kHoldingProgram), "");
    std::int64_t most = 0;
    int calls = 0;
    // Calls that make up to 2,000 objects each, so that one call alone could pass the budget.
    for (; calls < 2000 && s.Step(kMakes[random() % std::size(kMakes)], random, 2000); ++calls) {
        const std::int64_t walked = Walked(s.Script);
        most = std::max(most, walked);
        // A measure lets the runs count a sixteenth of what is held, and at least 1 MB, before
        // the next one.
        ASSERT_LE(walked, kBudget + std::max(walked / 16, kMiB)) << "call " << calls;
    }
    EXPECT_LT(calls, 2000) << "the budget never stopped the calls; the most held was " << most;
    EXPECT_EQ(s.Error, "Script memory limit of 8 MB exceeded");
}

} // namespace
} // namespace vgl
