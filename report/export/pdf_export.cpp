/*
 * Writes a report's prepared pages as one PDF document. Start opens the target, may put a
 * write-behind buffer and a compressing thread in front of it, derives the dates, file ID and
 * keys, and writes the header. For each page, StartPage, ExportObject (with BeginClip and EndClip)
 * and FinishPage build the content stream and page object. Finish writes the shared objects, the
 * cross-reference table and trailer, then releases everything. Every step shares FPOH, which
 * numbers objects, records their offsets and carries the stream, fonts and encryption.
 */
#include "report/export/pdf_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/format.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/same_units.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "platform/zlib/compression.h"
#include "report/export/export_helpers.h"
#include "report/export/md5.h"
#include "report/export/pdf_form_fields.h"
#include "report/export/pdf_page_content.h"
#include "report/export/pdf_pdfa.h"
#include "report/export/pdf_security.h"
#include "report/export/pdf_values.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/foundation/xml_item.h"
#include "report/model/check_box_view.h"
#include "report/model/hyperlink.h"
#include "report/model/io_transport.h"
#include "report/model/line_view.h"
#include "report/model/list_control_view.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_page.h"
#include "report/model/shape_view.h"
#include "report/model/view.h"

namespace vgl {

VGL_DEFINE_ENUM(TPDFVersion, u"pv14", u"pv15", u"pv16", u"pv17")
VGL_DEFINE_ENUM(TPDFStandard, u"psNone", u"psPDFA_1a", u"psPDFA_1b", u"psPDFA_2a", u"psPDFA_2b", u"psPDFA_3a",
                u"psPDFA_3b")
VGL_DEFINE_ENUM(TfrxPDFEncBit, u"ePrint", u"eModify", u"eCopy", u"eAnnot")
VGL_DEFINE_SET(TfrxPDFEncBits, TfrxPDFEncBit)
VGL_DEFINE_ENUM(TSignatureErrorHandling, u"seShowDialog", u"seCancelExport", u"seIgnoreCertificate")

// The published options in the order a stored form streams them, so that their setters run in
// that order.
VGL_DEFINE_CLASS(TfrxPDFExport) {
    using T = TfrxPDFExport;
    // Each Default is the value a stored form leaves out. Several setters change other options
    // too, so when a form is read, the later property in this list decides the outcome.
    b.Property(u"Compressed", &T::Compressed, &T::SetCompressed).Default(true);
    b.Property(u"EmbeddedFonts", &T::EmbeddedFonts, &T::SetEmbeddedFonts).Default(false);
    b.Property(u"EmbedFontsIfProtected", &T::EmbedFontsIfProtected, &T::SetEmbedFontsIfProtected).Default(false);
    b.Property(u"InteractiveForms", &T::InteractiveForms, &T::SetInteractiveForms).Default(false);
    b.Property(u"InteractiveFormsFontSubset", &T::InteractiveFormsFontSubset, &T::SetInteractiveFormsFontSubset);
    b.Property(u"OpenAfterExport", &T::OpenAfterExport, &T::SetOpenAfterExport).Default(false);
    b.Property(u"PrintOptimized", &T::PrintOptimized, &T::SetPrintOptimized).Default(false);
    b.Property(u"Outline", &T::Outline, &T::SetOutline).Default(false);
    b.Property(u"Background", &T::Background, &T::SetBackground).Default(false);
    b.Property(u"HTMLTags", &T::HTMLTags, &T::SetHTMLTags).Default(true);
    b.Property(u"Quality", &T::Quality, &T::SetQuality).Default(95);
    b.Property(u"Transparency", &T::Transparency, &T::SetTransparency).Default(true);
    b.Property(u"Title", &T::Title, &T::SetTitle);
    b.Property(u"Author", &T::Author, &T::SetAuthor);
    b.Property(u"Subject", &T::Subject, &T::SetSubject);
    b.Property(u"Keywords", &T::Keywords, &T::SetKeywords);
    b.Property(u"Creator", &T::Creator, &T::SetCreator);
    b.Property(u"Producer", &T::Producer, &T::SetProducer);
    b.Property(u"UserPassword", &T::UserPassword, &T::SetUserPassword);
    b.Property(u"OwnerPassword", &T::OwnerPassword, &T::SetOwnerPassword);
    b.Property(u"ProtectionFlags", &T::ProtectionFlags, &T::SetProtectionFlags);
    b.Property(u"HideToolbar", &T::HideToolbar, &T::SetHideToolbar).Default(false);
    b.Property(u"HideMenubar", &T::HideMenubar, &T::SetHideMenubar).Default(false);
    b.Property(u"HideWindowUI", &T::HideWindowUI, &T::SetHideWindowUI).Default(false);
    b.Property(u"FitWindow", &T::FitWindow, &T::SetFitWindow).Default(false);
    b.Property(u"CenterWindow", &T::CenterWindow, &T::SetCenterWindow).Default(false);
    b.Property(u"PrintScaling", &T::PrintScaling, &T::SetPrintScaling).Default(false);
    // PdfA is read before PDFStandard, so a stored PDFStandard overrides the standard that SetPdfA
    // chose.
    b.Property(u"PdfA", &T::PdfA, &T::SetPdfA).Default(false);
    b.Property(u"PDFStandard", &T::PDFStandard, &T::SetPDFStandard).Default(psNone);
    // PDFVersion is read last, but SetPDFVersion ignores it under PDF/A: a stored pv14 with
    // psPDFA_2b keeps pv17.
    b.Property(u"PDFVersion", &T::PDFVersion, &T::SetPDFVersion).Default(pv17);
}

namespace {

// The enum values index both tables, so their orders must follow TPDFVersion and TPDFStandard.
constexpr const char16_t* VersionNames[] = {u"1.4", u"1.5", u"1.6", u"1.7"};
constexpr const char16_t* StandardNames[] = {u"None",     u"PDF/A-1a", u"PDF/A-1b", u"PDF/A-2a",
                                             u"PDF/A-2b", u"PDF/A-3a", u"PDF/A-3b"};
constexpr long double PixelsToPoints = 0.75L;
// There are 72/25.4 points per millimetre. PixelsToPoints is 72/96, so a 96-pixel width becomes 72
// points.
constexpr long double MillimetresToPoints = 2.8346456692913384L;
// The page's margins (millimetres) enter positions with this factor, on purpose not the
// millimetre-to-point one: stored labels are laid out against it.
constexpr long double MarginFactor = 0.05L;

AnsiString Ascii(StringView text) {
    AnsiString out;
    out.reserve(text.size());
    for (Char c : text)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

/// The zone offset of local time at `local`: sign, hours, "'", minutes, "'" with the separator
/// "'", else sign, hours, ":", minutes.
AnsiString TimeZoneOffset(TDateTime local, char separator) {
    const int east = GetUtcOffsetMinutes(local);
    // Worked case: east = 120 gives bias = -120, written "+02'00'" with the apostrophe separator
    // and "+02:00" with ':'. A zero bias is written with '+'.
    const int bias = -east; // minutes to add to local time for UTC
    char buf[16];
    if (separator == '\'')
        std::snprintf(buf, sizeof buf, "%c%.2d'%.2d'", bias > 0 ? '-' : '+', std::abs(bias) / 60, std::abs(bias) % 60);
    else
        std::snprintf(buf, sizeof buf, "%c%.2d:%.2d", bias > 0 ? '-' : '+', std::abs(bias) / 60, std::abs(bias) % 60);
    return buf;
}

/// A numeric or Boolean property of the page when its class publishes it (report pages do),
/// else none.
std::optional<Variant> PageValue(const TfrxComponent& page, StringView name) {
    const PropInfo* prop = page.ClassType()->FindProperty(name);
    if (!prop)
        return std::nullopt;
    return GetPropValue(page, *prop, false);
}

long double PageNumber(const TfrxComponent& page, StringView name) {
    const std::optional<Variant> v = PageValue(page, name);
    return v ? v->AsExtended() : 0;
}

bool PageFlag(const TfrxComponent& page, StringView name) {
    const std::optional<Variant> v = PageValue(page, name);
    return v && v->AsBoolean();
}

/// pdfaid:part and pdfaid:conformance of a standard ("1" and "A" for PDF/A-1a); empty for none.
std::pair<String, String> PDFAIdentification(TPDFStandard standard) {
    if (!IsPDFA(standard))
        return {};
    const String name = StandardNames[standard]; // "PDF/A-<part><level>"
    // The text after "PDF/A-" gives the part digit, and the level letter is upper-cased:
    // "PDF/A-2b" gives "2" and "B".
    return {name.substr(6, 1), String(1, Char(name[7] - u'a' + u'A'))};
}

/// The prepared pages of the filter's report, none without a report.
TfrxCustomPreviewPages* PreparedPages(const TfrxCustomExportFilter& filter) {
    auto* report = dynamic_cast<TfrxReport*>(filter.Report());
    return report ? report->PreviewPages() : nullptr;
}

long double RoundToInt(long double v) {
    // The clamp keeps a later cast to int in range, even for huge or infinite values.
    return std::nearbyint(std::clamp(v, -1e9L, 1e9L));
}

/// The bytes of a link address. An address within 32..126 stays as it is; another one is an IRI,
/// written as its UTF-8 bytes with every byte outside 0x21..0x7E percent-encoded, so that the
/// URI string (an ASCII string) reads as the address meant.
RawByteString URIBytes(StringView text) {
    // An address made only of characters 32..126, spaces included, is kept as is. Otherwise its
    // UTF-8 bytes are used: "é" gives C3 A9, written "%C3%A9", and a space in such an address
    // becomes "%20".
    const bool ascii = std::all_of(text.begin(), text.end(), [](Char c) { return c >= 32 && c <= 126; });
    if (ascii)
        return StringToAnsi(text);
    RawByteString out;
    for (const char ch : StringToUtf8(text)) {
        const auto b = std::uint8_t(ch);
        if (b < 0x21 || b > 0x7E) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", unsigned(b));
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

// ---- Names ------------------------------------------------------------------------------------

String PDFVersionName(TPDFVersion version) {
    return VersionNames[version];
}

String PDFStandardName(TPDFStandard standard) {
    return StandardNames[standard];
}

TPDFVersion StrToPDFVersion(StringView name) {
    // The match is exact and case-sensitive against "1.4".."1.7"; anything else raises.
    for (int i = 0; i < 4; ++i)
        if (name == VersionNames[i])
            return TPDFVersion(i);
    throw Exception(u"Unknown/unsupported PDF version: \"" + String(name) + u"\"");
}

TPDFStandard StrToPDFStandard(StringView name) {
    for (int i = 0; i < 7; ++i)
        if (name == StandardNames[i])
            return TPDFStandard(i);
    throw Exception(u"Unknown/unsupported PDF standard: \"" + String(name) + u"\"");
}

std::optional<TPDFVersion> StandardVersion(TPDFStandard standard) {
    if (standard == psNone)
        return std::nullopt;
    // PDF/A-1 is based on PDF 1.4, and parts 2 and 3 are written as 1.7. Without a standard, the
    // caller keeps its own version.
    return IsPDFA_1(standard) ? pv14 : pv17;
}

bool IsPDFA(TPDFStandard standard) {
    return standard != psNone;
}

bool IsPDFA_1(TPDFStandard standard) {
    return standard == psPDFA_1a || standard == psPDFA_1b;
}

// ---- Stream objects ---------------------------------------------------------------------------

namespace {

/// The stream object from its dictionary's remaining keys to "endobj", around `bytes` (compressed
/// already when `compress`; encrypted here when `encrypt`).
void PutStreamObject(TStream& pdf, RawByteString bytes, int objectNumber, bool compress, bool encrypt, bool open,
                     bool close, const TPDFStringEncryption& encryption) {
    // The check comes first, so nothing is written for a protected document that has no encryption
    // function.
    if (encrypt && !encryption)
        throw EInvalidOperation(u"No stream encryption for a protected document");
    // With open false the caller has already written "<<" and its own keys. With close false the
    // dictionary is not ended here.
    if (open)
        PutRaw(pdf, "<<");
    // Encryption applies to the already compressed bytes, and /Length counts the bytes as written
    // after both steps.
    if (encrypt)
        bytes = encryption(bytes, objectNumber);
    PutRaw(pdf, "/Length " + std::to_string(bytes.size()));
    if (compress)
        PutRaw(pdf, "/Filter/FlateDecode");
    PutRawLine(pdf, close ? ">>" : "");
    PutRawLine(pdf, "stream");
    PutRaw(pdf, bytes);
    // The newline separates the data from "endstream" and is not counted in /Length.
    PutRaw(pdf, "\n");
    PutRawLine(pdf, "endstream");
    PutRawLine(pdf, "endobj");
}

} // namespace

void WriteStreamObject(TStream& pdf, TStream& data, int objectNumber, bool compress, bool encrypt, bool open,
                       bool close, const TPDFStringEncryption& encryption, TZDeflater* deflater) {
    if (encrypt && !encryption)
        throw EInvalidOperation(u"No stream encryption for a protected document");
    RawByteString bytes;
    // There are three paths: compression with a reusable deflater, one-off zlib compression at the
    // fastest level, or a plain copy of the stream's bytes.
    if (compress && deflater) {
        std::span<const std::uint8_t> packed;
        // The buffer of a memory stream is compressed where it lies, without reading it through
        // the stream or moving its position.
        if (auto* memory = dynamic_cast<TMemoryStream*>(&data)) {
            packed = deflater->Compress({memory->Memory(), std::size_t(memory->GetSize())});
        } else {
            // Other streams are read whole from position 0, whatever their position was before the
            // call.
            std::vector<std::uint8_t> whole(std::size_t(data.GetSize()));
            data.SetPosition(0);
            data.ReadBuffer(whole.data(), std::int64_t(whole.size()));
            packed = deflater->Compress(whole);
        }
        bytes.assign(reinterpret_cast<const char*>(packed.data()), packed.size());
    } else if (compress) {
        TMemoryStream packed;
        ZCompressStream(data, packed, zcFastest);
        bytes.assign(reinterpret_cast<const char*>(packed.Memory()), std::size_t(packed.GetSize()));
    } else {
        bytes.resize(std::size_t(data.GetSize()));
        data.SetPosition(0);
        data.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
    }
    PutStreamObject(pdf, std::move(bytes), objectNumber, compress, encrypt, open, close, encryption);
}

// ---- TfrxPDFExport ----------------------------------------------------------------------------

TfrxPDFExport::TfrxPDFExport(TComponent* owner) : TfrxBaseDialogExportFilter(owner) {
    // Both constructors share Init, so the object helper, the signature list and the replaceable
    // clock and GUID source exist in either case.
    Init();
}

TfrxPDFExport::TfrxPDFExport(TfrxNoRegister n) : TfrxBaseDialogExportFilter(n) {
    Init();
}

void TfrxPDFExport::Init() {
    SetFilterDesc(frxResourcesInstance().Get(u"8707"));
    SetDefaultExt(frxResourcesInstance().Get(u"8708"));
    SetOpenAfterExport(false);
    SetInteractiveForms(false);
    // Called with the current flags, so FEncBits matches FProtectionFlags from construction on.
    SetProtectionFlags(FProtectionFlags);
    FPOH = std::make_unique<TPDFObjectsHelper>();
    // The helper keeps a pointer to this export's image list, which lives exactly as long as the
    // helper's owner.
    FPOH->FXObjects = &FXObjects;
    FSignatureInfoList = std::make_unique<TSignatureInfoList>(this);
    // Start reads Clock and NewGUIDText once per export. Replacing them fixes the creation date
    // and the file ID.
    Clock = [] { return Now(); };
    NewGUIDText = [] { return GUIDToString(CreateGUID()); };
}

TfrxPDFExport::~TfrxPDFExport() {
    // An export left mid-way: the page stream in hand is compressed to the end before its memory
    // goes, and not written.
    ReleaseDeflateThread();
    ClearLists();
    ClearSecurity();
}

String TfrxPDFExport::GetDescription() const {
    return frxResourcesInstance().Get(u"PDFexport");
}

void TfrxPDFExport::SetEmbeddedFonts(bool v) {
    // PDF/A forces embedded fonts whatever v is, and the helper is kept in step with the result.
    FEmbeddedFonts = IsPDFA() || v;
    FPOH->FEmbedded = FEmbeddedFonts;
}

void TfrxPDFExport::SetInteractiveForms(bool v) {
    // The check uses the version and standard as set at the time of the call: under psPDFA_2a, or
    // with pv14, true still stores false.
    FInteractiveForms = v && FPDFVersion != pv14 && FPDFStandard == psNone;
}

void TfrxPDFExport::SetTransparency(bool v) {
    // Under PDF/A-1, true is ignored and transparency stays off.
    FTransparency = !IsPDFA_1() && v;
}

void TfrxPDFExport::SetProtectionFlags(TfrxPDFEncBits v) {
    FProtectionFlags = v;
    int bits = 0;
    for (TfrxPDFEncBit bit : {ePrint, eModify, eCopy, eAnnot})
        if (v.Contains(bit))
            bits |= 1 << int(bit);
    // Each flag sets bit 0..3 in its enum order. With ePrint and eCopy, bits = 1|4 = 5, so
    // FEncBits = -64 + 20 = -44; with no flag it is -64. WriteEncryption writes this value as /P.
    FEncBits = -64 + 4 * bits;
}

void TfrxPDFExport::SetPdfA(bool v) {
    FPdfA = v;
    // true selects PDF/A-2a; false removes any standard.
    SetPDFStandard(v ? psPDFA_2a : psNone);
}

void TfrxPDFExport::SetPDFStandard(TPDFStandard v) {
    FPDFStandard = v;
    // A standard sets its own version (psPDFA_1b gives pv14). psNone leaves the version as it was.
    if (const std::optional<TPDFVersion> version = StandardVersion(v))
        FPDFVersion = *version;
    if (IsPDFA())
        SetEmbeddedFonts(true);
    if (IsPDFA_1())
        FTransparency = false;
    // FPdfA follows the standard, so the later of PdfA and PDFStandard decides both.
    FPdfA = IsPDFA();
}

void TfrxPDFExport::SetPDFVersion(TPDFVersion v) {
    // Under PDF/A, a requested version is dropped, not kept for a later change of standard.
    if (!IsPDFA())
        FPDFVersion = v;
}

void TfrxPDFExport::SetSaveOriginalImages(bool v) {
    FSaveOriginalImages = v;
    // The two options exclude each other. Original images reset the DPI to 0, and a DPI above 0
    // turns original images off; a DPI of 0 or less leaves them as they are.
    if (v)
        FPictureDPI = 0;
}

void TfrxPDFExport::SetPictureDPI(int v) {
    FPictureDPI = v;
    if (v > 0)
        FSaveOriginalImages = false;
}

void TfrxPDFExport::SetCurvePrecision(int v) {
    // Values outside 0..2 are clamped: 5 gives 2 and -1 gives 0.
    FCurvePrecision = ClampInteger(v, 0, 2);
}

TfrxCustomIOTransport* TfrxPDFExport::Transport() {
    // Without a transport of its own, the default transport is set up from this export again on
    // every call.
    if (IOTransport())
        return IOTransport();
    TfrxCustomIOTransport* transport = GetDefaultIOTransport();
    transport->InitFromExport(*this);
    return transport;
}

void TfrxPDFExport::ClearLists() {
    FPages.clear();
    FMemoLayouts.clear();
    FMemoLayoutsSeen.clear();
    FMemoLayoutsFiled.clear();
    // Drops the cached parent place and memo layout, so that no pointer into a previous report's
    // views survives.
    ForgetPlacedParent();
    FPOH->Clear();
    FPagesRef.Clear();
    FPageAnnotsArray = TPageByPageReferenceArray();
    FPageXObjectsArray = TPageByPageReferenceArray();
    FPageFontsArray = TPageByPageReferenceArray();
    FPageAnnots = nullptr;
    FPOH->FPageXObjects = nullptr;
    FPOH->FPageFonts = nullptr;
    FFirstNextId = 1;
    FAnnots.clear();
    FExportedPages.clear();
    FAcroFormsRefs.Clear();
    FSubsetFonts.clear();
    FExpandedSubset.clear();
    FSubsetExpanded = false;
}

bool TfrxPDFExport::Start() {
    // The embedded files belong to this export: a start that fails drops them.
    bool started = false;
    // started becomes true only as Start's last step. Every early return or exception before it
    // drops the embedded files, the description, the buffer and the thread.
    const TScopeExit dropFiles([&] {
        if (!started) {
            FEmbeddedFiles.clear();
            FZUGFeRDDescription.clear();
            ReleaseWriteBehind();
            ReleaseDeflateThread();
        }
    });
    // With neither a file name nor a stream nothing is written. Start returns false, and the
    // embedded files are dropped too.
    if (FileName().empty() && !Stream())
        return false;
    if (IsPDFA())
        CheckEmbeddedFiles(PDFAIdentification(FPDFStandard).first[0] - u'0', PDFStandardName(FPDFStandard),
                           FEmbeddedFiles);
    FSignatureInfoList->GetOldDigitalSignDataFromExport();

    // Passwords count only without PDF/A, so a PDF/A document is never encrypted.
    FProtection = !IsPDFA() && (!FUserPassword.empty() || !FOwnerPassword.empty());
    if (IsPDFA())
        SetEmbeddedFonts(true);
    FPOH->FProtection = FProtection;
    if (Stream()) {
        pdf = Stream();
        FPdfFromTransport = false;
    } else {
        pdf = Transport()->GetStream(FileName());
        if (!pdf)
            throw EFCreateError(u"Cannot create file \"" + FileName() + u"\"");
        FPdfFromTransport = true;
    }
    // A plain memory stream takes each write as cheaply as the block would (a label's document
    // goes there): kept bytes would only be copied once more. Page streams compressed beside the
    // writer need the buffer all the same: it puts each in its place once compressed.
    const TfrxCustomPreviewPages* prepared = PreparedPages(*this);
    // The thread is used only when compressing. A set CompressPagesOnThread decides; otherwise the
    // thread is chosen for more than one prepared page when TZDeflateThread judges it worthwhile.
    const bool compressOnThread = FCompressed && CompressPagesOnThread.value_or(prepared && prepared->Count() > 1 &&
                                                                                TZDeflateThread::Worthwhile());
    // typeid compares exact types, so a class derived from TMemoryStream is buffered too.
    if (typeid(*pdf) != typeid(TMemoryStream) || compressOnThread) {
        FWriteBehind = std::make_unique<TPDFWriteBehind>(*pdf);
        // From here pdf is the buffer. ReleaseWriteBehind and Finish point pdf back at the target.
        pdf = FWriteBehind.get();
    }
    if (compressOnThread) {
        TZDeflateThread::TCompress compress = PageCompressorForTests;
        if (!compress) {
            // Made on the thread before its first piece (see Prepare below), else by that piece:
            // the writer does not wait for its memory.
            compress = [this](std::span<const std::uint8_t> input) {
                // The compressor takes the deflater made by Prepare if that exists by now, else
                // makes its own, and keeps it for the following pages.
                if (!FThreadDeflater)
                    FThreadDeflater =
                        FPreparedDeflater ? std::move(FPreparedDeflater) : std::make_unique<TZDeflater>(zcFastest);
                return FThreadDeflater->Compress(input);
            };
        }
        // The memos' text left in the stream is formatted on the compressor's thread too.
        FDeflateThread = std::make_unique<TZDeflateThread>(
            [this, compress = std::move(compress)](std::span<const std::uint8_t> input) {
                // A page whose memos' text was left in the stream is expanded into
                // FExpandedContent first, and the expanded bytes are compressed instead of the
                // stream's own.
                if (FCompressingContent && FCompressingContent->HasMemoTexts()) {
                    FCompressingContent->Expand(FExpandedContent);
                    input = {reinterpret_cast<const std::uint8_t*>(FExpandedContent.data()), FExpandedContent.size()};
                }
                return compress(input);
            });
        // The thread is made now and sets up its deflater and its tables of the numbers' texts
        // while the first page is read and laid out.
        if (!PageCompressorForTests)
            FDeflateThread->Prepare([this] {
                FPreparedDeflater = std::make_unique<TZDeflater>(zcFastest);
                AnsiString scratch;
                // These calls only fill the tables of the numbers' texts ahead of time; scratch is
                // thrown away.
                AppendRectText(scratch, TfrxRect{}, 3);
                AppendFixedAnsi(scratch, 0, 2);
            });
    }
    FPOH->FpdfStream = pdf;
    FPOH->FQuality = FQuality;
    FPOH->FEmbedded = FEmbeddedFonts;
    // ClearLists runs after the helper has its stream and settings. It clears the helper and the
    // per-page arrays of any earlier export.
    ClearLists();
    FXObjects.Clear();
    FDrawnImages.clear();
    FJpegEncodes = 0;

    FDateTime = Clock();
    FID = NewGUIDText();
    // The info date is fourteen digits plus an offset with apostrophes ("+02'00'"). The metadata
    // date has the form "yyyy-mm-ddThh:nn:ss+02:00".
    FCreationDateTime = Ascii(FormatDateTime(u"yyyymmddhhnnss", FDateTime)) + TimeZoneOffset(FDateTime, '\'');
    FCreationDateTimeMeta = Ascii(FormatDateTime(u"yyyy-mm-dd", FDateTime)) + "T" +
                            Ascii(FormatDateTime(u"hh:nn:ss", FDateTime)) + TimeZoneOffset(FDateTime, ':');
    const AnsiString id = Ascii(FID);
    std::array<std::uint8_t, 16> fileID;
    // The file ID is the MD5 of the GUID text. It is written as hex in both entries of the
    // trailer's /ID and passed to the key derivation.
    MD5Buf(id.data(), id.size(), fileID.data());
    FFileID = BytesToHex(fileID, false);
    // The keys are cleared before any new ones are made, so no key of an earlier export carries
    // over to an unprotected one.
    ClearSecurity();
    if (FProtection) {
        FSecurity = PrepareSecurityKeys(FUserPassword, FOwnerPassword, FEncBits, fileID);
        FPOH->FEncKey = FSecurity.FEncKey;
        // The function reads the key from the helper at each call, so ClearSecurity zeroing the
        // key affects it at once.
        FPOH->FStreamEncryption = [helper = FPOH.get()](const RawByteString& bytes, int objectNumber) {
            return EncryptObjectBytes(helper->FEncKey, objectNumber, bytes);
        };
    }

    PutRawLine(*pdf, "%PDF-" + Ascii(PDFVersionName(FPDFVersion)));
    // A comment of bytes above 0x7F right after the header marks the file as binary.
    PutRawLine(*pdf, "\x25\xE2\xE3\xCF\xD3");

    FSignatureExists = false;
    FPDFAObjects = {};
    FPreviewOutline = nullptr;
    if (FOutline)
        if (TfrxCustomPreviewPages* pages = PreparedPages(*this))
            FPreviewOutline = pages->Outline();

    // The page tree's number is taken before any page, because every page object names it as
    // /Parent. WritePageTree sets its offset at the end.
    FPageTreeNo = FPOH->UpdateXRef();
    FFonts = std::make_unique<TPDFGLobalFonts>();
    FPOH->FFonts = FFonts.get();
    started = true;
    return true;
}

void TfrxPDFExport::StartPage(TfrxComponent* page, int index) {
    // Images of the previous page are settled before the per-page state is reset for this one.
    SettleDrawnImages();
    ForgetPlacedParent();
    TfrxPDFPage pdfPage;
    pdfPage.BackPictureVisible = PageFlag(*page, u"BackPictureVisible");
    pdfPage.BackPictureStretched = PageFlag(*page, u"BackPictureStretched");
    pdfPage.Height = double(page->Height() * PixelsToPoints);
    FPages.push_back(pdfPage);

    // The page object's place is set when it is written (a stream still being compressed may
    // stand before it).
    FCurrentPageNo = FPOH->CRS().AddNext(0);
    FCurrentPageIndex = index;
    // Links and outline entries find pages through this map by prepared index. An index exported
    // twice keeps its last page.
    FExportedPages[index] = {FCurrentPageNo, page->Height() * PixelsToPoints};
    FPageAnnotsArray.SetData(index, std::make_unique<TReferenceArray>());
    FPageXObjectsArray.SetData(index, std::make_unique<TReferenceArray>());
    FPageFontsArray.SetData(index, std::make_unique<TReferenceArray>());
    FPageAnnots = FPageAnnotsArray.GetData(index);
    FPOH->FPageXObjects = FPageXObjectsArray.GetData(index);
    FPOH->FPageFonts = FPageFontsArray.GetData(index);

    FWidth = page->Width() * PixelsToPoints;
    FHeight = page->Height() * PixelsToPoints;
    const long double left = PageNumber(*page, u"LeftMargin"), right = PageNumber(*page, u"RightMargin");
    const long double top = PageNumber(*page, u"TopMargin"), bottom = PageNumber(*page, u"BottomMargin");
    // The stored margins shift view positions through MarginFactor. The page rectangle below uses
    // the true millimetre conversion.
    FMarginLeft = left * MarginFactor;
    FMarginTop = top * MarginFactor;
    // Mirrored margins swap left and right on odd indexes only, that is on the second, fourth and
    // later pages.
    const bool mirror = PageFlag(*page, u"MirrorMargins") && index % 2 == 1;
    // PDF counts y upward from the bottom. With 10 mm margins on an 842-point page, Top = 842 -
    // 28.35 = 813.65 and Bottom = 28.35; only Left and Right get the extra 0.5.
    FPageRect.Left = (mirror ? right : left) * MillimetresToPoints + 0.5L;
    FPageRect.Top = FHeight - top * MillimetresToPoints;
    FPageRect.Right = FWidth - (mirror ? left : right) * MillimetresToPoints + 0.5L;
    FPageRect.Bottom = bottom * MillimetresToPoints;
    // The content stream of the previous page is reused when there is one, so its memory is not
    // allocated again.
    if (FSpareContent)
        OutStream = std::move(FSpareContent);
    else
        OutStream = std::make_unique<TPageContentStream>();
    // FDeferredContent is set only when a thread compresses pages, and only for a page content
    // stream.
    FDeferredContent = FDeflateThread ? dynamic_cast<TPageContentStream*>(OutStream.get()) : nullptr;

    // The page colour (with Background) as a filled and stroked rectangle of line width 0 over
    // the printable area, then the page's frame around it.
    if (auto* reportPage = dynamic_cast<TfrxReportPage*>(page)) {
        TStream& out = *OutStream;
        if (FBackground && reportPage->Color() != clNone) {
            const AnsiString color = ColorTextShort(reportPage->Color());
            for (const AnsiString& line : {AnsiString("q"), color + " rg", color + " RG", AnsiString("0 w"),
                                           RectText(FPageRect, 2) + " re", AnsiString("B"), AnsiString("Q")})
                PutRawLine(out, line);
        }
        if (reportPage->Frame())
            WriteFrame(*reportPage->Frame(), FPageRect);
    }
}

void TfrxPDFExport::BeginClip(TfrxComponent* obj) {
    auto* view = dynamic_cast<TfrxView*>(obj);
    // With no view or no page open, nothing is pushed.
    if (!view || !OutStream)
        return;
    TStream& out = *OutStream;
    PutRawLine(out, "q");
    // "re W n" makes the rectangle the clipping path without painting it. The "q" here is undone
    // by the "Q" of EndClip.
    PutRawLine(out, RectText(ObjectRectWithFrame(*view, false), 2) + " re");
    PutRawLine(out, "W");
    PutRawLine(out, "n");
}

void TfrxPDFExport::EndClip() {
    if (OutStream)
        PutRawLine(*OutStream, "Q");
}

void TfrxPDFExport::ExportObject(TfrxComponent* obj) {
    auto* view = CachedCast<TfrxView>(obj);
    if (!view)
        return;
    // A view is exported when it is visible for export, or when non-printable views are exported
    // and this view is not printable.
    if (!(view->Visibility().Contains(vsExport) ||
          (TfrxCustomExportFilter::ExportNotPrintable() && !view->Printable())))
        return;
    TfrxComponentState& state = view->frComponentState();
    // The flags are set for the writing only and removed on both the normal and the failing path;
    // the exception is passed on unchanged.
    state.Include(csFrxExporting);
    if (FInteractiveForms)
        state.Include(csFrxInteractiveForms);
    try {
        ExportViewObject(*view);
    } catch (...) {
        state.Exclude(csFrxExporting);
        state.Exclude(csFrxInteractiveForms);
        throw;
    }
    state.Exclude(csFrxExporting);
    state.Exclude(csFrxInteractiveForms);
}

const TfrxPDFExport& TfrxPDFExport::MadeRectTexts() const {
    // The texts are made at most once per view. ExportViewObject resets FRectTextsMade whenever
    // the rectangle changes.
    if (FRectTextsMade)
        return *this;
    FstLeft = FloatToFixedAnsi(FRectLeft, 2);
    FstTop = FloatToFixedAnsi(FRectTop, 2);
    FstRight = FloatToFixedAnsi(FRectRight, 2);
    FstBottom = FloatToFixedAnsi(FRectBottom, 2);
    FstRect.clear();
    // The order left, bottom, right, top gives PDF's rectangle form of lower-left corner then
    // upper-right corner.
    FstRect.reserve(FstLeft.size() + FstBottom.size() + FstRight.size() + FstTop.size() + 3);
    for (const AnsiString* part : {&FstLeft, &FstBottom, &FstRight, &FstTop}) {
        if (!FstRect.empty())
            FstRect += ' ';
        FstRect += *part;
    }
    FRectTextsMade = true;
    return *this;
}

std::pair<long double, long double> TfrxPDFExport::UnplacedAbsPlace(const TfrxView& view) const {
    return {view.AbsLeft(), view.AbsTop()};
}

void TfrxPDFExport::PlaceParent(const TfrxComponent& parent) {
    TPlacedParent& placed = FPlacedParent;
    // Parent is cleared first, so an exception part-way leaves no cached parent that PlaceView
    // would reuse.
    placed.Parent = nullptr;
    // Whether the parent is a dialog page depends on its type alone.
    const std::type_info* const type = &typeid(parent);
    // FDialogTypes is a small ring of type and answer pairs. When it is full, the next slot is
    // overwritten in turn, so the earliest entry goes first.
    const auto known = std::find_if(FDialogTypes.begin(), FDialogTypes.end(),
                                    [type](const auto& entry) { return entry.first == type; });
    if (known != FDialogTypes.end()) {
        placed.Dialog = known->second;
    } else {
        placed.Dialog = InheritsFromClassName(&parent, u"TfrxDialogPage");
        FDialogTypes[FDialogTypesNext++ % FDialogTypes.size()] = {type, placed.Dialog};
    }
    placed.AbsLeft = parent.AbsLeft();
    placed.AbsTop = parent.AbsTop();
    placed.Left = parent.Left();
    placed.Top = parent.Top();
    placed.GrandParent = parent.Parent();
    placed.Parent = &parent;
}

inline void TfrxPDFExport::PlaceView(const TfrxView& view) {
    const TfrxComponent* const parent = view.Parent();
    if (!parent) {
        FPlacedLeft = view.AbsLeft();
        FPlacedTop = view.AbsTop();
        return;
    }
    const TPlacedParent& placed = FPlacedParent;
    // The cached place is reused only while the parent, its parent and its left and top are
    // unchanged.
    if (parent != placed.Parent || parent->Parent() != placed.GrandParent || parent->Left() != placed.Left ||
        parent->Top() != placed.Top)
        PlaceParent(*parent);
    // As AbsLeft and AbsTop add them up.
    if (placed.Dialog) {
        FPlacedLeft = view.Left();
        FPlacedTop = view.Top();
    } else {
        FPlacedLeft = placed.AbsLeft + view.Left();
        FPlacedTop = placed.AbsTop + view.Top();
    }
}

TfrxDrawText& TfrxPDFExport::MemoLayoutObject(const TfrxCustomMemoView& memo) {
    // A memo's layout object is its report's, found through its parents.
    const TfrxComponent* const parent = memo.Parent();
    if (!parent)
        return memo.GetDrawTextObject();
    // The layout object is cached per parent. Clearing the parent first means an exception from
    // GetDrawTextObject leaves no stale pair.
    if (parent != FLayoutParent) {
        FLayoutParent = nullptr;
        FLayoutObject = &memo.GetDrawTextObject();
        FLayoutParent = parent;
    }
    return *FLayoutObject;
}

TfrxCustomMemoView* TfrxPDFExport::KnownPlainMemo(TfrxView& view) const {
    // This is a fast path: a view of exactly the type last seen as a plain memo is turned into its
    // memo by stored offsets instead of a dynamic cast.
    if (&typeid(view) != FMemoViewType.Type)
        return nullptr;
    auto* const at = reinterpret_cast<char*>(&view);
    // From is the view's offset within the most derived object. A view of the same type reached at
    // another offset is refused.
    if (at - static_cast<const char*>(dynamic_cast<const void*>(&view)) != FMemoViewType.From)
        return nullptr;
    return reinterpret_cast<TfrxCustomMemoView*>(at + FMemoViewType.Memo);
}

void TfrxPDFExport::ForgetPlacedParent() {
    FPlacedParent = TPlacedParent();
    FLayoutParent = nullptr;
    FLayoutObject = nullptr;
    FMemoFont = TMemoFont();
    FWholeLineSetups = {};
    FWholeLineSetupsNext = 0;
}

void TfrxPDFExport::RefuseRect() const {
    // The checks run in the order left, top, right, bottom, so the first value that is not finite
    // is the one whose formatting raises.
    for (const long double* v : {&FRectLeft, &FRectTop, &FRectRight, &FRectBottom})
        if (!std::isfinite(*v))
            FloatToFixedAnsi(*v, 2); // raises
}

void TfrxPDFExport::ExportViewObject(TfrxView& view) {
    // The outer view's place (stored long before) is kept and put back as bytes: a number's
    // trip through the FPU costs more than its copy.
    struct TPlaceBytes {
        alignas(long double) unsigned char Left[sizeof(long double)], Top[sizeof(long double)];
    } was;
    std::memcpy(was.Left, &FPlacedLeft, sizeof(long double));
    std::memcpy(was.Top, &FPlacedTop, sizeof(long double));
    // The outer view's place and view are restored on every exit, so a view exported while another
    // is being written leaves it as it was.
    const TScopeExit unplace([this, wasView = FPlacedView, &was]() noexcept {
        FPlacedView = wasView;
        std::memcpy(&FPlacedLeft, was.Left, sizeof(long double));
        std::memcpy(&FPlacedTop, was.Top, sizeof(long double));
    });
    PlaceView(view);
    FPlacedView = &view;
    const long double shadow = view.ShadowSize();
    FRectTextsMade = false;
    // Worked case with zero margins and an 842-point page: a view placed at 100, 50 pixels gives
    // Left 75 and Top 842 - 37.5 = 804.5. A width of 200 pixels gives Right 225.
    FRectLeft = FPlacedLeft * PixelsToPoints + FMarginLeft;
    FRectTop = FHeight - FMarginTop - FPlacedTop * PixelsToPoints;
    // The shadow size is taken off both the width and the height.
    FRectRight = FRectLeft + (view.Width() - shadow) * PixelsToPoints;
    FRectBottom = FRectTop - (view.Height() - shadow) * PixelsToPoints;
    // A rectangle that no number can write is refused at once, whether its texts are needed or not.
    if (!std::isfinite(FRectLeft) || !std::isfinite(FRectTop) || !std::isfinite(FRectRight) ||
        !std::isfinite(FRectBottom))
        RefuseRect();
    AddLink(view);
    // A known plain memo skips the remaining type tests. AddLink has already run for it.
    if (TfrxCustomMemoView* const memo = KnownPlainMemo(view)) {
        WriteMemo(*memo);
        return;
    }
    // A signature view marks where a signature goes; nothing of it is drawn.
    if (CachedCast<TfrxDigitalSignatureView>(&view))
        return;

    // The page background picture is left out unless the page background is written.
    const bool background = SameUnits(view.Name(), u"_pagebackground") && CachedCast<TfrxPictureView>(&view);
    // The background picture is drawn only with Background on, a page started and the page's
    // BackPictureVisible set.
    if (background && !(FBackground && !FPages.empty() && FPages.back().BackPictureVisible))
        return;
    if (auto* list = CachedCast<TfrxCustomListControlView>(&view)) {
        // Interactive list controls become form fields. Others are drawn as text, a list box or
        // combo box in its own way.
        if (IsInteractiveField(view))
            WriteChoiceField(*list);
        else if (auto* listBox = CachedCast<TfrxListBoxView>(list))
            WriteListAsMemo(*listBox, false);
        else if (auto* combo = CachedCast<TfrxComboBoxView>(list))
            WriteComboAsMemo(*combo, false);
        else
            WriteListControlMemo(*list, false, -1);
        return;
    }
    // A line has no width or no height; it is left out only when it has neither.
    if (auto* line = CachedCast<TfrxCustomLineView>(&view)) {
        if (view.Width() != 0 || view.Height() != 0)
            WriteLine(*line);
        return;
    }
    // A memo is written whatever its size: unclipped text may reach beyond an empty box.
    if (auto* memo = CachedCast<TfrxCustomMemoView>(&view)) {
        // Only a memo that is not also a picture is remembered for KnownPlainMemo, with the
        // offsets it compares.
        if (!CachedCast<TfrxPictureView>(&view)) {
            const auto* top = static_cast<const char*>(dynamic_cast<const void*>(&view));
            const auto* at = reinterpret_cast<const char*>(&view);
            FMemoViewType = {&typeid(view), at - top, reinterpret_cast<const char*>(memo) - at};
        }
        WriteMemo(*memo);
        return;
    }
    if (auto* checkBox = CachedCast<TfrxCheckBoxView>(&view)) {
        if (IsInteractiveField(view))
            WriteCheckBoxField(*checkBox);
        else
            WriteCheckBoxVector(*checkBox);
        return;
    }
    // Beyond this point a view of zero width or height draws nothing.
    if (view.Width() == 0 || view.Height() == 0)
        return;
    if (auto* shape = CachedCast<TfrxShapeView>(&view)) {
        WriteShape(*shape);
        return;
    }
    // Whether a view is written as a picture button depends on the PDF standard too.
    if (IsPictureButton(view, FPDFStandard)) {
        WritePictureButton(view);
        return;
    }
    // Any view not handled above is drawn as a raster image.
    WriteRasterView(view);
}

void TfrxPDFExport::FinishPage(TfrxComponent*, int index) {
    // Content written after this point is no longer deferred.
    FDeferredContent = nullptr;
    const int content = FPOH->UpdateXRef();
    PutRawLine(*pdf, ObjectLine(content));
    // The thread path is taken only when the output still goes through the write-behind buffer.
    const bool onThread = FDeflateThread && FWriteBehind && pdf == FWriteBehind.get();
    auto* pageContent = dynamic_cast<TPageContentStream*>(OutStream.get());
    if (onThread) {
        // The stream object is written once its bytes are compressed, and the next page is laid
        // out meanwhile; what is written before then waits behind it in the buffer.
        FPendingContent = std::move(OutStream);
        FCompressingContent = pageContent;
        // The content stream is moved to FPendingContent, so the memory being compressed stays
        // alive until WritePendingContent.
        FDeflateThread->Start({FPendingContent->Memory(), std::size_t(FPendingContent->GetSize())});
        // Defer holds the place of the content object in the buffer. AtPosition gives the page
        // object's offset, which is written right after it, once the buffered bytes are placed.
        FWriteBehind->Defer([this, content](TStream& out) { WritePendingContent(out, content); });
        FWriteBehind->AtPosition(
            [&xref = FPOH->CRS(), page = FCurrentPageNo](std::int64_t at) { xref.SetOffset(page, at); });
    } else {
        if (FCompressed && !FDeflater)
            FDeflater = std::make_unique<TZDeflater>(zcFastest);
        // Without the thread, memo texts are expanded here, and the stream is refilled with the
        // expanded bytes before compression.
        if (pageContent && pageContent->HasMemoTexts()) {
            AnsiString bytes;
            pageContent->Expand(bytes);
            pageContent->Reset();
            PutRaw(*pageContent, bytes);
        }
        WriteStreamObject(*pdf, *OutStream, content, FCompressed, FProtection, true, true, FPOH->FStreamEncryption,
                          FDeflater.get());
        // The page object follows the content object directly, so the current position is its
        // offset.
        FPOH->CRS().SetOffset(FCurrentPageNo, pdf->GetPosition());
    }
    FPageXObjectsArray.SetContents(index, content);

    PutRawLine(*pdf, ObjectLine(FCurrentPageNo));
    PutRawLine(*pdf, "<<");
    PutRawLine(*pdf, "/Type /Page");
    // The media box starts at 0 0 and uses the page size in points, with at most two decimals.
    PutRawLine(*pdf, "/MediaBox [0 0 " + FloatToTrimmedText(FWidth, 2) + " " + FloatToTrimmedText(FHeight, 2) + " ]");
    PutRawLine(*pdf, "/Parent " + ObjectRef(FPageTreeNo));
    if (FTransparency)
        PutRawLine(*pdf, "/Group << /Type /Group /S /Transparency /CS /DeviceRGB >>");
    PutRaw(*pdf, "/Resources << ");
    FPOH->OutPageFonts();
    if (const TReferenceArray* images = FPOH->FPageXObjects; images && images->Count() > 0) {
        AnsiString s = "/XObject << ";
        for (int i = 0; i < images->Count(); ++i) {
            const int imageIndex = images->GetNo(i);
            // Each image is named /Im plus its index in FXObjects and points at the object number
            // FXObjects gives it.
            s += "/Im" + std::to_string(imageIndex) + " " + ObjectRef(FXObjects.GetId(imageIndex)) + " ";
        }
        PutRawLine(*pdf, s + ">>");
    }
    PutRawLine(*pdf, "/ProcSet [/PDF /Text /ImageC ]");
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "/Contents " + ObjectRef(content));
    if (FPageAnnots)
        FPageAnnots->WriteToStream(*pdf, "/Annots");
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "endobj");
    FPagesRef.Add(FCurrentPageNo);
    // On the thread path OutStream was moved away above. Otherwise it is emptied and kept as the
    // next page's spare.
    if (OutStream) {
        if (pageContent)
            pageContent->Reset();
        else
            OutStream->SetSize(0);
        FSpareContent = std::move(OutStream);
    }
}

void TfrxPDFExport::WritePendingContent(TStream& out, int objectNumber) {
    if (!FDeflateThread || !FPendingContent)
        throw EInvalidOperation(u"No page stream is being compressed");
    // Waited for first, also when it failed: the stream's memory is free for the next page then.
    std::span<const std::uint8_t> packed;
    try {
        // Finish waits for the thread's result for the pending stream.
        packed = FDeflateThread->Finish();
    } catch (...) {
        FCompressingContent = nullptr;
        FPendingContent.reset();
        throw;
    }
    // The bytes are copied before the stream is reset and handed on as the spare.
    RawByteString bytes(reinterpret_cast<const char*>(packed.data()), packed.size());
    if (FCompressingContent)
        FCompressingContent->Reset();
    else
        FPendingContent->SetSize(0);
    FCompressingContent = nullptr;
    FSpareContent = std::move(FPendingContent);
    // compress is true because the bytes are already compressed. They are encrypted only for a
    // protected document.
    PutStreamObject(out, std::move(bytes), objectNumber, true, FProtection, true, true, FPOH->FStreamEncryption);
}

TZDeflater* TfrxPDFExport::IdleDeflater() {
    if (!FCompressed)
        return nullptr;
    // The thread's deflater is read only while the thread has no piece (it is made by one).
    if (FDeflateThread && !FDeflateThread->Busy() && FThreadDeflater)
        return FThreadDeflater.get();
    if (!FDeflater)
        FDeflater = std::make_unique<TZDeflater>(zcFastest);
    return FDeflater.get();
}

void TfrxPDFExport::ReleaseDeflateThread() {
    FDeflateThread.reset(); // waits for a stream in hand
    FThreadDeflater.reset();
    FPreparedDeflater.reset();
    FCompressingContent = nullptr;
    FDeferredContent = nullptr;
    FPendingContent.reset();
}

void TfrxPDFExport::WritePageTree() {
    // The page tree is written after every page, so /Kids and /Count cover all of them in the
    // order they were finished.
    FPOH->CRS().SetOffset(FPageTreeNo, pdf->GetPosition());
    PutRawLine(*pdf, ObjectLine(FPageTreeNo));
    PutRawLine(*pdf, "<<");
    PutRawLine(*pdf, "/Type /Pages");
    AnsiString kids = "/Kids [";
    for (int i = 0; i < FPagesRef.Count(); ++i)
        kids += (i ? " " : "") + FPagesRef.GetRef(i);
    PutRawLine(*pdf, kids + "]");
    PutRawLine(*pdf, "/Count " + std::to_string(FPagesRef.Count()));
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "endobj");
}

int TfrxPDFExport::WriteInfo() {
    const int info = FPOH->UpdateXRef();
    PutRawLine(*pdf, ObjectLine(info));
    PutRawLine(*pdf, "<<");
    const std::pair<const char*, const String*> entries[] = {
        {"/Title ", &FTitle},       {"/Author ", &FAuthor},   {"/Subject ", &FSubject},
        {"/Keywords ", &FKeywords}, {"/Creator ", &FCreator}, {"/Producer ", &FProducer},
    };
    // Each entry is written, also when its text is empty, and each is encrypted with the info
    // object's number when protected.
    for (const auto& [key, value] : entries)
        PutRawLine(*pdf, key + UnicodeTextString(*value, info, FPOH->FStreamEncryption));
    // Creation and modification date are the same text, taken once in Start.
    const AnsiString date = HexTextString("D:" + FCreationDateTime, info, FPOH->FStreamEncryption);
    PutRawLine(*pdf, "/CreationDate " + date);
    PutRawLine(*pdf, "/ModDate " + date);
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "endobj");
    return info;
}

int TfrxPDFExport::WriteEncryption() {
    const int encryption = FPOH->UpdateXRef();
    const auto bytes = [](std::span<const std::uint8_t> value) { return RawByteString(value.begin(), value.end()); };
    PutRawLine(*pdf, ObjectLine(encryption));
    PutRawLine(*pdf, "<<");
    PutRawLine(*pdf, "/Filter /Standard");
    // This is the standard security handler at revision 3 with a 128-bit key. /O and /U are the
    // values PrepareSecurityKeys returned.
    PutRawLine(*pdf, "/V 2");
    PutRawLine(*pdf, "/R 3");
    PutRawLine(*pdf, "/Length 128");
    PutRawLine(*pdf, "/P " + std::to_string(FEncBits));
    PutRawLine(*pdf, "/O (" + EscapeLiteral(bytes(FSecurity.FOPass)) + ")");
    PutRawLine(*pdf, "/U (" + EscapeLiteral(bytes(FSecurity.FUPass)) + ")");
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "endobj");
    return encryption;
}

