#include "report/model/selected_objects.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/persistent.h"
#include "report/model/report_component.h"

namespace vgl {

TfrxSelectedObjectsList::~TfrxSelectedObjectsList() {
    // A list freed before its objects (a preview closed while the report lives on) leaves no
    // object referring to it.
    for (TObject* item : FItems)
        if (auto* component = dynamic_cast<TfrxComponent*>(item); component && component->SelectList() == this)
            component->SetSelectList(nullptr);
}

TObject* TfrxSelectedObjectsList::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format(u"List index out of bounds (%d)", {index}));
    return FItems[std::size_t(index)];
}

int TfrxSelectedObjectsList::IndexOf(const TObject* item) const {
    const auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

int TfrxSelectedObjectsList::Add(TObject* item) {
    if (const int index = IndexOf(item); index >= 0)
        return index;
    FUpdated = true;
    if (dynamic_cast<TPersistent*>(item) &&
        std::find(FInspSelectedObjects.begin(), FInspSelectedObjects.end(), item) == FInspSelectedObjects.end())
        FInspSelectedObjects.push_back(item);
    auto* component = dynamic_cast<TfrxReportComponent*>(item);
    if (!component)
        return -1;
    FItems.push_back(item);
    if (!component->IsSelected()) {
        if (component->GetReport())
            component->SetIsSelected(true);
        // The object refers to the list that holds it, so that freeing it takes it out of this
        // list even when its report's own selection is another list or none.
        if (component->SelectList() != this)
            component->SetSelectList(this);
    }
    return Count() - 1;
}

int TfrxSelectedObjectsList::Remove(TObject* item) {
    const int index = IndexOf(item);
    if (index >= 0)
        Delete(index);
    return index;
}

void TfrxSelectedObjectsList::Delete(int index) {
    TObject* item = Items(index);
    FItems.erase(FItems.begin() + index);
    if (auto* component = dynamic_cast<TfrxComponent*>(item); component && component->IsSelected())
        component->SetIsSelected(false);
    if (FItems.empty())
        FInspSelectedObjects.clear();
    else
        std::erase(FInspSelectedObjects, item);
    FUpdated = true;
}

void TfrxSelectedObjectsList::Clear() {
    while (!FItems.empty())
        Delete(Count() - 1);
}

} // namespace vgl
