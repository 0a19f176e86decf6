/*
 * Checks the selected-objects list and the base page by their visible behaviour. The list takes
 * only report components into its selection and mirrors every persistent object it is given into a
 * separate inspector list. The page takes children, and it saves, reloads, replaces and clears its
 * horizontal and vertical guide lists.
 */
#include "report/model/selected_objects.h"

#include <gtest/gtest.h>

#include "platform/graphics/font.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection.h"
#include "platform/rtl/scope_guard.h"
#include "report/model/page_base.h"
#include "report/model/report_component.h"
#include "tests/report/model/model_test_support.h"

#include "platform/rtl/string_list.h"

namespace vgl {
namespace {

// This is the smallest report component the test can construct: its Draw override has an empty
// body.
class TSelectable : public TfrxReportComponent {
public:
    using TfrxReportComponent::TfrxReportComponent;
    void Draw(TCanvas&, long double, long double, long double, long double) override {}
};

TEST(SelectedObjects, OnlyReportComponentsStaySelected) {
    TSelectable a(nullptr), b(nullptr);
    TfrxPage page(nullptr); // a component, but no report component
    TFont font;             // persistent, no component
    TObject plain;
    TfrxSelectedObjectsList list;

    EXPECT_EQ(list.Add(&a), 0);
    EXPECT_TRUE(list.Updated());
    // The flag is reset so that the check after the rejected adds and the add of b sees a fresh
    // change.
    list.SetUpdated(false);
    EXPECT_EQ(list.Add(&page), -1);
    EXPECT_EQ(list.Add(&font), -1);
    EXPECT_EQ(list.Add(&plain), -1);
    EXPECT_EQ(list.Add(&b), 1);
    EXPECT_EQ(list.Add(&a), 0); // already selected
    EXPECT_TRUE(list.Updated());
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(list.IsSelected(&page));
    // The inspector shows every persistent object added, once.
    EXPECT_EQ(list.InspSelectedObjects(), (std::vector<TObject*>{&a, &page, &font, &b}));

    // Unselecting takes the object out of the inspector list; the last one empties it.
    list.SetUpdated(false);
    EXPECT_EQ(list.Remove(&a), 0);
    EXPECT_TRUE(list.Updated());
    EXPECT_EQ(list.InspSelectedObjects(), (std::vector<TObject*>{&page, &font, &b}));
    // A second remove of the same object finds nothing and answers -1 instead of throwing.
    EXPECT_EQ(list.Remove(&a), -1);
    // Index 0 now holds b, which is the only selected object left.
    list.Delete(0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.InspSelectedObjects().empty());
    // Unlike Remove, Delete with an index out of range throws.
    EXPECT_THROW(list.Delete(0), EListError);

    list.Add(&a);
    list.Add(&b);
    // This drops only the inspector mirror: the selection keeps both components, as the count
    // shows.
    list.ClearInspectorList();
    EXPECT_TRUE(list.InspSelectedObjects().empty());
    EXPECT_EQ(list.Count(), 2);
    list.Add(&font);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.InspSelectedObjects().empty());
}

TEST(PageBase, AcceptsChildrenAndStoresItsGuides) {
    TfrxPage page(nullptr);
    EXPECT_TRUE(page.IsAcceptControls());
    EXPECT_FALSE(page.IsSupportsGuidlines());
    EXPECT_EQ(page.Page(), &page);
    page.HGuides()->Add(u"10");
    page.HGuides()->Add(u"20.5");
    page.VGuides()->Add(u"7");

    // Only the text from the page element onward is compared; the guide lines are joined with CR
    // LF, which is written as character references inside the attribute.
    const std::string saved = test::Saved(page);
    EXPECT_EQ(saved.substr(saved.find("<TfrxPage")),
              "<TfrxPage HGuides.Text=\"10&#13;&#10;20.5\" VGuides.Text=\"7\"/>\r\n");
    EXPECT_EQ(test::XmlLint(saved), "");
    // The reader finds the root's class by name; the base page is registered for the read only.
    const bool registered = GetClass(u"TfrxPage") != nullptr;
    if (!registered)
        RegisterClass(&TfrxPage::StaticClassInfo());
    // The guard undoes the registration however the test leaves, so the class table is left as it
    // was found.
    const TScopeExit unregister([registered] {
        if (!registered)
            UnRegisterClass(&TfrxPage::StaticClassInfo());
    });
    TMemoryStream stream;
    stream.WriteBuffer(saved.data(), std::int64_t(saved.size()));
    stream.SetPosition(0);
    TfrxPage loaded(nullptr);
    loaded.LoadFromStream(stream);
    // Text ends every line with CR LF, so the reloaded value has a trailing line break that the
    // saved attribute lacked.
    EXPECT_EQ(loaded.HGuides()->Text(), u"10\r\n20.5\r\n");
    EXPECT_EQ(loaded.VGuides()->Text(), u"7\r\n");

    // A null argument leaves an empty list in place: HGuides still answers a list, with Count 0.
    loaded.SetHGuides(nullptr);
    EXPECT_EQ(loaded.HGuides()->Count(), 0);
    loaded.SetVGuides(page.HGuides());
    EXPECT_EQ(loaded.VGuides()->Count(), 2);
    page.ClearGuides();
    EXPECT_EQ(page.HGuides()->Count(), 0);
    EXPECT_EQ(page.VGuides()->Count(), 0);
}

} // namespace
} // namespace vgl