void TfrxPDFExport::ClearSecurity() {
    FSecurity.Clear();
    // The key is zeroed and the function dropped, so nothing encrypts until Start prepares new
    // keys.
    FPOH->FEncKey.fill(0);
    FPOH->FStreamEncryption = nullptr;
}

// ---- Links ----------------------------------------------------------------------------------------

void TfrxPDFExport::AddLink(TfrxView& view) {
    // A non-empty hyperlink takes precedence over URL. Its kinds other than those listed add no
    // link, and the URL is then not used either.
    if (const TfrxHyperlink* link = view.Hyperlink(); link && !link->Value().empty()) {
        int page = 0;
        switch (link->Kind()) {
        case hkURL:
            AddURIAnnotation(link->Value());
            break;
        case hkAnchor:
            AddAnchorAnnotation(link->Value());
            break;
        case hkPageNumber:
            // The text counts pages from 1 and the annotation from 0: "3" links to index 2. Text
            // that is no number gives no link.
            if (TryStrToInt(Trim(link->Value()), page))
                AddGoToAnnotation(page - 1, 0);
            break;
        default:
            break;
        }
        return;
    }
    const String& url = view.URL();
    if (url.empty())
        return;
    int page = 0;
    // "#name" is an anchor and "@n" a page. Anything else, "@x" with no number included, is taken
    // as an address.
    if (url[0] == u'#')
        AddAnchorAnnotation(url.substr(1));
    else if (url[0] == u'@' && TryStrToInt(Trim(StringView(url).substr(1)), page))
        AddGoToAnnotation(page - 1, 0);
    else
        AddURIAnnotation(url);
}

