#pragma once
// TfrxPDFExport: the export filter that writes the prepared pages of a report as one PDF
// document: its options with their interplay, the road from Start to Finish, the page geometry
// and the document structure (header, stream objects, page objects, page tree, information
// dictionary, catalog, cross-reference table and trailer).
//
// A user or owner password encrypts the document (standard security, 128-bit RC4). A PDF/A
// standard adds the structure tree root with its role map, the XMP metadata, the sRGB output
// intent and the embedded files, and takes away protection and transparency as the standard
// asks. Memo views are written as text, shape, line and check-box views as vectors, list and
// combo boxes as the memos they fill, signature views not at all, every other view through the
// raster path. With InteractiveForms, memos, check boxes, list and combo boxes editable in
// exports become form fields; a picture editable in exports is a picture button (outside PDF/A).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/graphics/brush.h"
#include "platform/graphics/graphic.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/reflection_tags.h"
#include "platform/rtl/same_units.h"
#include "platform/rtl/streams.h"
#include "platform/zlib/compression.h"
#include "report/export/export_dialog_filter.h"
#include "report/export/pdf_embedded_files.h"
#include "report/export/pdf_objects.h"
#include "report/export/pdf_signatures.h"
#include "report/export/pdf_values.h"
#include "report/foundation/draw_text.h"
#include "report/model/fills.h"

namespace vgl {

class TfrxView;
class TfrxCustomIOTransport;
class TfrxFrame;
class TfrxFrameLine;
class TfrxShapeView;
class TfrxCustomLineView;
class TfrxCustomMemoView;
class TPageContentStream;
class TfrxDrawText;
class TfrxCheckBoxView;
class TfrxCustomListControlView;
class TfrxListBoxView;
class TfrxComboBoxView;
class TfrxExportFont;
class TVector_ExtTextOut;
class TfrxCustomOutline;
class IfrxCachedGraphic;
class TGraphic;
class TJPEGImage;
class TPngImage;
class TfrxCustomGraphicFormat;

enum TPDFVersion { pv14, pv15, pv16, pv17 };
VGL_DECLARE_ENUM(TPDFVersion);
enum TPDFStandard { psNone, psPDFA_1a, psPDFA_1b, psPDFA_2a, psPDFA_2b, psPDFA_3a, psPDFA_3b };
VGL_DECLARE_ENUM(TPDFStandard);
enum TfrxPDFEncBit { ePrint, eModify, eCopy, eAnnot };
VGL_DECLARE_ENUM(TfrxPDFEncBit);
VGL_DECLARE_SET(TfrxPDFEncBits, TfrxPDFEncBit);
enum TSignatureErrorHandling { seShowDialog, seCancelExport, seIgnoreCertificate };
VGL_DECLARE_ENUM(TSignatureErrorHandling);

/// "1.4" .. "1.7".
String PDFVersionName(TPDFVersion version);
/// "None", "PDF/A-1a" .. "PDF/A-3b".
String PDFStandardName(TPDFStandard standard);
/// The version of that name (exact comparison); Exception "Unknown/unsupported PDF version:
/// "<name>"" for any other.
TPDFVersion StrToPDFVersion(StringView name);
/// The standard of that name; Exception "Unknown/unsupported PDF standard: "<name>"".
TPDFStandard StrToPDFStandard(StringView name);
/// pv14 for PDF/A-1, pv17 for PDF/A-2 and PDF/A-3, nothing for psNone.
std::optional<TPDFVersion> StandardVersion(TPDFStandard standard);
bool IsPDFA(TPDFStandard standard);
bool IsPDFA_1(TPDFStandard standard);

/// Writes a stream object's entries and data: "<<" when `open`; "/Length" with the size and,
/// when `compress`, the data deflated (zlib, fastest level) with "/Filter/FlateDecode"; ">>" and
/// a line end when `close`, else only the line end; "stream", the data (encrypted with the
/// object's key when `encrypt`), a LF, "endstream" and "endobj". `encrypt` without an
/// encryption raises EInvalidOperation. A `deflater` (made at the fastest level, zlib format) is
/// used instead of a compressor of its own: the same bytes without making one per stream.
void WriteStreamObject(TStream& pdf, TStream& data, int objectNumber, bool compress, bool encrypt, bool open,
                       bool close, const TPDFStringEncryption& encryption = {}, TZDeflater* deflater = nullptr);

/// The dash operator of a frame style at a line width in pixels ("[] 0 d" below 0.01, for solid
/// and double lines); the dotted styles begin with their own line-cap line.
AnsiString DashPattern(TfrxFrameStyle style, long double width);

/// Four upper-case hexadecimal digits per glyph id (a code unit of `glyphs`).
AnsiString GlyphHex(StringView glyphs);
/// GlyphHex with ">" + n + "<" after every space glyph (id 3), n = Trunc(a) + Trunc(carry +
/// Frac(a)) written only when not 0, carry := Frac(carry + Frac(a)) from 0: the fractions of the
/// adjustment `a` add up over the line. `a` is kept within ±10⁹; EConvertError when not finite.
AnsiString GlyphHexJustified(StringView glyphs, long double adjustment);
/// The operators that draw `glyphs` of `font` where `places` puts them (TRemapedString::Places),
/// at `fontSize` points: TJ arrays whose numbers move the pen from where the glyphs' widths in the
/// used lists leave it to where shaping puts the next glyph, and " Ts" lines that lift the glyphs
/// shaping puts above or below the line (back to 0 at the end). With `adjustment` a number follows
/// every space glyph as GlyphHexJustified writes it. The pen ends where the places' advances
/// leave it, so that what follows starts there. Lines end in CR LF.
AnsiString PlacedGlyphs(const TfrxExportFont& font, StringView glyphs, std::span<const TGlyphPlace> places,
                        long double fontSize, const long double* adjustment = nullptr);
/// PlacedGlyphs in marked content whose actual text is `text`, which a reader takes in place of
/// the glyphs' own and lays over the span from its first glyph's origin to its last glyph's end.
/// So the span holds the glyphs from the first to the last that stand on the line where the pen
/// is and move it (letters, not the marks placed over or under them), and the glyphs before and
/// after those follow in a span of empty actual text: the text lies on the glyphs' line and
/// reaches to their end. The pen ends where PlacedGlyphs leaves it.
AnsiString PlacedGlyphsAsText(const TfrxExportFont& font, StringView glyphs, std::span<const TGlyphPlace> places,
                              long double fontSize, const long double* adjustment, StringView text);
/// The ToUnicode CMap program of a font (lines ending in CR LF): every used glyph with a text
/// maps to all UTF-16 units of that text, in used order, in bfchar blocks of at most 100.
RawByteString ToUnicodeCMap(const TfrxExportFont& font, const AnsiString& fontName);

/// A node of the document outline as the PDF writer numbers and writes it.
class TfrxPDFOutlineNode : public TfrxCustomOutlineNode {};

/// A link annotation made while a page is exported and written at Finish.
struct TfrxPDFAnnot {
    /// Object number, reserved when the link is made.
    int Number = 0;
    /// The view's rectangle text ("left bottom right top").
    AnsiString Rect;
    /// A URI link: the address's bytes (ASCII), else a go-to link.
    bool IsURI = false;
    RawByteString URI;
    /// Zero-based prepared page and top in points of a go-to link.
    int DestPage = -1;
    int DestY = 0;
};

class TfrxPDFExport : public TfrxBaseDialogExportFilter {
    VGL_CLASS(TfrxPDFExport, TfrxBaseDialogExportFilter)
    explicit TfrxPDFExport(TComponent* owner);
    explicit TfrxPDFExport(TfrxNoRegister n);
    ~TfrxPDFExport() override;

