// The check box, list box and combo box modules: the style enumerations, the item index through
// the views' own setter, the combo box's text, and the common base listed once.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "report/model/check_box_view.h"
#include "report/model/list_control_view.h"
#include "script/engine/script_tools.h"
#include "script/engine/script_xml.h"
#include "tests/script/bindings/scripted.h"

namespace vgl {
namespace {

// Assigning csPlus and usMinus from the script reaches the C++ getters unchanged, and Log prints
// the stored check style as the number 3 rather than as the enumeration name.
TEST(FormControlBindings, CheckStyleFromAScriptStoresItsOrdinal) {
    test::TScripted s;
    TfrxCheckBoxView box(nullptr);
    s.Script.AddObject(u"Box", &box);
    EXPECT_EQ(s.Run(u"begin Box.CheckStyle := csPlus; Box.UncheckStyle := usMinus; Log(Box.CheckStyle) end."), "");
    EXPECT_EQ(box.CheckStyle(), csPlus);
    EXPECT_EQ(box.UncheckStyle(), usMinus);
    EXPECT_EQ(s.Log(), "3");
}

// The list has three items, so index 2 is kept and 5 is dropped without raising an error (Run
// returns ""), which leaves the logged index at 2. The combo's index 1 makes Text "y", and the
// later -4 is dropped in the same way, so the combo stays at 1. The expected log "2 y 1" traces
// these three steps.
TEST(FormControlBindings, ItemIndexGoesThroughTheSettersRangeRule) {
    test::TScripted s;
    TfrxListBoxView list(nullptr);
    list.SetItemsText(u"a\r\nb\r\nc");
    TfrxComboBoxView combo(nullptr);
    combo.SetItemsText(u"x\r\ny\r\nz");
    s.Script.AddObject(u"List", &list);
    s.Script.AddObject(u"Combo", &combo);
    EXPECT_EQ(s.Run(u"begin List.ItemIndex := 2; List.ItemIndex := 5; Log(List.ItemIndex); "
                    u"Combo.ItemIndex := 1; Log(Combo.Text); Combo.ItemIndex := -4; Log(Combo.ItemIndex) end."),
              "");
    EXPECT_EQ(s.Log(), "2 y 1");
    EXPECT_EQ(list.ItemIndex(), 2);
}

// 'typed' matches no item, yet the index set from C++ beforehand stays 1: writing Text does not
// search the items or reset the selection.
TEST(FormControlBindings, SettingTheComboTextLeavesItsItemIndex) {
    test::TScripted s;
    TfrxComboBoxView combo(nullptr);
    combo.SetItemsText(u"x\r\ny");
    combo.SetItemIndex(1);
    s.Script.AddObject(u"Combo", &combo);
    EXPECT_EQ(s.Run(u"begin Combo.Text := 'typed'; Log(Combo.ItemIndex) end."), "");
    EXPECT_EQ(combo.Text(), u"typed");
    EXPECT_EQ(combo.ItemIndex(), 1);
    EXPECT_EQ(s.Log(), "1");
}

TEST(FormControlBindings, TheCommonBaseIsListedOnceAfterTheViewsAncestor) {
    test::TScripted s;
    TfsXMLDocument doc;
    doc.Root()->SetName(u"contents");
    fsBuildContentsTree(s.Script, *doc.Root(), false);
    // The process id goes into the file name so that test processes running at the same time do
    // not write the same file. The file is read into memory and removed before any assertion can
    // stop the test.
    const std::string path = "/tmp/vgl_form_control_contents_" + std::to_string(::getpid()) + ".xml";
    doc.SaveToFile(String(path.begin(), path.end()));
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::remove(path.c_str());
    const std::string xml = text.str();
    int count = 0;
    // Each search starts one character past the previous match, so one declaration is counted once
    // and the loop ends at npos.
    for (std::size_t at = xml.find("TfrxCustomListControlView = class("); at != std::string::npos;
         at = xml.find("TfrxCustomListControlView = class(", at + 1))
        ++count;
    EXPECT_EQ(count, 1);
    // The ASSERT ends the test before the next line dereferences FindClass's result. The later
    // lookups have no such guard.
    ASSERT_NE(s.Script.FindClass(u"TfrxComboBoxView"), nullptr);
    EXPECT_EQ(s.Script.FindClass(u"TfrxComboBoxView")->Ancestor(), u"TfrxCustomListControlView");
    EXPECT_EQ(s.Script.FindClass(u"TfrxListBoxView")->Ancestor(), u"TfrxCustomListControlView");
    EXPECT_EQ(s.Script.FindClass(u"TfrxCustomListControlView")->Ancestor(), u"TfrxView");
    EXPECT_EQ(s.Script.FindClass(u"TfrxCheckBoxView")->Ancestor(), u"TfrxView");
}

} // namespace
} // namespace vgl
