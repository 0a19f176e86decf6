#pragma once
// What the preview tests share: a store of known text runs (each page draws its texts one
// record each, and records the pointer events it hears), a stand-in of the preview control for
// the workspace alone, a stand-in preview window that records what the control asks of it, and
// pictures written for ImageMagick.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/controls/forms.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/png_image.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "report/export/image_export.h"
#include "report/model/report_page.h"
#include "report/model/selected_objects.h"
#include "report/ui/preview_window_interface.h"
#include "report/ui/preview_workspace.h"
#include "tests/report/model/service_doubles.h"
#include "tests/support/shell.h"

namespace vgl::test {

/// Prepared pages of known text runs: page i draws Texts[i], one TextOut (one record) each, 20
/// pixels apart. Pages are 794 × 1123 (A4 at 96 dpi) report pages with the given top margin.
class TTextRunPages : public TPreviewPagesDouble {
public:
    explicit TTextRunPages(std::vector<std::vector<String>> texts, long double topMargin = 0)
        : TPreviewPagesDouble(nullptr), Texts(std::move(texts)) {
        for (std::size_t i = 0; i < Texts.size(); ++i) {
            auto page = std::make_unique<TfrxReportPage>(nullptr);
            page->SetTopMargin(topMargin);
            ReportPages.push_back(std::move(page));
        }
    }
    int Count() const override { return int(Texts.size()); }
    TfrxComponent* GetPage(int index) override {
        if (index < 0 || index >= Count() || index == MissingPage)
            return nullptr;
        return ReportPages[std::size_t(index)].get();
    }
    TfrxPoint GetPageSize(int index) override {
        return index >= 0 && index < Count() ? TfrxPoint{794, 1123} : TfrxPoint{};
    }
    void DrawPage(int index, TCanvas& canvas, long double, long double, long double offsetX, long double offsetY,
                  bool) override {
        ++Draws;
        const auto& texts = Texts.at(std::size_t(index));
        for (std::size_t j = 0; j < texts.size(); ++j) {
            if (index == FailingPage && j == texts.size() / 2)
                throw EInvalidOperation(u"The page cannot be drawn");
            canvas.TextOut(int(offsetX) + 10, int(offsetY) + 20 * int(j), texts[j]);
        }
    }
    void ObjectOver(int index, int x, int y, TMouseButton button, TShiftState, long double, long double, long double,
                    TfrxPreviewIntEventParams& params) override {
        Events.push_back({params.MouseEventType, index, x, y, button});
        params.RetResult = TakeEvents;
    }

    struct TEvent {
        TfrxMouseIntEvents Kind;
        int Page, X, Y;
        TMouseButton Button;
    };
    std::vector<std::vector<String>> Texts;
    std::vector<std::unique_ptr<TfrxReportPage>> ReportPages;
    std::vector<TEvent> Events;
    int Draws = 0;
    /// A page whose drawing raises halfway (-1: none) and one GetPage answers none for.
    int FailingPage = -1;
    int MissingPage = -1;
    bool TakeEvents = false;
};

/// The preview control as a workspace sees it, over given prepared pages: setting the page
/// number does what the control does (clamp, both numbers, scroll to the page).
class TStandInPreview : public IfrxPreviewControl {
public:
    explicit TStandInPreview(TfrxPreviewWorkspace& workspace) : Workspace(workspace) { workspace.SetPreview(this); }
    TfrxCustomPreviewPages* PreviewPages() const override { return Pages; }
    int PageNo() const override { return Page; }
    void SetPageNo(int value) override {
        Page = std::min(std::max(value, 1), Pages ? Pages->Count() : 0);
        const bool locked = Workspace.LockVScroll();
        Workspace.SetLockVScroll(true);
        Workspace.SetPageNo(Page);
        Workspace.ScrollToPage(Page);
        Workspace.SetLockVScroll(locked);
    }
    int SavedPageNo() const override { return Saved; }
    bool AllowF3() const override { return F3; }
    void SetAllowF3(bool value) override { F3 = value; }
    void PreviewClick() override { ++Clicks; }
    void PreviewDblClick() override { ++DblClicks; }
    TfrxSelectedObjectsList& PreviewSelection() override { return Selection; }
    TfrxPreviewButtons PreviewButtons() const override { return Buttons; }
    TfrxSearchForm* SearchForm() const override { return Form; }
    void SetFindFmVisible(bool value) override { FindVisible = value; }
    void FocusPreview() override { ++Focused; }

