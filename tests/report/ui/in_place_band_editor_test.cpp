/*
 * Tests for the in-place band editor, written as parameterised rows and fixture tests. A drag from
 * a data tree is accepted only strictly inside the header strip above the band, and scale
 * multiplies the strip's coordinates. Leaving the band clears the drag mark. On a drop, each
 * selected field goes to the band's child whose IndexTag matches its selection index. No editors
 * are created for the band in preview mode.
 */
#include "report/ui/in_place_band_editor.h"

#include <gtest/gtest.h>

#include "tests/report/ui/in_place_fixture.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using test::InPlaceEditorsTest;

// One drag point, with the scale it is tested at and whether it lies strictly inside the header
// strip.
struct TStripCase {
    const char* Name;
    long double Scale;
    int X, Y;
    bool Inside;
};

class BandHeaderStrip : public InPlaceEditorsTest, public ::testing::WithParamInterface<TStripCase> {};

// The band stands at (0, 100), 400 wide, with a header strip 20 high above it.
TEST_P(BandHeaderStrip, TakesDragsStrictlyInside) {
    const TStripCase& c = GetParam();
    Band->BandDesignHeader = 20;
    Params.Scale = c.Scale;
    TDataTree tree(A);
    tree.Select({tree.Fields[0]});
    TfrxInPlaceBandEditor& editor = Enter<TfrxInPlaceBandEditor>(*Band);
    // accept starts opposite to the expected answer, so the check proves that DragOver set it
    // rather than leaving it alone.
    bool accept = !c.Inside;
    Params.Refresh = false;
    Band->DragOver(&tree.Tree, c.X, c.Y, dsDragMove, accept, Params);
    EXPECT_EQ(accept, c.Inside);
    EXPECT_EQ(editor.DrawDragDrop(), c.Inside);
    EXPECT_TRUE(Params.Refresh);
    // Refresh is asked for only when a drag mark was drawn and now has to be removed.
    Band->MouseLeave(-1, -1, nullptr, Params);
    EXPECT_EQ(Params.Refresh, c.Inside); // the drag's mark goes
    EXPECT_FALSE(editor.DrawDragDrop());
}

// At scale 1 the strip runs from x 0 to 400 and y 80 to 100, and every edge is excluded, so (0,
// 90) and (200, 80) are refused. At scale 2 it runs from 0 to 800 and 160 to 200, so (799, 199) is
// accepted and (400, 200) is not.
const TStripCase kStripCases[] = {
    {"Inside", 1, 200, 90, true},
    {"NearTheCorner", 1, 1, 81, true},
    {"LeftEdge", 1, 0, 90, false},
    {"RightEdge", 1, 400, 90, false},
    {"TopEdge", 1, 200, 80, false},
    {"BottomEdgeIsTheBandsTop", 1, 200, 100, false},
    {"OnTheBand", 1, 200, 110, false},
    {"ScaledInside", 2, 799, 199, true},
    {"ScaledBottomEdge", 2, 400, 200, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, BandHeaderStrip, ::testing::ValuesIn(kStripCases), test::RowName());

TEST_F(InPlaceEditorsTest, ABandHandsEachDroppedFieldToTheObjectOfItsIndexTag) {
    Memo->SetIndexTag(1);
    Picture->SetIndexTag(2);
    TDataTree tree(A);
    // The variable in third place has no data set, so it binds nothing.
    tree.Select({tree.Fields[1], tree.Fields[2], tree.Var});
    Enter<TfrxInPlaceBandEditor>(*Band);
    EXPECT_TRUE(Band->DragDrop(&tree.Tree, 200, 90, Params));
    EXPECT_EQ(Memo->DataSet(), A);
    EXPECT_EQ(Memo->DataField(), u"f2"); // selection index 0 goes to IndexTag 1
    EXPECT_EQ(Picture->DataSet(), A);
    EXPECT_EQ(Picture->DataField(), u"f3");
    EXPECT_TRUE(Params.Modified);

    tree.Select({tree.Var}); // nothing with a data set: no object is reached
    Memo->SetDataField(u"kept");
    // The drop reports false when no object is reached, and the memo's field is left alone.
    EXPECT_FALSE(Band->DragDrop(&tree.Tree, 200, 90, Params));
    EXPECT_EQ(Memo->DataField(), u"kept");
}

// With preview editors, even entering the band with the mouse gives it no component editors.
TEST_F(InPlaceEditorsTest, TheBandEditorServesOnlyDesigners) {
    UseEditors(evPreview);
    Band->MouseEnter(nullptr, Params);
    EXPECT_EQ(Band->ComponentEditors(), nullptr);
}

} // namespace
} // namespace vgl
