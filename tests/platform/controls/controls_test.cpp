/*
 * Checks the control classes through their reflection class info, ownership counts, published
 * properties read and written by name, font inheritance from the parent, control style flags and
 * the single application object. Controls made on the heap are given the form as owner and are not
 * freed by the tests themselves.
 */
#include "platform/controls/controls.h"

#include <gtest/gtest.h>

#include "platform/controls/dialogs.h"
#include "platform/controls/extra_controls.h"
#include "platform/rtl/reflection.h"

namespace vgl {

TEST(Controls, ClassesHaveTheirAncestorsAndAnOwner) {
    TForm form(nullptr);
    auto* button = new TButton(&form);
    auto* list = new TListBox(&form);
    // Both controls were made with the form as owner, so its component list counts two.
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_TRUE(button->InheritsFrom(&TWinControl::StaticClassInfo()));
    EXPECT_TRUE(list->InheritsFrom(&TCustomListBox::StaticClassInfo()));
    EXPECT_TRUE(form.InheritsFrom(&TScrollingWinControl::StaticClassInfo()));
    EXPECT_EQ(ClassNameOf(TLabel::StaticClassInfo().Parent()), u"TControl");
    EXPECT_EQ(ClassNameOf(TSaveDialog::StaticClassInfo().Parent()), u"TCommonDialog");
    // Made through the class table under an owner, as stored forms and scripts make them.
    TObject& made = TComboBox::StaticClassInfo().CreateComponent(form);
    // The class table makes the class it was asked for, not an instance of its parent class.
    EXPECT_EQ(made.ClassName(), u"TComboBox");
}

TEST(Controls, AnchorsArePublishedWithLeftAndTopByDefault) {
    TEdit edit(nullptr);
    // Anchors read as an ordinal bit set, where 3 is the first two bits, left and top. Writing 5
    // sets the first and third bits, which read back as akLeft and akRight.
    EXPECT_EQ(GetOrdProp(edit, u"Anchors"), 3);
    SetOrdProp(edit, u"Anchors", 5);
    EXPECT_EQ(edit.Anchors(), (TAnchors{akLeft, akRight}));
    EXPECT_EQ(GetSetProp(edit, u"Anchors"), u"akLeft,akRight");
}

TEST(Controls, ParentFontAndControlStyle) {
    TForm form(nullptr);
    form.Font().SetName(u"Courier New");
    form.Font().SetSize(12);
    TButton button(nullptr);
    button.SetParent(&form);
    EXPECT_EQ(button.Font().GetName(), u"Tahoma"); // its own font by default
    // Turning ParentFont on copies the parent form's font, seen here in its size of 12.
    button.SetParentFont(true);
    EXPECT_EQ(button.Font().GetSize(), 12);
    TPanel panel(nullptr);
    panel.SetParent(&form);
    button.SetParent(&panel);
    EXPECT_EQ(button.Font().GetName(), u"Tahoma"); // the new parent's font
    // Containers accept child controls; controls whose text is their content show no caption.
    EXPECT_TRUE(form.ControlStyle().Contains(csAcceptsControls));
    EXPECT_TRUE(panel.ControlStyle().Contains(csAcceptsControls));
    EXPECT_FALSE(button.ControlStyle().Contains(csAcceptsControls));
    EXPECT_TRUE(button.ControlStyle().Contains(csSetCaption));
    EXPECT_FALSE(TEdit(nullptr).ControlStyle().Contains(csSetCaption));
    EXPECT_FALSE(TListBox(nullptr).ControlStyle().Contains(csSetCaption));
}

TEST(Controls, OneApplicationForTheProcess) {
    // Application returns the same object on every call, so its state, such as the main form, is
    // shared by every test in the process.
    EXPECT_EQ(&Application(), &Application());
    EXPECT_EQ(Application().ClassName(), u"TApplication");
}

} // namespace vgl
