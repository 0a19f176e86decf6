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

namespace vgl {
namespace {

class TEventEditor : public TfrxPropertyEditor {
public:
    using TfrxPropertyEditor::TfrxPropertyEditor;
    String ClassName() const override { return u"TEventEditor"; }
};

/// The editor an inspector would make for the property: its class name, "(hidden)" for an entry
/// without editor class, "(none)" when no entry fits.
std::string PickedEditor(const TypeInfo* type, const TObject* object, const String& name) {
    TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
    const int index = editors.GetPropertyEditor(type, object, name);
    if (index < 0)
        return "(none)";
    const TfrxPropertyEditorClass editor = editors.GetPropertyEditorItem(index).EditorClass;
    return editor ? StringToUtf8(editor(nullptr)->ClassName()) : "(hidden)";
}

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
    for (TfrxCustomIOTransport* transport : GetIOTransportsCollection().Items())
        lines.push_back(
            "transport " + StringToUtf8(transport->ClassName()) + " " +
            StringToUtf8(
                SetToString(TypeInfoFor(TypeTag<TfrxFilterVisibility>{}), transport->Visibility().Bits(), true)) +
            " " + StringToUtf8(GetEnumName(TypeInfoFor(TypeTag<TfrxFilterVisibleState>{}), transport->CreatedFrom())));
    TfrxComponentEditorCollection& components = GetComponentEditorCollection();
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
    EXPECT_EQ(frxDefaultIODialogTransportClass().Class, &TfrxIOTransportFileDialog::StaticClassInfo());
    TfrxCustomIOTransport* instance = frxDefaultIODialogTransport();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->NoRegister()); // listed explicitly, not by itself

    FinalizeReportUi();
    EXPECT_EQ(GetPropertyEditorCollection().Count(), editorsBefore);
    EXPECT_EQ(GetIOTransportsCollection().Count(), transportsBefore);
    EXPECT_EQ(GetComponentEditorCollection().Count(), 0);
    EXPECT_FALSE(frxDefaultIODialogTransportClass());
    EXPECT_EQ(frxDefaultIODialogTransport(), nullptr);
    FinalizeReportUi(); // nothing left to remove
}

TEST(ReportUiStartUp, KeepsADialogTransportClassSetBefore) {
    SetfrxDefaultIODialogTransportClass(IOTransportClassOf<TfrxIOTransportFile>());
    InitializeReportUi();
    EXPECT_EQ(frxDefaultIODialogTransportClass().Class, &TfrxIOTransportFile::StaticClassInfo());
    EXPECT_EQ(frxDefaultIODialogTransport()->ClassName(), u"TfrxIOTransportFile");
    FinalizeReportUi();
    EXPECT_EQ(frxDefaultIODialogTransportClass().Class, &TfrxIOTransportFile::StaticClassInfo());
    SetfrxDefaultIODialogTransportClass({});
}

struct TPickCase {
    const char* Name;
    const TypeInfo* Type;
    const TObject* Object;
    const char16_t* Property;
    const char* Editor;
};

TEST(ReportUiStartUp, AnInspectorFindsTheEditorOfEachProperty) {
    InitializeReportUi();
    GetPropertyEditorCollection().RegisterEventEditor(&MakePropertyEditor<TEventEditor>);
    HideProperties(&TControl::StaticClassInfo(), u"Cursor");
    static const TypeInfo notifyEvent = AliasTypeInfo(TypeInfoFor(TypeTag<int>{}), u"TfrxNotifyEvent");
    TFont font;
    TButton button(nullptr);
    TComponent component(nullptr);
    const TPickCase cases[] = {
        {"a font's name", &TypeInfoFor(TypeTag<String>{}), &font, u"Name", "TfrxFontNameProperty"},
        {"a font's charset", &FontCharsetTypeInfo(), &font, u"charset", "TfrxFontCharsetProperty"},
        {"another string called Name", &TypeInfoFor(TypeTag<String>{}), &component, u"Name", "(none)"},
        {"a component's name", &ComponentNameTypeInfo(), &component, u"Name", "TfrxNameProperty"},
        {"a component name called otherwise", &ComponentNameTypeInfo(), &component, u"Title", "(none)"},
        {"any colour", &ColorTypeInfo(), &font, u"Color", "TfrxColorProperty"},
        {"a font property", &TFont::StaticClassInfo().Type(), &button, u"Font", "TfrxFontProperty"},
        {"a modal result", &ModalResultTypeInfo(), &button, u"ModalResult", "TfrxModalResultProperty"},
        {"a date", &DateTypeInfo(), &component, u"Due", "TfrxDateProperty"},
        {"a class name", &StringClassNameTypeInfo(), &component, u"Kind", "TfrxClassNameProperty"},
        {"an event", &notifyEvent, &button, u"OnClick", "TEventEditor"},
        {"a name hidden on an ancestor", &CursorTypeInfo(), &button, u"Cursor", "(hidden)"},
        {"the same type elsewhere", &CursorTypeInfo(), &component, u"Cursor", "TfrxCursorProperty"},
    };
    for (const TPickCase& c : cases)
        EXPECT_EQ(PickedEditor(c.Type, c.Object, c.Property), c.Editor) << c.Name;
    FinalizeReportUi();
}

TEST(HideProperties, EverySemicolonSplitsWithoutTrimming) {
    struct TCase {
        const char16_t* Names;
        std::vector<String> Hidden;
    };
    const TCase cases[] = {
        {u"ItemIndex;ItemsText", {u"ItemIndex", u"ItemsText"}},
        {u";;", {u"", u"", u""}},
        {u"a;;b", {u"a", u"", u"b"}},
        {u" Left ", {u" Left "}},
    };
    TfrxPropertyEditorCollection& editors = GetPropertyEditorCollection();
    for (const TCase& c : cases) {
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
        EXPECT_EQ(hidden, c.Hidden) << StringToUtf8(c.Names);
    }
}

} // namespace
} // namespace vgl