    TfrxPreviewWorkspace& Workspace;
    TfrxCustomPreviewPages* Pages = nullptr;
    TfrxSearchForm* Form = nullptr;
    TfrxSelectedObjectsList Selection;
    TfrxPreviewButtons Buttons = DefaultPreviewButtons();
    int Page = 1, Saved = -1, Clicks = 0, DblClicks = 0, Focused = 0;
    bool F3 = false, FindVisible = true;
};

/// A preview window that records what it is asked, one line per call ("outline 1", "zoom",
/// "close Cancel", "status 1 ''", ...).
class TStandInWindow : public TForm, public IfrxPreviewWindow {
public:
    TStandInWindow() : TForm(nullptr) {}
    void SetOutlineButtonDown(bool down) override { Log.push_back(std::string("outline ") + (down ? "1" : "0")); }
    void SetThumbnailButtonDown(bool down) override { Log.push_back(std::string("thumbs ") + (down ? "1" : "0")); }
    bool FindButtonDown() const override { return FindDown; }
    void SetFindButtonDown(bool down) override { FindDown = down; }
    void ReleaseFindButton() override {
        FindDown = false;
        Log.push_back("find released");
    }
    void ClearCopyPasteShortCuts() override { Log.push_back("shortcuts"); }
    void UpdateZoom() override { ++ZoomShown; }
    void UpdateCommandStates() override { Log.push_back("commands"); }
    void SetCloseCaption(const String& caption) override { Log.push_back("close " + StringToUtf8(caption)); }
    void SetStatusPanelText(int index, const String& text) override {
        Log.push_back("status " + std::to_string(index) + " '" + StringToUtf8(text) + "'");
    }
    void SetMessageText(const String& text, bool) override { Message = text; }
    void SetSaveAllTabsVisible(bool visible) override { SaveAllTabs = visible; }

    std::vector<std::string> Log;
    bool FindDown = false, SaveAllTabs = false;
    int ZoomShown = 0;
    String Message;
};

/// Paints a control onto a white 24-bit bitmap of its size.
template <class Control> std::unique_ptr<TBitmap> Snapshot(Control& control, int width, int height) {
    auto bitmap = std::make_unique<TBitmap>(width, height, pf24bit);
    bitmap->Canvas().Brush().SetColor(clWhite);
    bitmap->Canvas().FillRect(Rect(0, 0, width, height));
    control.PaintTo(bitmap->Canvas(), 0, 0);
    return bitmap;
}

/// The bitmap as a PNG file of the test's own.
inline std::unique_ptr<TTempFile> WritePng(const TBitmap& bitmap) {
    TPngImage png;
    png.Assign(bitmap);
    const std::vector<std::uint8_t> bytes = png.SaveToBytes();
    return std::make_unique<TTempFile>(std::span<const std::uint8_t>(bytes), ".png");
}

/// "RRGGBB" of a pixel, as ImageMagick reads it from the file.
inline std::string PixelHex(const TTempFile& file, int x, int y) {
    return Shell("convert '" + file.Path().string() + "' -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                 " -depth 8 txt:- | tail -n 1 | sed -e 's/.*#\\([0-9A-F]\\{6\\}\\).*/\\1/' | tr -d '\\n'");
}

/// The prepared pages exported as one BMP (pages one under the other) at 96 dpi; none when the
/// export fails.
inline std::unique_ptr<TTempFile> ExportedBmp(TfrxCustomPreviewPages& pages) {
    TfrxBMPExport bmp(nullptr);
    bmp.SetShowDialog(false);
    bmp.SetShowProgress(false);
    bmp.SetSeparateFiles(false);
    TMemoryStream stream;
    bmp.SetStream(&stream);
    const bool exported = pages.Export(&bmp);
    bmp.SetStream(nullptr);
    if (!exported)
        return nullptr;
    return std::make_unique<TTempFile>(std::span<const std::uint8_t>(stream.Memory(), std::size_t(stream.GetSize())),
                                       ".bmp");
}

/// The pixels that differ between a region of two pictures (ImageMagick's compare with 2 % fuzz);
/// -1 when compare gave no count.
inline long long DifferingPixels(const std::string& a, int ax, int ay, const std::string& b, int bx, int by, int width,
                                 int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto region = [&size](const std::string& file, int x, int y) {
        return "'" + file + "[" + size + "+" + std::to_string(x) + "+" + std::to_string(y) + "]'";
    };
    const std::string out =
        Shell("compare -metric AE -fuzz 2% " + region(a, ax, ay) + " " + region(b, bx, by) + " null: 2>&1");
    try {
        return std::stoll(out);
    } catch (...) {
        return -1;
    }
}

} // namespace vgl::test