void TfrxPDFExport::AddURIAnnotation(StringView text) {
    TfrxPDFAnnot annot;
    // The number is taken now and listed in the page's /Annots. WriteAnnots sets the offset when
    // it writes the object.
    annot.Number = FPOH->UpdateXRef();
    if (FPageAnnots)
        FPageAnnots->Add(annot.Number);
    annot.Rect = stRect();
    annot.IsURI = true;
    annot.URI = URIBytes(Trim(text));
    FAnnots.push_back(std::move(annot));
}

void TfrxPDFExport::AddGoToAnnotation(int pageIndex, int top) {
    TfrxPDFAnnot annot;
    annot.Number = FPOH->UpdateXRef();
    if (FPageAnnots)
        FPageAnnots->Add(annot.Number);
    annot.Rect = stRect();
    annot.DestPage = pageIndex;
    // Worked case: with FHeight 842, no top margin and top = 100 pixels, DestY = 842 - 75 = 767.
    annot.DestY = int(RoundToInt(FHeight - FMarginTop - top * PixelsToPoints));
    FAnnots.push_back(std::move(annot));
}

void TfrxPDFExport::AddAnchorAnnotation(const String& name) {
    auto* pages = dynamic_cast<TfrxPreviewPages*>(PreparedPages(*this));
    if (!pages)
        return;
    const TfrxXMLItem* anchor = pages->FindAnchor(name);
    if (!anchor)
        return;
    int page = 0, top = 0;
    // An anchor without a readable page adds no link. A missing or unreadable top means the top of
    // the page.
    if (!TryStrToInt(anchor->GetProp(u"page"), page))
        return;
    if (!TryStrToInt(anchor->GetProp(u"top"), top))
        top = 0;
    AddGoToAnnotation(page, top);
}

