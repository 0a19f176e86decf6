/*
 * Keeps one process-wide table of language grammars, looked up by name without regard to case and
 * guarded by a shared mutex. Adding takes the lock exclusively, while lookups share it and hand
 * back the stored text pointer.
 */
#include "script/engine/language_registry.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"

namespace vgl {

namespace {

struct Grammar {
    String Name;
    // Replaced, never edited in place, so a caller still holding the old pointer keeps the old
    // text.
    std::shared_ptr<const String> Text;
};

struct Registry {
    std::shared_mutex Lock;
    std::vector<Grammar> Entries;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

void fsAddLanguageGrammar(const String& name, const String& grammar) {
    Registry& r = TheRegistry();
    std::unique_lock lock(r.Lock);
    for (Grammar& g : r.Entries) {
        // A name already present gets its text swapped rather than a second entry.
        if (AnsiSameText(g.Name, name)) {
            g.Text = std::make_shared<const String>(grammar);
            return;
        }
    }
    r.Entries.push_back({name, std::make_shared<const String>(grammar)});
}

String fsLanguageGrammar(const String& name) {
    return *fsLanguageGrammarText(name);
}

std::shared_ptr<const String> fsLanguageGrammarText(const String& name) {
    Registry& r = TheRegistry();
    {
        std::shared_lock lock(r.Lock);
        for (const Grammar& g : r.Entries) {
            if (AnsiSameText(g.Name, name))
                return g.Text;
        }
    }
    // Reached only after the shared lock's scope has ended, so the throw holds no lock.
    throw Exception(fsScriptMessages().SLangNotFound, {name});
}

void fsClearLanguageGrammars() {
    Registry& r = TheRegistry();
    std::unique_lock lock(r.Lock);
    r.Entries.clear();
}

} // namespace vgl