    String GetDescription() const override;
    String ExportDialogClass() const override { return u"TfrxPDFExportDialog"; }

    /// False without FileName and Stream. Refuses embedded files the PDF/A standard does not
    /// admit (EInvalidOperation naming the standard and the file; nothing is written); a start
    /// that fails drops the embedded files. Otherwise loads the first signature request
    /// from the signature properties, opens the output, makes the date and identifier (and with
    /// a password outside PDF/A the document's keys), writes the header and reserves the page
    /// tree.
    bool Start() override;
    void StartPage(TfrxComponent* page, int index) override;
    /// Views in vsExport (or unprintable ones with the base's ExportNotPrintable) go to the
    /// writer of their kind with the exporting state bits set for the time of the call.
    void ExportObject(TfrxComponent* obj) override;
    void FinishPage(TfrxComponent* page, int index) override;
    bool ExportsObjectsAlone() const override { return ObjectsAlone.value_or(true); }
    /// "q", the view's rectangle with its frame lines as a path, "W", "n": later output is clipped
    /// to it until EndClip writes "Q".
    void BeginClip(TfrxComponent* obj) override;
    void EndClip() override;
    /// Page tree, with PDF/A the embedded files, structure tree root, metadata and output intent,
    /// information dictionary, encryption dictionary (with a password), the outline
    /// (with Outline and at least one entry on an exported page), the link annotations, the form
    /// dictionary (when a form field was written), catalog,
    /// cross-reference table and trailer; then the keys are overwritten, the per-export lists
    /// cleared and a transport's stream is handed back. The embedded files (with the invoice
    /// description) and the signature requests are dropped also when writing fails.
    void Finish() override;

    // ---- Embedded files ------------------------------------------------------------------------
    /// A file for the next export, which takes its data over. Written only under PDF/A (Start
    /// refuses it under PDF/A-1, and under PDF/A-2 unless it is application/pdf); dropped at the
    /// end of that export, whatever the standard.
    void AddEmbeddedFile(const String& name, const String& description, TDateTime modDate, TEmbeddedRelation relation,
                         const String& mime, std::unique_ptr<TStream> stream);
    /// An invoice XML file ("text/xml", relation Alternative). `descriptionText`, XML put into
    /// the metadata as it is, becomes the invoice description; when empty the description is made
    /// from the conformance level and the file name.
    void AddEmbeddedXML(const String& name, const String& description, TDateTime modDate,
                        std::unique_ptr<TStream> stream, TZUGFeRD_ConformanceLevel level,
                        const String& descriptionText);
    const std::vector<TEmbeddedFile>& EmbeddedFiles() const { return FEmbeddedFiles; }
    const String& ZUGFeRDDescription() const { return FZUGFeRDDescription; }

    // ---- Signature requests (nothing is signed) ------------------------------------------------
    TSignatureInfoList& SignatureInfoList() { return *FSignatureInfoList; }
    /// The default request, then one per distinct name of the signature views on the report's
    /// prepared pages. The report's preview, if any, is locked meanwhile and unlocked and
    /// repainted afterwards, also when reading a page raises.
    void FillSignatureInfoList(TSignatureInfoList& list);
    /// True when the export holds a signature of one of these kinds: never, as nothing signs.
    bool IsSignatureExists(TPDFSignatureKinds kinds) const;
    /// The export an incremental update would be appended with: none, ever.
    TfrxPDFExport* IncrementalExport() const { return nullptr; }
    /// Appends the incremental update of IncrementalExport: nothing, as there is none.
    void ExecuteIncremental();