AnsiString TfrxPDFExport::PageRefOf(int preparedIndex) const {
    const auto it = FExportedPages.find(preparedIndex);
    // An empty text stands for a page that was not exported. WriteAnnots then writes the link with
    // no destination.
    return it == FExportedPages.end() ? AnsiString() : ObjectRef(it->second.Number);
}

void TfrxPDFExport::WriteAnnots() {
    for (const TfrxPDFAnnot& annot : FAnnots) {
        FPOH->CRS().SetOffset(annot.Number, pdf->GetPosition());
        PutRawLine(*pdf, ObjectLine(annot.Number));
        PutRawLine(*pdf, "<<");
        PutRawLine(*pdf, "/Type /Annot");
        PutRawLine(*pdf, "/Subtype /Link");
        if (IsPDFA())
            PutRawLine(*pdf, "/F 4");
        PutRawLine(*pdf, "/Rect [" + annot.Rect + "]");
        if (annot.IsURI) {
            PutRawLine(*pdf, "/BS << /W 0 >>");
            PutRawLine(*pdf, "/A <<");
            // Encrypted, the address's own bytes; else a literal where it can be one.
            if (FPOH->FStreamEncryption)
                PutRawLine(*pdf, "/URI " + HexTextString(annot.URI, annot.Number, FPOH->FStreamEncryption));
            else if (IsPlainLiteral(AnsiToString(annot.URI)))
                PutRawLine(*pdf, "/URI " + LiteralOrHex(AnsiToString(annot.URI)));
            else
                PutRawLine(*pdf, "/URI " + HexBytes(annot.URI));
            PutRawLine(*pdf, "/Type /Action");
            PutRawLine(*pdf, "/S /URI");
            PutRawLine(*pdf, ">>");
        } else if (const AnsiString ref = PageRefOf(annot.DestPage); !ref.empty()) {
            PutRawLine(*pdf, "/Border [16 16 0]");
            PutRawLine(*pdf, "/Dest [" + ref + " /XYZ null " + std::to_string(annot.DestY) + " null]");
        }
        PutRawLine(*pdf, ">>");
        PutRawLine(*pdf, "endobj");
    }
}

