// The graphics, forms, dialog and ini-file modules: what they register, in which order, and how
// their members answer before their handler branches exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/ini_files.h"
#include "report/foundation/initialization.h"
#include "report/model/report_model_init.h"
#include "script/bindings/bindings.h"
#include "script/bindings/event_kinds.h"
#include "script/bindings/forms_bindings.h"
#include "script/bindings/graphics_bindings.h"
#include "script/engine/initialization.h"
#include "script/engine/script_tools.h"
#include "script/engine/script_xml.h"
#include "tests/script/bindings/scripted.h"
#include "tests/script/bindings/support/bound_script.h"
#include "tests/support/rows.h"

namespace vgl {

namespace {

using test::StartBindingLibraries;

// Wraps a bound script started through StartBindingLibraries: Value reads a name the modules
// registered as a script variable (constants, Application), and Contents renders the script's
// contents tree as XML for the text searches below.
struct BoundRegistrations : test::TBoundScript {
    BoundRegistrations() : TBoundScript(StartBindingLibraries) {}
    Variant Value(const char16_t* name) { return Script.GetVariables(name); }
    std::string Contents() { return test::ContentsTreeXml(Script); }
};

// Each text found in `xml`, each after the one before it.
void ExpectInOrder(const std::string& xml, const std::vector<const char*>& texts) {
    // The search position only moves forward, one past each match, so every text must appear after
    // the previous one. A missing text leaves `at` where it was, so the texts after it are still
    // checked. Example: in "abcab" with texts {"b", "a"}, "b" is found at 1, the search resumes at
    // 2, and "a" is found at 3.
    size_t at = 0;
    for (const char* text : texts) {
        const size_t found = xml.find(text, at);
        EXPECT_NE(found, std::string::npos) << text << " missing or out of order";
        if (found != std::string::npos)
            at = found + 1;
    }
}

// Each search restarts one character past the last match, so overlapping matches count: "aa"
// occurs twice in "aaa".
size_t Occurrences(const std::string& xml, const std::string& text) {
    size_t n = 0;
    for (size_t at = xml.find(text); at != std::string::npos; at = xml.find(text, at + 1))
        ++n;
    return n;
}

// One constant whose script value must equal `Value` exactly, compared as an integer Variant.
struct TConstantCase {
    const char* Name; // the constant's name in scripts
    int Value;
};

const TConstantCase kConstantCases[] = {
    {"clRed", 255},
    {"clWhite", 16777215},
    {"clNone", 536870911},
    {"clBtnFace", -16777201},
    {"clScrollBar", -16777216},
    {"clDefault", 0x20000000},
    {"clMenuBar", -16777186},
    {"clMedGray", 0xA4A0A0},
    {"mrYesToAll", 14},
    {"mrAll", 12},
    {"crSize", -22},
    {"crSizeAll", -22},
    {"crHandPoint", -21},
    {"bsSizeToolWin", 5},
    {"VK_RETURN", 13},
    {"VK_F12", 123},
    {"VK_RBUTTON", 2},
    {"VK_F1", 112},
    {"VK_SCROLL", 145},
    {"VK_NUMPAD9", 105},
    {"taCenter", 2},
    {"fsStrikeout", 8},
    {"psInsideFrame", 6},
    {"pmNotXor", 15},
    {"akBottom", 8},
    {"caMinimize", 3},
    {"poDesktopCenter", 5},
    // The dialog sets: split at commas and trimmed, so uneven blanks leave clean names.
    {"ofNoChangeDir", 8},
    {"ofExtensionDifferent", 128},
    {"ofEnableSizing", 524288},
    {"fdNoVectorFonts", 1024},
    {"fdApplyButton", 32768},
    {"mbHelp", 1024},
    {"mtCustom", 4},
};

// Each row builds its own bound script, so no row depends on what another row registered or read.
class RegistrationConstant : public ::testing::TestWithParam<TConstantCase> {};

TEST_P(RegistrationConstant, Value) {
    BoundRegistrations b;
    const std::string name = GetParam().Name;
    // The name is widened byte by byte into a String, which holds only for ASCII names such as the
    // ones in the table.
    EXPECT_EQ(b.Value(String(name.begin(), name.end()).c_str()), Variant(GetParam().Value));
}

INSTANTIATE_TEST_SUITE_P(Rows, RegistrationConstant, ::testing::ValuesIn(kConstantCases), test::RowName());

} // namespace

// A system colour constant still names the platform's system colour.
TEST(RegistrationBindings, SystemColourConstants) {
    BoundRegistrations b;
    // A system colour constant is not an RGB value, so both sides go through ColorToRGB. That
    // checks that the script's constant resolves to the same platform colour as the host's
    // clBtnFace.
    EXPECT_EQ(ColorToRGB(b.Value(u"clBtnFace").AsInteger()), ColorToRGB(clBtnFace));
    EXPECT_EQ(fs_graphics::ScriptColor(clRed), clRed);
}

TEST(RegistrationBindings, PublishedPropertiesThroughTheHelpers) {
    // Set-typed published properties are written as the sum of their members' integer values and
    // read back in the same form. fsBold plus fsItalic gives the style {fsBold, fsItalic} and
    // reads back as 3; akLeft plus akRight reads back as 5.
    BoundRegistrations b;
    TFont font;
    const Variant f = Variant::FromObject(&font);
    b.Member(u"TFont", u"Style", f)->SetValue(b.Value(u"fsBold").AsInteger() + b.Value(u"fsItalic").AsInteger());
    EXPECT_EQ(font.GetStyle(), (TFontStyles{fsBold, fsItalic}));
    EXPECT_EQ(b.Member(u"TFont", u"Style", f)->GetValue(), Variant(3));
    b.Member(u"TFont", u"Color", f)->SetValue(b.Value(u"clRed"));
    EXPECT_EQ(font.GetColor(), clRed);

    TButton button(nullptr);
    const Variant c = Variant::FromObject(&button);
    b.Member(u"TButton", u"Anchors", c)->SetValue(b.Value(u"akLeft").AsInteger() + b.Value(u"akRight").AsInteger());
    EXPECT_EQ(button.Anchors(), (TAnchors{akLeft, akRight}));
    EXPECT_EQ(b.Member(u"TButton", u"Anchors", c)->GetValue(), Variant(5));
}

TEST(RegistrationBindings, ApplicationIsOneObjectForEveryScript) {
    // Two separate scripts must both hand out the host's single Application object, not a copy
    // made per script.
    BoundRegistrations first, second;
    EXPECT_EQ(first.Value(u"Application").AsObject(), &Application());
    EXPECT_EQ(second.Value(u"Application").AsObject(), first.Value(u"Application").AsObject());
}

namespace {

// The script's contents tree, built and checked once for the suite.
const std::string& RegisteredContents() {
    // A function-local static is built on the first call and shared by every later row in the
    // process, so the whole registration and XML rendering happens once for these suites.
    static const std::string xml = BoundRegistrations().Contents();
    return xml;
}

struct TSetMembersCase {
    const char* Name; // the set type
    size_t Count;
};

// The expected number of members each set type lists in the contents tree.
const TSetMembersCase kSetMembersCases[] = {
    {"TOpenOptions", 20}, {"TFontDialogOptions", 16}, {"TMsgDlgButtons", 11}, {"TFontStyles", 4}, {"TShiftState", 7},
};

class RegistrationSetMembers : public ::testing::TestWithParam<TSetMembersCase> {};

// The types group lists each set's members, split at commas and trimmed.
TEST_P(RegistrationSetMembers, AreCounted) {
    const std::string& xml = RegisteredContents();
    const std::string type = GetParam().Name;
    // `text="` is 6 characters and ": (" is 3, so `at + type.size() + 9` lands just after the
    // opening parenthesis. The list runs up to the first ')' after the match; for TFontStyles,
    // four names give three commas, and three commas plus one is 4.
    const size_t at = xml.find("text=\"" + type + ": (");
    ASSERT_NE(at, std::string::npos);
    const std::string list = xml.substr(at + type.size() + 9, xml.find(')', at) - at - type.size() - 9);
    // A blank anywhere in the list means some member name kept a space that should have been
    // trimmed away.
    EXPECT_EQ(list.find(' '), std::string::npos) << list;
    EXPECT_EQ(size_t(std::count(list.begin(), list.end(), ',') + 1), GetParam().Count);
}

INSTANTIATE_TEST_SUITE_P(Rows, RegistrationSetMembers, ::testing::ValuesIn(kSetMembersCases), test::RowName());

// The text of one class in the contents tree, up to the next class.
std::string ClassMembers(const std::string& xml, const std::string& cls) {
    // A missing class yields an empty text, so every member check for that row then fails along
    // with this one.
    const size_t at = xml.find("text=\"" + cls + " = class(");
    EXPECT_NE(at, std::string::npos) << cls;
    // The next search starts at `at + cls.size() + 9`, three characters into this class's own " =
    // class(", so it cannot find the same header again. With no later class, `next` is npos and
    // substr takes the rest of the XML.
    const size_t next = at == std::string::npos ? at : xml.find(" = class(", at + cls.size() + 9);
    return at == std::string::npos ? std::string() : xml.substr(at, next - at);
}

struct TClassMembersCase {
    const char* Name; // the class
    std::vector<const char*> Members;
};

// Each member is a prefix of its line in the tree. The first entry is the ancestor in parentheses,
// which the class header carries, so it is found before any member.
const TClassMembersCase kClassMembersCases[] = {
    {"TFont",
     {"(TPersistent)", "property Color: Integer", "property Style: TFontStyles", "function Create: Constructor"}},
    {"TCanvas",
     {"(TPersistent)", "function Create: Constructor", "procedure Draw(X, Y: Integer; Graphic: TGraphic)",
      "procedure Ellipse(", "procedure LineTo(", "procedure MoveTo(", "procedure Rectangle(", "procedure RoundRect(",
      "procedure StretchDraw(", "function TextHeight(", "procedure TextOut(", "function TextWidth(",
      "index property Pixels("}},
    {"TGraphic",
     {"(TPersistent)", "procedure LoadFromFile(", "procedure SaveToFile(", "property Height: Integer",
      "property Width: Integer"}},
    {"TPicture", {"(TPersistent)", "procedure LoadFromFile(", "property Height: Integer"}},
    {"TMetafileCanvas", {"(TCanvas)", "function Create(AMetafile: TMetafile; ReferenceDevice: Integer): Constructor"}},
    {"TBitmap", {"(TGraphic)", "property Canvas: TCanvas"}},
    {"TControl",
     {"(TComponent)", "property Anchors: TAnchors", "property Parent: TWinControl", "procedure Hide", "procedure Show",
      "procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer)", "event OnCanResize", "event OnClick",
      "event OnDblClick", "event OnMouseDown", "event OnMouseMove", "event OnMouseUp", "event OnResize"}},
    {"TWinControl", {"(TControl)", "procedure SetFocus", "procedure Invalidate", "event OnEnter", "event OnKeyUp"}},
    {"TCustomComboBox",
     {"(TWinControl)", "property DroppedDown: Boolean", "property ItemIndex: Integer", "event OnChange",
      "event OnDropDown", "event OnCloseUp"}},
    {"TCustomListBox", {"(TWinControl)", "property ItemIndex", "property SelCount", "index property Selected("}},
    {"TCustomForm",
     {"(TScrollingWinControl)", "procedure Close", "procedure Hide", "procedure Show", "function ShowModal: Integer",
      "event OnActivate", "event OnClose", "event OnCloseQuery", "event OnCreate", "event OnShow",
      "property Canvas: TCanvas", "property ModalResult: Integer"}},
    {"TApplication",
     {"(TComponent)", "procedure Minimize", "procedure ProcessMessages", "procedure Restore",
      "property ExeName: String"}},
    {"TScrollBox", {"(TScrollingWinControl)"}},
    {"TCommonDialog", {"(TComponent)", "function Execute: Boolean"}},
    {"TPrinterSetupDialog", {"(TCommonDialog)"}},
    {"TCustomIniFile",
     {"(TObject)", "function Create(const FileName: String): Constructor", "function ReadInteger(",
      "procedure WriteTime(", "function ReadBinaryStream(",
      "procedure WriteTStrings(const Section :String; Value :TStrings", "function ReadTStrings(",
      "property FileName: String"}},
    {"TMemIniFile",
     {"(TCustomIniFile)", "function Create(", "procedure WriteString(", "function ReadString(",
      "procedure ReadSectionValuesEx(", "procedure EraseSection(", "procedure Clear", "procedure GetStrings(",
      "procedure SetStrings(", "procedure SaveIniFileToStream(", "procedure LoadIniFileFromStream("}},
    {"TIniFile",
     {"(TCustomIniFile)", "procedure WriteString(", "procedure EraseSection(", "procedure SaveIniFileToStream("}},
};

class RegistrationClassMembers : public ::testing::TestWithParam<TClassMembersCase> {};

// The script's index lists classes by name; each class's members keep their order.
TEST_P(RegistrationClassMembers, ListedInOrder) {
    // ClassMembers limits the search to one class, so a member listed only under another class
    // cannot satisfy these rows.
    ExpectInOrder(ClassMembers(RegisteredContents(), GetParam().Name), GetParam().Members);
}

INSTANTIATE_TEST_SUITE_P(Rows, RegistrationClassMembers, ::testing::ValuesIn(kClassMembersCases), test::RowName());

} // namespace

TEST(RegistrationBindings, ContentsTreeListsEachClassOnce) {
    const std::string& xml = RegisteredContents();
    // Clear is expected under TMemIniFile's section, so finding it under TIniFile would mean a
    // member was listed in the wrong class.
    EXPECT_EQ(ClassMembers(xml, "TIniFile").find("procedure Clear"), std::string::npos);
    // The report module's picture walk meets TBitmap again and leaves it as it was.
    EXPECT_EQ(Occurrences(xml, "TBitmap = class("), 1u);
    EXPECT_EQ(Occurrences(xml, "TMetafile = class("), 1u);
    for (const char* f : {"function MessageDlg(", "function InputBox(", "function InputQuery("})
        EXPECT_NE(xml.find(f), std::string::npos) << f;
    EXPECT_EQ(Occurrences(xml, "text=\"cl"), 53u); // the 52 colours and the report module's clTransparent
}

TEST(RegistrationBindings, RegisteringOnFirstUseGivesWhatRegisteringAtOnceGives) {
    // A fresh script registers every module when it is first used; one that holds an item at
    // AddRTTI registers at once. Both show the same entries in the same order, with the same
    // members, and the same contents tree.
    BoundRegistrations later;
    // The variable gives the script an item before AddRTTI, so AddRTTI registers at once. Removing
    // it afterwards makes the entry counts of both scripts comparable, and reset releases the
    // removed item.
    TfsScript atOnce(nullptr);
    atOnce.AddVariable(u"zzOwn", u"Integer", 0);
    atOnce.AddRTTI();
    atOnce.Remove(atOnce.FindLocal(u"zzOwn")).reset();
    // More than 800 entries shows the modules really registered, not just a few core items.
    ASSERT_GT(atOnce.Count(), 800);
    ASSERT_EQ(later.Script.Count(), atOnce.Count());
    for (int i = 0; i < atOnce.Count(); ++i) {
        // ASSERT stops at the first index that differs, since every later index would then differ
        // too and flood the output.
        ASSERT_EQ(later.Script.GetItemName(i), atOnce.GetItemName(i)) << i;
        ASSERT_EQ(later.Script.GetItem(i)->ClassName(), atOnce.GetItem(i)->ClassName()) << i;
        if (const auto* a = dynamic_cast<const TfsClassVariable*>(atOnce.GetItem(i))) {
            // The class names at this index just compared equal, so the item of `later` is the
            // same class as `a`.
            const auto* b = static_cast<const TfsClassVariable*>(later.Script.GetItem(i));
            EXPECT_EQ(b->Ancestor(), a->Ancestor()) << i;
            EXPECT_EQ(b->MembersCount(), a->MembersCount()) << i;
            // Each class item must point back to the script that holds it, not to the script that
            // registered first.
            EXPECT_EQ(b->Program, &later.Script);
        }
    }
    EXPECT_EQ(later.Contents(), test::ContentsTreeXml(atOnce));
}

namespace {

// Every entry of `script` with its kind and, for a class item, its members with their kinds:
// what two registrations must agree on.
std::vector<std::string> Signature(const TfsScript& script) {
    // One line per entry, for example "NAME CLASS typ TYPENAME count ro | member typ count". Two
    // registrations agree only if every line, and so the order of entries and of members, matches.
    std::vector<std::string> lines;
    for (int i = 0; i < script.Count(); ++i) {
        const TObject* item = script.GetItem(i);
        std::string line = StringToUtf8(script.GetItemName(i)) + " " + StringToUtf8(item->ClassName());
        if (const auto* v = dynamic_cast<const TfsCustomVariable*>(item))
            line += " " + std::to_string(int(v->Typ)) + " " + StringToUtf8(v->TypeName) + " " +
                    std::to_string(v->Count()) + (v->IsReadOnly ? " ro" : "");
        if (const auto* c = dynamic_cast<const TfsClassVariable*>(item)) {
            for (int j = 0; j < c->MembersCount(); ++j) {
                const TfsCustomHelper* m = c->GetMembers(j);
                line += " | " + StringToUtf8(m->Name) + " " + std::to_string(int(m->Typ)) + " " +
                        std::to_string(m->Count()) + (m->IsReadOnly ? " ro" : "");
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

TEST(RegistrationBindings, EightThreadsRegisterAndFreeEveryModuleAlike) {
    // Libraries are started once on the main thread, so the eight threads only register and free
    // scripts.
    StartBindingLibraries();
    std::vector<std::string> expected;
    {
        // The reference script lives in a block, so it is freed before any thread starts.
        TfsScript reference(nullptr);
        reference.AddRTTI();
        expected = Signature(reference);
    }
    ASSERT_GT(expected.size(), 800u);
    // Each thread writes only its own counter, so no lock is needed; the counters are read only
    // after every join.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&expected, &mismatches, t] {
            // Six rounds per thread each make, register and destroy a script, so registration and
            // freeing overlap across threads.
            for (int round = 0; round < 6; ++round) {
                TfsScript s(nullptr);
                s.AddRTTI();
                if (Signature(s) != expected)
                    ++mismatches[t];
            }
        });
    for (auto& t : threads)
        t.join();
    for (size_t t = 0; t < mismatches.size(); ++t)
        EXPECT_EQ(mismatches[t], 0) << t;
}

namespace {

struct TEventKindCase {
    const char* Name;
    const char16_t* Class;
    const char16_t* Event;
    TClass Kind;
};

const TEventKindCase kEventKindCases[] = {
    {"ControlClick", u"TControl", u"OnClick", &TfsNotifyEvent::StaticClassInfo()},
    {"ControlMouseMove", u"TControl", u"OnMouseMove", &TfsMouseMoveEvent::StaticClassInfo()},
    {"WinControlKeyPress", u"TWinControl", u"OnKeyPress", &TfsKeyPressEvent::StaticClassInfo()},
    {"FormCloseQuery", u"TCustomForm", u"OnCloseQuery", &TfsCloseQueryEvent::StaticClassInfo()},
};

class RegistrationEventKind : public ::testing::TestWithParam<TEventKindCase> {};

TEST_P(RegistrationEventKind, NamesTheAdapter) {
    const TEventKindCase& c = GetParam();
    BoundRegistrations b;
    // dynamic_cast yields null when the member exists but is not an event helper, and the ASSERT
    // then reports it.
    auto* e = dynamic_cast<TfsEventHelper*>(b.Script.FindClass(c.Class)->Find(c.Event));
    ASSERT_NE(e, nullptr);
    // `Event` must be the adapter class that fits the event's signature, such as a close-query
    // adapter for OnCloseQuery.
    EXPECT_EQ(e->Event, c.Kind);
}

INSTANTIATE_TEST_SUITE_P(Rows, RegistrationEventKind, ::testing::ValuesIn(kEventKindCases), test::RowName());

} // namespace

TEST(RegistrationBindings, MembersForwardToTheModelAndUnknownNamesGiveZero) {
    BoundRegistrations b;
    TForm form(nullptr);
    const Variant f = Variant::FromObject(&form);
    // Reading ShowModal through the member runs the form's own method, and the form's
    // EInvalidOperation reaches the caller unchanged.
    EXPECT_THROW(b.Member(u"TForm", u"ShowModal", f)->GetValue(), EInvalidOperation);
    b.Member(u"TForm", u"ModalResult", f)->SetValue(1);
    EXPECT_EQ(form.ModalResult(), 1);
    // The Canvas getter returns the form's own canvas object, not a new one.
    EXPECT_EQ(fsScriptValueToObject(b.Member(u"TForm", u"Canvas", f)->GetValue()), &form.Canvas());
    // A form reached through a list-box member is refused before it is taken for one.
    auto* selected = b.Member(u"TListBox", u"Selected", f);
    selected->GetParam(0)->SetValue(0);
    EXPECT_THROW(selected->GetValue(), EInvalidCast);

    fs_forms::TFunctions* forms = nullptr;
    // The forms module's handler object is found by scanning the script's items for its type.
    for (int n = 0; n < b.Script.Count() && !forms; ++n)
        forms = dynamic_cast<fs_forms::TFunctions*>(b.Script.GetItem(n));
    ASSERT_NE(forms, nullptr);
    const TClass customForm = &TCustomForm::StaticClassInfo();
    // Names reach the handlers upper-cased. An unknown method or property on a matching class
    // answers Variant(0), not an error.
    EXPECT_EQ(forms->MethodHandler(&form, customForm, String(u"NOSUCHMETHOD"), nullptr), Variant(0));
    EXPECT_EQ(forms->PropertyGetter(&form, customForm, String(u"NOSUCHPROPERTY")), Variant(0));
    // A known method name on a class it does not belong to raises EInvalidCast instead of being
    // run on the wrong object.
    EXPECT_THROW(forms->MethodHandler(&form, &TButton::StaticClassInfo(), String(u"SHOWMODAL"), nullptr), EInvalidCast);
    // With no instance and no class, an unknown function name also answers 0.
    EXPECT_EQ(forms->MethodHandler(nullptr, nullptr, String(u"NOSUCHFUNCTION"), nullptr), Variant(0));
    // A write to an unknown property is ignored without raising.
    EXPECT_NO_THROW(forms->PropertySetter(&form, customForm, String(u"NOSUCHPROPERTY"), 1));
}

} // namespace vgl
