/*
 * Implements the text view: it publishes the memo classes' properties, fills the text while a
 * report prints, lays it out and draws it, and writes and reads it for the prepared document.
 * While printing, BeforePrint keeps the template text and GetData replaces it with a data field's
 * value or with the values of the bracketed expressions, then applies the first matching
 * highlight, blanks repeated values and hands any overflow to the FlowTo memo; AfterPrint puts the
 * template and the highlight's changes back. Every measurement and drawing goes through the
 * report's one shared layout object, which is configured and used under its lock. A post-processor
 * can take the text into a dictionary and hand back an index (SaveContentToDictionary), which
 * LoadContentFromDictionary later turns back into text and uses to merge, clear or hide
 * duplicates. A band's fill and frame are drawn by a hidden memo that CreateFillMemo keeps first
 * among the band's objects.
 */
#include "report/model/memo_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "report/foundation/charset_conversion.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/foundation/xml_escaping.h"
#include "report/foundation/xml_item.h"
#include "report/foundation/xml_serializer.h"
#include "report/model/bands.h"
#include "report/model/data_set.h"
#include "report/model/post_processor.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/styles.h"

namespace vgl {

// The texts the reflection layer uses to name each value of these enumerations.
VGL_DEFINE_ENUM(TfrxVAlign, u"vaTop", u"vaBottom", u"vaCenter")
VGL_DEFINE_ENUM(TfrxUnderlinesTextMode, u"ulmNone", u"ulmUnderlinesAll", u"ulmUnderlinesText",
                u"ulmUnderlinesTextAndEmptyLines")
VGL_DEFINE_ENUM(TfrxDuplicateMerge, u"dmShow", u"dmHide", u"dmClear", u"dmMerge")

// The properties both published memo classes share, in the order the full memo publishes them.
#define VGL_MEMO_COMMON_PROPERTIES(b)                                                                                  \
    b.Property(u"AutoWidth", &TfrxCustomMemoView::AutoWidth, &TfrxCustomMemoView::SetAutoWidth).Default(false);        \
    b.Property(u"CharSpacing", &TfrxCustomMemoView::CharSpacing, &TfrxCustomMemoView::SetCharSpacing)                  \
        .Stored(&TfrxCustomMemoView::IsCharSpacingStored);                                                             \
    b.Property(u"Color", &TfrxView::Color, &TfrxView::SetColor).Type(ColorTypeInfo());                                 \
    b.Property(u"DisplayFormat", &TfrxCustomMemoView::DisplayFormat, &TfrxCustomMemoView::SetDisplayFormat)            \
        .Stored(&TfrxCustomMemoView::IsDisplayFormatStored);                                                           \
    b.Property(u"Font", &TfrxComponent::GetFont, nullptr);                                                             \
    b.Property(u"Frame", &TfrxView::Frame, &TfrxView::SetFrame);                                                       \
    b.Property(u"FillType", &TfrxView::FillType, &TfrxView::SetFillType).Default(ftBrush);                             \
    b.Property(u"Fill", &TfrxView::Fill, &TfrxView::SetFill);                                                          \
    b.Property(u"GapX", &TfrxCustomMemoView::GapX, &TfrxCustomMemoView::SetGapX)                                       \
        .Stored(&TfrxCustomMemoView::IsGapXStored);                                                                    \
    b.Property(u"GapY", &TfrxCustomMemoView::GapY, &TfrxCustomMemoView::SetGapY)                                       \
        .Stored(&TfrxCustomMemoView::IsGapYStored);                                                                    \
    b.Property(u"HAlign", &TfrxCustomMemoView::HAlign, &TfrxCustomMemoView::SetHAlign).Default(haLeft);                \
    b.Property(u"HideZeros", &TfrxCustomMemoView::HideZeros, &TfrxCustomMemoView::SetHideZeros).Default(false);        \
    b.Property(u"Highlight", &TfrxCustomMemoView::Highlight, &TfrxCustomMemoView::SetHighlight)                        \
        .Stored(&TfrxCustomMemoView::IsHighlightStored);                                                               \
    b.Property(u"ParentFont", &TfrxComponent::ParentFont, &TfrxComponent::SetParentFont).Default(true);                \
    b.Property(u"Processing", &TfrxView::Processing, &TfrxView::SetProcessing);                                        \
    b.Property(u"Rotation", &TfrxCustomMemoView::Rotation, &TfrxCustomMemoView::SetRotation).Default(0);               \
    b.Property(u"RTLReading", &TfrxCustomMemoView::RTLReading, &TfrxCustomMemoView::SetRTLReading).Default(false);     \
    b.Property(u"Style", &TfrxCustomMemoView::Style, &TfrxCustomMemoView::SetStyle);                                   \
    b.Property(u"SuppressRepeated", &TfrxCustomMemoView::SuppressRepeated, &TfrxCustomMemoView::SetSuppressRepeated)   \
        .Default(false);                                                                                               \
    b.Property(u"Duplicates", &TfrxCustomMemoView::Duplicates, &TfrxCustomMemoView::SetDuplicates).Default(dmShow);    \
    b.Property(u"VAlign", &TfrxCustomMemoView::VAlign, &TfrxCustomMemoView::SetVAlign).Default(vaTop);                 \
    b.Property(u"WordWrap", &TfrxCustomMemoView::WordWrap, &TfrxCustomMemoView::SetWordWrap).Default(true)

VGL_DEFINE_CLASS(TfrxCustomMemoView) {}

// The full memo publishes the shared properties followed by its own data, expression and
// text-layout properties.
VGL_DEFINE_CLASS(TfrxMemoView) {
    VGL_MEMO_COMMON_PROPERTIES(b);
    b.Property(u"AllowExpressions", &TfrxCustomMemoView::AllowExpressions, &TfrxCustomMemoView::SetAllowExpressions)
        .Default(true);
    b.Property(u"AllowHTMLTags", &TfrxCustomMemoView::AllowHTMLTags, &TfrxCustomMemoView::SetAllowHTMLTags)
        .Default(false);
    b.Property(u"Clipped", &TfrxCustomMemoView::Clipped, &TfrxCustomMemoView::SetClipped).Default(true);
    b.Property(u"DataField", &TfrxView::DataField, &TfrxView::SetDataField);
    b.Property(u"DataLink", &TfrxCustomMemoView::DataLink, &TfrxCustomMemoView::SetDataLink)
        .Stored(&TfrxCustomMemoView::IsDataLinkStored);
    b.Property(u"DataSetName", &TfrxView::DataSetName, &TfrxView::SetDataSetName);
    b.Property(u"ExpressionDelimiters", &TfrxCustomMemoView::ExpressionDelimiters,
               &TfrxCustomMemoView::SetExpressionDelimiters)
        .Stored(&TfrxCustomMemoView::IsExpressionDelimitersStored);
    b.Property(u"LineSpacing", &TfrxCustomMemoView::LineSpacing, &TfrxCustomMemoView::SetLineSpacing)
        .Stored(&TfrxCustomMemoView::IsLineSpacingStored);
    b.Property(u"ParagraphGap", &TfrxCustomMemoView::ParagraphGap, &TfrxCustomMemoView::SetParagraphGap)
        .Stored(&TfrxCustomMemoView::IsParagraphGapStored);
    b.Property(u"TagStr", &TfrxView::TagStr, &TfrxView::SetTagStr);
    // Not stored: UnderlinesTextMode, which is stored, holds the state, and SetUnderlines only
    // maps a boolean onto it.
    b.Property(u"Underlines", &TfrxCustomMemoView::Underlines, &TfrxCustomMemoView::SetUnderlines).Stored(false);
    b.Property(u"UnderlinesTextMode", &TfrxCustomMemoView::UnderlinesTextMode,
               &TfrxCustomMemoView::SetUnderlinesTextMode)
        .Default(ulmNone);
    b.Property(u"URL", &TfrxView::URL, &TfrxView::SetURL).Stored(false);
    b.Property(u"UseDefaultCharset", &TfrxCustomMemoView::UseDefaultCharset, &TfrxCustomMemoView::SetUseDefaultCharset)
        .Default(false);
    b.Property(u"WordBreak", &TfrxCustomMemoView::WordBreak, &TfrxCustomMemoView::SetWordBreak).Default(false);
    b.Property(u"Wysiwyg", &TfrxCustomMemoView::Wysiwyg, &TfrxCustomMemoView::SetWysiwyg).Default(true);
    b.Property(u"FirstParaBreak", &TfrxCustomMemoView::FirstParaBreak, &TfrxCustomMemoView::SetFirstParaBreak)
        .Default(false);
    b.Property(u"LastParaBreak", &TfrxCustomMemoView::LastParaBreak, &TfrxCustomMemoView::SetLastParaBreak)
        .Default(false);
}

// The system memo publishes only the shared properties: no data field, expression delimiters or
// line spacing of its own.
VGL_DEFINE_CLASS(TfrxSysMemoView) {
    VGL_MEMO_COMMON_PROPERTIES(b);
}

namespace {

// The attribute values written for booleans in a memo's diff.
StringView BoolText(bool v) {
    return v ? u"1" : u"0";
}

// Float properties count as changed only beyond a tolerance: 2.00005 against 2 writes no
// attribute, 2.001 against 2 does.
bool Differs(long double a, long double b) {
    return std::fabs(a - b) > 0.0001L;
}

/// Nearest integer, halves to even (the default rounding mode).
long double Rnd(long double v) {
    // For example, 20.5 gives 20 and 21.5 gives 22.
    return std::nearbyint(v);
}

// Strings count as text, so HidesZero never blanks a text that happens to read as zero.
bool IsTextValue(const Variant& v) {
    const TVarType t = v.VType();
    return t == varString || t == varUString || t == varOleStr;
}

/// Position of `what` in `s` from `from` on, ASCII case-insensitive; npos if none.
std::size_t FindNoCase(const String& s, StringView what, std::size_t from) {
    // An empty search text matches at `from` as long as `from` is not past the end.
    if (what.empty())
        return from <= s.size() ? from : String::npos;
    // Stops once the text left from p is shorter than `what`; for example "a[totalpages#]"
    // searched for "[TOTALPAGES#]" from 0 gives 1.
    for (std::size_t p = from; p < s.size() && what.size() <= s.size() - p; ++p) {
        std::size_t k = 0;
        while (k < what.size() && AsciiUpperChar(s[p + k]) == AsciiUpperChar(what[k]))
            ++k;
        if (k == what.size())
            return p;
    }
    return String::npos;
}

} // namespace

// ---- TfrxCustomMemoView ---------------------------------------------------------------------

TfrxCustomMemoView::TfrxCustomMemoView(TComponent* owner)
    : TfrxStretcheable(owner), FFormats(std::make_unique<TfrxFormatCollection>()),
      FHighlights(std::make_unique<TfrxHighlightCollection>()), FLastValue(Null()) {
    // Nested properties are handled by the memo itself: WriteNestedProperties and
    // ReadNestedProperty write and read the Formats and Highlights collections.
    frComponentStyle().Exclude(csDefaultDiff);
    frComponentStyle().Include(csHandlesNestedProperties);
    SetParentFont(true);
}

TfrxCustomMemoView::~TfrxCustomMemoView() {
    // A band's fill memo freed by anything else than DisposeFillMemo leaves no link behind.
    if (auto* band = dynamic_cast<TfrxBand*>(Parent()); band && band->FillMemo == this)
        band->FillMemo = nullptr;
    // The target no longer sends its removal notice to a memo that is going away.
    if (FFlowTo)
        FFlowTo->RemoveFreeNotification(this);
}

String TfrxCustomMemoView::GetDescription() const {
    return frxResourcesInstance().Get(u"obText");
}

String TfrxSysMemoView::GetDescription() const {
    return frxResourcesInstance().Get(u"obSysText");
}

// Creates the first format on demand, so the answer is never null and callers may use Items(0)
// right away.
TfrxFormat* TfrxCustomMemoView::DisplayFormat() const {
    if (FFormats->Count() == 0)
        FFormats->Add();
    return FFormats->Items(0);
}

// Creates the first highlight on demand, as DisplayFormat does for formats.
TfrxHighlight* TfrxCustomMemoView::Highlight() const {
    if (FHighlights->Count() == 0)
        FHighlights->Add();
    return FHighlights->Items(0);
}

// Stored as a single property only with exactly one highlight whose condition is not blank; two or
// more are written as a nested collection by WriteNestedProperties.
bool TfrxCustomMemoView::IsHighlightStored() const {
    return FHighlights->Count() == 1 && !Trim(FHighlights->Items(0)->Condition()).empty();
}

// Registers for the target's free notification, so Notification clears FFlowTo when the target is
// freed; the old target's registration is dropped first.
void TfrxCustomMemoView::SetFlowTo(TfrxCustomMemoView* v) {
    if (FFlowTo == v)
        return;
    if (FFlowTo)
        FFlowTo->RemoveFreeNotification(this);
    FFlowTo = v;
    if (FFlowTo)
        FFlowTo->FreeNotification(this);
}

void TfrxCustomMemoView::Notification(TComponent* component, TOperation operation) {
    TfrxStretcheable::Notification(component, operation);
    if (operation == opRemove && component == FFlowTo)
        FFlowTo = nullptr;
}

// Turning underlines on keeps a mode already chosen: ulmUnderlinesText stays, only ulmNone becomes
// ulmUnderlinesAll.
void TfrxCustomMemoView::SetUnderlines(bool v) {
    if (!v)
        FUnderlinesTextMode = ulmNone;
    else if (FUnderlinesTextMode == ulmNone)
        FUnderlinesTextMode = ulmUnderlinesAll;
}

// ---- Charset conversions -------------------------------------------------------------------

bool TfrxCustomMemoView::ConvertsCharset() const {
    // Conversions take place only for a font charset other than the default one, and never with
    // UseDefaultCharset.
    return Font().GetCharset() != kDefaultCharset && !FUseDefaultCharset;
}

// Encodes the text in the system code page and decodes those bytes in the font's charset, so the
// same bytes read as the font's characters.
String TfrxCustomMemoView::SystemToFontCharset(String s) const {
    if (!ConvertsCharset())
        return s;
    return AnsiTextToWide(WideTextToAnsi(s, kDefaultCharset, GetACP()), Font().GetCharset());
}

// The reverse of SystemToFontCharset: bytes in the font's charset decoded with the system code
// page.
String TfrxCustomMemoView::FontCharsetToSystem(String s) const {
    if (!ConvertsCharset())
        return s;
    return AnsiTextToWide(WideTextToAnsi(s, Font().GetCharset()), kDefaultCharset, GetACP());
}

// The text as bytes in the font's charset.
AnsiString TfrxCustomMemoView::AnsiText() const {
    return WideTextToAnsi(Text(), Font().GetCharset());
}

void TfrxCustomMemoView::SetAnsiText(std::string_view v) {
    SetText(AnsiTextToWide(v, Font().GetCharset()));
}

// ---- Data link ------------------------------------------------------------------------------

TfrxDataLink* TfrxCustomMemoView::DataLink() const {
    // The link is made on first request, so a memo that never asks for one stores none
    // (IsDataLinkStored).
    if (!FDataLink)
        FDataLink = std::make_unique<TfrxDataLink>();
    return FDataLink.get();
}

String TfrxCustomMemoView::GetLink(TfrxDataLinkLoadMethod method) const {
    // Passes the pointer as it is, without creating the link.
    return TfrxDataLink::GetLink(FDataLink.get(), method);
}

String TfrxCustomMemoView::DataLinkForGetData(bool& isExpression) {
    isExpression = IsExpressionLink();
    return GetLink(dlmOnGetData);
}

// Reads in blocks of 1 MiB until a read returns nothing; the bytes are decoded in the font's
// charset.
bool TfrxCustomMemoView::LoadDataFromStream(TStream& stream, const String&) {
    try {
        std::string bytes;
        constexpr std::int64_t block = 1 << 20;
        std::vector<char> buffer(block);
        for (;;) {
            const std::int64_t n = stream.Read(buffer.data(), block);
            if (n <= 0)
                break;
            // Checked before appending: a stream longer than kMaxDataStreamSize returns false and
            // leaves the text unchanged.
            if (std::int64_t(bytes.size()) + n > kMaxDataStreamSize)
                return false;
            bytes.append(buffer.data(), std::size_t(n));
        }
        SetText(AnsiTextToWide(bytes, Font().GetCharset()));
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// ---- Printing -------------------------------------------------------------------------------

void TfrxCustomMemoView::BeforePrint() {
    // Keeps the template text, which GetData overwrites with values, so AfterPrint can restore it
    // for the next printed instance; data field memos fetch their text afresh each time.
    TfrxStretcheable::BeforePrint();
    if (!IsDataField())
        FTempMemo = Text();
    TfrxDataLink::SaveState(FDataLink.get());
}

void TfrxCustomMemoView::AfterPrint() {
    // Text first, then the highlight's fill, font, frame and visibility, then the data link, and
    // the base class last.
    if (!IsDataField())
        SetText(FTempMemo);
    if (FHighlightActivated)
        RestoreHighlightState();
    TfrxDataLink::RestoreState(FDataLink.get());
    TfrxStretcheable::AfterPrint();
}

void TfrxCustomMemoView::ExpandExpressions() {
    // The delimiters are the opening text, a comma and the closing text, as in the default "[,]";
    // a comma first, missing or last leaves the text unexpanded.
    const StringView delimiters = FExpressionDelimiters;
    const std::size_t comma = delimiters.find(u',');
    if (comma == 0 || comma == StringView::npos || comma + 1 == delimiters.size())
        return; // no opening or no closing text
    // Most printed texts hold no expression: their lines are asked before the text is made. (A
    // line break lies between the lines, not in them.)
    if (const Char first = delimiters[0]; first != u'\r' && first != u'\n' && !FMemo.TextContains(first))
        return;
    // (Copies: the expressions may give the memo other delimiters.)
    const String open(delimiters.substr(0, comma)), close(delimiters.substr(comma + 1, 255));
    // The quick test looked at the first character only: a text may hold it without the whole
    // opening text.
    String s = Text();
    if (s.find(open) == String::npos)
        return;
    // i and j are 1-based positions in s (the erase removes characters i to j, the whole bracketed
    // text); k is the index of the format for the next expression.
    int i = 1, j = 0, k = 0;
    do {
        while (i < int(s.size()) && s.compare(std::size_t(i - 1), open.size(), open) != 0)
            ++i;
        // An opening text without its closing text is no expression: i = j ends the walk and
        // the rest of the text stays as written.
        const String inner = ExtractBracketedExpression(s, open, close, i, j);
        // For "A[1+1]B": i = 2 at '[', j = 6 at ']', the erase leaves "AB", the value "2" goes in
        // at i, giving "A2B", and the search goes on after the inserted value.
        if (i != j) {
            s.erase(std::size_t(i - 1), std::size_t(j - i + 1));
            const String value = CalcAndFormat(inner, FFormats->Items(k));
            s.insert(std::size_t(i - 1), value);
            i += int(value.size());
            j = 0;
            // Each expression takes the next format until the last one, which serves the rest:
            // with two formats, three expressions use formats 0, 1 and 1.
            if (k < FFormats->Count() - 1)
                ++k;
        }
    } while (i != j);
    SetText(s);
}

void TfrxCustomMemoView::CheckTextLength(std::size_t length) const {
    // The error names the memo, its text length and the limit.
    if (length > kMaxTextLength)
        throw Exception(Format(u"The text of %s has %d characters, more than the %d a memo prints",
                               {Name(), std::int64_t(length), std::int64_t(kMaxTextLength)}));
}

void TfrxCustomMemoView::CheckMemoTextLength(std::size_t length) {
    // The text is cleared and its length kept, so GetData's length test (which then sees an empty
    // text) still reports the refused length.
    if (length > kMaxTextLength) {
        SetText({});
        FRefusedTextLength = length;
        CheckTextLength(length);
    }
}

void TfrxCustomMemoView::GetData() {
    TfrxStretcheable::GetData();
    // ExpandExpressions takes Items(k) from this collection, so at least one format must exist.
    if (FFormats->Count() == 0)
        FFormats->Add();
    if (IsDataField())
        GetDataFieldValue();
    else if (FAllowExpressions)
        ExpandExpressions();
    // The lines as the memo prints them, without the line break that ends the last.
    const size_t length = FMemo.TextLength();
    // TextLength counts the CR LF after the last line: "abc" gives 5, checked as 3. An empty text
    // is checked with the length CheckMemoTextLength refused.
    CheckTextLength(length == 0 ? FRefusedTextLength : length - 2);

    // (The print report's class tests tell a report without a cast.)
    if (TfrxComponent* report = PrintReport(); report && report->ClassTest(kIsReportObject))
        static_cast<TfrxReport*>(report)->SetLocalValue(FValue);

    // Only the first highlight whose condition gives the boolean true applies; a non-boolean
    // result, such as the number 1, does not count. Its state is saved first so AfterPrint can
    // undo it.
    for (int n = 0; n < FHighlights->Count(); ++n) {
        TfrxHighlight* h = FHighlights->Items(n);
        if (h->Condition().empty())
            continue;
        const Variant result = Calc(h->Condition());
        if (result.VType() == varBoolean && result.AsBoolean()) {
            SaveHighlightState();
            ApplyHighlight(h);
            break;
        }
    }

    // A text equal to the previous printed one is blanked; the blanked instance leaves FLastValue
    // as it was, so "A", "A", "B" prints "A", "", "B".
    if (FSuppressRepeated) {
        const String text = Text();
        if (!FLastValue.IsNull() && !FLastValue.IsEmpty() && VarToStr(FLastValue) == text)
            SetText(String());
        else
            FLastValue = Variant(text);
    }

    // What fits this memo stays; the rest goes to the FlowTo memo as plain text, with expressions
    // off there because the values are already in it.
    if (FFlowTo) {
        InitPart();
        DrawPart();
        FFlowTo->SetText(FPartMemo);
        // The rest holds computed values, which must not be read as expressions a second time.
        FFlowTo->SetAllowExpressions(false);
    }
}

// Takes an inline format after " #": "Price #n%2,2f" computes "Price" with kind numeric and format
// "%2.2f", the comma becoming the decimal separator.
String TfrxCustomMemoView::CalcAndFormat(const String& exprText, TfrxFormat* format) {
    String expr = exprText;
    std::unique_ptr<TfrxFormat> inlineFormat;
    // Only the first " #" counts; a rest holding ')' is taken as part of the expression and the
    // format passed in applies.
    const std::size_t mark = expr.find(u" #");
    if (mark != String::npos) {
        const String rest = expr.substr(mark + 2);
        if (rest.find(u')') == String::npos) {
            expr = expr.substr(0, mark);
            inlineFormat = std::make_unique<TfrxFormat>(nullptr);
            // The kind letter is dropped; an unknown letter keeps the format's kind with the rest
            // as its format text.
            String fs = rest.empty() ? String() : rest.substr(1, 255);
            const Char kind = rest.empty() ? Char(0) : rest[0];
            if (kind == u'N' || kind == u'n') {
                inlineFormat->Kind = fkNumeric;
                // Every ',' '-' or '.' becomes '.', and the last one found is the separator
                // printed in its place.
                for (Char& c : fs)
                    if (c == u',' || c == u'-' || c == u'.') {
                        inlineFormat->DecimalSeparator = String(1, c);
                        c = u'.';
                    }
            } else if (kind == u'D' || kind == u'd' || kind == u'T' || kind == u't') {
                inlineFormat->Kind = fkDateTime;
            } else if (kind == u'B' || kind == u'b') {
                inlineFormat->Kind = fkBoolean;
            }
            inlineFormat->FormatStr = fs;
            format = inlineFormat.get();
        }
    }

    // These two become macro texts that ExtractMacros replaces once the page count and copy number
    // are known.
    if (SameText(expr, u"TOTALPAGES#"))
        FValue = Variant(String(u"[TotalPages#]"));
    else if (SameText(expr, u"COPYNAME#"))
        FValue = Variant(String(u"[CopyName#]"));
    else
        FValue = Calc(FontCharsetToSystem(expr));

    // A value HideZeros hides prints as an empty text; FValue still holds it.
    if (HidesZero(FValue))
        return {};
    return FormatData(FValue, format);
}

// Only numbers hide: null, empty and text values always print.
bool TfrxCustomMemoView::HidesZero(const Variant& value) {
    if (!FHideZeros || value.IsNull() || value.IsEmpty() || IsTextValue(value))
        return false;
    // The engine's ZeroPrecisionValue sets how close to zero counts as zero; without a report,
    // 1e-17.
    long double precision = 1e-17L;
    if (auto* report = dynamic_cast<TfrxReport*>(GetReport()))
        precision = report->EngineOptions()->ZeroPrecisionValue();
    try {
        return std::fabs(value.AsExtended()) <= precision;
    } catch (const Exception&) {
        return false; // not a number: formatted as it is
    }
}

// A BLOB field fills the lines directly; any other field sets FValue and its text, formatted or as
// the data set displays it.
void TfrxCustomMemoView::GetDataFieldValue() {
    TfrxDataSet* dataSet = DataSet();
    const String& field = DataField();
    if (dataSet->IsBlobField(field)) {
        // The data set writes the field's content into the lines; Value stays as it was.
        dataSet->AssignBlobTo(field, &FMemo);
        return;
    }
    FValue = dataSet->GetValue(field);
    // A non-text display format formats the raw value; with fkText the data set's display text is
    // used, converted to the font's charset.
    if (DisplayFormat()->Kind != fkText)
        SetText(FormatData(FValue));
    else
        SetText(SystemToFontCharset(dataSet->GetDisplayText(field)));
    // Tested after the text is set, so a hidden zero still leaves FValue for the dictionary and
    // the report.
    if (HidesZero(FValue))
        SetText(String());
}

// With no format the display format applies; null and empty values always give an empty text.
String TfrxCustomMemoView::FormatData(const Variant& value, TfrxFormat* format) {
    if (!format)
        format = DisplayFormat();
    // Every failed conversion below ends in the plain text of the value, or an empty text if even
    // that fails.
    if (value.IsNull() || value.IsEmpty())
        return {};
    auto plain = [&value]() -> String {
        try {
            return VarToStr(value);
        } catch (const Exception&) {
            return {};
        }
    };
    try {
        const String& fs = format->FormatStr;
        switch (format->Kind) {
        case fkText:
            return SystemToFontCharset(plain());
        case fkNumeric: {
            String r;
            // A '#' or a leading '0' makes a picture for FormatFloat; a 'd' or 'u' an integer
            // format; anything else a float format, such as "%2.2f" giving "3.14" for 3.14159.
            if (fs.find(u'#') != String::npos || (!fs.empty() && fs[0] == u'0'))
                r = FormatFloat(fs, value.AsExtended());
            else if (fs.find(u'd') != String::npos || fs.find(u'u') != String::npos)
                r = Format(fs, {TVarRec((long long)value.AsInt64())});
            else
                r = Format(fs, {TVarRec(value.AsExtended())});
            const TFormatSettings& locale = FormatSettings();
            // Found before the thousand separators change, which replaces characters one for one
            // and so moves no position; rfind takes the last separator, the one after any
            // thousands.
            const std::size_t decimalPos = r.rfind(locale.DecimalSeparator);
            // Only one-character separators that differ from the locale's are swapped in.
            if (format->ThousandSeparator.size() == 1 && format->ThousandSeparator[0] != locale.ThousandSeparator)
                for (Char& c : r)
                    if (c == locale.ThousandSeparator)
                        c = format->ThousandSeparator[0];
            if (format->DecimalSeparator.size() == 1 && format->DecimalSeparator[0] != locale.DecimalSeparator &&
                decimalPos != String::npos)
                r[decimalPos] = format->DecimalSeparator[0];
            return r;
        }
        case fkDateTime:
            return FormatDateTime(fs, value.AsDate());
        // "No,Yes" gives "No" for false and "Yes" for true; without a comma the whole text is for
        // false and true prints empty. Only a boolean true counts as true.
        case fkBoolean: {
            const std::size_t comma = fs.find(u',');
            const String falseText = comma == String::npos ? fs : fs.substr(0, comma);
            const String trueText = comma == String::npos ? String() : fs.substr(comma + 1);
            const bool isTrue = value.VType() == varBoolean && value.AsBoolean();
            return isTrue ? trueText : falseText;
        }
        }
    } catch (const Exception&) {
        // a value the format cannot take prints as plain text
    }
    // Reached after a failed conversion and for a kind the switch does not name.
    return plain();
}

// Copies fill, font, frame and visibility so RestoreHighlightState can put them back after a
// highlight changed them.
void TfrxCustomMemoView::SaveHighlightState() {
    FHighlightActivated = true;
    FSavedFill = NewFillOfKind(FillType());
    FSavedFill->Assign(Fill());
    FSavedFont = std::make_unique<TFont>();
    FSavedFont->Assign(Font());
    FSavedParentFont = ParentFont();
    FSavedFrame = std::make_unique<TfrxFrame>();
    FSavedFrame->Assign(Frame());
    FSavedVisible = Visible();
}

// Each copy is restored only if it was made, and then released.
void TfrxCustomMemoView::RestoreHighlightState() {
    FHighlightActivated = false;
    if (FSavedFill)
        SetFill(FSavedFill.get());
    // The font is set back before ParentFont is turned on again when it was on.
    if (FSavedFont) {
        SetFont(*FSavedFont);
        if (FSavedParentFont)
            SetParentFont(true);
    }
    if (FSavedFrame)
        SetFrame(FSavedFrame.get());
    SetVisible(FSavedVisible);
    FSavedFill.reset();
    FSavedFont.reset();
    FSavedFrame.reset();
}

// A null highlight changes nothing.
void TfrxCustomMemoView::ApplyHighlight(TfrxHighlight* highlight) {
    if (!highlight)
        return;
    if (highlight->ApplyFont())
        SetFont(*highlight->Font());
    if (highlight->ApplyFill())
        SetFill(highlight->Fill());
    if (highlight->ApplyFrame())
        SetFrame(highlight->Frame());
    // Visibility always comes from the highlight, unlike font, fill and frame, which need their
    // Apply flags.
    SetVisible(highlight->Visible());
}

// During loading the style waits for Loaded, when the report's styles can be found.
void TfrxCustomMemoView::SetStyle(const String& v) {
    FStyle = v;
    // Loaded applies FStyle once loading ends.
    if (IsLoading())
        return;
    if (auto* report = dynamic_cast<TfrxReport*>(GetReport()); report && report->Styles())
        ApplyStyle(report->Styles()->Find(v));
}

void TfrxCustomMemoView::Loaded() {
    TfrxStretcheable::Loaded();
    if (!FStyle.empty())
        if (auto* report = dynamic_cast<TfrxReport*>(GetReport()); report && report->Styles())
            ApplyStyle(report->Styles()->Find(FStyle));
}

// A name the report's styles do not hold gives null and changes nothing.
void TfrxCustomMemoView::ApplyStyle(const TfrxStyleItem* style) {
    if (!style)
        return;
    if (style->ApplyFill())
        SetFill(style->Fill());
    if (style->ApplyFont())
        SetFont(*style->Font());
    if (style->ApplyFrame())
        SetFrame(style->Frame());
}

// The preview shows the first highlight only, and only when it is active.
void TfrxCustomMemoView::ApplyPreviewHighlight() {
    if (FHighlights->Count() > 0 && FHighlights->Items(0)->Active())
        ApplyHighlight(FHighlights->Items(0));
}

bool TfrxCustomMemoView::ExtractMacros(TfrxPostProcessor* postProcessor) {
    // The post-processor never frees the memo: when it is a hidden repeat the caller drops it.
    const bool hidden = postProcessor && postProcessor->LoadValue(this);
    // Both macros end in "#]": a text without '#' holds neither (asked of the lines, so that
    // the text is put together only when it may hold one).
    if (!FAllowExpressions || !FMemo.TextContains(u'#'))
        return hidden;
    String s = Text();
    bool changed = false;
    // Each "[TOTALPAGES#]" (13 characters, any case) becomes the page count; the search goes on
    // after the inserted number.
    for (std::size_t p = FindNoCase(s, u"[TOTALPAGES#]", 0); p != String::npos;) {
        const String value = IntToStr(TotalPages);
        s.replace(p, 13, value);
        changed = true;
        p = FindNoCase(s, u"[TOTALPAGES#]", p + value.size());
    }
    // Each "[COPYNAME#]" (11 characters) becomes the global variable named for the copy, such as
    // "CopyName2" for copy 2, or an empty text if there is none.
    for (std::size_t p = FindNoCase(s, u"[COPYNAME#]", 0); p != String::npos;) {
        Variant v;
        const String value = frxGetGlobalVariable(u"CopyName" + IntToStr(CopyNo), v) ? VarToStr(v) : String();
        s.replace(p, 11, value);
        changed = true;
        p = FindNoCase(s, u"[COPYNAME#]", p + value.size());
    }
    if (changed)
        SetText(s);
    return hidden;
}

// Without a post-processor the text stays. Otherwise the text goes into the dictionary and the
// memo keeps only its index, which LoadContentFromDictionary reads back.
void TfrxCustomMemoView::SaveContentToDictionary(TfrxComponent* report, TfrxPostProcessor* postProcessor) {
    if (!postProcessor)
        return;
    // A memo without a parent band counts as unnamed, which turns repeat handling off.
    const String bandName = Parent() ? Parent()->Name() : String();
    String content;
    if (!IsDataField())
        content = Text();
    else if (DisplayFormat()->Kind != fkText)
        content = FormatData(FValue);
    else if (auto* rep = dynamic_cast<TfrxReport*>(report))
        content = VarToStr(rep->Calc(DataSetName() + u".\"" + DataField() + u"\""));
    // The CR LF after the last line is not part of the content.
    if (content.ends_with(u"\r\n"))
        content.resize(content.size() - 2);
    const TfrxProcessAtMode processAt = Processing()->ProcessAt();
    // Repeats are tracked only for memos processed later or that handle duplicates, and only
    // inside a named band.
    const bool suppressRepeats = (processAt != paDefault || FDuplicates != dmShow) && !bandName.empty();
    const int index = postProcessor->Add(bandName, Name(), false, suppressRepeats, this, processAt, content);
    // An index of -1 leaves the text as it was.
    if (index != -1)
        SetText(IntToStr(index));
}

// Runs once per memo: a second call, or a first line that is not a number inside the item's range,
// changes nothing and answers false.
bool TfrxCustomMemoView::LoadContentFromDictionary(TfrxComponent*, TfrxMacrosItem* item) {
    if (!item || FMacroLoaded)
        return false;
    int n = 0;
    if (!TryStrToInt(FMemo.Count() > 0 ? FMemo.Get(0) : String(), n))
        return false;
    // The index comes from a stored document: one the macro does not hold leaves the text.
    if (n < 0 || n >= item->Count())
        return false;
    FMacroLoaded = true;
    // A repeat is a value equal to the last index taken from this item.
    const bool repeat = n == item->LastIndex();
    // dmClear prints a repeat empty; everything else prints the stored value.
    SetText(FDuplicates == dmClear && repeat ? String() : item->GetItem(n));
    bool hide = false;
    // dmMerge stretches the first memo of the run to this memo's bottom: first at 100, this one at
    // 140 with height 20, gives a height of 60; merged and hidden repeats answer true.
    if (repeat && (FDuplicates == dmHide || FDuplicates == dmClear || FDuplicates == dmMerge)) {
        if (FDuplicates == dmMerge)
            if (TfrxComponent* first = item->Component())
                first->SetHeight(AbsTop() - first->AbsTop() + Height());
        hide = FDuplicates == dmHide || FDuplicates == dmMerge;
    }
    // A new value makes this memo the first of its run, the one a later dmMerge stretches.
    if (!repeat)
        item->SetComponent(this);
    item->SetLastIndex(n);
    return hide;
}

// Computes the value again, as at the end of the report, and stores it as the item's last entry.
void TfrxCustomMemoView::ProcessDictionary(TfrxMacrosItem* item, TfrxComponent* report, TfrxPostProcessor*) {
    auto* rep = dynamic_cast<TfrxReport*>(report);
    const String savedText = Text();
    const String savedObject = rep ? rep->CurObject() : String();
    const bool highlighted = FHighlightActivated;
    // Runs on every exit, exceptions included: undoes a highlight GetData applied, restores the
    // report's current object and the text.
    const TScopeExit restore([&] {
        if (FHighlightActivated && !highlighted)
            RestoreHighlightState();
        if (rep)
            rep->SetCurObject(savedObject);
        SetText(savedText);
    });
    if (rep)
        rep->SetCurObject(this);
    // With the report's current object set to this memo, as during printing, then the after-data
    // event.
    GetData();
    if (rep)
        rep->DoNotifyEvent(this, OnAfterData);
    if (item && item->Count() > 0)
        item->SetItem(item->Count() - 1, Text());
}

// Only the first "[TOTALPAGES]" (12 characters, no '#') is replaced, and only with expressions
// allowed.
String TfrxCustomMemoView::GetComponentText() {
    String s = Text();
    if (FAllowExpressions) {
        const std::size_t p = FindNoCase(s, u"[TOTALPAGES]", 0);
        if (p != String::npos)
            s.replace(p, 12, IntToStr(TotalPages));
    }
    return s;
}

String TfrxCustomMemoView::DiffText() {
    String s;
    AppendDiffText(s);
    return s;
}

// One line is written as it is, several as the whole text without its final CR LF, none as an
// empty attribute.
void TfrxCustomMemoView::AppendDiffText(String& out) {
    String text;
    StringView value;
    // Line(0) saves putting the text together for the most common case.
    if (FMemo.Count() == 1)
        value = FMemo.Line(0);
    else if (FMemo.Count() > 1) {
        text = Text();
        value = text;
        if (value.ends_with(u"\r\n"))
            value.remove_suffix(2);
    }
    AppendXMLEscapedAttribute(out, u"u", value);
}

// Each memo attribute is written only when it differs from `component`'s; text always, Hint
// whenever set, the paragraph breaks whenever on.
void TfrxCustomMemoView::AppendDiff(String& s, TfrxComponent* component) {
    TfrxStretcheable::AppendDiff(s, component);
    // Asked for every written memo: the source's class tests tell a memo without a cast.
    if (component && component->ClassTest(kIsCustomMemoObject)) {
        auto* m = static_cast<TfrxCustomMemoView*>(component);
        // Differs tolerates small float differences, so rounding noise writes no attribute.
        if (FAutoWidth != m->FAutoWidth)
            AppendXMLAttribute(s, u"AutoWidth", BoolText(FAutoWidth));
        if (Differs(FCharSpacing, m->FCharSpacing))
            AppendXMLAttribute(s, u"CharSpacing", FloatToStr(FCharSpacing));
        if (Differs(FGapX, m->FGapX))
            AppendXMLAttribute(s, u"GapX", FloatToStr(FGapX));
        if (Differs(FGapY, m->FGapY))
            AppendXMLAttribute(s, u"GapY", FloatToStr(FGapY));
        if (FHAlign != m->FHAlign)
            AppendXMLIntAttribute(s, u"HAlign", int(FHAlign));
        if (Differs(FLineSpacing, m->FLineSpacing))
            AppendXMLAttribute(s, u"LineSpacing", FloatToStr(FLineSpacing));
        if (FUseDefaultCharset != m->FUseDefaultCharset)
            AppendXMLAttribute(s, u"UseDefaultCharset", BoolText(FUseDefaultCharset));
        // The text is always written, whether or not it equals the other memo's.
        AppendDiffText(s);
        if (!Hint().empty())
            AppendXMLEscapedAttribute(s, u"Hint", Hint());
        if (Differs(FParagraphGap, m->FParagraphGap))
            AppendXMLAttribute(s, u"ParagraphGap", FloatToStr(FParagraphGap));
        if (FRotation != m->FRotation)
            AppendXMLIntAttribute(s, u"Rotation", FRotation);
        if (FRTLReading != m->FRTLReading)
            AppendXMLAttribute(s, u"RTLReading", BoolText(FRTLReading));
        if (FUnderlinesTextMode != m->FUnderlinesTextMode)
            AppendXMLIntAttribute(s, u"UnderlinesTextMode", int(FUnderlinesTextMode));
        if (FVAlign != m->FVAlign)
            AppendXMLIntAttribute(s, u"VAlign", int(FVAlign));
        if (FWordWrap != m->FWordWrap)
            AppendXMLAttribute(s, u"WordWrap", BoolText(FWordWrap));
        // Only a single format is compared; several are written as a nested collection.
        if (FFormats->Count() == 1) {
            const TfrxFormat* f = FFormats->Items(0);
            const TfrxFormat* r = m->DisplayFormat();
            if (f->Kind != r->Kind)
                AppendXMLIntAttribute(s, u"DisplayFormat.Kind", int(f->Kind));
            // Views: their comparison looks at the lengths first.
            if (StringView(f->DecimalSeparator) != StringView(r->DecimalSeparator))
                AppendXMLEscapedAttribute(s, u"DisplayFormat.DecimalSeparator", f->DecimalSeparator);
            if (StringView(f->ThousandSeparator) != StringView(r->ThousandSeparator))
                AppendXMLEscapedAttribute(s, u"DisplayFormat.ThousandSeparator", f->ThousandSeparator);
            if (StringView(f->FormatStr) != StringView(r->FormatStr))
                AppendXMLEscapedAttribute(s, u"DisplayFormat.FormatStr", f->FormatStr);
        }
    }
    // Written regardless of the other memo: a part ended inside a paragraph writes LastParaBreak
    // here and FirstParaBreak on the next part.
    if (FFirstParaBreak)
        AppendXMLAttribute(s, u"FirstParaBreak", u"1");
    if (FLastParaBreak)
        AppendXMLAttribute(s, u"LastParaBreak", u"1");
    // The next part of a split memo starts with the break state where this part ended.
    FFirstParaBreak = FLastParaBreak;
    FLastParaBreak = false;
}

// Mirroring swaps left and right, or top and bottom, alignments; centred alignments stay.
void TfrxCustomMemoView::MirrorContent(TfrxMirrorControlModes mirrorModes) {
    TfrxStretcheable::MirrorContent(mirrorModes);
    if (mirrorModes.Contains(mcmRTLContent)) {
        if (FHAlign == haLeft)
            FHAlign = haRight;
        else if (FHAlign == haRight)
            FHAlign = haLeft;
    }
    if (mirrorModes.Contains(mcmBTTContent)) {
        if (FVAlign == vaTop)
            FVAlign = vaBottom;
        else if (FVAlign == vaBottom)
            FVAlign = vaTop;
    }
    // Turns right-to-left reading on, never off.
    if (mirrorModes.Contains(mcmRTLSpecial))
        FRTLReading = true;
}

// ---- Layout ---------------------------------------------------------------------------------

long double TfrxCustomMemoView::GetTextGapWidth() const {
    const TfrxFrame& f = *Frame();
    long double r = 2 * FGapX;
    // The left line counts (width - 1) / 2, as TextRectInFrame insets it.
    if (f.Typ().Contains(ftLeft))
        r += (f.Width() - 1) / 2;
    if (f.Typ().Contains(ftRight))
        r += f.Width() / 2;
    if (f.DropShadow())
        r += f.ShadowWidth();
    return r;
}

// As GetTextGapWidth, with GapY and the top and bottom lines.
long double TfrxCustomMemoView::GetTextGapHeight() const {
    const TfrxFrame& f = *Frame();
    long double r = 2 * FGapY;
    if (f.Typ().Contains(ftTop))
        r += (f.Width() - 1) / 2;
    if (f.Typ().Contains(ftBottom))
        r += f.Width() / 2;
    if (f.DropShadow())
        r += f.ShadowWidth();
    return r;
}

namespace {

/// The box of `view` (less its shadow) in device pixels, as TextRectInFrame places it without gaps
/// and frame lines.
TRect BoxRect(const TfrxView& view, long double scaleX, long double scaleY, long double offsetX, long double offsetY) {
    // The shadow is taken off width and height; right and bottom reach one pixel past the scaled
    // size.
    const TfrxFrame& f = *view.Frame();
    const int l = DeviceInt(offsetX + scaleX * view.AbsLeft());
    const int t = DeviceInt(offsetY + scaleY * view.AbsTop());
    const long double shadow = f.DropShadow() ? f.ShadowWidth() : 0;
    const int w = DeviceInt(scaleX * (view.Width() - shadow));
    const int h = DeviceInt(scaleY * (view.Height() - shadow));
    return TRect{l, t, l + w + 1, t + h + 1};
}

} // namespace

// The box less the gaps and half the width of each frame line present on that side, all in device
// pixels.
TRect TextRectInFrame(const TfrxView& view, long double scaleX, long double scaleY, long double offsetX,
                      long double offsetY, long double gapX, long double gapY) {
    const TfrxFrame& f = *view.Frame();
    const int gx = DeviceInt(scaleX * gapX);
    const int gy = DeviceInt(scaleY * gapY);
    TRect r = BoxRect(view, scaleX, scaleY, offsetX, offsetY);
    // Left and top take (scaled width - 1) / 2, right and bottom scaled width / 2, as in
    // GetTextGapWidth.
    r.Left += gx + (f.Typ().Contains(ftLeft) ? DeviceInt((scaleX * f.Width() - 1) / 2) : 0);
    r.Top += gy + (f.Typ().Contains(ftTop) ? DeviceInt((scaleY * f.Width() - 1) / 2) : 0);
    r.Right -= (f.Typ().Contains(ftRight) ? DeviceInt(scaleX * f.Width() / 2) : 0) + gx;
    r.Bottom -= (f.Typ().Contains(ftBottom) ? DeviceInt(scaleY * f.Width() / 2) : 0) + gy;
    return r;
}

// The memo's own gaps; the list controls pass their own to TextRectInFrame.
TRect TfrxCustomMemoView::CalcTextRect(long double scaleX, long double scaleY, long double offsetX,
                                       long double offsetY) const {
    return TextRectInFrame(*this, scaleX, scaleY, offsetX, offsetY, FGapX, FGapY);
}

// The font, wrap, tag, direction, clip and spacing settings; charset and mono font only when
// `forDrawing`, which CalcHeight and CalcWidth leave false.
void TfrxCustomMemoView::ConfigureLayout(TfrxDrawText& dt, bool forDrawing) const {
    dt.SetFont(Font());
    dt.SetOptions(FWordWrap, FAllowHTMLTags, FRTLReading, FWordBreak, FClipped, FWysiwyg, FRotation);
    dt.SetGaps(FParagraphGap, FCharSpacing, FLineSpacing);
    // DrawAsMask draws with a mono font.
    if (forDrawing) {
        dt.SetUseDefaultCharset(FUseDefaultCharset);
        dt.SetUseMonoFont(DrawAsMask());
    }
}

// Sets the width to the measured text plus gaps and moves the left edge so that the right edge
// (haRight) or the centre (haCenter) stays where it was.
void TfrxCustomMemoView::AutoWidthStep() {
    if (IsDesigning() || !FAutoWidth)
        return;
    // The measurement runs on the shared layout object: it takes that object's lock (recursive,
    // so the callers that already hold it keep working).
    TfrxDrawText& dt = GetDrawTextObject();
    TfrxDrawTextLock lock(dt);
    ConfigureLayout(dt, true);
    // Wide enough that no line wraps, so the text's natural width is measured.
    const TRect unbounded{0, 0, 10000, 10000};
    dt.SetDimensions(1, 1, 1, unbounded, unbounded);
    dt.SetText(FMemo);
    const long double oldWidth = Width();
    // Vertical text grows across its lines, so its width is the layout's height.
    const long double newWidth = (IsVertical() ? dt.CalcHeight() : dt.CalcWidth()) + GetTextGapWidth();
    SetWidth(newWidth);
    // Old width 100 at left 50, new width 60: right aligned gives left 90, centred 70.
    if (FHAlign == haRight)
        SetLeft(oldWidth + Left() - newWidth);
    else if (FHAlign == haCenter)
        SetLeft((oldWidth - newWidth) / 2 + Left());
    // The parent lines its children up again around the new width.
    if (Parent())
        Parent()->AlignChildren();
}

// Sets up the rectangles without a canvas: FScaledRect on the device, FTextRect at scale 1 with no
// offset.
void TfrxCustomMemoView::BeginDrawNoCanvas(long double scaleX, long double scaleY, long double offsetX,
                                           long double offsetY) {
    AutoWidthStep();
    FScaledRect = CalcTextRect(scaleX, scaleY, offsetX, offsetY);
    FTextRect = CalcTextRect(1, 1, 0, 0);
}

// Width is fixed before the base class draws the box and the text rectangles are taken.
void TfrxCustomMemoView::BeginDraw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                                   long double offsetY) {
    AutoWidthStep();
    TfrxStretcheable::BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    FScaledRect = CalcTextRect(scaleX, scaleY, offsetX, offsetY);
    FTextRect = CalcTextRect(1, 1, 0, 0);
}

// Call after BeginDraw or BeginDrawNoCanvas, which set FTextRect and FScaledRect.
void TfrxCustomMemoView::PrepareDrawText(TfrxDrawText& dt, long double scaleX, long double scaleY, long double offsetX,
                                         long double offsetY) {
    ConfigureLayout(dt, true);
    // Outside printing the print scale is always 1.
    if (!IsPrinting())
        FPrintScale = 1;
    // Any scale or offset other than identity lays the text out in the device rectangle; otherwise
    // the unscaled one serves both.
    const bool scaled = scaleX != 1 || scaleY != 1 || offsetX != 0 || offsetY != 0;
    dt.SetDimensions(scaleX, scaleY, FPrintScale, FTextRect, scaled ? FScaledRect : FTextRect);
    // Clipped text shows in the memo's whole box, as the PDF export clips it: a mark stacked
    // above a capital of the first line reaches into the gap above the text.
    dt.SetClipRect(scaled ? BoxRect(*this, scaleX, scaleY, offsetX, offsetY) : BoxRect(*this, 1, 1, 0, 0));
    dt.SetText(FMemo, FFirstParaBreak);
    dt.SetParaBreaks(FFirstParaBreak, FLastParaBreak);
}

// Macros are replaced even when there is no canvas to draw on.
void TfrxCustomMemoView::DrawMemoText() {
    if (!IsDesigning())
        ExtractMacros();
    TCanvas* canvas = Canvas();
    // Without a canvas nothing is drawn.
    if (!canvas)
        return;
    TfrxDrawText& dt = GetDrawTextObject();
    TfrxDrawTextLock lock(dt);
    PrepareDrawText(dt, ScaleX(), ScaleY(), OffsetX(), OffsetY());
    // Underlines use the frame's colour and width and are drawn only for unrotated text.
    if (FUnderlinesTextMode != ulmNone && FRotation == 0) {
        canvas->Pen().SetColor(Frame()->Color());
        canvas->Pen().SetWidth(FrameWidth());
        canvas->Pen().SetStyle(psSolid);
    }
    // While GetVectorCanvas records the text, the canvas is its scratch bitmap, which is thrown
    // away: the runs are only recorded, not rasterised there.
    dt.SetVC(VC(), VC() == nullptr);
    TScopeExit resetVC([&dt] { dt.SetVC(nullptr); });
    dt.DrawText(*canvas, FHAlign, FVAlign, FUnderlinesTextMode, -1);
}

// Background and frame are left out while a vector canvas records.
void TfrxCustomMemoView::Draw(TCanvas& canvas, long double scaleX, long double scaleY, long double offsetX,
                              long double offsetY) {
    BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
    if (!VC()) {
        DrawBackground();
        DrawFrame();
    }
    DrawMemoText();
}

// Height needed for the text, with gaps and half frame lines, rounded halves to even: 20.5 gives
// 20.
long double TfrxCustomMemoView::CalcHeight() {
    TfrxDrawText& dt = GetDrawTextObject();
    TfrxDrawTextLock lock(dt);
    ConfigureLayout(dt, false);
    // Vertical or auto-width text is measured unbounded; other text in the memo's own text
    // rectangle, so it wraps as it prints.
    if (IsVertical() || FAutoWidth) {
        const TRect unbounded{0, 0, 10000, 10000};
        dt.SetDimensions(1, 1, 1, unbounded, unbounded);
    } else {
        BeginDrawNoCanvas(1, 1, 0, 0);
        dt.SetDimensions(1, 1, 1, FTextRect, FTextRect);
    }
    dt.SetText(FMemo);
    // Vertical text's height is the layout's width.
    return Rnd((IsVertical() ? dt.CalcWidth() : dt.CalcHeight()) + GetTextGapHeight());
}

// Width needed for the text with gaps; vertical text is laid out in its own rectangle, horizontal
// text without bounds.
long double TfrxCustomMemoView::CalcWidth() {
    TfrxDrawText& dt = GetDrawTextObject();
    TfrxDrawTextLock lock(dt);
    ConfigureLayout(dt, false);
    // Vertical text wraps within the memo's rectangle, so its extent across is its width.
    if (IsVertical()) {
        FTextRect = CalcTextRect(1, 1, 0, 0);
        dt.SetDimensions(1, 1, 1, FTextRect, FTextRect);
    } else {
        const TRect unbounded{0, 0, 10000, 10000};
        dt.SetDimensions(1, 1, 1, unbounded, unbounded);
    }
    dt.SetText(FMemo);
    return Rnd((IsVertical() ? dt.CalcHeight() : dt.CalcWidth()) + GetTextGapWidth());
}

// Starts a split: the whole text is the rest still to place, with no paragraph break carried in.
// DrawPart then takes one part per call.
void TfrxCustomMemoView::InitPart() {
    FPartMemo = Text();
    FFirstParaBreak = false;
    FLastParaBreak = false;
}

// Lays the rest out in the memo's height: the part that fits becomes the text, the overflow the
// new rest. Answers the height used.
long double TfrxCustomMemoView::DrawPart() {
    TfrxDrawText& dt = GetDrawTextObject();
    TfrxDrawTextLock lock(dt);
    // Each layout replaces the memo's text and lays it out at scale 1.
    const auto layout = [&](const String& text) {
        SetText(text);
        BeginDrawNoCanvas(1, 1, 0, 0);
        PrepareDrawText(dt, 1, 1, 0, 0);
        bool paraBreak = false;
        String rest = dt.GetOutBoundsText(paraBreak);
        FLastParaBreak = paraBreak;
        return rest;
    };
    // A long rest is laid out only as far as a part can reach: every paragraph takes a line at
    // least, so the paragraphs beyond the lines the height holds wait for a later part. Should
    // the head fit whole after all (lines closer than assumed), the whole rest is laid out.
    const String whole = FPartMemo;
    String tail;
    if (const long double line = std::abs(Font().GetSize()) * 96.0L / 72 / 2; !FAllowHTMLTags && line > 0) {
        // Half a line is font size × 96 / 72 / 2 pixels: size 10 gives about 6.67, so a height of
        // 100 allows 15 + 2 = 17 paragraphs and the head ends at the 17th line break.
        const std::size_t paragraphs = std::size_t(std::max<long double>(Height(), 0) / line) + 2;
        std::size_t at = String::npos;
        for (std::size_t count = 0, from = 0; count < paragraphs; ++count, from = at + 1)
            if ((at = whole.find(u'\n', from)) == String::npos)
                break;
        // The head keeps its last line break: its rest ends with one, as the whole rest would.
        if (at != String::npos && at + 1 < whole.size())
            tail = whole.substr(at + 1);
    }
    // With no tail the whole rest is laid out at once.
    String rest = layout(tail.empty() ? whole : whole.substr(0, whole.size() - tail.size()));
    // An empty rest means the head fitted whole, so the tail might fit too and the whole text is
    // laid out again.
    if (!tail.empty()) {
        if (rest.empty())
            rest = layout(whole);
        else
            rest += tail;
    }
    // The overflow becomes the next part's rest; the text keeps only what fitted.
    SetPartMemo(rest);
    SetText(dt.GetInBoundsText());
    const long double unused = dt.UnusedSpace();
    // With no unused space the part takes the full height; otherwise the height used plus both
    // vertical gaps.
    return unused == 0 ? Height() : unused + 2 * FGapY;
}

// Wrapped lines, or the text without tags; `lines` receives them and, when the counts match, each
// line's object from the layout.
String TfrxCustomMemoView::WrapText(bool wrapWords, TStrings* lines) {
    TfrxDrawText& dt = GetDrawTextObject();
    TfrxDrawTextLock lock(dt);
    BeginDrawNoCanvas(1, 1, 0, 0);
    PrepareDrawText(dt, 1, 1, 0, 0);
    // WrappedText gives the lines as laid out; DeleteTags only drops the tags.
    String result = wrapWords ? dt.WrappedText() : dt.DeleteTags(Text());
    if (lines) {
        lines->SetText(result);
        // Objects are copied only line for line, when the two line counts agree.
        if (lines->Count() == dt.Text().Count())
            for (int i = 0; i < lines->Count(); ++i)
                lines->PutObject(i, dt.Text().GetObject(i));
    }
    return result;
}

// ---- Storage --------------------------------------------------------------------------------

void TfrxCustomMemoView::WriteNestedProperties(TfrxXMLItem& item, TPersistent* ancestor) {
    // A single format travels as the DisplayFormat property, so the collection is written only
    // with more than one.
    if (FFormats->Count() > 1)
        SaveCollectionToXML(*FFormats, u"Formats", item, nullptr, this);
    // Written against the ancestor's highlights, when the ancestor is a memo; a single one travels
    // as the Highlight property.
    if (FHighlights->Count() > 1) {
        auto* ancestorMemo = dynamic_cast<TfrxCustomMemoView*>(ancestor);
        SaveCollectionToXML(*FHighlights, u"Highlights", item, ancestorMemo ? ancestorMemo->FHighlights.get() : nullptr,
                            this);
    }
}

bool TfrxCustomMemoView::ReadNestedProperty(TfrxXMLItem& item) {
    // Answers true for the names it reads, compared without case, false for any other.
    if (SameText(item.Name(), u"Formats")) {
        LoadCollectionFromXML(*FFormats, item, this);
        return true;
    }
    if (SameText(item.Name(), u"Highlights")) {
        LoadCollectionFromXML(*FHighlights, item, this);
        return true;
    }
    return false;
}

// ---- Band fill memo -------------------------------------------------------------------------

void CreateFillMemo(TfrxBand* band) {
    // Makes or updates the hidden memo that draws a band's fill and frame.
    if (!band)
        return;
    const auto* brush = CachedCast<const TfrxBrushFill>(band->Fill());
    // The default brush (no back colour, black fore colour, solid) with no frame lines needs no
    // memo.
    const bool emptyFill =
        brush && brush->BackColor() == clNone && brush->ForeColor() == clBlack && brush->Style() == bsSolid;
    if (emptyFill && band->Frame()->Typ().Empty())
        return;
    auto* memo = dynamic_cast<TfrxMemoView*>(band->FillMemo);
    // An existing fill memo is reused and only updated.
    if (!memo) {
        memo = new TfrxMemoView(band);
        band->FillMemo = memo;
        // Hidden alignment keeps the memo out of the band's visible objects.
        memo->SetAlign(baHidden);
        // The memo goes first among the band's objects: the others leave and come back after it.
        std::vector<TfrxComponent*> others(band->Objects().Items().begin(), band->Objects().Items().end());
        for (TfrxComponent* c : others)
            c->SetParent(nullptr);
        memo->SetParent(band);
        for (TfrxComponent* c : others)
            c->SetParent(band);
    }
    // Takes the band's fill and frame, placed inside the fill gaps: a 200 × 50 band with gaps of 5
    // gives a 190 × 40 memo at (5, 5).
    memo->SetFillType(band->FillType());
    memo->SetFill(band->Fill());
    memo->SetFrame(band->Frame());
    const TfrxFillGaps& gap = *band->FillGap();
    memo->SetHeight(band->Height() - gap.Top() - gap.Bottom());
    memo->SetWidth(band->Width() - gap.Left() - gap.Right());
    memo->SetTop(gap.Top());
    memo->SetLeft(gap.Left());
}

void DisposeFillMemo(TfrxBand* band) {
    if (!band || !band->FillMemo)
        return;
    // The band owns the memo; freeing it takes it out of the band's objects and its owner.
    std::unique_ptr<TfrxComponent> memo(band->FillMemo);
    // Cleared before the memo is freed at the end of the function, so its destructor finds no link
    // to clear.
    band->FillMemo = nullptr;
}

} // namespace vgl