// ---- Outline --------------------------------------------------------------------------------------

std::unique_ptr<TfrxPDFOutlineNode> TfrxPDFExport::BuildOutline() {
    auto root = std::make_unique<TfrxPDFOutlineNode>();
    if (!FPreviewOutline)
        return root;
    TfrxCustomPreviewPages* pages = PreparedPages(*this);
    // An entry's page is exported or not: of the page list only its set of pages counts, among
    // the pages of the store and those exported.
    int lastPage = pages ? pages->Count() : 0;
    if (!FExportedPages.empty())
        lastPage = std::max(lastPage, FExportedPages.rbegin()->first + 1);
    const TfrxPageNumberSet selected(PageNumbers(), lastPage);
    // Outline pages count from 0 and the selection counts from 1.
    const auto kept = [&selected](int page) { return selected.Contains(page + 1); };

    // Walked without recursion: one frame per open level of the report's outline.
    struct Frame {
        TfrxCustomOutlineNode* node;
        int index, count;
    };
    TfrxCustomOutline& outline = *FPreviewOutline;
    // The walk moves the outline's current level. LevelRoot at the end puts it back at the root.
    outline.LevelRoot();
    std::vector<Frame> stack{{root.get(), 0, outline.Count()}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.index >= top.count) {
            TfrxCustomOutlineNode* done = top.node;
            stack.pop_back();
            if (!stack.empty()) {
                // A closed node adds its own subtree and itself to its parent. A node with two
                // children gets 2, and its parent then gets 3 from it.
                done->Parent->CountTree += done->CountTree + 1;
                outline.LevelUp();
            }
            continue;
        }
        const int index = top.index++;
        String title;
        int page = 0, itemTop = 0;
        outline.GetItem(index, title, page, itemTop);
        // An entry on a page not selected is skipped with its whole subtree, because the walk
        // never goes down into it.
        if (!kept(page))
            continue;
        // The root takes a number only with the first kept entry, so an outline with no kept entry
        // uses no number.
        if (!root->First)
            root->Number = FPOH->UpdateXRef();
        auto node = std::make_unique<TfrxPDFOutlineNode>();
        node->Number = FPOH->UpdateXRef();
        node->Title = title;
        node->Dest = page;
        node->Top = itemTop;
        TfrxCustomOutlineNode* added = top.node->AddChild(std::move(node));
        outline.LevelDown(index);
        stack.push_back({added, 0, outline.Count()});
    }
    outline.LevelRoot();
    return root;
}

