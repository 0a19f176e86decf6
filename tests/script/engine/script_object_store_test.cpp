// The store of the objects a script made, against the list it replaces (a vector searched from
// end to end) over generated runs of adding, taking out, freeing and objects freed by something
// else: the same answers, and what is left goes last made first.
#include "script/engine/script_object_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace vgl {
namespace {

// An object that writes its number into a log as it goes.
class TLoggedObject : public TObject {
public:
    TLoggedObject(int number, std::vector<int>& log) : Number(number), Log(log) {}
    ~TLoggedObject() override { Log.push_back(Number); }
    int Number;
    std::vector<int>& Log;
};

TEST(ScriptObjectStore, AnswersAsAListSearchedInTurn) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        std::mt19937 random(seed);
        std::vector<int> freed, freedByModel;
        std::vector<TObject*> everMade; // addresses, some of them freed by now
        std::vector<std::unique_ptr<TObject>> model;
        std::vector<std::unique_ptr<TObject>> taken; // handed back by both
        int next = 0;
        {
            TfsObjectStore store;
            const int steps = 3000 + int(seed) * 500;
            for (int step = 0; step < steps; ++step) {
                const int what = int(random() % 10);
                if (what < 5 || model.empty()) {
                    // A new object to both; the model's twin logs into its own list.
                    const int number = next++;
                    auto* obj = store.Add(std::make_unique<TLoggedObject>(number, freed));
                    model.push_back(std::make_unique<TLoggedObject>(number, freedByModel));
                    everMade.push_back(obj);
                    continue;
                }
                // The same position in both, from the model's order.
                const size_t at = random() % model.size();
                const int number = static_cast<TLoggedObject*>(model[at].get())->Number;
                TObject* inStore = everMade[size_t(number)];
                ASSERT_TRUE(store.Holds(inStore));
                if (what < 8) {
                    EXPECT_TRUE(store.Free(inStore));
                    model.erase(model.begin() + std::ptrdiff_t(at));
                } else if (what == 9) {
                    // Freed by something else (a form its close action released): the store
                    // lets go of it, and a later object at its address is another.
                    delete inStore;
                    model.erase(model.begin() + std::ptrdiff_t(at));
                } else {
                    std::unique_ptr<TObject> out = store.Take(inStore);
                    ASSERT_EQ(out.get(), inStore);
                    taken.push_back(std::move(out));
                    model.erase(model.begin() + std::ptrdiff_t(at));
                }
                EXPECT_FALSE(store.Holds(inStore));
                EXPECT_FALSE(store.Free(inStore));
                EXPECT_EQ(store.Take(inStore), nullptr);
                ASSERT_EQ(store.Count(), model.size());
            }
            // What it holds, in order, is what the model holds.
            std::vector<int> held;
            store.ForEach(
                [&held](const TObject* obj) { held.push_back(static_cast<const TLoggedObject*>(obj)->Number); });
            std::vector<int> modelHeld;
            for (const auto& obj : model)
                modelHeld.push_back(static_cast<const TLoggedObject*>(obj.get())->Number);
            EXPECT_EQ(held, modelHeld) << "seed " << seed;
            EXPECT_FALSE(store.Holds(nullptr));
            freed.clear();
        }
        // The store's objects went last made first, as the model's go when emptied from its end.
        while (!model.empty())
            model.pop_back();
        std::vector<int> expected = freedByModel;
        expected.erase(expected.begin(), expected.end() - std::ptrdiff_t(freed.size()));
        EXPECT_EQ(freed, expected) << "seed " << seed;
        EXPECT_TRUE(std::is_sorted(freed.rbegin(), freed.rend())) << "seed " << seed;
    }
}

} // namespace
} // namespace vgl