    // ---- Published options -------------------------------------------------------------------
    bool Compressed() const { return FCompressed; }
    void SetCompressed(bool v) { FCompressed = v; }
    bool EmbeddedFonts() const { return FEmbeddedFonts; }
    /// True under PDF/A whatever the value.
    void SetEmbeddedFonts(bool v);
    bool EmbedFontsIfProtected() const { return FEmbedProt; }
    void SetEmbedFontsIfProtected(bool v) { FEmbedProt = v; }
    bool InteractiveForms() const { return FInteractiveForms; }
    /// True only for True with version 1.5 to 1.7 and no PDF/A standard.
    void SetInteractiveForms(bool v);
    const String& InteractiveFormsFontSubset() const { return FInteractiveFormsFontSubset; }
    void SetInteractiveFormsFontSubset(const String& v) { FInteractiveFormsFontSubset = v; }
    bool PrintOptimized() const { return FPrintOpt; }
    void SetPrintOptimized(bool v) { FPrintOpt = v; }
    bool Outline() const { return FOutline; }
    void SetOutline(bool v) { FOutline = v; }
    bool Background() const { return FBackground; }
    void SetBackground(bool v) { FBackground = v; }
    bool HTMLTags() const { return FTags; }
    void SetHTMLTags(bool v) { FTags = v; }
    int Quality() const { return FQuality; }
    void SetQuality(int v) { FQuality = v; }
    bool Transparency() const { return FTransparency; }
    /// False under PDF/A-1 whatever the value.
    void SetTransparency(bool v);
    const String& Title() const { return FTitle; }
    void SetTitle(const String& v) { FTitle = v; }
    const String& Author() const { return FAuthor; }
    void SetAuthor(const String& v) { FAuthor = v; }
    const String& Subject() const { return FSubject; }
    void SetSubject(const String& v) { FSubject = v; }
    const String& Keywords() const { return FKeywords; }
    void SetKeywords(const String& v) { FKeywords = v; }
    const String& Creator() const { return FCreator; }
    void SetCreator(const String& v) { FCreator = v; }
    const String& Producer() const { return FProducer; }
    void SetProducer(const String& v) { FProducer = v; }
    const AnsiString& UserPassword() const { return FUserPassword; }
    void SetUserPassword(const AnsiString& v) { FUserPassword = v; }
    const AnsiString& OwnerPassword() const { return FOwnerPassword; }
    void SetOwnerPassword(const AnsiString& v) { FOwnerPassword = v; }
    TfrxPDFEncBits ProtectionFlags() const { return FProtectionFlags; }
    /// Also the permission bits: -64 + 4 × the set's four bits as a number. The constructor runs
    /// it with all four flags, so a new filter's P (-4) allows what its flags say.
    void SetProtectionFlags(TfrxPDFEncBits v);
    std::int32_t EncBits() const { return FEncBits; }
    bool HideToolbar() const { return FHideToolbar; }
    void SetHideToolbar(bool v) { FHideToolbar = v; }
    bool HideMenubar() const { return FHideMenubar; }
    void SetHideMenubar(bool v) { FHideMenubar = v; }
    bool HideWindowUI() const { return FHideWindowUI; }
    void SetHideWindowUI(bool v) { FHideWindowUI = v; }
    bool FitWindow() const { return FFitWindow; }
    void SetFitWindow(bool v) { FFitWindow = v; }
    bool CenterWindow() const { return FCenterWindow; }
    void SetCenterWindow(bool v) { FCenterWindow = v; }
    bool PrintScaling() const { return FPrintScaling; }
    void SetPrintScaling(bool v) { FPrintScaling = v; }
    bool PdfA() const { return FPdfA; }
    /// psPDFA_2a for True, psNone for False.
    void SetPdfA(bool v);
    TPDFStandard PDFStandard() const { return FPDFStandard; }
    /// Under PDF/A: the standard's version, embedded fonts, and no transparency for PDF/A-1.
    void SetPDFStandard(TPDFStandard v);
    TPDFVersion PDFVersion() const { return FPDFVersion; }
    /// Ignored while a PDF/A standard is set.
    void SetPDFVersion(TPDFVersion v);

    // ---- Public options ----------------------------------------------------------------------
    bool SaveOriginalImages() const { return FSaveOriginalImages; }
    /// True sets PictureDPI to 0.
    void SetSaveOriginalImages(bool v);
    int PictureDPI() const { return FPictureDPI; }
    /// A positive value turns SaveOriginalImages off.
    void SetPictureDPI(int v);
    int CurvePrecision() const { return FCurvePrecision; }
    /// Limited to 0..2.
    void SetCurvePrecision(int v);
    bool UsePNGAlpha() const { return FUsePNGAlpha; }
    void SetUsePNGAlpha(bool v) { FUsePNGAlpha = v; }
    String DigitalSignLocation, DigitalSignReason, DigitalSignContactInfo, DigitalSignCertificatePath;
    AnsiString DigitalSignCertificatePassword;
    TSignatureErrorHandling SignErrorHandling = seShowDialog;

    bool IsPDFA() const { return vgl::IsPDFA(FPDFStandard); }
    bool IsPDFA_1() const { return vgl::IsPDFA_1(FPDFStandard); }

    /// The document date (local time); Now unless a test sets another clock.
    std::function<TDateTime()> Clock;
    /// The GUID text the document identifier is made from; a new GUID's unless a test sets it.
    std::function<String()> NewGUIDText;
    /// Whether a page's stream is compressed on a thread of its own while the next page is laid
    /// out: unset, when the machine has more than one processor and the document more than one
    /// page. Tests set it either way, and may give the work that thread does (one that fails).
    std::optional<bool> CompressPagesOnThread;
    TZDeflateThread::TCompress PageCompressorForTests;
    /// Whether a page is exported band by band while it is read (ExportsObjectsAlone): unset,
    /// always. Tests set it off to have each page read whole first.
    std::optional<bool> ObjectsAlone;

    // ---- The state of the running export, for the writers and tests ---------------------------
    const AnsiString& FileID() const { return FFileID; }
    const AnsiString& CreationDateTime() const { return FCreationDateTime; }
    const AnsiString& CreationDateTimeMeta() const { return FCreationDateTimeMeta; }
    long double PageWidth() const { return FWidth; }
    long double PageHeight() const { return FHeight; }
    long double MarginLeft() const { return FMarginLeft; }
    long double MarginTop() const { return FMarginTop; }
    const TfrxRect& PageRect() const { return FPageRect; }
    /// The current view's rectangle texts: left, top, right, bottom and "left bottom right top".
    /// They are made at the first call for the view.
    const AnsiString& stLeft() const { return MadeRectTexts().FstLeft; }
    const AnsiString& stTop() const { return MadeRectTexts().FstTop; }
    const AnsiString& stRight() const { return MadeRectTexts().FstRight; }
    const AnsiString& stBottom() const { return MadeRectTexts().FstBottom; }
    const AnsiString& stRect() const { return MadeRectTexts().FstRect; }

