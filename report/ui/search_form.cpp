/*
 * Builds a borderless search panel (a text box, three check boxes, a Find button and a hidden
 * result tree) and wires its events in the constructor. Enter clicks Find, the find-all box
 * toggles the tree, and Ctrl keys from any control reach FormKeyDown when the form sits inside
 * another form. Tree nodes only point at data that FNodeData owns. ResultOf and PageOf tell page
 * data from match data by dynamic_cast, and CleartrvFind empties the tree before freeing that
 * data.
 */
#include "report/ui/search_form.h"

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/resource_strings.h"
#include "report/ui/preview_window_interface.h"

namespace vgl {

VGL_DEFINE_CLASS(TTView) {}
VGL_DEFINE_CLASS(TfrxSearchForm) {}

void TTView::MouseWheelMessage(TPoint& mousePos) {
    mousePos = Point(32767, 32767);
}

namespace {

// Looks a caption up in the shared resource strings by key; every caption and the page-node prefix
// here go through it.
String Res(const char16_t* key) {
    return frxResourcesInstance().Get(key);
}

} // namespace

TfrxSearchForm::TfrxSearchForm(TComponent* owner) : TfrxBaseForm(owner) {
    SetBorderStyle(bsNone);
    SetKeyPreview(true);
    SetClientWidth(183);
    SetClientHeight(416);

    FPnlSearch = new TPanel(this);
    FPnlSearch->SetParent(this);
    FPnlSearch->SetBevelOuter(bvNone);
    FPnlSearch->SetShowCaption(false);
    FPnlSearch->SetAlign(alTop);
    FPnlSearch->SetHeight(185);
    FLblFind = new TLabel(this);
    FLblFind->SetParent(FPnlSearch);
    FLblFind->SetBounds(8, 8, 167, 13);
    FEdtFind = new TEdit(this);
    FEdtFind->SetParent(FPnlSearch);
    FEdtFind->SetBounds(8, 24, 167, 21);
    FEdtFind->SetTabStop(true);
    FGbSearch = new TGroupBox(this);
    FGbSearch->SetParent(FPnlSearch);
    FGbSearch->SetBounds(8, 52, 167, 92);
    FChkBeg = new TCheckBox(this);
    FChkBeg->SetParent(FGbSearch);
    FChkBeg->SetBounds(8, 18, 151, 17);
    FChkCase = new TCheckBox(this);
    FChkCase->SetParent(FGbSearch);
    FChkCase->SetBounds(8, 40, 151, 17);
    FChkFindAll = new TCheckBox(this);
    FChkFindAll->SetParent(FGbSearch);
    FChkFindAll->SetBounds(8, 62, 151, 17);
    FBtnFind = new TButton(this);
    FBtnFind->SetParent(FPnlSearch);
    FBtnFind->SetBounds(8, 152, 100, 25);

    // The result tree fills the rest of the form; it shows while "show all found" is ticked.
    FTrvFind = new TTView(this);
    FTrvFind->SetParent(this);
    // These bounds (185 + 231 = 416, the client height) hold only until alClient on the next line
    // sizes the tree to whatever the panel leaves.
    FTrvFind->SetBounds(0, FPnlSearch->Height(), FPnlSearch->Width(), 231);
    FTrvFind->SetAlign(alClient);
    FTrvFind->SetAutoExpand(true);
    FTrvFind->SetIndent(19);
    FTrvFind->SetTabOrder(1);
    FTrvFind->SetVisible(false);

    FChkFindAll->OnClick = [this](TObject*) { FTrvFind->SetVisible(FChkFindAll->Checked()); };
    FEdtFind->OnKeyPress = [this](TObject*, char16_t& key) {
        // Zeroing the key keeps the text box from handling Enter itself; the button's Click then
        // runs its own handler.
        if (key == u'\r') {
            key = 0;
            FBtnFind->Click();
        }
    };
    // Inside a preview the keys reach the window's form first, not this one: each control hands
    // the Ctrl keys to the form itself then.
    for (TWinControl* control :
         std::initializer_list<TWinControl*>{FEdtFind, FBtnFind, FChkBeg, FChkCase, FChkFindAll, FTrvFind})
        control->OnKeyDown = [this](TObject*, Word& key, TShiftState shift) {
            // When the form is its own top form, key preview already sends the key to KeyDown, so
            // handling it here as well would run FormKeyDown twice.
            if (GetParentForm(this) != this)
                FormKeyDown(key, shift);
        };
    TfrxSearchForm::UpdateResouces();
}

TfrxSearchForm::~TfrxSearchForm() {
    // The tree goes with the form; the data its nodes point to goes after it.
    FTrvFind->Items().Clear();
}

void TfrxSearchForm::UpdateResouces() {
    FLblFind->SetCaption(Res(u"301"));
    FChkCase->SetCaption(Res(u"305"));
    FBtnFind->SetCaption(Res(u"300"));
    FChkBeg->SetCaption(Res(u"304"));
    FGbSearch->SetCaption(Res(u"302"));
    FChkFindAll->SetCaption(Res(u"306"));
}

// Hiding stops after the base call; showing focuses the text box only when it can take the focus,
// but selects its text either way.
void TfrxSearchForm::SetVisible(bool value) {
    TfrxBaseForm::SetVisible(value);
    if (!value)
        return;
    if (FEdtFind->CanFocus())
        FEdtFind->SetFocus();
    FEdtFind->SelectAll();
}

// ---- Results ---------------------------------------------------------------------------------

void TfrxSearchForm::CleartrvFind() {
    FTrvFind->Items().Clear();
    FNodeData.clear();
}

// The pointer is taken before the move empties data; a null data gives a node that ResultOf and
// PageOf report as neither kind.
TTreeNode* TfrxSearchForm::AddNode(TTreeNode* parent, const String& text, std::unique_ptr<TfrxSearchNodeData> data) {
    TfrxSearchNodeData* held = data.get();
    FNodeData.push_back(std::move(data));
    return FTrvFind->Items().AddChildObject(parent, text, held);
}

// Only top-level nodes are scanned; a node without page data gives an empty optional, which never
// equals pageIndex.
TTreeNode* TfrxSearchForm::FindPageNode(int pageIndex) const {
    for (TTreeNode* node = FTrvFind->Items().GetFirstNode(); node; node = node->GetNextSibling())
        if (PageOf(node) == pageIndex)
            return node;
    return nullptr;
}

TTreeNode* TfrxSearchForm::AddPageNode(int pageIndex) {
    auto data = std::make_unique<TfrxSearchPageData>();
    data->PageIndex = pageIndex;
    // Page 0 is shown as number 1; the addition is done in long long before IntToStr.
    return AddNode(nullptr, Res(u"202") + u" " + IntToStr(pageIndex + 1LL), std::move(data));
}

TTreeNode* TfrxSearchForm::AddResultNode(TTreeNode* pageNode, const String& text,
                                         std::unique_ptr<TextSearchResult> result) {
    return AddNode(pageNode, text, std::move(result));
}

const TextSearchResult* TfrxSearchForm::ResultOf(const TTreeNode* node) {
    // Every node's Data must be null or a TfrxSearchNodeData, as the static_cast assumes; the
    // dynamic_cast then yields null for a page node.
    return node ? dynamic_cast<const TextSearchResult*>(static_cast<const TfrxSearchNodeData*>(node->Data())) : nullptr;
}

std::optional<int> TfrxSearchForm::PageOf(const TTreeNode* node) {
    const auto* page =
        node ? dynamic_cast<const TfrxSearchPageData*>(static_cast<const TfrxSearchNodeData*>(node->Data())) : nullptr;
    if (!page)
        return std::nullopt;
    return page->PageIndex;
}

// ---- Keys ------------------------------------------------------------------------------------

void TfrxSearchForm::KeyDown(Word& key, TShiftState shift) {
    TfrxBaseForm::KeyDown(key, shift);
    if (key != 0)
        FormKeyDown(key, shift);
}

void TfrxSearchForm::FormKeyDown(Word& key, TShiftState shift) {
    if (!shift.Contains(ssCtrl))
        return;
    // Copy and paste short cuts go for any Ctrl key, before F is checked; with no grandparent, or
    // one that is no preview window, that step is skipped.
    TWinControl* host = Parent() ? Parent()->Parent() : nullptr;
    auto* window = dynamic_cast<IfrxPreviewWindow*>(host);
    if (window)
        window->ClearCopyPasteShortCuts();
    if (key != 'F')
        return;
    // Zeroing the key ends its handling; the preview is focused only after the form is hidden.
    key = 0;
    if (window)
        window->SetFindButtonDown(false);
    auto* preview = dynamic_cast<IfrxPreviewControl*>(Owner());
    if (preview)
        preview->SetFindFmVisible(false);
    Hide();
    if (preview)
        preview->FocusPreview();
}

} // namespace vgl
