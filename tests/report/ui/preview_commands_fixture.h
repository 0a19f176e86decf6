#pragma once
// What the tests of the preview's commands share: a preview control in a stand-in preview window
// over a report whose current store is the real one, filled with numbered pages ("Parcel page
// 1", ...), and the preview's own texts drawn one record each (test::TTextRunPages) where a test
// needs to know what the search finds.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtl/sysutils.h"
#include "report/ui/preview.h"
#include "tests/report/model/preview_pages_fixture.h"
#include "tests/report/ui/preview_test_support.h"

namespace vgl::test {

class PreviewCommandsTest : public PreviewPagesTest {
protected:
    void SetUp() override {
        PreviewPagesTest::SetUp();
        PreviewSearchState() = TfrxPreviewSearchState();
        Window = std::make_unique<TStandInWindow>();
        Preview = new TfrxPreview(Window.get()); // owned by the window
        Preview->SetParent(Window.get());
        Preview->SetBounds(0, 0, 1000, 800);
        Page = std::make_unique<Fixture>(Report());
    }
    void TearDown() override {
        Report().SetPreview(nullptr);
        Window.reset();
        PreviewPagesTest::TearDown();
    }

    /// `count` pages into `pages`: source page, one pass, each page holding the header and the
    /// band, the band's memo reading "<prefix> page <n>" on page n.
    static void RunNumbered(const Fixture& f, TfrxPreviewPages& pages, int count,
                            const std::string& prefix = "Parcel") {
        pages.AddSourcePage(f.Page);
        pages.BeginPass();
        for (int i = 0; i < count; ++i) {
            pages.AddPage(f.Page);
            f.Memo->SetText(Utf8ToString(prefix + " page " + std::to_string(i + 1)));
            pages.AddObject(f.Header);
            pages.AddObject(f.Band);
        }
    }

    /// `count` numbered pages in the report's store, shown in the preview.
    void Show(int count) {
        RunNumbered(*Page, Pages(), count);
        Report().SetPreview(Preview);
    }

    TfrxPreviewWorkspace& Workspace() { return Preview->Workspace(); }

    std::unique_ptr<TStandInWindow> Window;
    TfrxPreview* Preview = nullptr;
    std::unique_ptr<Fixture> Page;
};

} // namespace vgl::test
