// The interactive form fields of the PDF export: text fields of editable memos, check-box and
// choice fields of check, list and combo boxes, picture buttons, their appearance streams, the
// form fonts with their glyph subset, and the form dictionary.

#include "report/export/pdf_form_fields.h"

#include <algorithm>
#include <map>

#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "report/export/pdf_values.h"
#include "report/model/check_box_view.h"
#include "report/model/list_control_view.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"

namespace vgl {

namespace {

constexpr long double kPoints = 0.75L; // points per report pixel
const char* const kJavaScriptImportIcon = "event.target.buttonImportIcon();";

AnsiString Fixed2(long double v) {
    return FloatToFixedAnsi(v, 2);
}

bool IsPrintableAscii(StringView text) {
    return std::all_of(text.begin(), text.end(), [](Char c) { return c >= 32 && c <= 126; });
}

/// The codes already taken by an expansion, as disjoint closed intervals (start → end).
class TCodeIntervals {
public:
    /// Appends to `out` every code of lo … hi not taken yet, in ascending order and without the
    /// surrogate codes; the whole range counts as taken afterwards.
    void Take(char32_t lo, char32_t hi, String& out) {
        // upper_bound finds the first interval that starts after lo. The interval before it may
        // contain lo or end at lo − 1, so the search steps back to merge it as well. Example: with
        // {65→90} taken, Take(91, 93) starts at the interval at 65, appends 91, 92 and 93, and
        // leaves the single interval {65→93}.
        auto it = FIntervals.upper_bound(lo);
        if (it != FIntervals.begin() && std::prev(it)->second + 1 >= lo)
            --it;
        char32_t from = lo, newLo = lo, newHi = hi;
        // Every interval that overlaps lo…hi or touches it (starts at hi + 1 or earlier) is folded
        // into one. The gaps between these intervals are the only codes appended. Example: with
        // {65→90}, Take(70, 70) appends nothing and keeps {65→90}, so a repeated character is
        // given once.
        while (it != FIntervals.end() && it->first <= hi + 1) {
            if (it->first > from)
                Append(from, it->first - 1, out);
            // from moves past each taken interval, so an interval that reaches beyond hi leaves
            // nothing for the append after the loop.
            from = std::max<char32_t>(from, it->second + 1);
            newLo = std::min(newLo, it->first);
            newHi = std::max(newHi, it->second);
            it = FIntervals.erase(it);
        }
        if (from <= hi)
            Append(from, hi, out);
        // The merged interval replaces all the erased ones. This keeps the map's intervals
        // disjoint and never adjacent, which the step-back test above relies on.
        FIntervals[newLo] = newHi;
    }

private:
    // Codes D800–DFFF are skipped even inside a wide range, so a range across them gives only real
    // characters.
    static void Append(char32_t lo, char32_t hi, String& out) {
        for (char32_t c = lo; c <= hi; ++c)
            if (!IsSurrogate(c))
                AppendCodePoint(out, c);
    }
    // Start code → inclusive end code.
    std::map<char32_t, char32_t> FIntervals;
};

/// The fonts of the current bounding-box form as a resource dictionary's entries.
AnsiString BBoxFontResources(const TPDFObjectsHelper& helper) {
    // Entries are separated by single blanks. With no fonts in the form, the result is empty and
    // the dictionary reads "/Font <<  >>".
    AnsiString s;
    for (int i = 0; i < helper.GetBBoxFontsCount(); ++i) {
        const TfrxPDFFont& font = helper.GetBBoxFonts(i);
        s += (i ? " " : "") + font.Name + " " + ObjectRef(font.Reference);
    }
    return s;
}

bool IsDecimalDigit(Char c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

String ExpandGlyphSubset(StringView subset) {
    String out;
    TCodeIntervals taken;
    // previous starts at 0. A leading "#" without digits therefore gives code 0, and a leading
    // "-A" gives codes 1 … 65.
    char32_t previous = 0;
    bool rangeOpen = false;
    char32_t rangeStart = 0;
    for (std::size_t i = 0; i < subset.size();) {
        char32_t code = 0;
        if (subset[i] == u'#') {
            std::size_t j = i + 1;
            char32_t number = 0;
            // j − i ≤ 6 lets at most six digits follow the "#". "#1234567" gives code 123456 and
            // then "7" as itself.
            while (j < subset.size() && j - i <= 6 && IsDecimalDigit(subset[j]))
                number = number * 10 + char32_t(subset[j++] - u'0');
            // "#" without a digit stands for the previous character again.
            code = j > i + 1 ? number : previous;
            i = j;
        } else if (subset[i] == u',') {
            ++i;
            continue;
        } else if (subset[i] == u'-') {
            rangeOpen = true;
            rangeStart = previous;
            ++i;
            continue;
        } else {
            // CodePointAt reads a surrogate pair as one code, and the index then moves past both
            // units.
            code = CodePointAt(subset, i);
            i += code > 0xFFFF ? 2 : 1;
        }
        // "Z-A" gives only "Z": 90 < 65 is false, so nothing is taken and even the end character
        // is left out.
        if (!rangeOpen)
            taken.Take(code, code, out);
        else if (rangeStart < code)
            taken.Take(rangeStart + 1, code, out);
        // previous becomes the range end even when nothing was taken. "Z-A-C" therefore gives Z,
        // B, C.
        rangeOpen = false;
        previous = code;
    }
    return out;
}

bool IsPictureButton(const TfrxView& view, TPDFStandard standard) {
    return dynamic_cast<const TfrxPictureView*>(&view) && view.Editable().Contains(ferAllowInExport) &&
           !IsPDFA(standard);
}

// ---- TfrxPDFEngineState -----------------------------------------------------------------------

TfrxPDFEngineState::TfrxPDFEngineState(TfrxPDFExport& pdfExport)
    : FExport(pdfExport), FHeight(pdfExport.FHeight), FMarginTop(pdfExport.FMarginTop),
      FMarginLeft(pdfExport.FMarginLeft) {
    // From here until RestoreState, everything the writers put into OutStream lands in this memory
    // stream, which becomes the appearance stream's content. The page stream waits in
    // FPageContent.
    auto content = std::make_unique<TMemoryStream>();
    FPageContent = std::move(FExport.OutStream);
    FExport.OutStream = std::move(content);
}

// Leaving the scope, normally or by an exception, gives the page its stream back. The writers
// therefore place the page drawing (fill, frame) after the block that holds the state.
TfrxPDFEngineState::~TfrxPDFEngineState() {
    RestoreState();
}

void TfrxPDFEngineState::BeginBBoxMode(long double height) {
    FExport.FHeight = height;
    FExport.FMarginTop = 0;
    FExport.FMarginLeft = 0;
    FExport.FPOH->StartBBox();
}

TMemoryStream& TfrxPDFEngineState::Content() const {
    return *FExport.OutStream;
}

// FRestored makes an explicit call and the destructor restore only once. A second run would move
// the already emptied FPageContent into OutStream.
void TfrxPDFEngineState::RestoreState() {
    if (FRestored)
        return;
    FRestored = true;
    FExport.FHeight = FHeight;
    FExport.FMarginTop = FMarginTop;
    FExport.FMarginLeft = FMarginLeft;
    FExport.FPOH->EndBBox();
    FExport.OutStream = std::move(FPageContent);
}

// ---- Fields -----------------------------------------------------------------------------------

bool TfrxPDFExport::IsFieldView(const TfrxView& view) const {
    // Picture views are not field views here: IsPictureButton decides on them separately.
    return view.Editable().Contains(ferAllowInExport) &&
           (dynamic_cast<const TfrxCustomMemoView*>(&view) || dynamic_cast<const TfrxCheckBoxView*>(&view) ||
            dynamic_cast<const TfrxListBoxView*>(&view) || dynamic_cast<const TfrxComboBoxView*>(&view));
}

// Update with the font itself as source sets the form font's size and colour from this field's
// font on every call. The subset glyphs, by contrast, are added only once per form font.
TfrxPDFFont& TfrxPDFExport::PrepareFieldFont(const TFont& font) {
    FPOH->GetObjFontNumber(font);
    TfrxPDFFont& acro = FPOH->GetAcroFont(font);
    acro.Update(acro, font);
    if (!FInteractiveFormsFontSubset.empty() &&
        std::find(FSubsetFonts.begin(), FSubsetFonts.end(), &acro) == FSubsetFonts.end()) {
        // The subset text is expanded once per export and reused for every form font.
        if (!FSubsetExpanded) {
            FExpandedSubset = ExpandGlyphSubset(FInteractiveFormsFontSubset);
            FSubsetExpanded = true;
        }
        // The glyphs join the font's used glyphs, so that the embedded subset has them whatever
        // the fields hold when they are edited.
        acro.SoftRemapString(FExpandedSubset, false);
        FSubsetFonts.push_back(&acro);
    }
    return acro;
}

// The object number is that of the object holding the string, which encryption needs. Printable
// ASCII becomes a literal string (a hex string when encrypted), and other text becomes a Unicode
// text string. Empty text counts as printable ASCII.
AnsiString TfrxPDFExport::FieldString(StringView text, int objectNumber) const {
    const bool ascii = IsPrintableAscii(text);
    if (FPOH->FStreamEncryption)
        return ascii ? HexTextString(StringToAnsi(text), objectNumber, FPOH->FStreamEncryption)
                     : UnicodeTextString(text, objectNumber, FPOH->FStreamEncryption);
    return ascii ? "(" + EscapeLiteral(StringToAnsi(text)) + ")" : UnicodeTextString(text, objectNumber);
}

// The count is taken after the widget was added to FAcroFormsRefs. The first field of a view named
// "Memo1" is thus "Memo11", and each later field gets a higher suffix.
String TfrxPDFExport::FieldName(const TfrxView& view) const {
    return view.Name() + IntToStr(FAcroFormsRefs.Count());
}

void TfrxPDFExport::WriteTextField(TfrxCustomMemoView& memo) {
    const TfrxRect rect = ObjectRect(memo);
    // The field starts where a viewer's own text margin puts the text at the memo's gap.
    const long double insetX = std::max<long double>(memo.GapX() - 2, 0);
    // These are the appearance box sizes in points, since the box starts at its own origin.
    const long double width = memo.Width() * kPoints, height = memo.Height() * kPoints;
    long double shift = 0;
    AnsiString fontName, fontSize;
    int appearance = 0;
    {
        // The state and its memory stream live only for this block. The appearance object is
        // complete before the widget's object number is taken.
        TfrxPDFEngineState state(*this);
        state.BeginBBoxMode(height);
        const TfrxPDFFont& acro = PrepareFieldFont(memo.Font());
        fontName = acro.Name;
        fontSize = FloatToFixedAnsi(acro.FSize, 3);
        FFieldInsetX = insetX;
        // The reset also runs when WriteMemo throws, so later memos on the page are never inset.
        const TScopeExit noInset([this] { FFieldInsetX = 0; });
        // The returned shift lowers the box height and the widget's top by the same amount, so the
        // box and the rectangle keep one size.
        shift = WriteMemo(memo, true);
        // The font list is read while the bounding-box mode is still on, that is, before the state
        // restores.
        const AnsiString fonts = BBoxFontResources(*FPOH);
        appearance = FPOH->UpdateXRef();
        PutRawLine(*pdf, ObjectLine(appearance));
        PutRaw(*pdf, "<< /BBox [ 0 0 " + Fixed2(width) + " " + Fixed2(height - shift) + " ] /Resources << " +
                         " /Font << " + fonts + " >> " + " /ProcSet [ /PDF /Text ] >> /Subtype /Form /Type /XObject ");
        WriteStreamObject(*pdf, state.Content(), appearance, FCompressed, FProtection, false, true,
                          FPOH->FStreamEncryption);
    }

    // The widget is registered in the form's field list, and in the page's annotations only when a
    // page annotation list is open.
    const int widget = FPOH->UpdateXRef();
    FAcroFormsRefs.Add(widget);
    if (FPageAnnots)
        FPageAnnots->Add(widget);
    // /Q takes 0, 1 or 2 for left, centred or right. Every other alignment falls to 0.
    const char* quadding = memo.HAlign() == haCenter ? "1" : memo.HAlign() == haRight ? "2" : "0";
    const long double left = rect.Left + insetX * kPoints;
    const RawByteString appearanceText = " " + fontName + " " + fontSize + " Tf\r\n ";
    const AnsiString da = FPOH->FStreamEncryption ? HexTextString(appearanceText, widget, FPOH->FStreamEncryption)
                                                  : "(" + appearanceText + ")";
    // The value is always a UTF-16 hex string, even for plain ASCII, unlike the name written by
    // FieldString.
    const AnsiString value = FPOH->FStreamEncryption ? UnicodeTextString(memo.Text(), widget, FPOH->FStreamEncryption)
                                                     : "<" + UnicodeHex(memo.Text()) + ">";
    PutRawLine(*pdf, ObjectLine(widget));
    PutRawLine(*pdf, "<< /Type /Annot  /Subtype /Widget /F 4");
    PutRaw(*pdf, "/FT /Tx /Ff 4096 /H /N ");
    PutRaw(*pdf, "/AP << /N " + ObjectRef(appearance) + " >>");
    // The left edge moves right by the inset in points (GapX 5 gives 3 px, 2.25 pt). The top comes
    // down by the shift, as in the appearance box.
    PutRaw(*pdf, " /DA " + da + " /Q " + quadding + " /Rect [ " + Fixed2(left) + " " + Fixed2(rect.Bottom) + " " +
                     Fixed2(rect.Right) + " " + Fixed2(rect.Top - shift) + " ] /T " +
                     FieldString(FieldName(memo), widget) + " /V " + value + " ");
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "endobj");
}

void TfrxPDFExport::WriteCheckBoxField(TfrxCheckBoxView& view) {
    const AnsiString box = "<< /BBox [ 0 0 " + Fixed2(view.Width() * kPoints) + " " + Fixed2(view.Height() * kPoints) +
                           " ] /Resources <<" + " /ProcSet [ /PDF /Text /Form] >> /Subtype /Form /Type /XObject ";
    int on = 0, off = 0;
    // Each state gets its own memory stream, so the checked and unchecked appearances become two
    // separate objects that share one dictionary text.
    for (const bool checked : {true, false}) {
        TfrxPDFEngineState state(*this);
        state.BeginBBoxMode(view.Height() * kPoints);
        WriteCheckBoxVector(view, checked);
        const int number = FPOH->UpdateXRef();
        PutRawLine(*pdf, ObjectLine(number));
        PutRaw(*pdf, box);
        WriteStreamObject(*pdf, state.Content(), number, FCompressed, FProtection, false, true,
                          FPOH->FStreamEncryption);
        (checked ? on : off) = number;
    }

    const int widget = FPOH->UpdateXRef();
    FAcroFormsRefs.Add(widget);
    if (FPageAnnots)
        FPageAnnots->Add(widget);
    // /AS and /V pick the appearance that matches the view's current state out of the two just
    // written.
    const char* state = view.Checked() ? "/Yes" : "/Off";
    PutRawLine(*pdf, ObjectLine(widget));
    PutRawLine(*pdf, "<< /Type /Annot  /Subtype /Widget /F 4");
    PutRaw(*pdf, "/AP << /N << /Off " + ObjectRef(off) + " /Yes " + ObjectRef(on) + " >> >> ");
    PutRaw(*pdf, "/FT /Btn /H /N ");
    PutRaw(*pdf, AnsiString(" /AS ") + state + " /Rect [ " + stLeft() + " " + stBottom() + " " + stRight() + " " +
                     stTop() + " ] /T " + FieldString(FieldName(view), widget) + " /V " + state);
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "endobj");
    // The symbol is the widget's: drawn on the page too, it would stay when the box is toggled.
    WriteFrame(*view.Frame(), ObjectRect(view));
}

void TfrxPDFExport::WriteChoiceField(TfrxCustomListControlView& view) {
    // The document font is sized and coloured from the view's font too, besides the form font
    // prepared next.
    TfrxPDFFont& pdfFont = *FFonts->Get(FPOH->GetObjFontNumber(view.Font()));
    pdfFont.Update(pdfFont, view.Font());
    const TfrxPDFFont& acro = PrepareFieldFont(view.Font());
    auto* list = dynamic_cast<TfrxListBoxView*>(&view);
    auto* combo = dynamic_cast<TfrxComboBoxView*>(&view);
    int appearance = 0;
    {
        TfrxPDFEngineState state(*this);
        state.BeginBBoxMode(view.Height() * kPoints);
        // A list control that is neither a list box nor a combo box gets an empty appearance
        // stream.
        if (list)
            WriteListAsMemo(*list, true);
        else if (combo)
            WriteComboAsMemo(*combo, true);
        const AnsiString fonts = BBoxFontResources(*FPOH);
        appearance = FPOH->UpdateXRef();
        PutRawLine(*pdf, ObjectLine(appearance));
        PutRawLine(*pdf, "<<");
        PutRawLine(*pdf, "/Type /XObject");
        PutRawLine(*pdf, "/Subtype /Form");
        PutRawLine(*pdf,
                   "/BBox [ 0 0 " + Fixed2(view.Width() * kPoints) + " " + Fixed2(view.Height() * kPoints) + " ]");
        PutRawLine(*pdf, "/Resources");
        PutRawLine(*pdf, "<<");
        PutRawLine(*pdf, "/Font << " + fonts + " >>");
        PutRawLine(*pdf, "/ProcSet [ /PDF /Text /Form]");
        PutRawLine(*pdf, ">>");
        WriteStreamObject(*pdf, state.Content(), appearance, FCompressed, FProtection, false, true,
                          FPOH->FStreamEncryption);
    }

    const int widget = FPOH->UpdateXRef();
    FAcroFormsRefs.Add(widget);
    if (FPageAnnots)
        FPageAnnots->Add(widget);
    const TPDFStringEncryption& encryption = FPOH->FStreamEncryption;
    PutRawLine(*pdf, ObjectLine(widget));
    PutRawLine(*pdf, "<<");
    PutRawLine(*pdf, "/Type /Annot");
    PutRawLine(*pdf, "/Subtype /Widget /F 4");
    PutRawLine(*pdf, "/Rect [ " + stLeft() + " " + stBottom() + " " + stRight() + " " + stTop() + " ]");
    PutRawLine(*pdf, "/FT /Ch");
    PutRawLine(*pdf, "/P " + ObjectRef(FCurrentPageNo));
    PutRawLine(*pdf, "/T " + FieldString(FieldName(view), widget) + " ");
    const TfrxWideStrings& items = view.Items();
    if (list) {
        const int index = list->ItemIndex();
        // An item index below 0 or past the items gives an empty value and default value.
        const String selected = index >= 0 && index < items.Count() ? items.Get(index) : String();
        PutRawLine(*pdf, "/V" + UnicodeTextString(selected, widget, encryption));
        PutRawLine(*pdf, "/DV" + UnicodeTextString(selected, widget, encryption));
        // /TI carries the list's top line index, the first item the list shows.
        PutRawLine(*pdf, "/TI " + IntToAnsi(list->TopLineIndex()));
    } else {
        // Only a combo box has a text. Other non-list controls write empty values.
        const String text = combo ? combo->Text() : String();
        PutRawLine(*pdf, "/Ff 131072");
        PutRawLine(*pdf, "/V" + UnicodeTextString(text, widget, encryption));
        PutRawLine(*pdf, "/DV" + UnicodeTextString(text, widget, encryption));
    }
    // The items keep their order. With no items the array is empty.
    PutRawLine(*pdf, "/Opt[");
    for (int i = 0; i < items.Count(); ++i)
        PutRawLine(*pdf, UnicodeTextString(items.Get(i), widget, encryption));
    PutRawLine(*pdf, "]");
    // The fonts of a resource dictionary by name, as the appearance text names them.
    PutRawLine(*pdf, "/DR << /Font << " + acro.Name + " " + ObjectRef(acro.Reference) + " >> >>");
    // Unlike the text field's, this appearance text sets the fill colour before the font, and the
    // size is written trimmed to at most three decimals.
    const RawByteString appearanceText = " " + ColorText(acro.FColor, FColorCache) + " rg " + acro.Name + " " +
                                         FloatToTrimmedText(acro.FSize, 3) + " Tf ";
    PutRawLine(*pdf,
               "/DA " + (encryption ? HexTextString(appearanceText, widget, encryption) : "(" + appearanceText + ")"));
    PutRawLine(*pdf, "/AP << /N " + ObjectRef(appearance) + " >>");
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "endobj");

