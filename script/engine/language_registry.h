#pragma once
// The process-wide registry of language grammars: each language name maps to the whole text of
// its grammar XML. Filled at start-up (InitializeScriptEngine) and only read afterwards.

#include <memory>

#include "platform/rtl/ustring.h"

namespace vgl {

/// Adds the grammar under `name`, or replaces the grammar of that name (compared without case).
void fsAddLanguageGrammar(const String& name, const String& grammar);
/// The grammar registered under `name` (compared without case). Raises Exception "Language
/// '%s' not found" (the script message SLangNotFound) when there is none.
String fsLanguageGrammar(const String& name);
/// The same text without a copy. Each registration makes a text of its own, which never changes:
/// while a caller holds it, the pointer names that registration, so a cache of what was made from
/// a grammar compares pointers instead of texts.
std::shared_ptr<const String> fsLanguageGrammarText(const String& name);
/// Empties the registry (finalization).
void fsClearLanguageGrammars();

} // namespace vgl
