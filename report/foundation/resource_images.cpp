// The image lists and the help of TfrxResources (resource_strings.h).

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/controls/extra_controls.h"
#include "platform/controls/ui_services.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image_list.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/button_glyphs.h"
#include "report/foundation/compression.h"
#include "report/foundation/raster_drawing.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"

namespace vgl {

namespace {

// One row of the help table: the class name a sender must have and the page of the help file that
// opens for it.
struct THelpTopic {
    const char16_t* FormClass;
    const char16_t* Page;
};

// Help searches the rows from the top and stops at the first match, so a class listed twice would
// only open its first page.
constexpr THelpTopic HelpTopics[] = {
    {u"TfrxDesignerForm", u"Designer.htm"},
    {u"TfrxOptionsEditor", u"Designer_options.htm"},
    {u"TfrxReportEditorForm", u"Report_options.htm"},
    {u"TfrxPageEditorForm", u"Page_options.htm"},
    {u"TfrxCrossEditorForm", u"Cross_tab_reports.htm"},
    {u"TfrxChartEditorForm", u"Diagrams.htm"},
    {u"TfrxSyntaxMemo", u"Script.htm"},
    {u"TfrxDialogPage", u"Dialogue_forms.htm"},
    {u"TfrxDialogComponent", u"Data_access_components.htm"},
    {u"TfrxVarEditorForm", u"Variables.htm"},
    {u"TfrxHighlightEditorForm", u"Conditional_highlighting.htm"},
    {u"TfrxSysMemoEditorForm", u"Inserting_aggregate_function.htm"},
    {u"TfrxFormatEditorForm", u"Values_formatting.htm"},
    {u"TfrxGroupEditorForm", u"Report_with_groups.htm"},
    {u"TfrxPictureEditorForm", u"Picture_object.htm"},
    {u"TfrxMemoEditorForm", u"Text_object.htm"},
    {u"TfrxSQLEditorForm", u"TfrxADOQuery.htm"},
};

// One image list kind: the name that, joined with the PPI, keys the list in FImagesList; the
// RCDATA resource with its pictures; and the tile side before scaling.
struct TImageListKind {
    const char16_t* ListName;
    const char16_t* Resource; // none: no pictures in the program
    int Side;                 // at 96 pixels per inch
};

// In the order of TfrxResources::TImageKind. Of the strips only "PreviewButtons" is part of the
// program; the designer's strips come from a host through the Set...Images operations.
constexpr TImageListKind ImageKinds[] = {
    {u"MainButton", u"DesgnButtons", 16},    {u"DisabledImages", nullptr, 16},
    {u"ObjectImages", u"ObjectButtons", 16}, {u"PreviewImages", u"PreviewButtons", 16},
    {u"WizardImages", u"WizardButtons", 32},
};

// The greatest strip a program resource may unpack to (the preview's is 43 KB).
constexpr std::size_t MaxStripBytes = 16u << 20;

// Rounds to the nearest pixel: a 16-pixel tile at 144 ppi becomes 24, and a 32-pixel one at 120
// ppi becomes 40.
int Scaled(int side, int ppi) {
    return int(std::nearbyint(double(side) * ppi / 96));
}

/// The strip of the RCDATA resource `name` (gzip-packed BMP), or none when the program lacks it.
std::unique_ptr<TBitmap> ResourceStrip(const char16_t* name) {
    // A kind without a resource name (the disabled list) skips the lookup and gets no strip.
    const auto bytes = name ? FindResource(name, u"RCDATA") : std::nullopt;
    if (!bytes)
        return nullptr;
    TMemoryStream packed;
    // The resource bytes are copied into a stream and rewound, so unpacking starts at the first
    // packed byte.
    packed.WriteBuffer(bytes->data(), bytes->size());
    packed.SetPosition(0);
    TMemoryStream unpacked;
    // Unpacking is bounded by MaxStripBytes, and the output is rewound before the bitmap reads it.
    UnpackGZipResource(packed, unpacked, MaxStripBytes);
    unpacked.SetPosition(0);
    auto strip = std::make_unique<TBitmap>();
    strip->LoadFromStream(unpacked);
    return strip;
}

} // namespace

// Defaulted: the unique_ptrs in FImagesList free every list made for any PPI.
TfrxResources::~TfrxResources() = default;

void TfrxResources::Help(const TObject* sender) const {
    if (!sender)
        return;
    // The sender's run-time class name is compared, case ignored, with each row in turn.
    const String className = sender->ClassName();
    for (const THelpTopic& topic : HelpTopics) {
        if (!SameText(className, topic.FormClass))
            continue;
        // Without a help system nothing opens, yet the search still ends, since the class was
        // found.
        if (const auto help = HelpSystem())
            help->ShowHelp({hrTopic, 0, GetModuleFolder() + HelpFile + u"::/" + topic.Page});
        return;
    }
}

int TfrxResources::ImagesPPI() const {
    // Read under the lock, because SetImagesPPI writes the value under the same lock.
    std::lock_guard lock(FImagesLock);
    return FImagesPPI;
}

void TfrxResources::SetImagesPPI(int value) {
    // Rounds down before clamping: 150 gives 144, 100 gives 96, 10 gives 24 and 2000 gives 960.
    const int ppi = std::clamp(value - value % 24, 24, 960);
    std::lock_guard lock(FImagesLock);
    // An unchanged value keeps the current lists and their cached pointers.
    if (ppi == FImagesPPI)
        return;
    FImagesPPI = ppi;
    // Only the current-PPI pointers are dropped. The lists stay owned by FImagesList, so
    // references handed out earlier stay valid, and the next getter finds or makes the list of the
    // new PPI.
    for (TImageList*& list : FImages)
        list = nullptr;
}

// Returns the kind's cached pointer when it is set. Otherwise it finds or makes the list under the
// list name plus PPI, e.g. "WizardImages120" with tiles of 40 × 40.
TImageList& TfrxResources::ImageListOf(TImageKind kind) {
    std::lock_guard lock(FImagesLock);
    if (TImageList* list = FImages[kind])
        return *list;
    const TImageListKind& spec = ImageKinds[kind];
    // operator[] inserts an empty pointer for a new key, which is filled just below.
    std::unique_ptr<TImageList>& held = FImagesList[spec.ListName + IntToStr(FImagesPPI)];
    if (!held) {
        const int side = Scaled(spec.Side, FImagesPPI);
        held = std::make_unique<TImageList>(side, side);
    }
    // Caches the pointer, so later calls skip the map lookup until SetImagesPPI clears it.
    return *(FImages[kind] = held.get());
}

// The lock is recursive because ImageListOf and AddImageStrip lock it again on the same thread.
TImageList& TfrxResources::LoadedImageList(TImageKind kind) {
    std::lock_guard lock(FImagesLock);
    TImageList& list = ImageListOf(kind);
    // Only an empty list is filled, so pictures a host already gave are kept. A kind without
    // program pictures is looked up again on each call.
    if (list.Count() == 0)
        if (std::unique_ptr<TBitmap> strip = ResourceStrip(ImageKinds[kind].Resource)) {
            // The strip's tiles are sized for 96 ppi; scaling it to the current PPI makes them
            // match the list's tile size before it is cut.
            ScaleBitmapToPPI(*strip, FImagesPPI);
            // Adds without clearing; for the main kind this also fills the disabled list.
            AddImageStrip(kind, *strip, false);
        }
    return list;
}

TImageList& TfrxResources::MainButtonImages() {
    return LoadedImageList(ikMain);
}

TImageList& TfrxResources::DisabledButtonImages() {
    // Never loaded on its own: its greyed copies come only from a strip added to the main list, so
    // MainButtonImages must run first, as SetGlyph does.
    return ImageListOf(ikDisabled);
}

TImageList& TfrxResources::ObjectImages() {
    return LoadedImageList(ikObject);
}

TImageList& TfrxResources::PreviewButtonImages() {
    return LoadedImageList(ikPreview);
}

TImageList& TfrxResources::WizardImages() {
    return LoadedImageList(ikWizard);
}

// Cuts the strip with the target list's own tile size. For the main kind, LoadImageStrip also gets
// the disabled list, so the greyed copies are added in the same pass.
void TfrxResources::AddImageStrip(TImageKind kind, const TBitmap& images, bool clear) {
    std::lock_guard lock(FImagesLock);
    TImageList& list = ImageListOf(kind);
    TImageList* disabled = kind == ikMain ? &ImageListOf(ikDisabled) : nullptr;
    // With clear, the disabled list is emptied along with the main one, so no greyed copies of an
    // earlier strip remain.
    if (clear) {
        list.Clear();
        if (disabled)
            disabled->Clear();
    }
    LoadImageStrip(images, list.Width(), list.Height(), disabled, list);
}

void TfrxResources::SetButtonImages(const TBitmap& images, bool clear) {
    AddImageStrip(ikMain, images, clear);
}

void TfrxResources::SetObjectImages(const TBitmap& images, bool clear) {
    AddImageStrip(ikObject, images, clear);
}

void TfrxResources::SetPreviewButtonImages(const TBitmap& images, bool clear) {
    AddImageStrip(ikPreview, images, clear);
}

void TfrxResources::SetWizardImages(const TBitmap& images, bool clear) {
    AddImageStrip(ikWizard, images, clear);
}

void TfrxResources::SetGlyph(TSpeedButton& button, int index) {
    // The olive (red 128, green 128, blue 0) that glyphs leave transparent.
    constexpr TColor GlyphBackground = 32896;
    const int ppi = ImagesPPI();
    // Two tiles side by side: 32 × 16 at 96 ppi and 48 × 24 at 144 ppi.
    TBitmap glyph(Scaled(32, ppi), Scaled(16, ppi));
    TCanvas& canvas = glyph.Canvas();
    canvas.Brush().SetColor(GlyphBackground);
    // Filling with the background colour and marking it transparent leaves every pixel the tiles
    // don't cover see-through.
    canvas.FillRect(Rect(0, 0, glyph.GetWidth(), glyph.GetHeight()));
    glyph.SetTransparentColor(GlyphBackground);
    // The main list is taken first because loading it is what fills the disabled list.
    const TImageList& main = MainButtonImages();
    const TImageList& disabled = DisabledButtonImages();
    // An index outside either list skips that half and leaves it transparent.
    if (index >= 0 && index < main.Count())
        main.Draw(canvas, 0, 1, index);
    if (index >= 0 && index < disabled.Count())
        disabled.Draw(canvas, glyph.GetWidth() / 2, 1, index);
    button.SetGlyph(glyph);
}

} // namespace vgl
