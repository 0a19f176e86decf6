/*
 * Tests the report UI's start-up and shut-down of three registries: the property editors it
 * appends, the file dialog transport it lists and makes the default, and the component editors it
 * adds. It then checks which editor the property editor collection picks for a given property, and
 * how HideProperties splits a list of names. Dump renders each entry added after a given property
 * editor count, plus every transport and component editor, one line each, so a single expectation
 * pins both content and order. Most tests pair InitializeReportUi with FinalizeReportUi; the pick
 * suite keeps one start-up for all of its rows.
 */
#include "report/ui/initialization.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/rtl/component.h"
#include "platform/rtl/sysutils.h"
#include "report/model/barcode_view.h"
#include "report/model/io_transport.h"
#include "report/model/object_registries.h"
#include "report/ui/io_transport_file_dialog.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

// A property editor known only by its class name, registered as the event editor so a row can see
// it picked.
class TEventEditor : public TfrxPropertyEditor {
public:
    using TfrxPropertyEditor::TfrxPropertyEditor;
    String ClassName() const override { return u"TEventEditor"; }
};

/// The editor an inspector would make for the property: its class name, "(hidden)" for an entry
/// without editor class, "(none)" when no entry fits.
std::string PickedEditor(const TypeInfo* type, const TObject* object, const String& name) {
    TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
    // Returns the index of the fitting entry, or a negative number when none fits.
    const int index = editors.GetPropertyEditor(type, object, name);
    if (index < 0)
        return "(none)";
    const TfrxPropertyEditorClass editor = editors.GetPropertyEditorItem(index).EditorClass;
    // An entry whose editor class is null hides the property. Otherwise an editor is built with no
    // owner just to read its class name.
    return editor ? StringToUtf8(editor(nullptr)->ClassName()) : "(hidden)";
}

// Renders an entry as type | component class | property name | editor, with "any" for each unset
// field.
std::string Describe(const TfrxPropertyEditorItem& item) {
    std::string text = item.PropertyType ? StringToUtf8(item.PropertyType->Name) : "any";
    text += " | " + (item.ComponentClass ? StringToUtf8(item.ComponentClass->Name()) : std::string("any"));
    text += " | " + (item.PropertyName.empty() ? std::string("any") : StringToUtf8(item.PropertyName));
    return text + " | " + (item.EditorClass ? StringToUtf8(item.EditorClass(nullptr)->ClassName()) : "(hidden)");
}

/// What the start-up added to the registries, one line each.
std::vector<std::string> Dump(int editorsBefore) {
    std::vector<std::string> lines;
    TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
    for (int i = editorsBefore; i < editors.Count(); ++i)
        lines.push_back(Describe(editors.GetPropertyEditorItem(i)));
    // Each transport shows its visibility set in brackets and the name of the place it was created
    // from.
    for (TfrxCustomIOTransport* transport : GetIOTransportsCollection().Items())
        lines.push_back(
            "transport " + StringToUtf8(transport->ClassName()) + " " +
            StringToUtf8(
                SetToString(TypeInfoFor(TypeTag<TfrxFilterVisibility>{}), transport->Visibility().Bits(), true)) +
            " " + StringToUtf8(GetEnumName(TypeInfoFor(TypeTag<TfrxFilterVisibleState>{}), transport->CreatedFrom())));
    TfrxComponentEditorCollection& components = GetComponentEditorCollection();
    // Component editors are listed from the first, as the collection is expected to be empty
    // before start-up and after shut-down.
    for (int i = 0; i < components.Count(); ++i) {
        const TfrxComponentEditorItem& item = components.GetComponentEditorItem(i);
        lines.push_back("component " + StringToUtf8(item.ComponentClass->Name()) + " | " +
                        StringToUtf8(item.ComponentEditor(nullptr, nullptr, nullptr)->ClassName()));
    }
    return lines;
}

