#include "labels/dpd_label_print.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <random>

#include "codes/typed_barcode.h"
#include "labels/label_layout.h"
#include "labels/label_templates.h"
#include "platform/graphics/color.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/text_clusters.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/resources.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/export/image_export.h"
#include "report/export/pdf_export.h"
#include "report/foundation/utilities.h"
#include "report/foundation/xml_document.h"
#include "report/foundation/xml_item.h"
#include "report/model/barcode_view.h"
#include "report/model/data_set.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/report_page.h"

namespace vgl {

VGL_DEFINE_CLASS(TDMDPDLabelPrint) {}

namespace {

String RemoveLineBreaks(const String& s) {
    String result;
    result.reserve(s.size());
    for (char16_t c : s)
        if (c != u'\r' && c != u'\n')
            result += c;
    return result;
}

/// Gives `memo` the lines of a text list, each one printed line (OneLabelLine), whoever filled
/// the list: a line break inside a line would start a line of its own.
void LinesToMemo(TfrxCustomMemoView& memo, const TStrings& list) {
    TfrxWideStrings& lines = memo.Lines();
    lines.Assign(list);
    for (int i = 0; i < lines.Count(); ++i)
        if (String line = OneLabelLine(lines.Line(i)); line != lines.Line(i))
            lines.Put(i, line);
}

/// Runs one print operation. A failure of the runtime's exception family leaves as Exception
/// "TDMLabelPrint.<operation> <cause>", and without a printed stream: callers copy StreamPrinted
/// whatever the result, so no half-written document may stay there.
bool Wrapped(const char16_t* operation, std::unique_ptr<TStream>& printed, const std::function<bool()>& body) {
    try {
        return body();
    } catch (const Exception& e) {
        printed.reset();
        throw Exception(u"TDMLabelPrint." + String(operation) + u" " + e.Message());
    }
}

TDataEmbedded* MakePicture(TComponent* owner, const String& name) {
    auto* component = new TDataEmbedded(owner);
    component->SetName(name);
    auto bytes = FindResource(name, u"RCDATA");
    if (!bytes)
        throw EInvalidOperation(u"The picture resource %s is missing", {name});
    TBytesStream data(*bytes);
    component->SetData(data);
    return component;
}

template <class T> T* Find(const TfrxReport& report, StringView name) {
    return dynamic_cast<T*>(report.FindObject(name));
}

/// An object that a step cannot go without: raises naming it when the template lacks it.
template <class T> T& Need(const TfrxReport& report, StringView name) {
    T* object = Find<T>(report, name);
    if (!object)
        throw EInvalidOperation(u"The template %s has no object %s", {report.Name(), String(name)});
    return *object;
}

bool Shown(const TfrxComponent* object) {
    return object && object->Visible();
}

long double BarcodeWidth(TfrxBarCodeView& view) {
    const TfrxRect bounds = view.GetRealBounds();
    return bounds.Right - bounds.Left;
}

/// The zoom at which `view`, too wide at range.Start (just measured there), first fits, or none
/// (the view is then left at the smallest zoom).
std::optional<long double> FitRoutingBarcode(TfrxBarCodeView& view, const TBarcodeZoomRange& range) {
    const auto zoomAt = [&](long long steps) { return range.Start - range.Step * static_cast<long double>(steps); };
    const auto fitsAt = [&](long long steps) {
        view.SetZoom(zoomAt(steps));
        return BarcodeWidth(view) <= range.MaxWidth;
    };
    const long long last = static_cast<long long>(std::floor((range.Start - range.Min) / range.Step + 1e-6L));
    const std::optional<long double> scaled = FittingBarcodeZoom(range, view.Width() / range.Start);
    if (!scaled) {
        view.SetZoom(zoomAt(last));
        return std::nullopt;
    }
    const long long steps = std::llround((range.Start - *scaled) / range.Step);
    // The first step that fits lies in (tooWide, fits].
    long long tooWide = 0, fits = last;
    if (fitsAt(steps)) {
        fits = steps;
        tooWide = steps > 1 && !fitsAt(steps - 1) ? steps - 1 : 0;
    } else {
        tooWide = steps;
        if (last < 1 || !fitsAt(last))
            return std::nullopt;
    }
    while (fits - tooWide > 1) {
        const long long middle = tooWide + (fits - tooWide) / 2;
        (fitsAt(middle) ? fits : tooWide) = middle;
    }
    return zoomAt(fits);
}

/// The first item below `item`, depth first, whose Name is `name` (ASCII case-insensitive): the
/// object the report's FindObject gives once the document is read.
const TfrxXMLItem* FindStored(const TfrxXMLItem& item, const String& name) {
    for (int i = 0; i < item.Count(); ++i) {
        const TfrxXMLItem& child = *item[i];
        if (SameText(child.Prop(u"Name"), name))
            return &child;
        if (const TfrxXMLItem* found = FindStored(child, name))
            return found;
    }
    return nullptr;
}

/// A number the stored template `report` holds for `property` of its object `object`, read as the
/// report's own load reads it. Raises naming an object or value the template lacks.
long double StoredValue(const TfrxXMLDocument& document, const String& report, const String& object,
                        const String& property) {
    const TfrxXMLItem* item = FindStored(*document.Root(), object);
    if (!item)
        throw EInvalidOperation(u"The template %s has no object %s", {report, object});
    if (!item->PropExists(property))
        throw EInvalidOperation(u"The template %s has no %s.%s", {report, object, property});
    return TextToFloat(item->Prop(property));
}

void Hide(const TfrxReport& report, StringView name) {
    if (auto* object = Find<TfrxComponent>(report, name))
        object->SetVisible(false);
}

/// Narrows `view` in steps of 0.01 of zoom until it is at most `maxWidth` pixels wide; raises
/// "<name> does not fit" (the name it is looked up by) when no step down to MinBarcodeZoom does. A code too long to fit
/// at any zoom is known from its length, before a bar is drawn; otherwise one measurement scales to the first step that
/// fits, which is checked, and only a caption wider than the bars (it does not shrink with the zoom) leads to a search
/// by halving the steps. Each measurement encodes the whole text.
void FitBarcodeWidth(TfrxBarCodeView& view, long double maxWidth, const char16_t* name) {
    const TBarcodeZoomRange range{view.Zoom(), TDMDPDLabelPrint::MinBarcodeZoom, 0.01L, maxWidth};
    const auto noFit = [name] { return Exception(String(name) + u" does not fit"); };
    if (view.BarType() == bcCode128 && Code128CannotFit(view.Text().size(), range))
        throw noFit();
    if (BarcodeWidth(view) > maxWidth) {
        const std::optional<long double> zoom = FitRoutingBarcode(view, range);
        if (!zoom)
            throw noFit();
        view.SetZoom(*zoom);
    }
}

/// Makes every view of `report` visible; a view that refuses stays as it is.
void ShowEveryView(TfrxReport& report) {
    for (TfrxComponent* object : std::vector<TfrxComponent*>(report.AllObjects())) {
        try {
            if (auto* view = dynamic_cast<TfrxView*>(object))
                view->SetVisible(true);
        } catch (const Exception&) {
        }
    }
}

/// The tracking number in its three memos, each part starting where the one before ends; the
/// memos must be there. Fonts stay as they are.
void SplitOnto(TfrxReport& report, const String& trackingNumber) {
    const TTrackingParts parts = SplitTrackingNumber(trackingNumber);
    auto& first = Need<TfrxCustomMemoView>(report, u"txtRoutTrackingNumber1");
    auto& middle = Need<TfrxCustomMemoView>(report, u"txtRoutTrackingNumber2");
    auto& last = Need<TfrxCustomMemoView>(report, u"txtRoutTrackingNumber3");
    first.SetText(parts.First);
    middle.SetText(parts.Middle);
    middle.SetLeft(first.Left() + first.CalcWidth());
    last.SetText(parts.Last);
    last.SetLeft(middle.Left() + middle.CalcWidth());
}

/// The tracking number's parts in their three memos, at the font sizes given, each part starting
/// where the one before ends; a memo that is missing or hidden is left out. Answers the right
/// edge of the last part placed (0 when none is).
long double PlaceTrackingParts(const TfrxReport& report, const TTrackingParts& parts, int firstSize, int restSize) {
    long double right = 0;
    const auto place = [&](const char16_t* name, int size, const String& text, bool follows) {
        auto* memo = Find<TfrxCustomMemoView>(report, name);
        if (!Shown(memo))
            return;
        memo->Font().SetSize(size);
        memo->SetText(text);
        if (follows)
            memo->SetLeft(right);
        right = memo->Left() + memo->CalcWidth();
    };
    place(u"txtRoutTrackingNumber1", firstSize, parts.First, false);
    place(u"txtRoutTrackingNumber2", restSize, parts.Middle, true);
    place(u"txtRoutTrackingNumber3", restSize, parts.Last, true);
    return right;
}

/// The width of the one-line text of `memo`, as the layout measures it (its gaps left out).
long double TextWidth(TfrxCustomMemoView& memo) {
    return memo.CalcWidth() - memo.GetTextGapWidth();
}

/// The length of the longest start of `text` that `fits` (told the width of the start set as the
/// text of `memo`), cut between clusters (a character with its marks and joiners, a surrogate
/// pair, text_clusters.h); the empty start is taken to fit, the whole text not to. A start is
/// never wider than a longer one. Leaves a start in `memo`.
std::size_t LongestFittingStart(TfrxCustomMemoView& memo, const String& text,
                                const std::function<bool(long double width)>& fits) {
    std::vector<std::size_t> cuts; // where a start may end, 0 and the text's end among them
    const TTextClusters clusters(text);
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (clusters.StartsAt(i))
            cuts.push_back(i);
    std::size_t fitting = 0, tooWide = cuts.size() - 1;
    while (tooWide - fitting > 1) {
        const std::size_t middle = fitting + (tooWide - fitting) / 2;
        memo.SetText(text.substr(0, cuts[middle]));
        (fits(TextWidth(memo)) ? fitting : tooWide) = middle;
    }
    return cuts[fitting];
}

/// The length of the cluster of `text` that starts at `at`.
std::size_t ClusterAt(const String& text, std::size_t at) {
    return TTextClusters(text).EndAfter(at) - at;
}

/// A left-aligned memo of one line that holds only whole characters: a text wider than the box
/// keeps the characters that end inside it, so that no glyph lies beyond the box (where the next
/// box's text starts and a reader of the text finds both). Nothing changes for a text that fits.
void KeepWholeCharactersInBox(const TfrxReport& report, StringView name) {
    auto* memo = Find<TfrxCustomMemoView>(report, name);
    if (!Shown(memo) || memo->Lines().Count() != 1)
        return;
    const long double room = memo->Width() - memo->GapX();
    if (TextWidth(*memo) <= room)
        return;
    const String text = memo->Lines().Line(0);
    memo->SetText(text.substr(0, LongestFittingStart(*memo, text, [room](long double w) { return w <= room; })));
}

/// The service marker's text in its box, which is too small to leave room for the characters'
/// sides: a text wider than the box keeps the characters that begin inside it (the box cuts the
/// last one), so that nothing of it lies further right. Answers where the text ends, in report
/// pixels; minus infinity without a marker shown.
long double MarkerTextRight(const TfrxReport& report) {
    auto* marker = Find<TfrxCustomMemoView>(report, u"txtRoutServiceMarker");
    if (!Shown(marker) || marker->Lines().Count() != 1)
        return -std::numeric_limits<long double>::infinity();
    const long double start = marker->Left() + marker->GapX();
    const long double room = marker->Left() + marker->Width() - start;
    if (const long double width = TextWidth(*marker); width <= room)
        return start + width;
    const String text = marker->Lines().Line(0);
    const std::size_t before = LongestFittingStart(*marker, text, [room](long double w) { return w < room; });
    marker->SetText(text.substr(0, before + ClusterAt(text, before)));
    return start + TextWidth(*marker);
}

/// The sort codes' row of the routing block: the codes txtRoutOSort and txtRoutDSort, auto-width
/// memos centred in their boxes at the left and right end, and between them the service-code line
/// and the origin line, centred in the whole width. A code wider than its box as the template
/// stores it (at the size the road gave its font) raises "<name> does not fit": it would run into
/// the other code and over both lines. A line whose text, where it is centred, would reach into a
/// code's text (its gaps included) keeps its longest start that stays clear of both codes; the
/// cut leaves no glyph beyond its box, where a reader of the text would find it. Nothing is changed
/// where nothing would meet. The memos are those `report` shows; a template without them has no
/// such row.
void KeepSortRowApart(const TfrxReport& report) {
    long double roomLeft = -std::numeric_limits<long double>::infinity();
    long double roomRight = std::numeric_limits<long double>::infinity();
    const TfrxXMLDocument* stored = nullptr;
    for (const bool left : {true, false}) {
        const char16_t* name = left ? u"txtRoutOSort" : u"txtRoutDSort";
        auto* code = Find<TfrxCustomMemoView>(report, name);
        if (!Shown(code) || code->Lines().Count() == 0)
            continue;
        if (!stored)
            stored = &LabelTemplateDocument(report.Name());
        const long double width = code->CalcWidth();
        if (width > StoredValue(*stored, report.Name(), name, u"Width"))
            throw Exception(String(name) + u" does not fit");
        // An auto-width memo keeps its centre when it takes the width of its text.
        const long double centre = code->Left() + code->Width() / 2;
        (left ? roomLeft : roomRight) = left ? centre + width / 2 : centre - width / 2;
    }
    if (std::isinf(roomLeft) && std::isinf(roomRight))
        return;
    for (const char16_t* name : {u"txtRoutServiceCodeAndDest", u"txtRoutOriginVersion"}) {
        auto* line = Find<TfrxCustomMemoView>(report, name);
        if (!Shown(line) || line->Lines().Count() != 1)
            continue;
        const long double centre = line->Left() + line->Width() / 2;
        const long double room = 2 * std::min(centre - roomLeft, roomRight - centre);
        if (TextWidth(*line) <= room)
            continue;
        const String text = line->Lines().Line(0);
        line->SetText(
            TrimRight(text.substr(0, LongestFittingStart(*line, text, [room](long double w) { return w <= room; }))));
    }
}

/// `count` decimal digits from a generator of the process, seeded once from the system's
/// entropy source; modules on several threads share it under a lock.
String ProcessRandomDigits(int count) {
    static std::mutex lock;
    static std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::uniform_int_distribution<int> digit(0, 9);
    String digits;
    const std::lock_guard guard(lock);
    for (int i = 0; i < count; ++i)
        digits += char16_t(u'0' + digit(generator));
    return digits;
}

constexpr int TestLabelDigits = 12;

/// The symbol's picture moves into the label's picture view instead of being copied (600 x 600
/// pixels); asked for again, the Aztec builder draws it anew.
void MoveAztecPicture(TfrxPictureView& view, TImage& image) {
    view.Picture()->SetGraphic(image.Picture().ReleaseGraphic());
}

} // namespace

TDMDPDLabelPrint::TDMDPDLabelPrint(TComponent* owner) : TComponent(owner) {
    SetName(u"DMDPDLabelPrint");

    FfrxDataSetShortCuts = new TfrxUserDataSet(this);
    FfrxDataSetShortCuts->SetName(u"frxDataSetShortCuts");
    FfrxDataSetShortCuts->SetUserName(u"frxDataSetShortCuts");
    for (const char16_t* field : {u"Shortcut", u"Barcode", u"BarcodeTxt"})
        FfrxDataSetShortCuts->Fields()->Add(field);
    FfrxDataSetShortCuts->OnFirst = [this](TObject* sender) { frxDataSetShortCutsFirst(sender); };
    FfrxDataSetShortCuts->OnNext = [this](TObject* sender) { frxDataSetShortCutsNext(sender); };
    FfrxDataSetShortCuts->OnPrior = [this](TObject* sender) { frxDataSetShortCutsPrior(sender); };
    FfrxDataSetShortCuts->OnCheckEOF = [this](TObject* sender, bool& eof) { frxDataSetShortCutsCheckEOF(sender, eof); };
    FfrxDataSetShortCuts->OnNewGetValue = [this](TObject* sender, const String& varName, Variant& value) {
        frxDataSetShortCutsNewGetValue(sender, varName, value);
    };
    RandomDigits = ProcessRandomDigits;

    FpicMedical = MakePicture(this, u"picMedical");
    FpicPickup = MakePicture(this, u"picPickup");
    FpicPredict = MakePicture(this, u"picPredict");
    // The parcel label is what nearly every module prints.
    Template(TTemplateIndex::frxGeoLabel);

    FPDFExport = new TfrxPDFExport(this);
    FPDFExport->SetName(u"PDFExport");
    FPDFExport->SetShowDialog(false);
    FPDFExport->SetUseFileCache(true);
    FPDFExport->SetShowProgress(false);
    FPDFExport->SetOverwritePrompt(false);
    FPDFExport->SetDataOnly(false);
    FPDFExport->SetCompressed(false);
    FPDFExport->SetEmbeddedFonts(true);
    FPDFExport->SetEmbedFontsIfProtected(false);
    FPDFExport->SetInteractiveFormsFontSubset(u"A-Z,a-z,0-9,#43-#47 ");
    FPDFExport->SetOpenAfterExport(false);
    FPDFExport->SetPrintOptimized(true);
    FPDFExport->SetOutline(false);
    FPDFExport->SetBackground(false);
    FPDFExport->SetHTMLTags(true);
    FPDFExport->SetQuality(100);
    FPDFExport->SetTransparency(false);
    FPDFExport->SetAuthor(u"DudeZirare");
    FPDFExport->SetSubject(u"DudeZirare PDF export");
    FPDFExport->SetCreator(u"DudeZirare");
    FPDFExport->SetProtectionFlags(TfrxPDFEncBits{ePrint, eModify, eCopy, eAnnot});
    FPDFExport->SetHideToolbar(false);
    FPDFExport->SetHideMenubar(false);
    FPDFExport->SetHideWindowUI(false);
    FPDFExport->SetFitWindow(false);
    FPDFExport->SetCenterWindow(false);
    FPDFExport->SetPrintScaling(false);
    FPDFExport->SetPdfA(false);
    FPDFExport->SetPDFStandard(psNone);
    FPDFExport->SetPDFVersion(pv17);

    const auto imageExport = [this](TfrxCustomImageExport* filter, const String& name) {
        filter->SetName(name);
        filter->SetShowDialog(false);
        filter->SetUseFileCache(true);
        filter->SetShowProgress(false);
        filter->SetOverwritePrompt(false);
        filter->SetDataOnly(false);
    };
    imageExport(FBMPExport = new TfrxBMPExport(this), u"BMPExport");
    imageExport(FJPEGExport = new TfrxJPEGExport(this), u"JPEGExport");
    FJPEGExport->SetJPEGQuality(100);
    imageExport(FTIFFExport = new TfrxTIFFExport(this), u"TIFFExport");
    imageExport(FGIFExport = new TfrxGIFExport(this), u"GIFExport");

    DataModuleCreate(this);
}

TDMDPDLabelPrint::~TDMDPDLabelPrint() {
    DataModuleDestroy(this);
}

TfrxReport* TDMDPDLabelPrint::Template(TTemplateIndex index) const {
    TfrxReport*& slot = FTemplates[size_t(index)];
    if (slot)
        return slot;
    static const std::array<const char16_t*, size_t(TTemplateIndex::Count)> names{
#define VGL_DPD_LABEL_TEMPLATE_NAME(Name) u"" #Name,
        VGL_DPD_LABEL_TEMPLATES(VGL_DPD_LABEL_TEMPLATE_NAME)
#undef VGL_DPD_LABEL_TEMPLATE_NAME
    };
    const String component = names[size_t(index)];
    // The stored name of the obsolete open-tour template holds a letter no identifier may.
    const String stored = index == TTemplateIndex::frxOpenTourOhneGewicht_zumManuellenAusdruckenUeberIDEOLD
                              ? String(u"frxOpenTourOhneGewicht_zumManuellenAusdrucken\u00DCberIDEOLD")
                              : component;
    auto report = std::make_unique<TfrxReport>(const_cast<TDMDPDLabelPrint*>(this));
    report->SetName(component);
    // Its place among the components: after the templates before it that exist, the shortcut
    // data set and the option pictures (after frxShortcuts) and the export components (after
    // frxGeoLabel).
    int position = 0;
    for (size_t i = 0; i < size_t(index); ++i)
        position += FTemplates[i] ? 1 : 0;
    if (index > TTemplateIndex::frxShortcuts)
        position += 4;
    if (index > TTemplateIndex::frxGeoLabel)
        position += 5;
    report->SetComponentIndex(position);

    // The stored-form route: every published value as the template stores it, read from the
    // document the process parsed once.
    const TfrxXMLDocument& document = LabelTemplateDocument(stored);
    report->LoadFromXMLItem(*document.Root(), document.OldVersion());
    report->SetName(component);
    ++FTemplatesRead;
    // No one is there to see a message box: engine errors raise and end the print.
    report->EngineOptions()->SetNewSilentMode(simReThrow);
    // The templates carry no script and no events, so a preparation leaves their objects as the
    // print filled them; saving the whole template before each run and reading it back after
    // (pictures as hex text included) would only cost the time of both.
    report->EngineOptions()->SetDestroyForms(false);
    slot = report.release();
    return slot;
}

std::vector<TfrxReport*> TDMDPDLabelPrint::Templates() const {
    std::vector<TfrxReport*> all;
    for (size_t i = 0; i < size_t(TTemplateIndex::Count); ++i)
        all.push_back(Template(TTemplateIndex(i)));
    return all;
}

void TDMDPDLabelPrint::DataModuleCreate(TObject*) {
    // The text lists and the Aztec builder are members, made with the module in their first
    // state; the table of lists cannot be empty (checked at compile time).
    StreamPrinted.reset();

    // The geometry comes from the stored documents, so creation reads neither report.
    const TfrxXMLDocument& fr = LabelTemplateDocument(u"frxGeoLabelFR");
    txtRoutDestText_MaxWidth = StoredValue(fr, u"frxGeoLabelFR", u"txtRoutdDepotCountry", u"Width");
    txtRoutDestText_MinLeft = StoredValue(fr, u"frxGeoLabelFR", u"txtRoutdDepotCountry", u"Left");
    txtOptParcelRef1_Top_FR = StoredValue(fr, u"frxGeoLabelFR", u"txtOptParcelRef1", u"Top");
    txtOptParcelRef2_Top_FR = StoredValue(fr, u"frxGeoLabelFR", u"txtOptParcelRef2", u"Top");

    const TfrxXMLDocument& kombi = LabelTemplateDocument(u"frxKombiLabel");
    KombiLeftPos = StoredValue(kombi, u"frxKombiLabel", u"picKombi", u"Left");
    KombiMaxWidth = StoredValue(kombi, u"frxKombiLabel", u"picKombi", u"Width");
    KombiAdrWidth = StoredValue(kombi, u"frxKombiLabel", u"Lbl_neueAdresse", u"Width");
    KombiASGLeft = StoredValue(kombi, u"frxKombiLabel", u"txtASG", u"Left");
    KombiASGWidth = StoredValue(kombi, u"frxKombiLabel", u"txtASG", u"Width");
}

void TDMDPDLabelPrint::DataModuleDestroy(TObject*) {
    std::unique_ptr<TStream> stream = std::move(StreamPrinted);
}

void TDMDPDLabelPrint::Clear() {
    Bic3BarcodeTxt.clear();
    Aztec.Clear();
    ForEachTextList([](const String&, TWideStringList& list) { list.Clear(); });
    ForEachFlag([](const String&, bool& flag) { flag = false; });
}

void TDMDPDLabelPrint::SetText(TStrings& list, StringView value) {
    list.SetText(value);
}

void TDMDPDLabelPrint::AddLine(TStrings& list, const String& value) {
    list.Add(value);
}

void TDMDPDLabelPrint::ForEachTextList(const std::function<void(const String& name, TWideStringList& list)>& f) {
#define VGL_DPD_LABEL_VISIT_LIST(Name) f(u"" #Name, Name);
    VGL_DPD_LABEL_TEXT_LISTS(VGL_DPD_LABEL_VISIT_LIST)
#undef VGL_DPD_LABEL_VISIT_LIST
}

void TDMDPDLabelPrint::ForEachFlag(const std::function<void(const String& name, bool& flag)>& f) {
#define VGL_DPD_LABEL_VISIT_FLAG(Name) f(u"" #Name, Name);
    VGL_DPD_LABEL_FLAGS(VGL_DPD_LABEL_VISIT_FLAG)
#undef VGL_DPD_LABEL_VISIT_FLAG
}

// ---- Print road ------------------------------------------------------------------------------

bool TDMDPDLabelPrint::PrintLabel(TfrxReport* report, TPrintTo printTo) {
    return Wrapped(u"PrintLabel", StreamPrinted, [&] {
        if (!report)
            throw EInvalidOperation(u"No label template");
        return DoPrintLabel(*report, printTo);
    });
}

bool TDMDPDLabelPrint::DoPrintLabel(TfrxReport& report, TPrintTo printTo) {
    // 1. No stream of an earlier print survives this one.
    StreamPrinted.reset();

    // 2. The Aztec content carries the predict flag.
    Aztec.ParcelInfo().SetIsPredict(IsPredict ? u'1' : u'0');

    // 3. The typed routing barcode, which validates Bic3BarcodeTxt; T is the tracking text and
    // P the parcel number.
    std::unique_ptr<TDpdBarcode> barcode;
    String trackingText, parcelNumber;
    if (IsOfflineMode) {
        trackingText = RemoveLineBreaks(txtParcelNumber.Text());
    } else if (IsCollectionRequestPickup) {
        auto trackingNumber = std::make_unique<TDpdTrackingNumber>();
        trackingNumber->SetBarcode(Bic3BarcodeTxt);
        trackingText = AnsiToString(trackingNumber->BarcodeText());
        parcelNumber = AnsiToString(trackingNumber->ParcelNumber());
        barcode = std::move(trackingNumber);
    } else {
        auto bic3 = std::make_unique<TBic3>();
        bic3->SetBarcode(Bic3BarcodeTxt);
        trackingText = AnsiToString(bic3->trackingNumber());
        parcelNumber = AnsiToString(bic3->ParcelNumber());
        barcode = std::move(bic3);
    }

    // 4. Report name; the Aztec content gets the parcel number of the routing barcode.
    if (IsOfflineMode)
        report.ReportOptions()->SetName(AnsiToString(Bic3BarcodeTxt));
    else if (IsCollectionRequestPickup)
        report.ReportOptions()->SetName(RemoveLineBreaks(txtTourNumber.Text()) + u"_" + parcelNumber);
    else
        report.ReportOptions()->SetName(parcelNumber);
    if (barcode)
        Aztec.ISO_ParcelNumber()->SetFieldValue(parcelNumber);

    // 5. Visibility by the flags; the road never makes an object visible.
    const bool collectionOnly = IsCollectionRequest && !IsCollectionRequestPickup;
    const auto hideIf = [&report](bool condition, std::initializer_list<const char16_t*> names) {
        if (condition)
            for (const char16_t* name : names)
                Hide(report, name);
    };
    hideIf(IsPUDODeliveryReturn, {u"txtSenderAccount", u"txtSenderAddress"});
    hideIf(!collectionOnly, {u"txtOptCollReqSenderContact"});
    hideIf(IsCollectionRequest || IsCollectionRequestPickup, {u"txtOptProductText"});
    hideIf(!IsCollectionRequestPickup, {u"txtOptCollReqPickupSenderAddress"});
    hideIf(!collectionOnly, {u"txtOptCollSenderAddress"});
    hideIf(!((IsPUDODeliveryReturn || IsPUDOReturn) && !IsCollectionRequestPickup), {u"txtOptRetOriginalParcelNumber"});
    hideIf(IsCollectionRequestPickup, {u"txtOptParcelRef1"});

    // 6. The first parcel reference takes the place of the hidden second one, or goes back to
    // its designed place on the French label.
    if (!IsCollectionRequestPickup) {
        const auto moveRef1 = [&report](long double top) {
            for (const char16_t* name : {u"txtOptParcelRef1", u"fixOptParcelRef1"})
                if (auto* object = Find<TfrxComponent>(report, name))
                    object->SetTop(top);
        };
        if (IsCollectionRequest)
            moveRef1(txtOptParcelRef2_Top_FR);
        else if (&report == FTemplates[size_t(TTemplateIndex::frxGeoLabelFR)])
            moveRef1(txtOptParcelRef1_Top_FR);
    }

    hideIf(IsCollectionRequest || IsCollectionRequestPickup, {u"txtOptParcelRef2"});
    hideIf(IsCollectionRequestPickup, {u"txtOptCSort"});
    hideIf(!IsSpecialOperation, {u"fixSpecialOperation"});
    hideIf(!IsCollectionRequestPickup,
           {u"fixCollReqWeighed", u"fixCollectionRequest", u"fixTourNumber", u"txtTourNumber"});
    hideIf(IsCollectionRequestPickup,
           {u"txtRoutServiceText", u"txtRoutServiceMarker", u"txtRoutdDepotCountry", u"txtRoutbuAlphaStr",
            u"txtRoutdDepotStr", u"txtRoutSSort", u"txtRoutOSort", u"txtRoutDSort"});

    // 7. The option picture.
    if (auto* picOpt = Find<TfrxPictureView>(report, u"picOpt")) {
        TDataEmbedded* source = nullptr;
        if (IsSpecialOperation)
            source = nullptr;
        else if (IsPredict && !IsDestExport)
            source = FpicPredict;
        else if (IsPUDODelivery || IsPUDOReturn || IsPUDODeliveryReturn)
            source = FpicPickup;
        else if (IsMedical && !IsDestExport)
            source = FpicMedical;
        if (source) {
            TMemoryStream& data = source->Data();
            data.SetPosition(0);
            picOpt->Picture()->LoadFromStream(data);
        } else {
            picOpt->SetVisible(false);
        }
    }

    // 8. Text lists to their memos; an empty list hides its memo, a hidden memo its caption.
    ListsToMemos(report);

    // 9. The tracking number in three parts, each starting where the previous one ends.
    const long double right =
        PlaceTrackingParts(report, SplitTrackingNumber(trackingText), IsDestExport ? 22 : 20, IsDestExport ? 18 : 16);

    // 10. The service text shrinks until it fits between the tracking number and its right edge.
    if (auto* memo = Find<TfrxCustomMemoView>(report, u"txtRoutServiceText"); Shown(memo)) {
        int size = 18;
        memo->Font().SetSize(size);
        while (memo->CalcWidth() > memo->GetRealBounds().Right - right) {
            if (size <= MinServiceTextSize)
                throw Exception(u"txtRoutServiceText does not fit");
            memo->Font().SetSize(--size);
        }
    }

    // 11. The service marker.
    if (auto* memo = Find<TfrxCustomMemoView>(report, u"txtRoutServiceMarker"); Shown(memo)) {
        memo->SetHeight(IsDestExport ? 21 : 18);
        memo->SetWidth(IsDestExport ? 15 : 14);
        memo->Font().SetSize(IsDestExport ? 17 : 15);
    }

    // 12. The routing barcode's text in groups of four, then its check character.
    if (auto* memo = Find<TfrxCustomMemoView>(report, u"txtRoutBarcodeText"); Shown(memo)) {
        String text;
        if (auto* bic3 = dynamic_cast<TBic3*>(barcode.get()))
            text = GroupByFour(AnsiToString(bic3->BarcodeRaw())) + AnsiToString(bic3->checksum());
        else if (barcode)
            text = GroupByFour(AnsiToString(barcode->BarcodeRaw())) +
                   AnsiToString(TDpdBarcode::CheckDigit(std::string_view(barcode->BarcodeRaw())));
        else
            text = GroupByFour(AnsiToString(Bic3BarcodeTxt));
        memo->SetText(text);
    }

    // 13. The destination info: at most two lines of 20 characters.
    if (auto* memo = Find<TfrxCustomMemoView>(report, u"txtDestInfo"); Shown(memo)) {
        TStringList lines;
        lines.Assign(memo->Lines());
        FitDestinationInfo(lines);
        memo->Lines().Assign(lines);
    }

    // 14. The routing barcode's content.
    auto* routingBarcode = Find<TfrxBarCodeView>(report, u"Barcode128Rout");
    if (Shown(routingBarcode))
        routingBarcode->SetText(AnsiToString(barcode ? barcode->Barcode() : Bic3BarcodeTxt));

    // 15. The routing destination line, centred in its place unless it fills it.
    {
        TfrxCustomMemoView* parts[] = {&Need<TfrxCustomMemoView>(report, u"txtRoutdDepotCountry"),
                                       &Need<TfrxCustomMemoView>(report, u"txtRoutbuAlphaStr"),
                                       &Need<TfrxCustomMemoView>(report, u"txtRoutdDepotStr"),
                                       &Need<TfrxCustomMemoView>(report, u"txtRoutSSort")};
        std::array<long double, 4> widths;
        for (int i = 0; i < 4; ++i)
            widths[i] = parts[i]->CalcWidth();
        std::array<long double, 4> lefts =
            RoutingDestinationLefts(widths, txtRoutDestText_MaxWidth, txtRoutDestText_MinLeft);
        // The line keeps clear of the service marker's text at its left (the marker lies before
        // the line's place, so only a marker text wider than its box reaches it).
        if (const long double markerRight = MarkerTextRight(report); lefts[0] + parts[0]->GapX() < markerRight + 1) {
            const long double shift = markerRight + 1 - (lefts[0] + parts[0]->GapX());
            for (long double& left : lefts)
                left += shift;
        }
        for (int i = 0; i < 4; ++i)
            parts[i]->SetLeft(lefts[i]);

        TfrxCustomMemoView& sSort = *parts[3];
        const bool inverse = !IsDestExport && sSort.Lines().Count() >= 1;
        sSort.SetColor(inverse ? clBlack : clWhite);
        sSort.Font().SetColor(inverse ? clWhite : clBlack);
        for (const char16_t* name : {u"txtRoutOSort", u"txtRoutDSort"}) {
            auto* memo = Find<TfrxCustomMemoView>(report, name);
            if (!Shown(memo))
                continue;
            const bool marked = !IsDestExport && !memo->Text().empty();
            memo->Font().SetSize(marked ? 26 : 24);
            memo->SetColor(marked ? clBlack : clWhite);
            memo->Font().SetColor(marked ? clWhite : clBlack);
        }
        KeepSortRowApart(report);
    }
    // The C sort's box has other texts beside it on the French label and the parcel references
    // below it on the parcel label.
    KeepWholeCharactersInBox(report, u"txtOptCSort");

    // 16. The Aztec symbol; content that no symbol holds ends the print (AsImage raises), so no
    // label leaves without its code.
    if (auto* picAztec = Find<TfrxPictureView>(report, u"picAztec"); Shown(picAztec))
        MoveAztecPicture(*picAztec, AztecImage());

    // 17. The routing barcode narrows in steps of 0.01 of zoom until it fits; no step down to
    // 0.01 fitting raises.
    if (routingBarcode)
        FitBarcodeWidth(*routingBarcode, MaxBarcodeWidth, u"Barcode128Rout");

    // 18. The target.
    return PrintToTarget(report, printTo);
}

std::unique_ptr<TStream> TDMDPDLabelPrint::NewPrintStream() {
    return std::make_unique<TMemoryStream>();
}

TImage& TDMDPDLabelPrint::AztecImage() {
    return Aztec.AsImage();
}

bool TDMDPDLabelPrint::PrintToTarget(TfrxReport& report, TPrintTo printTo) {
    TfrxCustomExportFilter* filter = nullptr;
    TfrxCustomImageExport* image = nullptr;
    switch (printTo) {
    case prnPrinter:
        return PrintToPrinter(report);
    case prnPDF:
        filter = FPDFExport;
        break;
    case prnBMP:
        filter = image = FBMPExport;
        break;
    case prnJPEG:
        filter = image = FJPEGExport;
        break;
    case prnTIFF:
        filter = image = FTIFFExport;
        break;
    case prnGIF:
        filter = image = FGIFExport;
        break;
    default:
        return false;
    }
    Prepare(report);
    if (image)
        image->SetResolution(300);
    StreamPrinted = NewPrintStream();
    filter->SetStream(StreamPrinted.get());
    const TScopeExit forgetStream([filter] { filter->SetStream(nullptr); });
    if (!report.Export(filter))
        throw Exception(u"The label could not be exported" +
                        (report.Errors().Count() > 0 ? u": " + Trim(report.Errors().Text()) : String()));
    return true;
}

void TDMDPDLabelPrint::Prepare(TfrxReport& report) {
    // PrepareReport raises for engine errors (simReThrow); a run that ends without pages or is
    // refused leaves its reasons in Errors.
    if (!report.PrepareReport(true))
        throw Exception(u"The label could not be prepared" +
                        (report.Errors().Count() > 0 ? u": " + Trim(report.Errors().Text()) : String()));
}

bool TDMDPDLabelPrint::PrintToPrinter(TfrxReport& report) {
    TfrxPrintOptions& options = *report.PrintOptions();
    if (SameText(options.Printer(), u"Screen")) {
        options.SetPrinter(u"Default");
        const TScopeExit restore([&options] { options.SetPrinter(u"Screen"); });
        report.SelectPrinter();
        return ShowOnScreen(report);
    }
    Prepare(report);
    // Print chooses the printer the options name ("Default" names none: the current one) and
    // leaves what stopped it in Errors.
    return report.Print();
}

bool TDMDPDLabelPrint::ShowOnScreen(TfrxReport& report) {
    // A preview window, where the user interface provides one, announces itself through
    // OnPreview; an attached preview is initialised with the prepared pages.
    bool windowShown = false;
    TfrxNotifyEvent previous = report.OnPreview;
    report.OnPreview = [&windowShown, previous](TObject* sender) {
        windowShown = true;
        if (previous)
            previous(sender);
    };
    const TScopeExit restore([&report, &previous] { report.OnPreview = std::move(previous); });
    Prepare(report);
    report.ShowPreparedReport();
    // A label that went nowhere is not done: whoever asked for it learns so.
    if (!windowShown && !report.Preview())
        throw EInvalidOperation(u"No preview can be shown");
    return true;
}

void TDMDPDLabelPrint::ListsToMemos(TfrxReport& report) {
    ForEachTextList([&report](const String& name, TWideStringList& list) {
        auto* object = Find<TfrxComponent>(report, name);
        if (!object)
            return;
        if (auto* memo = dynamic_cast<TfrxCustomMemoView*>(object))
            LinesToMemo(*memo, list);
        if (list.Count() == 0)
            object->SetVisible(false);
        if (!object->Visible())
            Hide(report, u"fix" + name.substr(3));
    });
}

bool TDMDPDLabelPrint::PrintLimitedQtyLabel(const String& trackingNumber, TPrintTo printTo) {
    return Wrapped(u"PrintLimitedQtyLabel", StreamPrinted, [&] {
        StreamPrinted.reset();
        TfrxReport& report = *frxLimitedQty();
        report.ReportOptions()->SetName(Copy(trackingNumber, 1, 14) + u"_LimitedQty");
        SplitOnto(report, trackingNumber);
        return PrintToTarget(report, printTo);
    });
}

bool TDMDPDLabelPrint::PrintFilledLabel(TfrxReport& report, const char16_t* suffix, TPrintTo printTo) {
    StreamPrinted.reset();
    report.ReportOptions()->SetName(RemoveLineBreaks(txtParcelNumber.Text()) + suffix);
    // Every list that has an object of its name in the template fills it; nothing is hidden.
    ForEachTextList([&report](const String& name, TWideStringList& list) {
        if (auto* memo = Find<TfrxCustomMemoView>(report, name))
            LinesToMemo(*memo, list);
    });
    return PrintToTarget(report, printTo);
}

bool TDMDPDLabelPrint::PrintSWAPLabel(TPrintTo printTo) {
    return Wrapped(u"PrintSWAPLabel", StreamPrinted, [&] { return PrintFilledLabel(*frxSWAP(), u"_SWAP", printTo); });
}

bool TDMDPDLabelPrint::PrintReceiptLabel(TPrintTo printTo) {
    return Wrapped(u"PrintReceiptLabel", StreamPrinted,
                   [&] { return PrintFilledLabel(*frxReceipt(), u"_Receipt", printTo); });
}

bool TDMDPDLabelPrint::PrintReturnLabel(TPrintTo printTo) {
    return Wrapped(u"PrintReturnLabel", StreamPrinted,
                   [&] { return PrintFilledLabel(*frxReturn(), u"_Return", printTo); });
}

bool TDMDPDLabelPrint::PrintGeoLabel(TPrintTo printTo) {
    return Wrapped(u"PrintGeoLabel", StreamPrinted, [&] {
        // 1. The label's own page length (page 0 is the data page).
        auto* page = dynamic_cast<TfrxReportPage*>(frxGeoLabel()->Pages(1));
        if (!page)
            throw EInvalidOperation(u"The template frxGeoLabel has no report page");
        page->SetPaperHeight(152.6L);
        // 2. Every view shows again, and the routing part that a routing label moved up goes back
        // below the address part. A view that refuses is left as it is.
        for (TfrxComponent* object : std::vector<TfrxComponent*>(frxGeoLabel()->AllObjects())) {
            try {
                auto* view = dynamic_cast<TfrxView*>(object);
                if (!view)
                    continue;
                view->SetVisible(true);
                if (SameText(view->TagStr(), u"ROUTING") && view->Top() < 340) {
                    // A view the routing label moved goes back by what it moved: the rule below
                    // does not undo the routing label's steps (a view designed at 385 would come
                    // back at 390).
                    const auto moved =
                        std::find_if(FRoutingShifts.begin(), FRoutingShifts.end(), [view](const TRoutingShift& s) {
                            return s.View == view && s.Name == view->Name();
                        });
                    if (moved != FRoutingShifts.end()) {
                        view->SetTop(view->Top() + moved->Shift);
                        continue;
                    }
                    view->SetTop(view->Top() + 340);
                    if (view->Top() < 390)
                        view->SetTop(view->Top() + 5);
                    if (view->Top() < 430)
                        view->SetTop(view->Top() + 5);
                }
            } catch (const Exception&) {
            }
        }
        FRoutingShifts.clear();
        // 3. The print road.
        return PrintLabel(frxGeoLabel(), printTo);
    });
}

// ---- Labels for the printer ---------------------------------------------------------------

bool TDMDPDLabelPrint::PrintGeoLabelFR() {
    return Wrapped(u"PrintGeoLabelFR", StreamPrinted, [&] {
        ShowEveryView(*frxGeoLabelFR());
        return PrintLabel(frxGeoLabelFR(), prnPrinter);
    });
}

bool TDMDPDLabelPrint::PrintRoutingLabel() {
    return Wrapped(u"PrintRoutingLabel", StreamPrinted, [&] {
        TfrxReport& label = *frxGeoLabel();
        // Only the routing part shows, moved up to the top of its own short page.
        for (TfrxComponent* object : std::vector<TfrxComponent*>(label.AllObjects())) {
            try {
                auto* view = dynamic_cast<TfrxView*>(object);
                if (!view)
                    continue;
                const bool routing = SameText(view->TagStr(), u"ROUTING");
                view->SetVisible(routing);
                if (routing && view->Top() > 330) {
                    const long double shift = view->Top() > 420 ? 350 : view->Top() > 380 ? 345 : 340;
                    view->SetTop(view->Top() - shift);
                    FRoutingShifts.push_back({view, view->Name(), shift});
                }
            } catch (const Exception&) {
            }
        }
        auto* page = dynamic_cast<TfrxReportPage*>(label.Pages(1));
        if (!page)
            throw EInvalidOperation(u"The template frxGeoLabel has no report page");
        page->SetPaperHeight(60);
        return PrintLabel(&label, prnPrinter);
    });
}

bool TDMDPDLabelPrint::PrintAddressLabel() {
    return Wrapped(u"PrintAddress", StreamPrinted, [&] {
        StreamPrinted.reset();
        TfrxReport& report = *frxAddress();
        ShowEveryView(report);
        ListsToMemos(report);
        return PrintToPrinter(report);
    });
}

bool TDMDPDLabelPrint::PrintTestLabel(String& barcodeText) {
    return Wrapped(u"PrintTestLabel", StreamPrinted, [&] {
        const String digits = RandomDigits ? RandomDigits(TestLabelDigits) : String();
        if (digits.size() != size_t(TestLabelDigits) ||
            !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
            throw EInvalidOperation(u"The test label needs %d digits, not \"%s\"", {TestLabelDigits, digits});
        barcodeText = u"TESTSCAN" + digits;
        TfrxReport& report = *frxTestLabel();
        report.ReportOptions()->SetName(barcodeText);
        if (auto* barcode = Find<TfrxBarCodeView>(report, u"BarCode128Test"))
            barcode->SetText(barcodeText);
        if (auto* memo = Find<TfrxCustomMemoView>(report, u"txtBarcodeText"); Shown(memo))
            memo->SetText(GroupByFour(barcodeText));
        Aztec.Clear();
        Aztec.ISO_ParcelNumber()->SetFieldValue(barcodeText);
        // A symbol that cannot be made ends the print: a test label without it tests nothing.
        if (auto* picAztec = Find<TfrxPictureView>(report, u"picAztec"))
            MoveAztecPicture(*picAztec, AztecImage());
        return PrintToPrinter(report);
    });
}

bool TDMDPDLabelPrint::PrintTestLabelSmall() {
    return Wrapped(u"PrintTestLabelSmall", StreamPrinted, [&] {
        TfrxReport& report = *frxTestlabelSmall();
        report.ReportOptions()->SetName(u"pilo+ Testlabel");
        return PrintToPrinter(report);
    });
}

bool TDMDPDLabelPrint::PrintShortCuts(const String& header, TStrings* shortcutList) {
    return Wrapped(u"PrintShortCuts", StreamPrinted, [&] {
        // The data set reads the caller's list only while this call runs.
        ShortCutList = shortcutList;
        ShortCutListIndex = 0;
        const TScopeExit forget([this] { ShortCutList = nullptr; });
        TfrxReport& report = *frxShortcuts();
        report.ReportOptions()->SetName(RemoveLineBreaks(header));
        if (auto* memo = Find<TfrxCustomMemoView>(report, u"txtHeader"))
            memo->SetText(header);
        return PrintToPrinter(report);
    });
}

bool TDMDPDLabelPrint::PrintRemarkLabel(const String& trackingNumber, const String& remarkText) {
    return Wrapped(u"PrintRemarkLabel", StreamPrinted, [&] {
        TfrxReport& report = *frxRemarkLabel();
        report.ReportOptions()->SetName(Copy(trackingNumber, 1, 14) + u"_Remark");
        SplitOnto(report, trackingNumber);
        Need<TfrxCustomMemoView>(report, u"txtRemark").SetText(remarkText);
        return PrintToPrinter(report);
    });
}

bool TDMDPDLabelPrint::PrintCoverLabel(const String& coverText) {
    return Wrapped(u"PrintCoverLabel", StreamPrinted, [&] {
        TfrxReport& report = *frxCoverLabel();
        report.ReportOptions()->SetName(RemoveLineBreaks(coverText) + u"_Cover");
        Need<TfrxCustomMemoView>(report, u"txtCover").SetText(coverText);
        return PrintToPrinter(report);
    });
}

bool TDMDPDLabelPrint::PrintPalletLabel() {
    return Wrapped(u"PrintPalletLabel", StreamPrinted, [&] {
        TDpdTrackingNumber trackingNumber;
        trackingNumber.SetBarcode(Bic3BarcodeTxt);
        TfrxReport& report = *frxPalletLabel();
        report.ReportOptions()->SetName(AnsiToString(trackingNumber.ParcelNumber()));
        if (auto* memo = Find<TfrxCustomMemoView>(report, u"txtRoutOriginVersion"); Shown(memo))
            LinesToMemo(*memo, txtRoutOriginVersion);

        // The tracking number in three parts, each starting where the previous one ends.
        PlaceTrackingParts(report, SplitTrackingNumber(AnsiToString(trackingNumber.BarcodeText())), 20, 16);

        if (auto* memo = Find<TfrxCustomMemoView>(report, u"txtRoutBarcodeText"); Shown(memo))
            memo->SetText(GroupByFour(AnsiToString(trackingNumber.BarcodeRaw())) +
                          AnsiToString(TDpdBarcode::CheckDigit(std::string_view(Bic3BarcodeTxt))));
        if (auto* barcode = Find<TfrxBarCodeView>(report, u"Barcode128Rout")) {
            if (barcode->Visible())
                barcode->SetText(AnsiToString(trackingNumber.Barcode()));
            FitBarcodeWidth(*barcode, MaxBarcodeWidth, u"Barcode128Rout");
        }
        return PrintToPrinter(report);
    });
}

bool TDMDPDLabelPrint::PrintOpenTour() {
    return Wrapped(u"PrintOpenTour", StreamPrinted, [&] {
        TfrxReport& report = *frxOpenTour();
        if (auto* barcode = Find<TfrxBarCodeView>(report, u"Barcode1"))
            FitBarcodeWidth(*barcode, MaxOpenTourBarcodeWidth, u"Barcode1");
        return PrintToPrinter(report);
    });
}

bool TDMDPDLabelPrint::PrintStored(const char16_t* operation, TfrxReport* report) {
    return Wrapped(operation, StreamPrinted, [&] { return PrintToPrinter(*report); });
}

bool TDMDPDLabelPrint::PrintExceptioncode() {
    return PrintStored(u"PrintExceptioncode", frxExceptioncode());
}

bool TDMDPDLabelPrint::PrintSummenLabel() {
    return PrintStored(u"PrintSummenLabel", frxSummenlabel());
}

bool TDMDPDLabelPrint::PrintUmverfuegung() {
    return PrintStored(u"PrintUmverfuegung", frxUmverfuegung());
}

bool TDMDPDLabelPrint::PrintPuGeneric() {
    return PrintStored(u"PrintPuGeneric", frxPuGeneric());
}

bool TDMDPDLabelPrint::PrintCustomsException() {
    return PrintStored(u"PrintCustomsException", frxCustomsException());
}

bool TDMDPDLabelPrint::PrintShipmentLabel() {
    return PrintStored(u"PrintShipmentLabel", frxShipmentLabel());
}

bool TDMDPDLabelPrint::PrintInfoLabel() {
    return PrintStored(u"PrintInfoLabel", frxInfoLabel());
}

bool TDMDPDLabelPrint::PrintKombiLabel() {
    return PrintStored(u"PrintKombiLabel", frxKombiLabel());
}

bool TDMDPDLabelPrint::PrintBrexitException() {
    return PrintStored(u"PrintBrexitException", frxBrexitException());
}

// ---- The shortcut data set -----------------------------------------------------------------

void TDMDPDLabelPrint::frxDataSetShortCutsFirst(TObject*) {
    ShortCutListIndex = 0;
}

void TDMDPDLabelPrint::frxDataSetShortCutsNext(TObject*) {
    ++ShortCutListIndex;
}

void TDMDPDLabelPrint::frxDataSetShortCutsPrior(TObject*) {
    ShortCutListIndex = std::max(0, ShortCutListIndex - 1);
}

void TDMDPDLabelPrint::frxDataSetShortCutsCheckEOF(TObject*, bool& eof) {
    // Without a list (the data set opened outside PrintShortCuts) there is no record.
    eof = !ShortCutList || ShortCutListIndex > ShortCutList->Count() - 1;
}

void TDMDPDLabelPrint::frxDataSetShortCutsNewGetValue(TObject*, const String& varName, Variant& value) {
    if (!ShortCutList || ShortCutListIndex < 0 || ShortCutListIndex >= ShortCutList->Count())
        return;
    if (SameText(varName, u"ShortCut"))
        value = ShortCutList->ValueFromIndex(ShortCutListIndex);
    else if (SameText(varName, u"Barcode"))
        value = ShortCutList->Names(ShortCutListIndex);
    else if (SameText(varName, u"BarcodeTxt"))
        value = GroupByFour(ShortCutList->Names(ShortCutListIndex));
}

} // namespace vgl
