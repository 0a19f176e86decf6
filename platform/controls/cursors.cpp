/*
 * Maps cursor names to cursor values through one constant table, and keeps a process-wide record
 * of cursors installed under numbers. Both lookups scan the table from the start, so when two
 * entries share a value or a name matches twice, the earlier entry wins. The installed cursors are
 * a mutex-guarded map held in a function-local static and are separate from the table: installing
 * a number never adds a name to it.
 */
#include "platform/controls/cursors.h"

#include <map>
#include <mutex>

#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

constexpr TCursorIdent Cursors[] = {
    {u"crDefault", crDefault},
    {u"crNone", crNone},
    {u"crArrow", crArrow},
    {u"crCross", crCross},
    {u"crIBeam", crIBeam},
    {u"crSize", crSize},
    {u"crSizeNESW", crSizeNESW},
    {u"crSizeNS", crSizeNS},
    {u"crSizeNWSE", crSizeNWSE},
    {u"crSizeWE", crSizeWE},
    {u"crUpArrow", crUpArrow},
    {u"crHourGlass", crHourGlass},
    {u"crDrag", crDrag},
    {u"crNoDrop", crNoDrop},
    {u"crHSplit", crHSplit},
    {u"crVSplit", crVSplit},
    {u"crMultiDrag", crMultiDrag},
    {u"crSQLWait", crSQLWait},
    {u"crNo", crNo},
    {u"crAppStart", crAppStart},
    {u"crHelp", crHelp},
    {u"crHandPoint", crHandPoint},
    {u"crSizeAll", crSizeAll},
};

} // namespace

std::span<const TCursorIdent> CursorIdents() {
    return Cursors;
}

// A linear scan of the table; when two entries hold the same value, the earlier entry's name is
// returned.
std::optional<String> CursorToIdent(TCursor cursor) {
    for (const TCursorIdent& entry : Cursors)
        if (entry.Value == cursor)
            return String(entry.Name);
    return std::nullopt;
}

std::optional<TCursor> IdentToCursor(StringView ident) {
    // Matched with SameText against each name in order; the first match gives the value.
    for (const TCursorIdent& entry : Cursors)
        if (SameText(ident, entry.Name))
            return entry.Value;
    return std::nullopt;
}

void GetCursorValues(const std::function<void(const String& name)>& proc) {
    for (const TCursorIdent& entry : Cursors)
        proc(entry.Name);
}

namespace {

struct TScreenCursors {
    std::mutex Mutex;
    std::map<TCursor, String> Installed;
};

// A function-local static, so it is built on first use and initialised once even with concurrent
// callers.
TScreenCursors& ScreenCursors() {
    static TScreenCursors cursors;
    return cursors;
}

} // namespace

void SetScreenCursor(TCursor cursor, const String& name) {
    TScreenCursors& c = ScreenCursors();
    std::lock_guard lock(c.Mutex);
    // operator[] inserts a new entry or overwrites the name already stored under that number.
    c.Installed[cursor] = name;
}

std::optional<String> ScreenCursor(TCursor cursor) {
    TScreenCursors& c = ScreenCursors();
    std::lock_guard lock(c.Mutex);
    const auto found = c.Installed.find(cursor);
    if (found == c.Installed.end())
        return std::nullopt;
    // Copies the name out while the lock is still held.
    return found->second;
}

} // namespace vgl