TEST(ReportUiStartUp, RegistersItsEntriesInOrderAndRemovesThemAgain) {
    const int editorsBefore = GetPropertyEditorCollection().Count();
    const int transportsBefore = GetIOTransportsCollection().Count();
    InitializeReportUi();
    InitializeReportUi(); // a second start-up adds nothing
    // Seventeen property editor entries, one transport and three component editors. The hidden
    // entries take ItemIndex and ItemsText off the combo and list box views.
    EXPECT_EQ(Dump(editorsBefore), (std::vector<std::string>{
                                       "TComponentName | any | Name | TfrxNameProperty",
                                       "TColor | any | any | TfrxColorProperty",
                                       "TFont | any | any | TfrxFontProperty",
                                       "string | TFont | Name | TfrxFontNameProperty",
                                       "Integer | TFont | Charset | TfrxFontCharsetProperty",
                                       "TModalResult | any | any | TfrxModalResultProperty",
                                       "TShortCut | any | any | TfrxShortCutProperty",
                                       "TCursor | any | any | TfrxCursorProperty",
                                       "TDateTime | any | any | TfrxDateTimeProperty",
                                       "TDate | any | any | TfrxDateProperty",
                                       "TTime | any | any | TfrxTimeProperty",
                                       "TfrxStringClassName | any | any | TfrxClassNameProperty",
                                       "any | TfrxComboBoxView | ItemIndex | (hidden)",
                                       "any | TfrxComboBoxView | ItemsText | (hidden)",
                                       "TWideStrings | TfrxCustomListControlView | Items | TfrxItemsProperty",
                                       "any | TfrxListBoxView | ItemIndex | (hidden)",
                                       "any | TfrxListBoxView | ItemsText | (hidden)",
                                       "transport TfrxIOTransportFileDialog [fvDesigner,fvPreview,fvExport] fvOther",
                                       "component TfrxBarCodeView | TfrxBarcodeEditor",
                                       "component TfrxComboBoxView | TfrxComboBoxEditor",
                                       "component TfrxListBoxView | TfrxListBoxEditor",
                                   }));
    // Start-up makes the file dialog transport the default dialog transport class when none was
    // set.
    EXPECT_EQ(frxDefaultIODialogTransportClass().Class, &TfrxIOTransportFileDialog::StaticClassInfo());
    TfrxCustomIOTransport* instance = frxDefaultIODialogTransport();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->NoRegister()); // listed explicitly, not by itself

    FinalizeReportUi();
    // Shut-down removes exactly what start-up added, and resets the default class and its
    // instance.
    EXPECT_EQ(GetPropertyEditorCollection().Count(), editorsBefore);
    EXPECT_EQ(GetIOTransportsCollection().Count(), transportsBefore);
    EXPECT_EQ(GetComponentEditorCollection().Count(), 0);
    EXPECT_FALSE(frxDefaultIODialogTransportClass());
    EXPECT_EQ(frxDefaultIODialogTransport(), nullptr);
    FinalizeReportUi(); // nothing left to remove
}

TEST(ReportUiStartUp, KeepsADialogTransportClassSetBefore) {
    // A class chosen before start-up is kept through both start-up and shut-down.
    SetfrxDefaultIODialogTransportClass(IOTransportClassOf<TfrxIOTransportFile>());
    InitializeReportUi();
    EXPECT_EQ(frxDefaultIODialogTransportClass().Class, &TfrxIOTransportFile::StaticClassInfo());
    EXPECT_EQ(frxDefaultIODialogTransport()->ClassName(), u"TfrxIOTransportFile");
    FinalizeReportUi();
    EXPECT_EQ(frxDefaultIODialogTransportClass().Class, &TfrxIOTransportFile::StaticClassInfo());
    // Clears the class so later tests find no default set.
    SetfrxDefaultIODialogTransportClass({});
}

// Which of the fixture's objects a property is looked up on.
enum class THolder { Font, Button, Component };

// Type is a function returning the property's type information; Editor is the result PickedEditor
// must give.
struct TPickCase {
    const char* Name;
    const TypeInfo* (*Type)();
    THolder Holder;
    const char16_t* Property;
    const char* Editor;
};

/// The start-up's editors, an event editor after them and the cursor hidden on controls.
class ReportUiStartUpPicks : public ::testing::TestWithParam<TPickCase> {
protected:
    static void SetUpTestSuite() {
        InitializeReportUi();
        // The event editor goes after the start-up's entries.
        GetPropertyEditorCollection().RegisterEventEditor(&MakePropertyEditor<TEventEditor>);
        // Cursor is hidden on TControl, so a button, being a control, gets the hidden entry while
        // a plain component still gets the cursor editor.
        HideProperties(&TControl::StaticClassInfo(), u"Cursor");
    }
    static void TearDownTestSuite() { FinalizeReportUi(); }

    const TObject* Holder(THolder holder) const {
        switch (holder) {
        case THolder::Font:
            return &FFont;
        case THolder::Button:
            return &FButton;
        case THolder::Component:
            break;
        }
        // The Component case breaks out of the switch and lands here.
        return &FComponent;
    }

    TFont FFont;
    TButton FButton{nullptr};
    TComponent FComponent{nullptr};
};

