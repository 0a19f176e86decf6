#pragma once
// What the in-place editor tests share: a report with the data set A (fields f1, f2, f3), a
// master data band on A holding a memo and a picture view, the editor instances a display makes,
// the display itself (a panel on a form) and the parameters it hands its editors.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/png_image.h"

#include "platform/controls/extra_controls.h"
#include "platform/controls/forms.h"
#include "platform/controls/tree_view.h"
#include "report/foundation/initialization.h"
#include "report/foundation/resource_strings.h"
#include "report/model/bands.h"
#include "report/model/component_editors.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "report/model/selected_objects.h"
#include "report/ui/in_place_registration.h"
#include "script/engine/initialization.h"
#include "tests/report/ui/reference_picture.h"
#include "tests/support/shell.h"

namespace vgl::test {

/// The designer's tool images, which a host hands the program, for the life of the object: tile
/// i of 113 is a square of its own colour on a white ground (white is left out when drawn).
class TMainButtonImages {
public:
    TMainButtonImages() {
        constexpr int count = 113, side = 16;
        TBitmap strip(count * side, side);
        TCanvas& canvas = strip.Canvas();
        canvas.Brush().SetColor(clWhite);
        canvas.FillRect(Rect(0, 0, count * side, side));
        for (int i = 0; i < count; ++i) {
            canvas.Brush().SetColor(TColor(0x102030 * (i % 7 + 1) + i));
            canvas.FillRect(Rect(i * side + 3, 3, i * side + 13, 13));
        }
        strip.SetTransparentColor(clWhite);
        frxResourcesInstance().SetButtonImages(strip, true);
    }
    ~TMainButtonImages() { frxResourcesInstance().SetButtonImages(TBitmap(), true); }
    TMainButtonImages(const TMainButtonImages&) = delete;
    TMainButtonImages& operator=(const TMainButtonImages&) = delete;
};

class InPlaceEditorsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        RegisterInPlaceEditors();
    }
    static void TearDownTestSuite() { UnregisterInPlaceEditors(); }

    InPlaceEditorsTest() {
        A = new TfrxUserDataSet(&Report);
        A->SetUserName(u"A");
        for (const char16_t* field : {u"f1", u"f2", u"f3"})
            A->Fields()->Add(field);
        Report.DataSets().Add(A);
        Page = new TfrxReportPage(&Report);
        Page->SetParent(&Report);
        Band = new TfrxMasterData(Page);
        Band->SetParent(Page);
        Band->SetName(u"MasterData1");
        Band->SetBounds(0, 100, 400, 40);
        Band->SetDataSet(A);
        Memo = new TfrxMemoView(Band);
        Memo->SetParent(Band);
        Memo->SetName(u"Memo1");
        Memo->SetBounds(10, 5, 100, 30);
        Picture = new TfrxPictureView(Band);
        Picture->SetParent(Band);
        Picture->SetName(u"Picture1");
        Picture->SetBounds(200, 5, 80, 30);
        Host.SetBounds(0, 0, 640, 480);
        Display->SetParent(&Host);
        Display->SetBounds(20, 30, 600, 400);
        Params.Sender = Display;
        Params.SelectionList = &Selection;
        UseEditors(evDesigner);
    }
    ~InPlaceEditorsTest() override {
        Editors.reset(); // the editors let go of their objects first
        Application().ProcessMessages();
    }

    /// New editor instances for a designer or a preview (the parameters say which).
    void UseEditors(TfrxComponentEditorVisibilityState state) {
        Editors.reset();
        Editors = frxComponentEditorsInstance().CreateEditorsInstances(state, Display);
        Params.EditorsList = Editors.get();
        Params.EventSender = state == evPreview ? esPreview : esDesigner;
    }

    /// The object's editor of class E after the mouse entered the object.
    template <class E> E& Enter(TfrxComponent& object) {
        object.MouseEnter(nullptr, Params);
        TfrxComponentEditorsManager* manager = object.ComponentEditors();
        EXPECT_NE(manager, nullptr);
        if (manager)
            for (TfrxInPlaceEditor* editor : manager->Editors())
                if (auto* found = dynamic_cast<E*>(editor))
                    return *found;
        throw std::runtime_error("the object has no such editor");
    }

    /// A data tree as the data tree form builds one: the data set node A with its field nodes,
    /// each carrying the data set, and a node "Var" without data set; several may be selected.
    struct TDataTree {
        explicit TDataTree(TfrxDataSet* dataSet) {
            Tree.SetMultiSelect(true);
            TTreeNode* root = Tree.Items().AddChild(nullptr, u"Data");
            Set = Tree.Items().AddChildObject(root, u"A", dataSet);
            for (const char16_t* field : {u"f1", u"f2", u"f3"})
                Fields.push_back(Tree.Items().AddChildObject(Set, field, dataSet));
            Var = Tree.Items().AddChild(root, u"Var");
        }
        /// Selects the nodes in this order.
        void Select(std::initializer_list<TTreeNode*> nodes) {
            Tree.ClearSelection();
            for (TTreeNode* node : nodes)
                Tree.Select(node, {ssCtrl});
        }
        TTreeView Tree{nullptr};
        TTreeNode* Set;
        std::vector<TTreeNode*> Fields;
        TTreeNode* Var;
    };

    TfrxReport Report{nullptr};
    TfrxUserDataSet* A;
    TfrxReportPage* Page;
    TfrxMasterData* Band;
    TfrxMemoView* Memo;
    TfrxPictureView* Picture;
    TForm Host{nullptr};
    TPanel* Display = new TPanel(&Host);
    TfrxSelectedObjectsList Selection;
    TfrxInteractiveEventsParams Params;
    std::unique_ptr<TfrxComponentEditorsList> Editors;
};

} // namespace vgl::test
