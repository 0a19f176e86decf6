#pragma once
// TfrxDataSetLink: how a report object names its data set. It holds the data set while one of
// the name is found and the name alone while none is (a report read before its data sets are
// registered), and keeps the holder told when the data set is freed.

#include "platform/rtl/ustring.h"

namespace vgl {

class TComponent;
class TfrxDataSet;

class TfrxDataSetLink {
public:
    /// Whether a watcher that leaves a data set also stops being told of its freeing. The report
    /// shares its notifications with its data-set lists, so it never drops one (kKeepWatching).
    enum TUnwatch { kUnwatchOld, kKeepWatching };
    explicit TfrxDataSetLink(TUnwatch unwatch = kUnwatchOld) : FUnwatch(unwatch) {}

    TfrxDataSet* DataSet() const { return FDataSet; }
    /// The data set's user name while one is linked, else the name last given.
    String Name() const;
    /// The name last given or taken from a linked data set.
    const String& StoredName() const { return FName; }

    /// Links `value` (or none); the name follows it. `watcher` (may be null) is told when the
    /// data set is freed and then calls Forget.
    void Set(TfrxDataSet* value, TComponent* watcher);
    /// Keeps `name` and links `found`, the data set of that name or none.
    void SetName(const String& name, TfrxDataSet* found, TComponent* watcher);
    /// From the watcher's Notification: forgets the data set when it is `removed` (only its
    /// address is compared: it is half freed).
    void Forget(const TComponent* removed);
    /// Drops the data set and the watcher's notification of it (the watcher's destructor).
    void Unlink(TComponent* watcher);
    /// Neither data set nor name, without touching notifications.
    void Clear();

private:
    void Relink(TfrxDataSet* value, TComponent* watcher);

    TfrxDataSet* FDataSet = nullptr;
    String FName;
    TUnwatch FUnwatch;
};

} // namespace vgl
