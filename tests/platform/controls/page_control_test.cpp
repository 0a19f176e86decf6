// Page controls: the pages are the tab-sheet children, one shown at a time; the user's pick of a
// tab may be refused; a hidden tab takes no place and cannot be picked.

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/controls/controls_test_support.h"

#include "platform/controls/controls.h"
#include "platform/controls/forms.h"
#include "platform/controls/page_control.h"
#include "platform/rtl/exceptions.h"

namespace vgl {
namespace {

struct TThreePages {
    TThreePages() : form(nullptr), pages(&form), a(&form), b(&form), c(&form), other(&form) {
        pages.SetParent(&form);
        pages.SetTabHeight(20);
        pages.SetBounds(10, 10, 200, 150);
        a.SetPageControl(&pages);
        other.SetParent(&pages); // a plain child is no page
        b.SetPageControl(&pages);
        c.SetPageControl(&pages);
    }
    TForm form;
    TPageControl pages;
    TTabSheet a, b, c;
    TButton other;
};

TEST(PageControl, PagesAreTheSheetChildrenAndTheFirstShows) {
    TThreePages p;
    ASSERT_EQ(p.pages.PageCount(), 3);
    EXPECT_EQ(p.pages.Pages(1), &p.b);
    EXPECT_THROW(p.pages.Pages(3), EListError);
    EXPECT_EQ(p.pages.ActivePage(), &p.a);
    EXPECT_TRUE(p.a.Visible());
    EXPECT_FALSE(p.b.Visible());
    EXPECT_EQ(p.c.PageIndex(), 2);
    // A page fills the area below the tab row, 4 pixels in.
    EXPECT_EQ(p.a.BoundsRect(), Rect(4, 24, 196, 146));

    p.pages.SetActivePageIndex(2);
    EXPECT_TRUE(p.c.Visible());
    EXPECT_FALSE(p.a.Visible());
    p.pages.SetActivePageIndex(7);
    EXPECT_EQ(p.pages.ActivePage(), nullptr);
    EXPECT_FALSE(p.c.Visible());

    // A page that leaves takes its place with it; when it was shown, the first page shows.
    p.pages.SetActivePage(&p.b);
    p.b.SetPageControl(nullptr);
    EXPECT_EQ(p.pages.PageCount(), 2);
    EXPECT_EQ(p.b.PageIndex(), -1);
    EXPECT_EQ(p.pages.ActivePage(), &p.a);
    // A sheet of another page control cannot be made active here.
    p.pages.SetActivePage(&p.b);
    EXPECT_EQ(p.pages.ActivePage(), &p.a);
}

TEST(PageControl, TheUsersPickAsksOnChangingAndSkipsHiddenTabs) {
    TThreePages p;
    std::string log;
    bool allow = false;
    p.pages.OnChanging = [&](TObject*, bool& allowChange) {
        log += "changing ";
        allowChange = allow;
    };
    p.pages.OnChange = [&](TObject*) { log += "change "; };
    EXPECT_FALSE(p.pages.SelectPage(&p.b));
    EXPECT_EQ(p.pages.ActivePage(), &p.a);
    allow = true;
    EXPECT_TRUE(p.pages.SelectPage(&p.b));
    EXPECT_EQ(p.pages.ActivePage(), &p.b);
    EXPECT_FALSE(p.pages.SelectPage(&p.b)); // already shown
    EXPECT_EQ(log, "changing changing change ");

    p.a.SetTabVisible(false);
    EXPECT_EQ(p.pages.TabCount(), 2);
    EXPECT_EQ(p.a.TabIndex(), -1);
    EXPECT_EQ(p.c.TabIndex(), 1);
    EXPECT_EQ(p.a.PageIndex(), 0);
    EXPECT_FALSE(p.pages.SelectPage(&p.a));
    EXPECT_EQ(p.pages.ActivePage(), &p.b);

    // With no tab left the tab row takes no room.
    p.b.SetTabVisible(false);
    p.c.SetTabVisible(false);
    EXPECT_EQ(p.b.BoundsRect(), Rect(4, 4, 196, 146));
}

TEST(PageControl, FreeingTheShownPageShowsTheFirstLeft) {
    TForm form(nullptr);
    TPageControl pages(&form);
    auto* first = new TTabSheet(&form);
    auto* second = new TTabSheet(&form);
    first->SetPageControl(&pages);
    second->SetPageControl(&pages);
    delete first;
    EXPECT_EQ(pages.PageCount(), 1);
    EXPECT_EQ(pages.ActivePage(), second);
    EXPECT_TRUE(second->Visible());
}

} // namespace
} // namespace vgl
