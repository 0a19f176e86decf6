/*
 * Adds the in-place editors for memo views, picture views and master data bands to the shared
 * editor registry, and removes them again. Pairs builds one list of component class, editor class
 * and visibility, and both functions walk it, so registration and removal always cover the same
 * pairs. Order matters because each registration appends to its class's editor list.
 */
#include "report/ui/in_place_registration.h"

#include <vector>

#include "report/model/bands.h"
#include "report/model/component_editors.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/ui/in_place_band_editor.h"
#include "report/ui/in_place_choice_editors.h"
#include "report/ui/in_place_copy_paste.h"
#include "report/ui/in_place_data_link_editor.h"
#include "report/ui/in_place_memo_editor.h"

namespace vgl {

namespace {

// Visibility for editors offered in both the preview and the designer.
constexpr TfrxComponentEditorVisibility kBoth{evPreview, evDesigner};
constexpr TfrxComponentEditorVisibility kDesigner{evDesigner};

// One registration: the component class, the editor for it and where that editor is available.
struct TPair {
    TClass Component;
    TfrxInPlaceEditorClass Editor;
    TfrxComponentEditorVisibility Visibility;
};

/// Every pair, in registration order (each appends to its class's list).
std::vector<TPair> Pairs() {
    // Built on each call, so both functions see the same pairs without shared static data.
    const TClass memo = &TfrxMemoView::StaticClassInfo();
    const TClass picture = &TfrxPictureView::StaticClassInfo();
    return {
        {memo, InPlaceEditorClass<TfrxInPlaceMemoCopyPasteEditor>(), kBoth},
        {picture, InPlaceEditorClass<TfrxInPlacePictureCopyPasteEditor>(), kBoth},
        {memo, InPlaceEditorClass<TfrxInPlaceDataFiledEditor>(), kDesigner},
        {memo, InPlaceEditorClass<TfrxInPlaceMemoEditor>(), kBoth},
        {memo, InPlaceEditorClass<TfrxInPlaceDataLinkEditor>(), kBoth},
        {picture, InPlaceEditorClass<TfrxInPlaceDataFiledEditor>(), kDesigner},
        {picture, InPlaceEditorClass<TfrxInPlaceDataLinkEditor>(), kBoth},
        {&TfrxMasterData::StaticClassInfo(), InPlaceEditorClass<TfrxInPlaceBandEditor>(), kDesigner},
    };
}

} // namespace

void RegisterInPlaceEditors() {
    TfrxComponentEditorsClasses& registry = frxComponentEditorsInstance();
    for (const TPair& pair : Pairs())
        registry.Register(pair.Component, {pair.Editor}, {pair.Visibility});
}

void UnregisterInPlaceEditors() {
    // Removes each pair by its component and editor, leaving other editors of the same class in
    // place.
    for (const TPair& pair : Pairs())
        frxUnregisterComponentEditor(pair.Component, pair.Editor);
}

} // namespace vgl
