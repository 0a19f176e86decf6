// The layout engine's band splitting: a band taller than the space left is written in parts,
// each holding the objects (or the parts of stretching objects) that fit, the rest going on
// on the next column or page.

#include "report/model/engine.h"

#include "report/model/engine_detail.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/outline.h"
#include "report/model/post_processor.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_datasets.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "report/model/view.h"

namespace vgl {

using engine_detail::IsA;
using engine_detail::kTolerance;
using engine_detail::SetChildren;

// ---- Splitting -------------------------------------------------------------------------------

namespace {

// Inserts child at the front when first is set, otherwise at the back; the whole list is rebuilt
// and set again through SetChildren.
void AddChild(TfrxComponent& container, TfrxComponent* child, bool first = false) {
    std::vector<TfrxComponent*> children = container.Objects().Items();
    children.insert(first ? children.begin() : children.end(), child);
    SetChildren(container, children);
}

// Linear search by pointer, used on the split and shifted lists.
bool Contains(const std::vector<TfrxComponent*>& list, const TfrxComponent* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

} // namespace

// Must run before SplitObjects. Every child is saved into savedObjects so the caller can restore
// the band. The ones to lay out are queued in FSplitObjects in child order. The container is then
// emptied, so each part holds only what SplitObjects adds to it.
void TfrxEngine::InitializeSplit(TfrxComponent* container, std::vector<TfrxComponent*>* savedObjects, TfrxComponent*) {
    RequireRun(u"InitializeSplit");
    auto* band = dynamic_cast<TfrxBand*>(container);
    savedObjects->clear();
    FSplitObjects.clear();
    for (TfrxComponent* child : container->Objects().Items()) {
        savedObjects->push_back(child);
        // The background goes with every part, as high as the part.
        if (IsA(child, u"TfrxSubreport") || (band && child == band->FillMemo))
            continue;
        FSplitObjects.push_back(child);
        if (auto* stretchable = dynamic_cast<TfrxStretcheable*>(child)) {
            stretchable->InitPart();
            // SaveHeight records the height before any part is drawn; SplitObjects, FinalizeSplit
            // and RestWhole read it, and SplitObjects updates it after a partial part.
            stretchable->SaveHeight = stretchable->Height();
        }
    }
    SetChildren(*container, {});
}

// Each object is moved at most once per SplitObjects pass, since FSplitShifted records it. An
// object counts as below when its top is at or under object's bottom and the two horizontal spans
// overlap by more than kTolerance. With object at Left 0, Width 100 and other at Left 90, Width
// 50, the overlap is 10, so other moves by delta.
void TfrxEngine::ShiftObjectsBelow(TfrxComponent* object, long double delta) {
    for (TfrxComponent* other : FSplitObjects) {
        if (other == object || Contains(FSplitShifted, other))
            continue;
        if (other->Top() >= object->Top() + object->Height() &&
            object->Left() + object->Width() - other->Left() > kTolerance &&
            other->Left() + other->Width() - object->Left() > kTolerance) {
            other->SetTop(other->Top() + delta);
            FSplitShifted.push_back(other);
        }
    }
}

// Height is the lowest bottom among the placed children, or 0 if there are none.
void TfrxEngine::FitContainerHeight(TfrxComponent* container) {
    long double height = 0;
    for (TfrxComponent* child : container->Objects().Items())
        height = std::max(height, child->Top() + child->Height());
    container->SetHeight(height);
    // Only when no objects are left waiting is this the last part.
    if (!FSplitObjects.empty())
        return;
    // The last part: objects aligned to the bottom end at its bottom.
    for (TfrxComponent* child : container->Objects().Items()) {
        child->UnlockAnchorsUpdate();
        if (auto* view = dynamic_cast<TfrxView*>(child); view && view->GetAlign() == baBottom)
            child->SetTop(height - child->Height());
        if (auto* stretchable = dynamic_cast<TfrxStretcheable*>(child);
            stretchable && stretchable->StretchMode() == smMaxHeight)
            stretchable->SetHeight(height - stretchable->Top());
    }
}

bool TfrxEngine::SplitObjects(TfrxComponent* container, std::vector<TfrxComponent*>*, TfrxComponent*,
                              long double height) {
    RequireRun(u"SplitObjects");
    bool result = false;
    FSplitShifted.clear();
    std::size_t i = 0;
    // i advances only for objects kept for a later part; placing one erases it, so the next object
    // slides into index i.
    while (i < FSplitObjects.size()) {
        TfrxComponent* object = FSplitObjects[i];
        long double partHeight = object->Height();
        long double growth = 0;
        bool fits = object->Top() + object->Height() <= height;
        auto* stretchable = dynamic_cast<TfrxStretcheable*>(object);
        if (stretchable) {
            // SavedTop keeps the top from before this pass; FinalizeSplit restores it while
            // nothing has been placed yet.
            stretchable->SavedTop = stretchable->Top();
            if (stretchable->Top() < height) {
                // The object is cut to the room left below its top before DrawPart fills it.
                stretchable->SetHeight(height - stretchable->Top());
                growth = stretchable->DrawPart();
                partHeight = stretchable->SaveHeight;
                // What is left fits in the room; the part is no higher than the room.
                fits = !stretchable->HasNextDataPart(height);
                if (fits)
                    partHeight = std::min(partHeight, height - stretchable->Top());
                const long double shift = fits ? stretchable->GetLastShiftAmount(height) : 0;
                if (std::fabs(shift) > kTolerance) {
                    partHeight = stretchable->SaveHeight + shift;
                    stretchable->SetHeight(partHeight);
                    ShiftObjectsBelow(object, shift);
                    // Objects placed before that were just moved down are tried again.
                    for (std::size_t j = 0; j < i;)
                        if (Contains(FSplitShifted, FSplitObjects[j])) {
                            FSplitObjects.push_back(FSplitObjects[j]);
                            FSplitObjects.erase(FSplitObjects.begin() + std::ptrdiff_t(j));
                            --i;
                        } else {
                            ++j;
                        }
                    object = FSplitObjects[i];
                }
            }
        }
        // A report component is added as its GetSaveToComponent, other objects as themselves; the
        // entry at i is then dropped from the queue.
        const auto place = [&](TfrxComponent* placed) {
            auto* component = dynamic_cast<TfrxReportComponent*>(placed);
            AddChild(*container, component ? component->GetSaveToComponent() : placed);
            FSplitObjects.erase(FSplitObjects.begin() + std::ptrdiff_t(i));
        };
        if (fits) {
            object->SetHeight(partHeight);
            place(object);
        } else if (stretchable) {
            if (stretchable->Top() < height) {
                ShiftObjectsBelow(object, growth);
                if (std::fabs(growth - stretchable->Height()) < kTolerance) {
                    if (FSplitFresh && stretchable->Top() <= kTolerance) {
                        // Not one line of it fits even on a page of its own: the rest is
                        // output whole, as an object taller than a page is.
                        RestWhole(stretchable);
                        place(object);
                        result = true;
                        continue;
                    }
                    // Moved to the bottom of the room, so FinalizeSplit, subtracting the same
                    // height, puts it at the top of the next part with its saved height.
                    stretchable->SetTop(height);
                    stretchable->SetHeight(stretchable->SaveHeight);
                } else {
                    AddChild(*container, stretchable->GetSaveToComponent());
                    // The saved height is reduced by what this part took, offset by growth: with
                    // SaveHeight 300, Height 100 and DrawPart returning 20, the next part starts
                    // from 220.
                    stretchable->SaveHeight = growth + stretchable->SaveHeight - stretchable->Height();
                    result = true;
                }
            }
            ++i;
        } else if (object->Height() <= PageHeight() - FooterHeight()) {
            // It goes whole into a later part.
            if (object->Top() < height) {
                ShiftObjectsBelow(object, height - object->Top());
                object->SetTop(height);
            }
            ++i;
        } else {
            place(object); // taller than a page: output whole
        }
    }
    // Shrinks the container to its placed objects; on the last part this also aligns bottom views
    // and max-height stretchables.
    FitContainerHeight(container);
    FSplitShifted.clear();
    return result;
}

// Called after a part is output. It empties the container and moves the waiting objects up by
// splitHeight, the room that part had: an object at Top 250 after a split of 200 starts the next
// part at 50. Stretchables get their saved height back and are clamped to top 0; when
// isObjectSplit is set they return to SavedTop instead.
void TfrxEngine::FinalizeSplit(TfrxComponent* container, std::vector<TfrxComponent*>*, TfrxComponent*,
                               bool isObjectSplit, long double splitHeight) {
    RequireRun(u"FinalizeSplit");
    SetChildren(*container, {});
    for (TfrxComponent* object : FSplitObjects) {
        object->SetTop(object->Top() - splitHeight);
        if (auto* stretchable = dynamic_cast<TfrxStretcheable*>(object)) {
            if (isObjectSplit)
                stretchable->SetTop(stretchable->SavedTop);
            if (stretchable->Top() < 0)
                stretchable->SetTop(0);
            stretchable->SetHeight(stretchable->SaveHeight);
        }
    }
}

// A memo's text becomes the unprinted remainder held in PartMemo, and the object takes its saved
// height.
void TfrxEngine::RestWhole(TfrxStretcheable* object) {
    if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(object)) {
        memo->SetText(memo->PartMemo());
        memo->SetPartMemo(String());
    }
    object->SetHeight(object->SaveHeight);
}

// Writes one part per pass until every object is placed or the run is terminated.
void TfrxEngine::ShowSplitBand(TfrxBand* band) {
    std::vector<TfrxComponent*> saved;
    if (FinalPass())
        CreateFillMemo(band);
    InitializeSplit(band, &saved, nullptr);
    // On every path the band gets its objects back.
    const TScopeExit restore([&] {
        SetChildren(*band, saved);
        FSplitObjects.clear();
        FSplitFresh = false;
    });
    const std::size_t originalCount = FSplitObjects.size();
    bool anySplit = false;
    FSplitFresh = false;
    while (!FSplitObjects.empty()) {
        // Messages are pumped between parts only when the engine is not in thread-safe mode.
        if (!Rep()->EngineOptions()->EnableThreadSafe())
            ProcessMessages();
        if (Terminated())
            break;
        const long double space = FreeSpace();
        const std::size_t left = FSplitObjects.size();
        bool split = SplitObjects(band, &saved, nullptr, space);
        // Without this check, space that holds no line would be started again on each pass without
        // end.
        if (FSplitFresh && !split && FSplitObjects.size() == left) {
            // Nothing fits even on a page of its own (the page has no room below its headers):
            // what is left is output whole rather than page after page.
            for (TfrxComponent* object : FSplitObjects) {
                if (auto* stretchable = dynamic_cast<TfrxStretcheable*>(object))
                    RestWhole(stretchable);
                AddChild(*band, object);
            }
            FSplitObjects.clear();
            FitContainerHeight(band);
            split = true;
        }
        if (band->FillMemo) {
            CreateFillMemo(band);
            // The background memo is rebuilt for each part and added first among the children.
            AddChild(*band, band->FillMemo, true);
        }
        OutputSplitPart(band);
        anySplit = anySplit || split;
        // True only while no pass has split and every object is still waiting; FinalizeSplit then
        // puts stretchables back at their SavedTop.
        const bool nothingPlaced = !anySplit && FSplitObjects.size() == originalCount;
        FinalizeSplit(band, &saved, nullptr, nothingPlaced, space);
    }
}

// Writes the current part at the cursor and advances CurY by its height. If objects remain, it
// starts a new column and sets FSplitFresh, so the next pass knows it begins in a new column.
void TfrxEngine::OutputSplitPart(TfrxBand* band) {
    band->SetLeft(CurX());
    band->SetTop(CurY());
    PreviewPages()->AddObject(band);
    SetCurY(CurY() + band->Height());
    FCurBand = band;
    if (!FSplitObjects.empty()) {
        NewColumn();
        FSplitFresh = true;
    }
}

} // namespace vgl