    // These draw on the page, since the state was restored at the end of the block above.
    WriteFill(view);
    WriteFrame(*view.Frame(), ObjectRect(view));
}

void TfrxPDFExport::WritePictureButton(TfrxView& view) {
    // The button's rectangle lies inside the frame lines (inner mode), while the fill and frame
    // use the whole object rectangle.
    const TfrxRect inner = ObjectRectWithFrame(view, true);
    int index = -1, action = 0, appearance = 0;
    {
        TfrxPDFEngineState state(*this);
        state.BeginBBoxMode(view.Height() * kPoints);
        // The raster view is drawn into the appearance stream. Its index names the image resource,
        // and a negative index means no image.
        index = WriteRasterView(view);

        const TPDFStringEncryption& encryption = FPOH->FStreamEncryption;
        // The action, the appearance and then the widget take object numbers in that order. The
        // widget refers to the first two by number.
        action = FPOH->UpdateXRef();
        PutRawLine(*pdf, ObjectLine(action));
        PutRawLine(*pdf, "<<");
        PutRawLine(*pdf, "/S /JavaScript");
        PutRawLine(*pdf, "/JS " + (encryption ? HexTextString(kJavaScriptImportIcon, action, encryption)
                                              : "(" + EscapeLiteral(kJavaScriptImportIcon) + ")"));
        PutRawLine(*pdf, ">>");
        PutRawLine(*pdf, "endobj");

        appearance = FPOH->UpdateXRef();
        PutRawLine(*pdf, ObjectLine(appearance));
        PutRaw(*pdf,
               "<< /BBox [ 0 0 " + Fixed2(view.Width() * kPoints) + " " + Fixed2(view.Height() * kPoints) + " ] ");
        // A picture without pixels has an empty appearance.
        PutRaw(*pdf, index < 0 ? AnsiString("/Resources << ")
                               : "/Resources << /XObject << /Im" + IntToAnsi(index) + " " +
                                     ObjectRef(FXObjects.GetId(index)) + " >> ");
        PutRaw(*pdf, "/ProcSet [ /PDF /Text /ImageC] >> /Subtype /Form /Type /XObject ");
        WriteStreamObject(*pdf, state.Content(), appearance, FCompressed, FProtection, false, true, encryption);
    }

    const int widget = FPOH->UpdateXRef();
    FAcroFormsRefs.Add(widget);
    if (FPageAnnots)
        FPageAnnots->Add(widget);
    PutRawLine(*pdf, ObjectLine(widget));
    PutRawLine(*pdf, "<< /Type /Annot  /Subtype /Widget /F 4 /A " + ObjectRef(action));
    PutRaw(*pdf, "/AP << /N " + ObjectRef(appearance) + " >> ");
    PutRaw(*pdf, "/FT /Btn /H /N ");
    PutRaw(*pdf, "/MK << /BC [0.75293] /BG [1.0 1.0 1.0] /TP 1 >> ");
    PutRaw(*pdf, " /Rect [ " + Fixed2(inner.Left) + " " + Fixed2(inner.Bottom) + " " + Fixed2(inner.Right) + " " +
                     Fixed2(inner.Top) + " ] /T " + FieldString(FieldName(view), widget) + " ");
    PutRawLine(*pdf, "/Ff 65536 >>");
    PutRawLine(*pdf, "endobj");

    WriteFill(view);
    WriteFrame(*view.Frame(), ObjectRect(view));
}

int TfrxPDFExport::WriteAcroForm() {
    // With no field written, no object is created and 0 is returned.
    if (FAcroFormsRefs.Count() == 0)
        return 0;
    const int form = FPOH->UpdateXRef();
    PutRawLine(*pdf, ObjectLine(form));
    PutRawLine(*pdf, "<<");
    PutRawLine(*pdf, "/DR <<");
    PutRawLine(*pdf, "/Font <<");
    // The form's resources list every form font of the export, not just those of one field.
    for (int i = 0; i < FPOH->GetAcroFontsCount(); ++i) {
        const TfrxPDFFont& font = FPOH->GetAcroFonts(i);
        PutRaw(*pdf, font.Name + " " + ObjectRef(font.Reference) + " ");
    }
    PutRawLine(*pdf, ">> >>");
    FAcroFormsRefs.WriteToStream(*pdf, "/Fields");
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "endobj");
    return form;
}

} // namespace vgl