    // ---- Vector writers, into the current page's content ---------------------------------------
    /// The view's rectangle in points without its shadow.
    TfrxRect ObjectRect(const TfrxView& view) const;
    /// The rectangle grown by the extent of each present frame line (moved inwards when
    /// `inner`), without the shadow.
    TfrxRect ObjectRectWithFrame(const TfrxView& view, bool inner) const;
    /// "q", the drop shadow, the present lines (bottom, left, top, right), "Q"; nothing for a
    /// frame without shadow and lines.
    void WriteFrame(const TfrxFrame& frame, const TfrxRect& rect);
    /// One side's stroke (twice for a double line); nothing for clNone or a width below 0.01.
    void WriteFrameLine(const TfrxFrameLine& line, TfrxFrameType side, const TfrxRect& rect);
    /// The view's fill: brush (with its hatch), gradient or glass.
    void WriteFill(const TfrxView& view);
    /// Lines 8 pixels apart in the brush style's directions, clipped to the view's shape.
    void WriteHatch(const TfrxView& view, TColor color, TBrushStyle style);
    /// The path operands of the view's shape, without painting.
    void WriteShapePath(const TfrxView& view);
    /// A shape view: fill and outline, or the stroke of a diagonal.
    void WriteShape(const TfrxShapeView& shape);
    /// A line view: its stroke (two for a straight double line) and its arrows.
    void WriteLine(const TfrxCustomLineView& line);
    /// An arrow head with its tip at (x1, y1) on the line to (x2, y2), points.
    void WriteArrow(const TfrxCustomLineView& line, long double x1, long double y1, long double x2, long double y2);
    /// A check box as strokes: the dash, colour and width lines, the symbol of its state in one
    /// line, then "S" (no colour) or "B", all inside "q" … "Q", and the view's frame. A state
    /// without a symbol writes no path and no paint operator. In an appearance stream (a
    /// bounding-box form) the box starts at the origin and has no frame.
    void WriteCheckBoxVector(const TfrxCheckBoxView& view);
    /// The same for the state `checked`, whatever the view's.
    void WriteCheckBoxVector(const TfrxCheckBoxView& view, bool checked);
    /// A list box as a memo (FillMemo): its lines from its top line with the selected line
    /// highlighted; `formFlag`: into a field's appearance stream.
    void WriteListAsMemo(TfrxListBoxView& view, bool formFlag);
    /// A combo box's text as a memo.
    void WriteComboAsMemo(TfrxComboBoxView& view, bool formFlag);
    /// Where a picture drawn alone lies on its view's raster: the rows it is drawn from, the
    /// rectangle it is stretched into, the raster pixels it covers (within the view's clip, none
    /// when it covers none) and the source column and row each of their columns and rows takes.
    struct TPictureOnRaster {
        std::unique_ptr<TDrawnRows> Rows;
        TRect Dest, Visible;
        std::vector<int> Columns, RowsFrom;
    };
    /// Draws the view into a bitmap at the raster scale, writes it as a JPEG image XObject
    /// unless an identical one exists, places it and draws the frame. Returns the image index
    /// (-1 when the view has no pixels). An exception while the view draws passes to the caller.
    /// In an appearance stream the image is placed at the origin, without fill and frame (the
    /// page content has them).
    int WriteRasterView(TfrxView& view);
    /// WriteRasterView's drawing: the view drawn into a raster bitmap of that size, the mask made
    /// of it (when `transparent`) and written, and `jpeg` made of it. Returns the mask's object
    /// number (0 for none).
    int DrawRaster(TfrxView& view, const TfrxCustomGraphicFormat& jpegFormat, std::unique_ptr<TGraphic>& jpeg,
                   int pixelWidth, int pixelHeight, long double scale, long double left, long double top, bool grey,
                   int quality, bool transparent, bool alphaMask, bool vector, TColor maskColor);
    /// WriteRasterView's rows of a picture drawn alone (TPictureOnRaster) on a raster of `width` x
    /// `height` pixels: the same JPEG and mask as DrawRaster's, made a row at a time. Returns the
    /// mask's object number (0 for none).
    int WritePictureByRows(const TPictureOnRaster& place, int sourceWidth, TJPEGImage& jpeg, int width, int height,
                           bool transparent, bool alphaMask, TColor maskColor);
    /// Gives every picture drawn so far that still holds the shared copy it was drawn from the
    /// bytes of that copy, and lets the copy go (a new page begins).
    void SettleDrawnImages();
    /// Writes (or finds) the soft mask of one byte per pixel; returns its object number.
    int WriteSoftMask(const RawByteString& mask, int width, int height);
    // ---- Text writers, into the current page's content (objects at Finish) -----------------------
    /// A memo: an interactive field's text field first, its fill, its text (rotated memos and
    /// memos with a negative gap through WriteVectorText), its frame. `selectedLine` (-1: none)
    /// is written on a highlight bar. The text of an interactive field that is not rotated is
    /// left to the field's appearance. With `formFlag` only the text, between "/Tx BMC" and
    /// "EMC", in the coordinates of the memo's box (a rotated memo's text stays on the page and
    /// out of the appearance). Returns the first line's distance below the box's top less one
    /// line height, in points (0 without a line).
    long double WriteMemo(TfrxCustomMemoView& memo, bool formFlag = false, int selectedLine = -1);
    /// The memo's recorded text output, each text record through WriteExtTextOut, inside "q" … "Q".
    void WriteVectorText(TfrxCustomMemoView& memo);
    /// One recorded text call between "%--Vector Begin" and "%--Vector End", turned by the
    /// memo's angle; nothing for an empty text.
    void WriteExtTextOut(TfrxCustomMemoView& memo, const TVector_ExtTextOut& record);
    /// The font's objects: the packed font file with EmbeddedFonts (not for a font whose file was
    /// never read), descriptor, ToUnicode map, CIDSystemInfo, CID font and the Type0 font at its
    /// reserved number.
    void WriteFontObjects(TfrxPDFFont& font);

    // ---- Interactive forms ------------------------------------------------------------------
    /// InteractiveForms is set, the view is editable in exports and it is a memo, check box,
    /// list box or combo box.
    bool IsInteractiveField(const TfrxView& view) const { return FInteractiveForms && IsFieldView(view); }
    /// Whether the view may be exported as a field and is of a kind that becomes one.
    bool IsFieldView(const TfrxView& view) const;
    /// The view's font as a page font and a form font, the glyphs of InteractiveFormsFontSubset
    /// taken into the form font (once per font and export). Returns the form font.
    TfrxPDFFont& PrepareFieldFont(const TFont& font);
    /// An interactive memo's text field: its appearance (the memo's text through WriteMemo with
    /// the form flag) and its widget.
    void WriteTextField(TfrxCustomMemoView& memo);
    /// An interactive check box: the appearances of both states, the widget in the view's state,
    /// and the box's frame in the page content.
    void WriteCheckBoxField(TfrxCheckBoxView& view);
    /// An interactive list or combo box: its appearance (its memo with the form flag), the
    /// widget with the values and options, and the view's fill and frame in the page content.
    void WriteChoiceField(TfrxCustomListControlView& view);
    /// A picture editable in exports: its image in the appearance of a push button whose action
    /// imports a new icon, and the view's fill and frame in the page content.
    void WritePictureButton(TfrxView& view);
    /// The number of form fields written so far in this export.
    int FormFieldCount() const { return FAcroFormsRefs.Count(); }

