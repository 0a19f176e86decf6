/*
 * Tests how the report UI registers its in-place editors in the process-wide component editor
 * registry. It checks which editor classes a designer or a preview display gets, and in which
 * order, for a memo, a picture and a master data band. It also checks that shutting down removes
 * only the entries the start-up added. EditorsFor builds a fresh editor list with no display and
 * reads the manager for a single class name. Because the registry outlives each test, counts are
 * measured against the value taken before the test ran.
 */
#include "report/ui/in_place_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "report/model/bands.h"
#include "report/model/component_editors.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/ui/initialization.h"

namespace vgl {
namespace {

// A minimal editor with its own class name, registered by hand as an entry the start-up did not
// make.
class TOtherEditor : public TfrxInPlaceEditor {
public:
    using TfrxInPlaceEditor::TfrxInPlaceEditor;
    static String StaticEditorClassName() { return u"TOtherEditor"; }
};

/// The class names of the editors a display of `state` gets for objects of the class.
std::vector<std::string> EditorsFor(TfrxComponentEditorVisibilityState state, const char16_t* className) {
    std::vector<std::string> names;
    // No display is given: only the class lists are read here.
    const auto list = frxComponentEditorsInstance().CreateEditorsInstances(state, nullptr);
    // A class with no entry gives an empty list.
    if (const TfrxComponentEditorsManager* manager = list->Find(className))
        for (TfrxInPlaceEditor* editor : manager->Editors())
            names.push_back(StringToUtf8(editor->ClassName()));
    return names;
}

TEST(InPlaceEditorRegistration, StartUpGivesEachDisplayItsEditorsInOrder) {
    const int before = frxComponentEditorsInstance().Count();
    InitializeReportUi();
    using Names = std::vector<std::string>;
    EXPECT_EQ(EditorsFor(evPreview, u"TfrxMemoView"),
              (Names{"TfrxInPlaceMemoCopyPasteEditor", "TfrxInPlaceMemoEditor", "TfrxInPlaceDataLinkEditor"}));
    // The designer adds the data field editor second, an editor the preview's memo list lacks.
    EXPECT_EQ(EditorsFor(evDesigner, u"TfrxMemoView"),
              (Names{"TfrxInPlaceMemoCopyPasteEditor", "TfrxInPlaceDataFiledEditor", "TfrxInPlaceMemoEditor",
                     "TfrxInPlaceDataLinkEditor"}));
    EXPECT_EQ(EditorsFor(evPreview, u"TfrxPictureView"),
              (Names{"TfrxInPlacePictureCopyPasteEditor", "TfrxInPlaceDataLinkEditor"}));
    EXPECT_EQ(EditorsFor(evDesigner, u"TfrxPictureView"),
              (Names{"TfrxInPlacePictureCopyPasteEditor", "TfrxInPlaceDataFiledEditor", "TfrxInPlaceDataLinkEditor"}));
    // The band editor exists for designers only.
    EXPECT_EQ(EditorsFor(evPreview, u"TfrxMasterData"), Names{});
    EXPECT_EQ(EditorsFor(evDesigner, u"TfrxMasterData"), Names{"TfrxInPlaceBandEditor"});
    EXPECT_EQ(EditorsFor(evDesigner, u"TfrxDataBand"), Names{}); // exactly the master data band's class
    // Three classes gain entries: the memo, the picture and the master data band.
    EXPECT_EQ(frxComponentEditorsInstance().Count(), before + 3);

    FinalizeReportUi();
    std::vector<TfrxInPlaceEditorClass> classes;
    std::vector<TfrxComponentEditorVisibility> visibilities;
    for (const char16_t* name : {u"TfrxMemoView", u"TfrxPictureView", u"TfrxMasterData"})
        EXPECT_FALSE(frxComponentEditorsInstance().GetItem(name, classes, visibilities)) << StringToUtf8(name);
    EXPECT_EQ(frxComponentEditorsInstance().Count(), before);
}

TEST(InPlaceEditorRegistration, ShutDownLeavesOtherEditorsOfTheSameClasses) {
    const TClass memo = &TfrxMemoView::StaticClassInfo();
    const TfrxInPlaceEditorClass others = InPlaceEditorClass<TOtherEditor>();
    // The memo class gets another editor before the start-up's, so the check below can show that
    // unregistering takes out only what it put in.
    frxComponentEditorsInstance().Register(memo, {others});
    RegisterInPlaceEditors();
    UnregisterInPlaceEditors();
    std::vector<TfrxInPlaceEditorClass> classes;
    std::vector<TfrxComponentEditorVisibility> visibilities;
    ASSERT_TRUE(frxComponentEditorsInstance().GetItem(u"TfrxMemoView", classes, visibilities));
    EXPECT_EQ(classes, std::vector<TfrxInPlaceEditorClass>{others});
    // Removes the hand-made entry so the registry is as it was.
    frxUnregisterComponentEditor(memo, others);
}

} // namespace
} // namespace vgl
