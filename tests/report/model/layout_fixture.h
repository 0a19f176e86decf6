#pragma once
// Layout tests of templates built in code: a report whose pages have no margins, bands and texts
// placed to the pixel, and the prepared pages read back from the store as their bands and the
// texts inside them. Also the band kinds answering Vertical True, which no template can hold,
// to drive the engine's vertical side.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/memo_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"

namespace vgl::test {

/// A band kind that lies across the page (vertical).
template <class Base> class TVertical : public Base {
public:
    explicit TVertical(TComponent* owner) : Base(owner) {}
    bool Vertical() const override { return true; }
};

/// A prepared object read back: its name, box (relative to its parent) and, for a text, its text.
struct TItem {
    std::string Name;
    long double Left = 0, Top = 0, Width = 0, Height = 0;
    std::string Text;
    std::vector<TItem> Children;
};
using TPageItems = std::vector<TItem>;

class LayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
    }
    void SetUp() override {
        Report = std::make_unique<TfrxReport>();
        Report->EngineOptions()->SetNewSilentMode(simSilent);
        Report->EngineOptions()->SetDestroyForms(false); // the template objects stay themselves
    }

    /// A report page `widthPx` x `heightPx` (printable, in pixels) without margins.
    TfrxReportPage* AddPage(const String& name, long double widthPx, long double heightPx) {
        auto* page = new TfrxReportPage(Report.get());
        page->SetName(name);
        for (auto set : {&TfrxReportPage::SetLeftMargin, &TfrxReportPage::SetRightMargin, &TfrxReportPage::SetTopMargin,
                         &TfrxReportPage::SetBottomMargin})
            (page->*set)(0);
        page->SetPaperWidth(widthPx / fr01cm);
        page->SetPaperHeight(heightPx / fr01cm);
        return page;
    }
    template <class T>
    T* Band(TfrxReportPage* page, const String& name, long double top, long double height, long double left = 0,
            long double width = 300) {
        auto* band = new T(page);
        band->SetName(name);
        band->SetBounds(left, top, width, height);
        return band;
    }
    /// A text in `parent` (a band or a page) at the given box.
    static TfrxMemoView* Text(TfrxComponent* parent, const String& name, const String& text, long double left,
                              long double top = 0, long double width = 80, long double height = 20) {
        auto* memo = new TfrxMemoView(parent);
        memo->SetName(name);
        memo->SetBounds(left, top, width, height);
        memo->SetText(text);
        return memo;
    }

    void Prepare(bool clearLast = true) {
        ASSERT_TRUE(Report->PrepareReport(clearLast)) << StringToUtf8(Report->Errors().Text());
    }
    TfrxPreviewPages& Store() { return dynamic_cast<TfrxPreviewPages&>(*Report->PreviewPages()); }

    static TItem Read(TfrxComponent& object) {
        TItem item;
        item.Name = StringToUtf8(object.Name());
        item.Left = object.Left();
        item.Top = object.Top();
        item.Width = object.Width();
        item.Height = object.Height();
        if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(&object))
            item.Text = StringToUtf8(Trim(memo->Text()));
        for (TfrxComponent* child : object.Objects().Items())
            item.Children.push_back(Read(*child));
        return item;
    }
    /// The bands of every prepared page with what is inside them, read back from the store.
    std::vector<TPageItems> Pages() {
        std::vector<TPageItems> pages;
        for (int i = 0; i < Store().Count(); ++i) {
            TfrxComponent* page = Store().GetPage(i);
            pages.emplace_back();
            if (!page) {
                ADD_FAILURE() << "page " << i << " not read";
                continue;
            }
            for (TfrxComponent* band : page->Objects().Items())
                pages.back().push_back(Read(*band));
        }
        return pages;
    }
    /// The bands named `name` on a page.
    static std::vector<TItem> Named(const TPageItems& page, const std::string& name) {
        std::vector<TItem> found;
        for (const TItem& item : page)
            if (item.Name == name)
                found.push_back(item);
        return found;
    }
    /// The texts inside an item, in order.
    static std::vector<std::string> Texts(const TItem& item) {
        std::vector<std::string> texts;
        for (const TItem& child : item.Children)
            if (!child.Text.empty())
                texts.push_back(child.Text);
        return texts;
    }
    /// The prepared pages as the store keeps them (its document's pages part).
    std::string PagesDocument() {
        TfrxXMLItem* pages = Store().XMLDoc().Root()->FindItem(u"previewpages");
        std::string text;
        const auto add = [&](auto&& self, TfrxXMLItem& item) -> void {
            text += StringToUtf8(item.Name() + u" " + item.Text()) + "\n";
            for (int i = 0; i < item.Count(); ++i)
                self(self, *item.Items(i));
        };
        if (pages)
            add(add, *pages);
        return text;
    }
    /// The template as it would be saved.
    std::string Template() {
        TMemoryStream stream;
        Report->SaveToStream(stream);
        const auto* bytes = reinterpret_cast<const char*>(stream.Memory());
        return std::string(bytes, bytes + stream.GetSize());
    }

    std::unique_ptr<TfrxReport> Report;
};

} // namespace vgl::test