    /// Called at Finish between numbering the outline and writing it (a test hook: an object
    /// numbered here must leave every reference right).
    std::function<void(TPDFObjectsHelper&)> OnOutlineBuilt;

    /// How many JPEG images this export has encoded (a test hook for the encode-once lookup).
    int JpegEncodeCount() const { return FJpegEncodes; }
    /// The smallest raster (in pixels) of a picture drawn alone that is made a row at a time
    /// (WritePictureByRows) instead of being drawn; a test sets it to compare both ways.
    void SetRowByRowPixels(std::int64_t pixels) { FRowByRowPixels = pixels; }
    /// How many pictures this export has made a row at a time.
    int RowByRowImageCount() const { return FRowByRowImages; }

protected:
    /// Computes the view's rectangle texts, makes the view's link annotation and hands the view
    /// to the writer of its kind.
    virtual void ExportViewObject(TfrxView& view);

private:
    friend class TfrxPDFEngineState;
    struct TfrxPDFPage {
        bool BackPictureVisible = false;
        bool BackPictureStretched = false;
        double Height = 0;
    };

    void ClearLists();
    /// A link annotation from the view's hyperlink, else from its URL; nothing for neither.
    void AddLink(TfrxView& view);
    /// A URI link. An address of the characters 32..126 is a literal (a plain one with each
    /// backslash doubled, one with unbalanced brackets as the hexadecimal form of its bytes);
    /// any other becomes its UTF-8 bytes, each outside 0x21..0x7E percent-encoded. Encrypted
    /// documents get the address's encrypted bytes as a hexadecimal string.
    void AddURIAnnotation(StringView text);
    /// `top` in pixels of the page `pageIndex` (zero-based, prepared).
    void AddGoToAnnotation(int pageIndex, int top);
    /// A go-to link to the anchor of that name; nothing when there is none.
    void AddAnchorAnnotation(const String& name);
    /// The tree of the report's outline entries on exported pages, numbered as made.
    std::unique_ptr<TfrxPDFOutlineNode> BuildOutline();
    /// The outline objects; the root's number, 0 when the outline has no entry.
    int WriteOutline();
    void WriteOutlineItem(const TfrxCustomOutlineNode& node);
    void WriteAnnots();
    /// "[<page> 0 R /XYZ ..." for an exported prepared page; empty for another.
    AnsiString PageRefOf(int preparedIndex) const;
    long double WriteMemoLines(TfrxCustomMemoView& memo, bool formFlag, int selectedLine);
    struct TMemoLayout;
    struct TMemoLayoutContext;
    struct TWholeLineSetup;
    /// What a memo's layout depends on besides its text and font: its options and gaps, the box
    /// width `boxWidth`, the font size `fontSize` and the resolutions of `dt`.
    static TMemoLayoutContext MemoLayoutContext(const TfrxCustomMemoView& memo, const TfrxDrawText& dt, int boxWidth,
                                                int fontSize);
    /// Where FindMemoLayout looked for a text: its hash and the map's entry of the text, if any.
    struct TMemoLayoutLookup {
        bool Hashed = false;
        std::size_t TextHash = 0;
        std::pair<const String, TMemoLayout>* Entry = nullptr;
    };
    /// The remembered layout of the memo's one-line text in `context` and the memo's font
    /// `font`; nullptr when there is none (the layout object is not touched).
    const TMemoLayout* FindMemoLayout(const TfrxCustomMemoView& memo, const TMemoLayoutContext& context,
                                      const TFontData& font, TMemoLayoutLookup& lookup);
    /// Lays the memo's text out with `dt`, set up for it, and remembers the layout of a one-line
    /// text met before: then that one; nullptr when the layout object holds the layout. A line
    /// the layout object would keep whole is not laid out by it; without `dt` the memo is one
    /// such line under `setup`. `lookup` is where FindMemoLayout looked for it.
    const TMemoLayout* LayOutMemo(const TfrxCustomMemoView& memo, TfrxDrawText* dt, const TMemoLayoutContext& context,
                                  const TFontData& font, const TMemoLayoutLookup& lookup,
                                  const TWholeLineSetup* setup = nullptr);
    /// The whole-line rule of `dt` set up for `context` and `font` when it was taken so before and
    /// still holds; nullptr otherwise.
    const TWholeLineSetup* WholeLineSetup(TfrxDrawText& dt, const TMemoLayoutContext& context, const TFontData& font);
    /// Whether two fonts are the same (as TFontData's ==, with the name compared at once).
    static bool SameFontData(const TFontData& a, const TFontData& b);
    /// A list control as the memo it fills, with `selectedLine` (-1: none) highlighted.
    void WriteListControlMemo(TfrxCustomListControlView& view, bool formFlag, int selectedLine);
    /// A form-field string of an object: a literal (hexadecimal for text outside 32..126), or
    /// with encryption the encrypted bytes in hexadecimal.
    AnsiString FieldString(StringView text, int objectNumber) const;
    /// The form field's name: the view's name and the count of fields written so far.
    String FieldName(const TfrxView& view) const;
    /// The form dictionary; 0 when no form field was written.
    int WriteAcroForm();
    void WritePageTree();
    int WriteInfo();
    int WriteEncryption();
    /// `outline` 0: no outline root; `acroForm` 0: no form dictionary.
    int WriteCatalog(int outline, int acroForm);
    /// Embedded files, structure tree root, metadata and output intent of a PDF/A document.
    void WritePDFAObjects();
    /// `encryption` 0: no encryption dictionary.
    void WriteXRefAndTrailer(int catalog, int info, int encryption);
    /// Overwrites the document's keys and drops the encryption hook.
    void ClearSecurity();
    TfrxCustomIOTransport* Transport();
    void Init();
    void PlaceImage(int index, long double left, long double top, long double width, long double height);
    void WriteGradientRun(long double x1, long double y1, long double dx, long double dy, long double extentPx,
                          TColor start, TColor end, int n);