void TfrxPDFExport::WriteOutlineItem(const TfrxCustomOutlineNode& node) {
    FPOH->CRS().SetOffset(node.Number, pdf->GetPosition());
    PutRawLine(*pdf, ObjectLine(node.Number));
    PutRawLine(*pdf, "<<");
    PutRawLine(*pdf, "/Title " + UnicodeTextString(node.Title, node.Number, FPOH->FStreamEncryption));
    PutRawLine(*pdf, "/Parent " + ObjectRef(node.Parent->Number));
    if (node.Prev)
        PutRawLine(*pdf, "/Prev " + ObjectRef(node.Prev->Number));
    if (node.Next)
        PutRawLine(*pdf, "/Next " + ObjectRef(node.Next->Number));
    if (node.First) {
        PutRawLine(*pdf, "/First " + ObjectRef(node.First->Number));
        PutRawLine(*pdf, "/Last " + ObjectRef(node.Last->Number));
        PutRawLine(*pdf, "/Count " + std::to_string(node.Count));
    }
    if (const auto it = FExportedPages.find(node.Dest); it != FExportedPages.end()) {
        // The destination's y is the page height in points minus the entry's top in points,
        // rounded.
        const long double y = RoundToInt(it->second.Height - node.Top * PixelsToPoints);
        PutRawLine(*pdf, "/Dest [" + ObjectRef(it->second.Number) + " /XYZ 0 " + std::to_string((long long)y) + " 0]");
    }
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "endobj");
}