TEST_P(ReportUiStartUpPicks, TheEditorOfTheProperty) {
    const TPickCase& c = GetParam();
    EXPECT_EQ(PickedEditor(c.Type(), Holder(c.Holder), c.Property), c.Editor);
}

const TypeInfo* StringType() {
    return &TypeInfoFor(TypeTag<String>{});
}

// The rows show how entries are matched. A string called Name outside TFont fits no entry. The
// lower-case "charset" still matches the Charset entry. The component-name type is bound to the
// property called Name only.
const TPickCase kPicks[] = {
    {"AFontsName", StringType, THolder::Font, u"Name", "TfrxFontNameProperty"},
    {"AFontsCharset", [] { return &FontCharsetTypeInfo(); }, THolder::Font, u"charset", "TfrxFontCharsetProperty"},
    {"AnotherStringCalledName", StringType, THolder::Component, u"Name", "(none)"},
    {"AComponentsName", [] { return &ComponentNameTypeInfo(); }, THolder::Component, u"Name", "TfrxNameProperty"},
    {"AComponentNameCalledOtherwise", [] { return &ComponentNameTypeInfo(); }, THolder::Component, u"Title", "(none)"},
    {"AnyColour", [] { return &ColorTypeInfo(); }, THolder::Font, u"Color", "TfrxColorProperty"},
    {"AFontProperty", [] { return &TFont::StaticClassInfo().Type(); }, THolder::Button, u"Font", "TfrxFontProperty"},
    {"AModalResult", [] { return &ModalResultTypeInfo(); }, THolder::Button, u"ModalResult", "TfrxModalResultProperty"},
    {"ADate", [] { return &DateTypeInfo(); }, THolder::Component, u"Due", "TfrxDateProperty"},
    {"AClassName", [] { return &StringClassNameTypeInfo(); }, THolder::Component, u"Kind", "TfrxClassNameProperty"},
    {"AnEvent",
     [] {
         // An int alias named TfrxNotifyEvent serves as the event type. It is static so the
         // returned pointer stays valid after the lambda returns.
         static const TypeInfo notifyEvent = AliasTypeInfo(TypeInfoFor(TypeTag<int>{}), u"TfrxNotifyEvent");
         return &notifyEvent;
     },
     THolder::Button, u"OnClick", "TEventEditor"},
    {"ANameHiddenOnAnAncestor", [] { return &CursorTypeInfo(); }, THolder::Button, u"Cursor", "(hidden)"},
    {"TheSameTypeElsewhere", [] { return &CursorTypeInfo(); }, THolder::Component, u"Cursor", "TfrxCursorProperty"},
};
INSTANTIATE_TEST_SUITE_P(Properties, ReportUiStartUpPicks, ::testing::ValuesIn(kPicks), test::RowName());

struct THideCase {
    const char* Name;
    const char16_t* Names;
    std::vector<String> Hidden;
};

class HidePropertiesOfAList : public ::testing::TestWithParam<THideCase> {};

// Each name becomes an entry with no type, TButton as its class and no editor class. The loop
// collects the names of the entries added after the count taken first.
TEST_P(HidePropertiesOfAList, EverySemicolonSplitsWithoutTrimming) {
    const THideCase& c = GetParam();
    TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
    const int before = editors.Count();
    HideProperties(&TButton::StaticClassInfo(), c.Names);
    std::vector<String> hidden;
    for (int i = before; i < editors.Count(); ++i) {
        const TfrxPropertyEditorItem& item = editors.GetPropertyEditorItem(i);
        EXPECT_EQ(item.PropertyType, nullptr);
        EXPECT_EQ(item.ComponentClass, &TButton::StaticClassInfo());
        EXPECT_EQ(item.EditorClass, nullptr);
        hidden.push_back(item.PropertyName);
    }
    EXPECT_EQ(hidden, c.Hidden);
}

// Each semicolon splits, so ";;" gives three empty names and the spaces around " Left " are kept.
const THideCase kHidden[] = {
    {"TwoNames", u"ItemIndex;ItemsText", {u"ItemIndex", u"ItemsText"}},
    {"OnlySemicolons", u";;", {u"", u"", u""}},
    {"EmptyBetween", u"a;;b", {u"a", u"", u"b"}},
    {"Spaces", u" Left ", {u" Left "}},
};
INSTANTIATE_TEST_SUITE_P(Lists, HidePropertiesOfAList, ::testing::ValuesIn(kHidden), test::RowName());

} // namespace
} // namespace vgl