    bool FCompressed = true, FEmbeddedFonts = false, FEmbedProt = false, FPrintOpt = false;
    bool FOutline = false, FBackground = false, FTags = true, FProtection = false;
    int FQuality = 95;
    String FSubject = u"DudeZirare PDF export", FAuthor = u"DudeZirare", FCreator = u"DudeZirare";
    AnsiString FUserPassword, FOwnerPassword;
    TfrxPDFEncBits FProtectionFlags{ePrint, eModify, eCopy, eAnnot};
    String FKeywords, FTitle, FProducer;
    bool FPrintScaling = false, FFitWindow = false, FHideMenubar = false, FCenterWindow = false;
    bool FHideWindowUI = false, FHideToolbar = false, FTransparency = true, FSaveOriginalImages = true;
    bool FPdfA = false;
    TPDFStandard FPDFStandard = psNone;
    TPDFVersion FPDFVersion = pv17;
    bool FUsePNGAlpha = true;
    int FPictureDPI = 0;
    bool FInteractiveForms = false;
    String FInteractiveFormsFontSubset = u"A-Z,a-z,0-9,#43-#47 ";
    int FCurvePrecision = 2;
    std::int32_t FEncBits = 0;
    TPDFSecurityKeys FSecurity;

    TStream* pdf = nullptr;
    bool FPdfFromTransport = false;
    /// What the writer writes into `pdf` during an export (pdf is this buffer then).
    std::unique_ptr<TPDFWriteBehind> FWriteBehind;
    /// Hands the written bytes to the document stream and lets the buffer go.
    void ReleaseWriteBehind();
    std::int64_t FStartXRef = 0;
    int FPageTreeNo = 0;
    std::unique_ptr<TPDFObjectsHelper> FPOH;
    long double FWidth = 0, FHeight = 0, FMarginLeft = 0, FMarginTop = 0;
    TfrxRect FPageRect{};
    AnsiString FFileID, FCreationDateTime, FCreationDateTimeMeta;
    String FID;
    TDateTime FDateTime = 0;
    std::unique_ptr<TMemoryStream> OutStream;
    /// The last page's content stream, emptied, whose memory block the next page takes over.
    std::unique_ptr<TMemoryStream> FSpareContent;
    std::vector<TfrxPDFPage> FPages;
    TReferenceArray* FPageAnnots = nullptr;
    TPageByPageReferenceArray FPageAnnotsArray;
    TfrxPDFXObjectArray FXObjects;
    TPageByPageReferenceArray FPageXObjectsArray;
    std::unique_ptr<TPDFGLobalFonts> FFonts;
    /// The page streams' compressor, made at the first compressed page and reset between pages.
    std::unique_ptr<TZDeflater> FDeflater;
    /// The page streams' compressor beside the writer (see CompressPagesOnThread), made by Start
    /// (its thread too), retired when Finish begins and joined when it ends, its deflater (taken
    /// by its first piece, and read by the writer only while it has no piece), and the content
    /// stream it has in hand, written out once the document's next bytes are asked for.
    std::unique_ptr<TMemoryStream> FPendingContent;
    std::unique_ptr<TZDeflater> FThreadDeflater;
    std::unique_ptr<TZDeflater> FPreparedDeflater; ///< made by the thread before its first piece
    std::unique_ptr<TZDeflateThread> FDeflateThread;
    /// The page stream that plain memos leave their text in to be formatted beside the writer
    /// (the page's own while its stream is compressed there, else none), the stream being
    /// compressed and the bytes it is formatted into (the compressor's alone).
    TPageContentStream* FDeferredContent = nullptr;
    TPageContentStream* FCompressingContent = nullptr;
    AnsiString FExpandedContent;
    void WritePendingContent(TStream& out, int objectNumber);
    /// A compressor of the page streams' level for a stream of the writer's own: the one beside
    /// the writer while it has nothing in hand (its memory is in use already), else the
    /// writer's, made now if need be; none when nothing is compressed.
    TZDeflater* IdleDeflater();
    /// Waits for the compressor beside the writer and lets it go.
    void ReleaseDeflateThread();
    TPageByPageReferenceArray FPageFontsArray;
    TReferenceArray FPagesRef;
    int FFirstNextId = 1;
    int FCurrentPageNo = 0, FCurrentPageIndex = 0;
    // The current view's rectangle and its texts, made when first asked for (most views never
    // need them).
    long double FRectLeft = 0, FRectTop = 0, FRectRight = 0, FRectBottom = 0;
    mutable bool FRectTextsMade = true;
    mutable AnsiString FstLeft, FstTop, FstRight, FstBottom, FstRect;
    const TfrxPDFExport& MadeRectTexts() const;
    /// Raises as FloatToFixedAnsi does for the first of the rectangle's numbers that is not finite.
    void RefuseRect() const;
    // The view being exported and its place on the page, taken once: its writers ask for it
    // several times, and nothing moves it while it is written.
    const TfrxView* FPlacedView = nullptr;
    long double FPlacedLeft = 0, FPlacedTop = 0;
    /// The view's AbsLeft and AbsTop.
    std::pair<long double, long double> AbsPlace(const TfrxView& view) const {
        return &view == FPlacedView ? std::pair{FPlacedLeft, FPlacedTop} : UnplacedAbsPlace(view);
    }
    std::pair<long double, long double> UnplacedAbsPlace(const TfrxView& view) const;
    // The views of a band come one after another: their parent's place and layout object are
    // taken once for all of them (forgotten at every page: a page's objects may be freed).
    struct TPlacedParent {
        const TfrxComponent* Parent = nullptr;
        const TfrxComponent* GrandParent = nullptr;
        long double Left = 0, Top = 0;       ///< the parent's own
        long double AbsLeft = 0, AbsTop = 0; ///< its AbsLeft and AbsTop
        bool Dialog = false;                 ///< its children are placed by themselves alone
    } FPlacedParent;
    const TfrxComponent* FLayoutParent = nullptr;
    TfrxDrawText* FLayoutObject = nullptr;
    /// The recent parent types, and whether each is a dialog page.
    std::array<std::pair<const std::type_info*, bool>, 4> FDialogTypes{};
    std::size_t FDialogTypesNext = 0;
    /// The last view type found to be a plain memo (no signature, picture, list control or line),
    /// where its view lies in the whole object, and where the memo lies from the view: the views
    /// of a page are mostly memos of one class. A type's casts never change, so it is kept across
    /// pages and exports.
    struct TMemoViewType {
        const std::type_info* Type = nullptr;
        std::ptrdiff_t From = 0, Memo = 0;
    } FMemoViewType;
    /// `view` as a memo when its type is the plain memo type met last.
    TfrxCustomMemoView* KnownPlainMemo(TfrxView& view) const;
    /// Sets FPlacedLeft and FPlacedTop to what AbsLeft and AbsTop give for `view`, its parent's
    /// place taken once per band. Inline in ExportViewObject, its one caller: the place it stores
    /// is used there at once, and read back after a call it would wait for the 80-bit store.
    [[gnu::always_inline]] inline void PlaceView(const TfrxView& view);
    /// Takes the place of `parent` (PlaceView's, when the parent is not the one taken last).
    void PlaceParent(const TfrxComponent& parent);
    /// The memo's layout object (GetDrawTextObject), found once per band.
    TfrxDrawText& MemoLayoutObject(const TfrxCustomMemoView& memo);
    /// Forgets the parent, the memo font and the whole-line rules taken last.
    void ForgetPlacedParent();
    TPDFColorCache FColorCache;
    AnsiString FTextChunk; ///< the text object of a memo line, put together before it is written
    /// What a one-line memo text's layout depends on besides the text and the memo's font (the
    /// layout object's font is made from it): the options, box width, gaps and resolutions as
    /// WriteMemoLines sets them.
    struct TMemoLayoutContext {
        int FontSize = 0, BoxWidth = 0, Angle = 0, DefPPI = 0, ScrPPI = 0;
        long double ParagraphGap = 0, CharSpacing = 0, LineSpacing = 0;
        unsigned Options = 0;
        friend bool operator==(const TMemoLayoutContext&, const TMemoLayoutContext&) = default;
    };
    /// A memo text's layout: its lines and their paragraph flags, its line height, and what it
    /// was made with.
    struct TMemoLayout {
        TMemoLayoutContext Context;
        TFontData Font;
        long double LineHeight = 0;
        std::vector<String> Lines;
        std::vector<int> Flags;
    };
    /// A text with its hash, looked up without hashing it again.
    struct THashedText {
        StringView Text;
        std::size_t Hash = 0;
        friend bool operator==(const THashedText& a, const String& b) { return SameUnits(a.Text, b); }
    };
    /// The hash of a memo line (most are short): eight bytes at a time, each mixed in by a
    /// multiply, the last eight overlapping those before; a text of fewer units in one word.
    struct TTextHash {
        using is_transparent = void;
        std::size_t operator()(StringView text) const {
            constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
            const auto* const bytes = reinterpret_cast<const char*>(text.data());
            const std::size_t n = text.size() * sizeof(Char);
            std::uint64_t h = (n + 1) * k;
            const auto mix = [&h](std::uint64_t word) {
                h = (h ^ word) * k;
                h ^= h >> 29;
            };
            const auto word = [bytes](std::size_t at) {
                std::uint64_t w;
                std::memcpy(&w, bytes + at, sizeof w);
                return w;
            };
            if (n < 8) {
                std::uint64_t w = 0;
                for (std::size_t i = 0; i < text.size(); ++i)
                    w |= std::uint64_t(text[i]) << (16 * i);
                mix(w);
            } else {
                std::size_t at = 0;
                for (; at + 8 <= n; at += 8)
                    mix(word(at));
                if (at < n)
                    mix(word(n - 8));
            }
            h ^= h >> 32;
            h *= k;
            return std::size_t(h ^ (h >> 29));
        }
        std::size_t operator()(const THashedText& text) const { return text.Hash; }
    };
    /// The layouts of one-line memo texts met more than once in this export (a town, a street, a
    /// caption): such a text in the same font and box is not laid out again. A text is kept from
    /// the second time it comes (most texts of a list come once); emptied when full.
    std::unordered_map<String, TMemoLayout, TTextHash, std::equal_to<>> FMemoLayouts;
    /// By slot of a text's hash: the hash of the last text met there and, once that text's layout
    /// is kept, its entry, which is then not looked up in the map.
    struct TMemoLayoutSlot {
        std::uint64_t Hash = 0;
        const std::pair<const String, TMemoLayout>* Kept = nullptr;
    };
    std::vector<TMemoLayoutSlot> FMemoLayoutsSeen;
    /// By bits of a text's hash, one bit each: set for every text put in FMemoLayouts and cleared
    /// only when the map is emptied, so that a text whose bit is clear is known not to be there
    /// without looking (most texts of a list come once). Empty until the first text is put there.
    std::vector<std::uint64_t> FMemoLayoutsFiled;
    /// The layout of the last memo whose one line the layout object would keep whole (LayOutMemo).
    TMemoLayout FWholeLine;
    /// The last whole-line rules taken from a layout object set up for a memo (one per column of
    /// a list, say), with what it was set up by: a memo set up the same way (the same object,
    /// context and font, an unrotated box, the font's height as its line height, no font
    /// registered since) whose line the rule keeps whole needs neither the object nor its locks.
    struct TWholeLineSetup {
        const TfrxDrawText* Layout = nullptr;
        TMemoLayoutContext Context;
        TFontData Font;
        std::uint64_t Generation = 0;
        TfrxDrawText::TWholeLineRule Rule;
        long double LineHeight = 0;
    };
    std::array<TWholeLineSetup, 8> FWholeLineSetups;
    std::size_t FWholeLineSetupsNext = 0; ///< the one taken next
    /// The start of the last memo line's text object, with the font, size and colour (RGB) it is
    /// for.
    AnsiString FLineStart, FLineStartFont;
    std::uint64_t FLineStartVersion = 0; ///< counts FLineStart's makings
    long double FLineStartSize = 0;
    TColor FLineStartColor = 0;
    /// The document font the memo before was written with, set up for its report font (name,
    /// style, height, resolution, colour), and what that left in it: a memo of the same font
    /// takes it as it is while nothing else set it up since. Forgotten at every page, which
    /// lists its own fonts.
    struct TMemoFont {
        TfrxPDFFont* PDFFont = nullptr;
        TFontData Font;
        AnsiString FontName;
        long double Size = 0;
        TColor Color = 0;
    } FMemoFont;
    /// The document font for a memo's report font, set up for it (GetObjFontNumber and Update).
    TfrxPDFFont& MemoPDFFont(const TFont& font);
    /// A piece of a line drawn in one document font: its glyphs in drawing order, their width
    /// (thousandths of the em) and, in the line's own font, its space glyphs.
    struct TLinePiece {
        TfrxPDFFont* Font = nullptr;
        String Glyphs;
        int Width = 0;
        int Spaces = 0;
        /// The piece's text when its glyphs do not read back as it (TfrxExportFont::ReadsBack):
        /// it is written as the marked content's actual text around them.
        String ActualText;
        /// Where shaping puts its glyphs (TRemapedString::Places); empty when their widths do.
        std::vector<TGlyphPlace> Places;
        /// A fallback face without the bold the report font asks for, emboldened as the canvas
        /// draws it (BoldSimulation around its glyphs).
        bool Emboldened = false;
    };
    /// A line whose font lacks characters that fallback faces draw (TRemapedString::NeedsFallback)
    /// in pieces of one face each (FaceRuns), each remapped in its document font (`pdfFont` for
    /// the report font `font`, or a fallback font set up for it), into FLinePieces in drawing
    /// order. Returns their sum as one remap: all glyphs, the widths and spaces added up, and
    /// NeedsFallback set. A left-to-right piece whose glyphs do not read back as its text less
    /// what takes no room (TakesNoRoom; a script whose shaping reorders, a glyph first used for
    /// another text), or whose glyphs shaping places (Places), keeps its text as ActualText; so
    /// does a right-to-left piece whose glyphs do not read back as its characters in the opposite
    /// order (the order a reader finds them in), or whose glyphs shaping places, with its
    /// characters in that order.
    const TRemapedString& RemapLinePieces(TfrxPDFFont& pdfFont, const TFont& font, StringView text, bool rtl);
    /// Whether a line remapped whole in its own font (`run`, of `text`) is to be written in
    /// pieces all the same: it has right-to-left characters, and its glyphs are placed by
    /// shaping or do not read back as its characters in the opposite order.
    static bool ReadsBackOnlyInPieces(const TfrxPDFFont& pdfFont, const TRemapedString& run, StringView text);
    /// The glyph operators of FLinePieces for a text object in `pdfFont`: a " Tf" line where the
    /// font changes, and each piece's glyphs (with `adjustment` after the space glyphs of
    /// `pdfFont`'s pieces when given, as GlyphHexJustified writes it), those of a piece with
    /// ActualText in a marked-content span that gives it (ActualTextSpan).
    void AppendLinePieces(AnsiString& chunk, const TfrxPDFFont& pdfFont, const long double* adjustment) const;
    /// The " Tf" line of a document font at its size.
    static AnsiString FontSwitch(const TfrxPDFFont& font);
    /// The text render mode `piece` is drawn in, when it is not the one `emboldened` says the
    /// text object is in (which it then records): the bold simulation, or filling alone.
    static AnsiString EmboldenSwitch(bool& emboldened, const TLinePiece& piece);
    std::vector<TLinePiece> FLinePieces;
    TRemapedString FLinePiecesRun;
    long double FGradientSpan = 0;
    int FJpegEncodes = 0;
    /// The outline of the report's prepared pages (with Outline), none without a report.
    TfrxCustomOutline* FPreviewOutline = nullptr;
    std::vector<TfrxPDFAnnot> FAnnots;
    struct TExportedPage {
        int Number = 0;
        long double Height = 0;
    };
    /// The exported pages by their zero-based prepared index.
    std::map<int, TExportedPage> FExportedPages;
    /// A picture drawn so far: its image index and the bytes of the graphic it was drawn from
    /// (shared by the entries of one drawing). A graphic that is the picture cache's shared copy
    /// is held instead while its page is written, and its bytes are taken only when they are
    /// compared or the page ends: a picture drawn once (the label's symbol) is never saved for the
    /// comparison.
    struct TDrawnImage {
        int Index = -1;
        std::shared_ptr<const std::vector<std::uint8_t>> Bytes;
        std::shared_ptr<IfrxCachedGraphic> Holder;
        const TGraphic* Graphic = nullptr;
        /// The held copy no longer has the graphic drawn: this one matches nothing.
        bool Lost = false;
    };
    /// The pictures drawn so far, by the drawing's parameters, and those made a row at a time
    /// also by where their samples land.
    std::multimap<AnsiString, TDrawnImage> FDrawnImages;
    // Pictures of 4 M pixels and more (a raster of 16 MB) are made a row at a time when they can.
    std::int64_t FRowByRowPixels = std::int64_t(1) << 22;
    int FRowByRowImages = 0;
    /// Takes the bytes of a held copy's graphic and lets the copy go; one that no longer holds
    /// that graphic is Lost.
    static void SettleDrawnImage(TDrawnImage& drawn);

