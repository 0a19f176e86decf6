// The DPI-aware panels: scale factors and the hook that hears of a new pixels-per-inch value.

#include "report/foundation/dpi_aware_panel.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/controls/ui_services.h"

namespace vgl {
namespace {

class TRecordingPanel : public TfrxDPIAwarePanel, public IfrxDPIAwareControl {
public:
    using TfrxDPIAwarePanel::TfrxDPIAwarePanel;
    std::vector<std::pair<int, int>> Calls; // (new value, CurrentPPI at the call)
    void DoPPIChanged(int newPPI) override { Calls.emplace_back(newPPI, CurrentPPI()); }
};

TEST(DPIAwarePanel, ScalesAndTheHookRunsOncePerChangeBeforeTheValueChanges) {
    TRecordingPanel panel(nullptr);
    EXPECT_EQ(panel.CurrentPPI(), 96);
    EXPECT_FLOAT_EQ(panel.GetScale(), 1.0f);
    panel.SetBounds(0, 0, 100, 40);
    panel.ScaleForPPI(144);
    EXPECT_FLOAT_EQ(panel.GetScale(), 1.5f);
    EXPECT_FLOAT_EQ(panel.GetReleativeScale(), 1.5f);
    EXPECT_EQ(panel.Width(), 150);
    panel.ScaleForPPI(144); // the same value: no hook
    panel.ScaleForPPI(0);   // no value: nothing
    panel.ScaleForPPI(120);
    EXPECT_EQ(panel.Calls, (std::vector<std::pair<int, int>>{{144, 96}, {120, 144}}));
    // The form's density pass finds it through the interface.
    TfrxDPIAwareBasePanel& base = panel;
    EXPECT_NE(dynamic_cast<IfrxDPIAwareControl*>(&base), nullptr);
}

TEST(DPIAwarePanel, StartsAtTheScreensValueAndFollowsItsParent) {
    const auto before = SetScreen(std::make_shared<TScreen>(TScreenMetrics{144}));
    TfrxDPIAwarePanel parent(nullptr);
    TRecordingPanel child(nullptr);
    SetScreen(before);
    EXPECT_EQ(parent.CurrentPPI(), 144);
    EXPECT_FLOAT_EQ(parent.GetScale(), 1.5f);
    EXPECT_FLOAT_EQ(parent.GetReleativeScale(), 1.5f); // the screen is back at 96
    child.SetParent(&parent);
    parent.ScaleForPPI(192);
    EXPECT_EQ(child.CurrentPPI(), 192);
    EXPECT_EQ(child.Calls, (std::vector<std::pair<int, int>>{{192, 144}}));
    EXPECT_EQ(ClassNameOf(TfrxDPIAwarePanel::StaticClassInfo().Parent()), u"TfrxDPIAwareBasePanel");
}

} // namespace
} // namespace vgl
