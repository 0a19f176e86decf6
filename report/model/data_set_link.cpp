/*
 * Keeps a report object's data set and its name in step, and keeps the watcher's free notification
 * on whichever data set is linked. Set makes the name follow the data set, while SetName keeps the
 * given name whatever is found; both go through Relink. Each change of the linked data set is
 * counted, so look-ups remembered under the old count are dropped.
 */
#include "report/model/data_set_link.h"

#include "report/model/data_set.h"

namespace vgl {

String TfrxDataSetLink::Name() const {
    return FDataSet ? FDataSet->UserName() : FName;
}

void TfrxDataSetLink::Set(TfrxDataSet* value, TComponent* watcher) {
    Relink(value, watcher);
    FName = FDataSet ? FDataSet->UserName() : String();
}

void TfrxDataSetLink::SetName(const String& name, TfrxDataSet* found, TComponent* watcher) {
    FName = name;
    Relink(found, watcher);
}

void TfrxDataSetLink::Forget(const TComponent* removed) {
    if (removed && static_cast<const TComponent*>(FDataSet) == removed) {
        FDataSet = nullptr;
        CountDataSetNamesChange();
    }
}

void TfrxDataSetLink::Unlink(TComponent* watcher) {
    if (FDataSet && watcher)
        watcher->RemoveFreeNotification(FDataSet);
    if (FDataSet) {
        FDataSet = nullptr;
        CountDataSetNamesChange();
    }
}

void TfrxDataSetLink::Clear() {
    if (FDataSet) {
        FDataSet = nullptr;
        CountDataSetNamesChange();
    }
    FName.clear();
}

void TfrxDataSetLink::Relink(TfrxDataSet* value, TComponent* watcher) {
    // Linking the same data set again counts no change, so a repeated Set or SetName leaves
    // remembered look-ups standing.
    if (value == FDataSet) {
        // The report's link tells the data set again (a no-op when it already does).
        if (value && watcher && FUnwatch == kKeepWatching)
            value->FreeNotification(watcher);
        return;
    }
    if (FDataSet && watcher && FUnwatch == kUnwatchOld)
        watcher->RemoveFreeNotification(FDataSet);
    FDataSet = value;
    // Counted after the pointer changes, so a look-up made under the new count already sees the
    // new link.
    CountDataSetNamesChange();
    if (FDataSet && watcher)
        FDataSet->FreeNotification(watcher);
}

} // namespace vgl