    /// How far (pixels) the field whose appearance is being written starts right of its memo.
    long double FFieldInsetX = 0;
    /// The widgets of the form fields written so far.
    TReferenceArray FAcroFormsRefs;
    /// The form fonts that have taken the glyph subset in this export, and the subset's text.
    std::vector<const TfrxPDFFont*> FSubsetFonts;
    String FExpandedSubset;
    bool FSubsetExpanded = false;

    std::vector<TEmbeddedFile> FEmbeddedFiles;
    String FZUGFeRDDescription;
    std::unique_ptr<TSignatureInfoList> FSignatureInfoList;
    bool FSignatureExists = false;
    TSignatureData FSignatureData;
    /// The PDF/A objects' numbers of the running export (0: not written).
    struct TPDFAObjects {
        int Metadata = 0, OutputIntent = 0, StructTreeRoot = 0;
        TEmbeddedFileLists Files;
    } FPDFAObjects;
};

/// The export's page geometry and content stream put aside while an appearance stream is
/// written, and put back on every path: the content goes to a stream of its own until
/// RestoreState (or the end of the scope).
class TfrxPDFEngineState {
public:
    /// Saves the geometry (page height and margins) and gives the export a new content stream.
    explicit TfrxPDFEngineState(TfrxPDFExport& pdfExport);
    ~TfrxPDFEngineState();
    TfrxPDFEngineState(const TfrxPDFEngineState&) = delete;
    TfrxPDFEngineState& operator=(const TfrxPDFEngineState&) = delete;

    /// Coordinates relative to a form box `height` points tall: page height `height`, margins 0;
    /// the fonts used until RestoreState are the box's.
    void BeginBBoxMode(long double height);
    /// The appearance's content so far.
    TMemoryStream& Content() const;
    /// Puts the geometry and the page's content stream back; the appearance's content is dropped.
    void RestoreState();

private:
    TfrxPDFExport& FExport;
    long double FHeight, FMarginTop, FMarginLeft;
    std::unique_ptr<TMemoryStream> FPageContent;
    bool FRestored = false;
};

} // namespace vgl