int TfrxPDFExport::WriteOutline() {
    const std::unique_ptr<TfrxPDFOutlineNode> root = BuildOutline();
    // OnOutlineBuilt is called after the numbers are taken and before anything of the outline is
    // written.
    if (OnOutlineBuilt)
        OnOutlineBuilt(*FPOH);
    // Returning 0 makes WriteCatalog leave out /Outlines.
    if (!root->First)
        return 0;
    FPOH->CRS().SetOffset(root->Number, pdf->GetPosition());
    PutRawLine(*pdf, ObjectLine(root->Number));
    PutRawLine(*pdf, "<<");
    PutRawLine(*pdf, "/Type /Outlines");
    PutRawLine(*pdf, "/Count " + std::to_string(root->CountTree));
    PutRawLine(*pdf, "/First " + ObjectRef(root->First->Number));
    PutRawLine(*pdf, "/Last " + ObjectRef(root->Last->Number));
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "endobj");
    // Pre-order without recursion: down to the first child, else on to the next sibling of the
    // nearest level that has one.
    const TfrxCustomOutlineNode* node = root->First.get();
    while (node) {
        WriteOutlineItem(*node);
        if (node->First) {
            node = node->First.get();
            continue;
        }
        // A leaf climbs to the nearest ancestor that has a next sibling. Reaching the root ends
        // the walk.
        while (node && node != root.get() && !node->Next)
            node = node->Parent;
        node = node && node != root.get() ? node->Next.get() : nullptr;
    }
    return root->Number;
}

int TfrxPDFExport::WriteCatalog(int outline, int acroForm) {
    const int catalog = FPOH->UpdateXRef();
    PutRawLine(*pdf, ObjectLine(catalog));
    PutRawLine(*pdf, "<<");
    PutRawLine(*pdf, "/Type /Catalog");
    PutRawLine(*pdf, "/Version /" + Ascii(PDFVersionName(FPDFVersion)));
    PutRawLine(*pdf, "/MarkInfo << /Marked true >>");
    if (acroForm)
        PutRawLine(*pdf, "/AcroForm " + ObjectRef(acroForm));
    PutRawLine(*pdf, "/Pages " + ObjectRef(FPageTreeNo));
    // The page mode follows the option, also when no outline entry was kept.
    PutRawLine(*pdf, FOutline ? "/PageMode /UseOutlines" : "/PageMode /UseNone");
    if (FOutline && outline)
        PutRawLine(*pdf, "/Outlines " + ObjectRef(outline));
    if (IsPDFA()) {
        PutRawLine(*pdf, "/Metadata " + ObjectRef(FPDFAObjects.Metadata));
        // /AF and the names of embedded files appear only when files were written.
        if (FPDFAObjects.Files.List)
            PutRawLine(*pdf, "/AF " + ObjectRef(FPDFAObjects.Files.List) + " /Names << /EmbeddedFiles " +
                                 ObjectRef(FPDFAObjects.Files.Names) + " >>");
        PutRawLine(*pdf, "/OutputIntents [ " + ObjectRef(FPDFAObjects.OutputIntent) + " ]");
        PutRawLine(*pdf, "/StructTreeRoot " + ObjectRef(FPDFAObjects.StructTreeRoot));
    }
    PutRawLine(*pdf, "/ViewerPreferences <<");
    if (!FTitle.empty())
        PutRawLine(*pdf, "/DisplayDocTitle true");
    if (FHideToolbar)
        PutRawLine(*pdf, "/HideToolbar true");
    if (FHideMenubar)
        PutRawLine(*pdf, "/HideMenubar true");
    if (FHideWindowUI)
        PutRawLine(*pdf, "/HideWindowUI true");
    if (FFitWindow)
        PutRawLine(*pdf, "/FitWindow true");
    if (FCenterWindow)
        PutRawLine(*pdf, "/CenterWindow true");
    // Printing at actual size is asked for only when PrintScaling is off.
    if (!FPrintScaling)
        PutRawLine(*pdf, "/PrintScaling /None");
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "endobj");
    return catalog;
}

