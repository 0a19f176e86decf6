#pragma once
// Start-up of the fuzz targets that compile and run scripts.

#include <cstdint>

#include "platform/rtl/ustring.h"
#include "script/engine/initialization.h"
#include "script/engine/script.h"

namespace vgl::fuzz {

/// The script engine, started once per process.
inline void StartScriptEngine() {
    static const bool started = (InitializeScriptEngine(), true);
    (void)started;
}

/// The language a byte of the input picks, one of the four.
inline const char16_t* PickLanguage(std::uint8_t pick) {
    static const char16_t* const languages[] = {u"DoveziVorude", u"D++Evuzez", u"VadorAvarov", u"JScript"};
    return languages[pick % 4];
}

/// Gives `script` the built-in library and `language`, and bounds its run by a small time budget
/// and call depth, so that endless loops and recursion end with the engine's limit error.
inline void BoundedScript(TfsScript& script, const String& language) {
    script.AddRTTI();
    script.SyntaxType = language;
    script.RunTimeLimitMs = 100;
    script.MaxCallDepth = 64;
}

} // namespace vgl::fuzz