void TfrxPDFExport::WriteXRefAndTrailer(int catalog, int info, int encryption) {
    // startxref must give the offset of the "xref" keyword, taken before anything of the table is
    // written.
    FStartXRef = pdf->GetPosition();
    PutRawLine(*pdf, "xref");
    TCrossReferenceSection& section = FPOH->CRS();
    // PrepareToOut comes before the table is read. A subsection header is written wherever
    // IsSubsection says a new one begins.
    section.PrepareToOut();
    for (int i = 0; i < section.Count(); ++i) {
        AnsiString header;
        if (section.IsSubsection(i, header))
            PutRawLine(*pdf, header);
        PutRawLine(*pdf, section.OutLine(i));
    }
    PutRawLine(*pdf, "trailer");
    PutRawLine(*pdf, "<<");
    // /Size is one past the highest object number used.
    PutRawLine(*pdf, "/Size " + std::to_string(section.NextId()));
    PutRawLine(*pdf, "/Root " + ObjectRef(catalog));
    PutRawLine(*pdf, "/Info " + ObjectRef(info));
    PutRawLine(*pdf, "/ID [<" + FFileID + "><" + FFileID + ">]");
    if (encryption)
        PutRawLine(*pdf, "/Encrypt " + ObjectRef(encryption));
    PutRawLine(*pdf, ">>");
    PutRawLine(*pdf, "startxref");
    PutRawLine(*pdf, std::to_string(FStartXRef));
    PutRawLine(*pdf, "%%EOF");
}

void TfrxPDFExport::WritePDFAObjects() {
    // The files are written before their lists, which refer to their numbers.
    if (!FEmbeddedFiles.empty()) {
        for (TEmbeddedFile& file : FEmbeddedFiles)
            WriteEmbeddedFile(*FPOH, file, FCompressed);
        FPDFAObjects.Files = WriteEmbeddedFileLists(*FPOH, FEmbeddedFiles);
    }
    FPDFAObjects.StructTreeRoot = WriteStructTreeRoot(*FPOH);
    const auto [part, conformance] = PDFAIdentification(FPDFStandard);
    TXMPValues values;
    // dc:creator and the information dictionary's /Author must agree.
    values.Creator = FAuthor;
    values.CreatorTool = FCreator;
    values.Subject = FSubject;
    values.Title = FTitle;
    values.CreateDate = AnsiToString(FCreationDateTimeMeta);
    values.Keywords = FKeywords;
    values.Producer = FProducer;
    values.PDFVersion = PDFVersionName(FPDFVersion);
    values.DocumentID = AnsiToString(FFileID);
    values.Part = part;
    values.Conformance = conformance;
    values.Extension = FZUGFeRDDescription;
    // The metadata is compressed like the pages, following FCompressed.
    FPDFAObjects.Metadata = WriteXMPMetadata(*FPOH, FillXMPMetadata(XMPTemplate(), values, FCompressed));
    FPDFAObjects.OutputIntent = WriteOutputIntent(*FPOH, FCompressed);
}

void TfrxPDFExport::ReleaseWriteBehind() {
    if (!FWriteBehind)
        return;
    // What was written reaches the target also when the export fails, as far as the target
    // takes it; the stream goes back to being the target itself.
    try {
        // A failing flush is ignored, so the release still completes and pdf points at the target
        // again.
        FWriteBehind->Flush();
    } catch (const Exception&) {
    }
    TStream* target = &FWriteBehind->Target();
    if (pdf == FWriteBehind.get())
        pdf = target;
    if (FPOH->FpdfStream == FWriteBehind.get())
        FPOH->FpdfStream = target;
    FWriteBehind.reset();
}

void TfrxPDFExport::Finish() {
    // The files and requests of this export go, also when writing fails.
    const TScopeExit dropPerExport([this] {
        ReleaseWriteBehind();
        ReleaseDeflateThread();
        FEmbeddedFiles.clear();
        FZUGFeRDDescription.clear();
        FSignatureInfoList->Clear();
        FDrawnImages.clear(); // lets the held picture copies go
        FSpareContent.reset();
    });
    // Without a stream, Start did not succeed, and only the cleanup runs.
    if (!pdf)
        return;
    // No page stream follows the last one: the compressor's thread ends once that one is done,
    // while the rest is written, instead of being woken to end at the release.
    if (FDeflateThread)
        FDeflateThread->Retire();
    if (FFonts)
        for (int i = 0; i < FFonts->Count(); ++i)
            WriteFontObjects(*FFonts->Get(i));
    WritePageTree();
    // Fonts, page tree, PDF/A objects, info, encryption, outline, links and form come before the
    // catalog, which needs their numbers. The xref table comes last, once every offset is known.
    if (IsPDFA())
        WritePDFAObjects();
    const int info = WriteInfo();
    const int encryption = FProtection ? WriteEncryption() : 0;
    const int outline = FOutline ? WriteOutline() : 0;
    WriteAnnots();
    const int acroForm = WriteAcroForm();
    const int catalog = WriteCatalog(outline, acroForm);
    WriteXRefAndTrailer(catalog, info, encryption);
    // The keys are cleared as soon as the trailer is written.
    ClearSecurity();
    ClearLists();
    FPreviewOutline = nullptr;
    TStream* written = pdf;
    // The buffer is flushed and the transport is handed the target stream, not the buffer.
    if (FWriteBehind && pdf == FWriteBehind.get()) {
        FWriteBehind->Flush();
        written = &FWriteBehind->Target();
        FWriteBehind.reset();
    }
    pdf = nullptr;
    FPOH->FpdfStream = nullptr;
    FXObjects.Clear();
    FPOH->FFonts = nullptr;
    FFonts.reset();
    FDeflater.reset();
    // FreeStream is called only for a stream that the transport gave in Start.
    if (FPdfFromTransport)
        Transport()->FreeStream(written, FileName());
    FPdfFromTransport = false;
}

// ---- Embedded files and signature requests -------------------------------------------------------

void TfrxPDFExport::AddEmbeddedFile(const String& name, const String& description, TDateTime modDate,
                                    TEmbeddedRelation relation, const String& mime, std::unique_ptr<TStream> stream) {
    TEmbeddedFile file;
    file.FName = name;
    file.FDescription = description;
    file.FModDate = modDate;
    file.FRelation = relation;
    file.FMIME = mime;
    file.FFileStream = std::move(stream);
    FEmbeddedFiles.push_back(std::move(file));
}

void TfrxPDFExport::AddEmbeddedXML(const String& name, const String& description, TDateTime modDate,
                                   std::unique_ptr<TStream> stream, TZUGFeRD_ConformanceLevel level,
                                   const String& descriptionText) {
    // A given description text takes precedence over one built from the level and the name. One
    // description is kept per export, so a second call replaces it.
    FZUGFeRDDescription = descriptionText.empty() ? vgl::ZUGFeRDDescription(level, name) : descriptionText;
    // The XML file is added as an alternative form of the document, with the MIME type text/xml.
    AddEmbeddedFile(name, description, modDate, erAlternative, u"text/xml", std::move(stream));
    FEmbeddedFiles.back().FZUGFeRD_ConformanceLevel = level;
}

void TfrxPDFExport::FillSignatureInfoList(TSignatureInfoList& list) {
    list.Init();
    TfrxCustomPreviewPages* pages = PreparedPages(*this);
    if (!pages)
        return;
    auto* report = dynamic_cast<TfrxReport*>(Report());
    TfrxCustomPreview* preview = report ? report->Preview() : nullptr;
    // Every Lock counts (only the first answers true), so every one is given back.
    if (preview)
        preview->Lock();
    const bool locked = preview != nullptr;
    // The store reads each page item with signature views once (pages of one source page share
    // their views).
    auto* store = dynamic_cast<TfrxPreviewPages*>(pages);
    if (store)
        store->SignaturePages().Activate();
    const TScopeExit restore([&] {
        if (store)
            store->SignaturePages().Deactivate();
        if (locked)
            preview->Unlock();
        // The preview is repainted whenever there is one.
        if (preview)
            preview->Repaint();
    });
    for (int i = 0; i < pages->Count(); ++i) {
        TfrxComponent* page = pages->GetPage(i);
        if (!page)
            continue;
        if (store)
            store->LockPage();
        const TScopeExit unlockPage([store] {
            if (store)
                store->UnlockPage();
        });
        for (TfrxComponent* object : page->AllObjects())
            if (auto* signature = dynamic_cast<TfrxDigitalSignatureView*>(object);
                signature && !list.IsContain(signature->Name()))
                list.Add(TSignatureInfo::Create(*signature));
    }
}

bool TfrxPDFExport::IsSignatureExists(TPDFSignatureKinds kinds) const {
    // True only when a signature exists and its kind is among those asked for.
    return FSignatureExists && kinds.Contains(FSignatureData.Kind);
}

void TfrxPDFExport::ExecuteIncremental() {
    // An incremental update would carry a signature: no export is ever set to append one, so
    // there is nothing to append.
}

} // namespace vgl
