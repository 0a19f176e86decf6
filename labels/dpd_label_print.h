#pragma once
// TDMDPDLabelPrint: the label data module. One module serves one service call: the caller clears
// it, fills the parcel data of one label (flags, routing barcode text, text lists, the Aztec
// builder) and prints; the module is freed with the call. Nothing of a module is shared: every
// module loads its own copy of each label template.
//
// The print road (PrintLabel) fills a template from the module's fields and exports it. Every
// failure on it raises; a print that raises leaves no stream in StreamPrinted. Each line of a
// text list prints as one line of its memo, in every label: a line break or TAB inside it prints
// as a blank, another control as nothing (OneLabelLine, label_layout.h).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "codes/dpd_aztec.h"
#include "labels/embedded_data.h"
#include "platform/rtl/component.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/variant.h"

namespace vgl {

class TfrxComponent;
class TfrxReport;
class TfrxUserDataSet;
class TfrxPDFExport;
class TfrxBMPExport;
class TfrxJPEGExport;
class TfrxTIFFExport;
class TfrxGIFExport;

/// The targets of a print.
enum TPrintTo { prnPrinter, prnPDF, prnBMP, prnJPEG, prnTIFF, prnGIF };

/// A list of UTF-16 lines (the runtime's strings are UTF-16 already).
using TWideStringList = TStringList;

/// The ten label flags that the print road reads, in declaration order.
#define VGL_DPD_LABEL_FLAGS(X)                                                                                         \
    X(IsDestExport)                                                                                                    \
    X(IsPredict)                                                                                                       \
    X(IsMedical)                                                                                                       \
    X(IsCollectionRequestPickup)                                                                                       \
    X(IsCollectionRequest)                                                                                             \
    X(IsPUDODelivery)                                                                                                  \
    X(IsPUDODeliveryReturn)                                                                                            \
    X(IsPUDOReturn)                                                                                                    \
    X(IsSpecialOperation)                                                                                              \
    X(IsOfflineMode)

/// The text lists, one per memo object of the same name in the templates, in the order in which
/// every walk over all lists visits them.
#define VGL_DPD_LABEL_TEXT_LISTS(X)                                                                                    \
    X(txtHeader)                                                                                                       \
    X(txtDestName)                                                                                                     \
    X(txtDestAddress)                                                                                                  \
    X(txtDestZipcode)                                                                                                  \
    X(txtDestCity)                                                                                                     \
    X(txtDestContact)                                                                                                  \
    X(txtDestPhone)                                                                                                    \
    X(txtDestInfo)                                                                                                     \
    X(txtDestMPSID)                                                                                                    \
    X(txtSenderAccount)                                                                                                \
    X(txtSenderAddress)                                                                                                \
    X(txtSenderPhone)                                                                                                  \
    X(txtBUName)                                                                                                       \
    X(txtBUAddress)                                                                                                    \
    X(txtBUTel)                                                                                                        \
    X(txtBUDepot)                                                                                                      \
    X(txtPackages)                                                                                                     \
    X(txtWeight)                                                                                                       \
    X(txtOptProductText)                                                                                               \
    X(txtOptParcelRef1)                                                                                                \
    X(txtOptParcelRef2)                                                                                                \
    X(txtOptCSort)                                                                                                     \
    X(txtOptRetOriginalParcelNumber)                                                                                   \
    X(txtOptCollReqSenderContact)                                                                                      \
    X(txtOptCollSenderAddress)                                                                                         \
    X(txtOptCollReqPickupSenderAddress)                                                                                \
    X(txtOptCODAmount)                                                                                                 \
    X(txtOptCODPurpose)                                                                                                \
    X(txtRoutServiceText)                                                                                              \
    X(txtRoutServiceMarker)                                                                                            \
    X(txtRoutdDepotCountry)                                                                                            \
    X(txtRoutbuAlphaStr)                                                                                               \
    X(txtRoutdDepotStr)                                                                                                \
    X(txtRoutSSort)                                                                                                    \
    X(txtRoutOSort)                                                                                                    \
    X(txtRoutDSort)                                                                                                    \
    X(txtRoutServiceCodeAndDest)                                                                                       \
    X(txtRoutOriginVersion)                                                                                            \
    X(txtTourNumber)                                                                                                   \
    X(txtParcelNumber)                                                                                                 \
    X(txtReceiptRecipient)                                                                                             \
    X(txtReceiptSender)                                                                                                \
    X(txtReturnRecipient)                                                                                              \
    X(txtReturnParcelnumberAndRef)

/// The label templates the module holds, in its component order (the components between them:
/// the shortcut data set and the option pictures after frxShortcuts, the export components after
/// frxGeoLabel). The template with the long name has a component name of ASCII letters
/// (component names are identifiers); its template is the stored "...ÜberIDEOLD".
#define VGL_DPD_LABEL_TEMPLATES(X)                                                                                     \
    X(frxGeoLabelFR)                                                                                                   \
    X(frxTestLabel)                                                                                                    \
    X(frxShortcuts)                                                                                                    \
    X(frxRemarkLabel)                                                                                                  \
    X(frxCoverLabel)                                                                                                   \
    X(frxGeoLabel)                                                                                                     \
    X(frxPalletLabel)                                                                                                  \
    X(frxLimitedQty)                                                                                                   \
    X(frxSWAP)                                                                                                         \
    X(frxReceipt)                                                                                                      \
    X(frxReturn)                                                                                                       \
    X(frxTestlabelSmall)                                                                                               \
    X(frxSummenlabel)                                                                                                  \
    X(frxUmverfuegung)                                                                                                 \
    X(frxPuGeneric)                                                                                                    \
    X(frxCustomsException)                                                                                             \
    X(frxShipmentLabel)                                                                                                \
    X(frxExceptioncode)                                                                                                \
    X(frxInfoLabellautBeschreibung)                                                                                    \
    X(frxInfoLabel)                                                                                                    \
    X(frxBrexitException)                                                                                              \
    X(frxAddress)                                                                                                      \
    X(frxOpenTourOhneGewicht_zumManuellenAusdruckenUeberIDEOLD)                                                        \
    X(frxKombiLabel)                                                                                                   \
    X(frxOpenTour)                                                                                                     \
    X(frxExceptioncodeNEW)

#define VGL_DPD_LABEL_COUNT_ONE(Name) +1
inline constexpr int DPDLabelFlagCount = 0 VGL_DPD_LABEL_FLAGS(VGL_DPD_LABEL_COUNT_ONE);
inline constexpr int DPDLabelTextListCount = 0 VGL_DPD_LABEL_TEXT_LISTS(VGL_DPD_LABEL_COUNT_ONE);
#undef VGL_DPD_LABEL_COUNT_ONE
static_assert(DPDLabelTextListCount > 0, "the label module needs its text lists");

class TDMDPDLabelPrint : public TComponent {
    VGL_CLASS(TDMDPDLabelPrint, TComponent)

    /// Creates the module's components (each template its own copy of the program's, read when
    /// first used, with EngineOptions.NewSilentMode simReThrow and DestroyForms off, so a
    /// preparation does not save and reload the template; the shortcut data set, the export
    /// components, the option pictures) and runs DataModuleCreate. Raises when a template cannot
    /// be loaded or lacks an object that creation reads.
    explicit TDMDPDLabelPrint(TComponent* owner = nullptr);
    ~TDMDPDLabelPrint() override;

    /// Creation handler: no printed stream; reads the geometry of frxGeoLabelFR and
    /// frxKombiLabel from their stored documents, without reading the two reports (raises
    /// EInvalidOperation naming an object a template lacks). The text lists and the Aztec builder
    /// are members, made with the module in their first state.
    void DataModuleCreate(TObject* sender);
    /// Destruction handler: frees StreamPrinted (set to none first).
    void DataModuleDestroy(TObject* sender);

    /// Resets the label data before a new label: Bic3BarcodeTxt empty, the Aztec builder cleared
    /// (TDPDAztec::Clear), every text list empty and every flag false. StreamPrinted and what
    /// the print road keeps (templates, geometry, shortcut fields) stay as they are.
    void Clear();

    /// Replaces the whole text of `list` by `value`: line breaks (CR LF, CR or LF) inside it give
    /// several lines, a final line break adds no empty line, an empty value empties the list.
    static void SetText(TStrings& list, StringView value);
    /// Appends `value` as one more line, also when it is empty.
    static void AddLine(TStrings& list, const String& value);

    /// Calls `f(name, list)` for every text list, in table order.
    void ForEachTextList(const std::function<void(const String& name, TWideStringList& list)>& f);
    /// Calls `f(name, flag)` for every label flag, in declaration order.
    void ForEachFlag(const std::function<void(const String& name, bool& flag)>& f);

    /// The parcel label on frxGeoLabel: the report page 152.6 mm high, every view visible, the
    /// views tagged "ROUTING" that an earlier routing print moved up put back where they were
    /// (other "ROUTING" views above 340 pixels move down by 340, then by 5 while above 390 and
    /// by 5 more while above 430), then PrintLabel.
    /// A failure raises Exception "TDMLabelPrint.PrintGeoLabel " followed by PrintLabel's
    /// message. True when the target succeeded.
    bool PrintGeoLabel(TPrintTo printTo);

    /// The limited-quantity label on frxLimitedQty: report name the first 14 characters of
    /// `trackingNumber` followed by "_LimitedQty", the tracking number split onto the template's
    /// three tracking-number memos (fonts unchanged), then the target. An empty tracking number
    /// prints three empty memos. A failure raises Exception "TDMLabelPrint.PrintLimitedQtyLabel "
    /// followed by the cause (also when a tracking-number memo is missing); StreamPrinted is then
    /// none.
    bool PrintLimitedQtyLabel(const String& trackingNumber, TPrintTo printTo);
    /// The SWAP, receipt and return labels on frxSWAP, frxReceipt and frxReturn: report name the
    /// text of txtParcelNumber without line breaks followed by "_SWAP", "_Receipt" or "_Return";
    /// every text list that names an object of the template gives it its lines (nothing is
    /// hidden); then the target. A failure raises Exception "TDMLabelPrint.PrintSWAPLabel " (or
    /// PrintReceiptLabel, PrintReturnLabel) followed by the cause; StreamPrinted is then none.
    bool PrintSWAPLabel(TPrintTo printTo);
    bool PrintReceiptLabel(TPrintTo printTo);
    bool PrintReturnLabel(TPrintTo printTo);

    // ---- Labels for the printer -------------------------------------------------------------
    // Each of these prints its template on the printer that the template's PrintOptions.Printer
    // names ("Default": the current printer, which is the spooler's default destination unless
    // a caller chose another), after preparing it; the prepared pages stay in the template's
    // store. The result is Print's: False, with the reason in the template's Errors, when no
    // printer is installed or the spooler refused the job. A template whose printer is "Screen"
    // goes to a preview instead: True once the prepared label reached one (a preview attached to
    // the template, or a preview window the user interface shows); with neither, the operation
    // raises "No preview can be shown". The name reads "Screen" again afterwards. A preparation
    // that fails raises with the template's Errors. Every failure raises Exception
    // "TDMLabelPrint.<operation> " followed by the cause.

    /// The French parcel label on frxGeoLabelFR: every view visible, then PrintLabel.
    bool PrintGeoLabelFR();
    /// The routing part of the parcel label alone: only the views tagged "ROUTING" shown, moved
    /// up to the top of a page 60 mm high, then PrintLabel. PrintGeoLabel puts them back.
    bool PrintRoutingLabel();
    /// The address label on frxAddress: StreamPrinted freed, every view visible, then every text
    /// list to its memo (an empty list hides the memo, a hidden memo its "fix" caption). Failures
    /// read "TDMLabelPrint.PrintAddress ".
    bool PrintAddressLabel();
    /// The test label: `barcodeText` := "TESTSCAN" and 12 digits from RandomDigits, which the
    /// report is named by, the test barcode encodes, its caption shows grouped by four, and the
    /// Aztec symbol carries as its parcel number (the builder cleared first). An Aztec symbol
    /// that cannot be made ends the print: a test label exists to be scanned.
    bool PrintTestLabel(String& barcodeText);
    /// The small test label, named "pilo+ Testlabel".
    bool PrintTestLabelSmall();
    /// One record per line "barcode=shortcut text" of `shortcutList`: the shortcut text, its
    /// barcode and the barcode's characters grouped by four, under a page header `header`
    /// (the report's name without line breaks). The list is read only during the call.
    bool PrintShortCuts(const String& header, TStrings* shortcutList);
    /// The remark label: named by the first 14 characters of `trackingNumber` and "_Remark", the
    /// tracking number split onto its three memos, `remarkText` in txtRemark.
    bool PrintRemarkLabel(const String& trackingNumber, const String& remarkText);
    /// The cover label: named by `coverText` without line breaks and "_Cover", the text in
    /// txtCover.
    bool PrintCoverLabel(const String& coverText);
    /// The pallet label of the tracking number in Bic3BarcodeTxt (14 digits, optionally with
    /// their check character or a service code): named by the parcel number, its parts at 20,
    /// 16 and 16 points, the barcode and its caption with the check character, the barcode
    /// narrowed to at most MaxBarcodeWidth pixels.
    bool PrintPalletLabel();
    /// The open-tour label, its barcode narrowed to at most MaxOpenTourBarcodeWidth pixels.
    bool PrintOpenTour();
    /// The labels printed as stored, nothing filled.
    bool PrintExceptioncode();
    bool PrintSummenLabel();
    bool PrintUmverfuegung();
    bool PrintPuGeneric();
    bool PrintCustomsException();
    bool PrintShipmentLabel();
    bool PrintInfoLabel();
    bool PrintKombiLabel();
    bool PrintBrexitException();

    /// Where PrintTestLabel takes its digits from: answers `count` decimal digits. By default a
    /// generator of the process, seeded once from std::random_device.
    std::function<String(int count)> RandomDigits;

    // ---- Events of frxDataSetShortCuts: its records are the lines of the list PrintShortCuts
    // prints. Outside that call there is no list, and the data set has no record.
    void frxDataSetShortCutsFirst(TObject* sender);
    void frxDataSetShortCutsNext(TObject* sender);
    /// One record back, never before the first.
    void frxDataSetShortCutsPrior(TObject* sender);
    void frxDataSetShortCutsCheckEOF(TObject* sender, bool& eof);
    /// "ShortCut": the text after the line's first equals sign; "Barcode": the text before it
    /// (both empty for a line without one); "BarcodeTxt": the barcode with a blank after every
    /// fourth character (letters of the names in any case). Other names, and no current line,
    /// leave `value` as it is.
    void frxDataSetShortCutsNewGetValue(TObject* sender, const String& varName, Variant& value);

    // ---- Label flags, read by the print road -------------------------------------------------
#define VGL_DPD_LABEL_DECLARE_FLAG(Name) bool Name = false;
    VGL_DPD_LABEL_FLAGS(VGL_DPD_LABEL_DECLARE_FLAG)
#undef VGL_DPD_LABEL_DECLARE_FLAG

    /// The routing barcode content as 8-bit text in the system ANSI code page (1252): a BIC3
    /// code, a tracking number for collection-request pickups, or any text in offline mode.
    AnsiString Bic3BarcodeTxt;

    /// The builder of the carrier's Aztec content and symbol.
    TDPDAztec Aztec;

    // ---- Text lists (one line per printed line) ----------------------------------------------
#define VGL_DPD_LABEL_DECLARE_LIST(Name) TWideStringList Name;
    VGL_DPD_LABEL_TEXT_LISTS(VGL_DPD_LABEL_DECLARE_LIST)
#undef VGL_DPD_LABEL_DECLARE_LIST

    /// The output of the last export; none before the first export, after a print that failed
    /// and after a print to a printer. The caller copies it after each print.
    std::unique_ptr<TStream> StreamPrinted;

    // ---- Components (owned by the module), in creation order ----------------------------------
    // Every template but frxGeoLabel is made and read from its document when first used (by its
    // accessor or a print), and then takes its place among the components.
#define VGL_DPD_LABEL_TEMPLATE_ACCESSOR(Name)                                                                          \
    TfrxReport* Name() const {                                                                                         \
        return Template(TTemplateIndex::Name);                                                                         \
    }
    VGL_DPD_LABEL_TEMPLATES(VGL_DPD_LABEL_TEMPLATE_ACCESSOR)
#undef VGL_DPD_LABEL_TEMPLATE_ACCESSOR
    TfrxUserDataSet* frxDataSetShortCuts() const {
        return FfrxDataSetShortCuts;
    }
    TDataEmbedded* picMedical() const {
        return FpicMedical;
    }
    TDataEmbedded* picPickup() const {
        return FpicPickup;
    }
    TDataEmbedded* picPredict() const {
        return FpicPredict;
    }
    TfrxPDFExport* PDFExport() const {
        return FPDFExport;
    }
    TfrxBMPExport* BMPExport() const {
        return FBMPExport;
    }
    TfrxJPEGExport* JPEGExport() const {
        return FJPEGExport;
    }
    TfrxTIFFExport* TIFFExport() const {
        return FTIFFExport;
    }
    TfrxGIFExport* GIFExport() const {
        return FGIFExport;
    }
    /// The module's templates in component order, each made and read before it is given.
    std::vector<TfrxReport*> Templates() const;
    /// How many templates the module has read from their documents so far.
    int TemplatesRead() const {
        return FTemplatesRead;
    }

    /// Lowest font size of the service text and lowest zoom of the routing barcode that the
    /// fitting loops try before they give up with "... does not fit".
    static constexpr int MinServiceTextSize = 1;
    static constexpr long double MinBarcodeZoom = 0.01L;
    /// Widest routing barcode, in report pixels.
    static constexpr long double MaxBarcodeWidth = 356;
    /// Widest barcode of the open-tour label, in report pixels.
    static constexpr long double MaxOpenTourBarcodeWidth = 260;

protected:
    /// The print road: fills `report` (one of the module's templates) from the module's fields,
    /// lays out the routing part and sends it to `printTo`. The routing texts never run into
    /// each other: the destination line starts clear of a service marker wider than its box (which
    /// keeps the characters that begin inside it), the lines between the sort codes keep their
    /// longest start that stays clear of the codes, and the C sort keeps the characters that end
    /// inside its box; nothing changes where nothing would meet. Raises Exception
    /// "TDMLabelPrint.PrintLabel " followed by the cause for every failure: bad barcode content,
    /// Aztec content that no symbol holds, a text or barcode that does not fit at the smallest
    /// size, a sort code wider than its box ("txtRoutOSort does not fit"), a missing routing
    /// object, a preparation or export that fails (with the report's Errors), a "Screen" printer
    /// without a preview. After a failure StreamPrinted is none. True when the export or the print
    /// succeeded (or the label reached a preview); False when the printer did not print and for a
    /// value outside TPrintTo.
    bool PrintLabel(TfrxReport* report, TPrintTo printTo);

    /// The stream a print to PDF or an image writes into; a new memory stream.
    virtual std::unique_ptr<TStream> NewPrintStream();
    /// The Aztec symbol a label prints: the builder's AsImage, which raises for content no symbol
    /// holds.
    virtual TImage& AztecImage();

private:
#define VGL_DPD_LABEL_TEMPLATE_INDEX(Name) Name,
    enum class TTemplateIndex { VGL_DPD_LABEL_TEMPLATES(VGL_DPD_LABEL_TEMPLATE_INDEX) Count };
#undef VGL_DPD_LABEL_TEMPLATE_INDEX
    /// The template report, made, read from its stored document and put in its place among the
    /// module's components when first asked for.
    TfrxReport* Template(TTemplateIndex index) const;
    /// The steps of PrintLabel, unwrapped.
    bool DoPrintLabel(TfrxReport& report, TPrintTo printTo);
    /// The target switch that every print operation ends with: prepares `report` and exports it
    /// to PDF or, at 300 dpi, to an image, into a new stream left in StreamPrinted, or prints it
    /// (PrintToPrinter). Raises for a preparation or export that fails (with the report's
    /// Errors); False for a value outside TPrintTo.
    bool PrintToTarget(TfrxReport& report, TPrintTo printTo);
    /// The printer target: prepares `report` and prints it on the printer its print options
    /// name, or shows it in a preview for "Screen".
    bool PrintToPrinter(TfrxReport& report);
    /// The "Screen" printer: prepares `report` and hands it to a preview; raises when none took it.
    bool ShowOnScreen(TfrxReport& report);
    /// Prepares `report`, raising with its Errors when that fails.
    static void Prepare(TfrxReport& report);
    /// The SWAP, receipt and return labels: name, simple fill, target.
    bool PrintFilledLabel(TfrxReport& report, const char16_t* suffix, TPrintTo printTo);
    /// Every text list into the memo of its name in `report`, each line one printed line: an
    /// empty list hides the memo, and a hidden memo its "fix" caption.
    void ListsToMemos(TfrxReport& report);
    /// A label printed as stored, wrapped under `operation`.
    bool PrintStored(const char16_t* operation, TfrxReport* report);

    // The templates made so far, by TTemplateIndex. A request asks for few of them, and making
    // and reading one costs about as much as freeing it again.
    mutable std::array<TfrxReport*, size_t(TTemplateIndex::Count)> FTemplates{};
    TfrxUserDataSet* FfrxDataSetShortCuts = nullptr;
    TDataEmbedded* FpicMedical = nullptr;
    TDataEmbedded* FpicPickup = nullptr;
    TDataEmbedded* FpicPredict = nullptr;
    TfrxPDFExport* FPDFExport = nullptr;
    TfrxBMPExport* FBMPExport = nullptr;
    TfrxJPEGExport* FJPEGExport = nullptr;
    TfrxTIFFExport* FTIFFExport = nullptr;
    TfrxGIFExport* FGIFExport = nullptr;
    mutable int FTemplatesRead = 0;

    // Geometry of the templates in report pixels, read at creation.
    long double txtRoutDestText_MaxWidth = 0;
    long double txtRoutDestText_MinLeft = 0;
    long double txtOptParcelRef1_Top_FR = 0;
    long double txtOptParcelRef2_Top_FR = 0;
    // While PrintShortCuts runs: lines "barcode=shortcut text" (not owned) and the current line.
    TStrings* ShortCutList = nullptr;
    int ShortCutListIndex = 0;
    // The views PrintRoutingLabel moved up and how far, so that PrintGeoLabel puts each back
    // exactly where it was (the view's name guards against another object at the same address).
    struct TRoutingShift {
        const TfrxComponent* View;
        String Name;
        long double Shift;
    };
    std::vector<TRoutingShift> FRoutingShifts;
    // Geometry of frxKombiLabel, read at creation (for its print operation).
    long double KombiLeftPos = 0;
    long double KombiMaxWidth = 0;
    long double KombiAdrWidth = 0;
    long double KombiASGLeft = 0;
    long double KombiASGWidth = 0;

public:
    /// The geometry read at creation, for the tests of creation.
    struct TGeometry {
        long double txtRoutDestText_MaxWidth, txtRoutDestText_MinLeft, txtOptParcelRef1_Top_FR, txtOptParcelRef2_Top_FR,
            KombiLeftPos, KombiMaxWidth, KombiAdrWidth, KombiASGLeft, KombiASGWidth;
    };
    TGeometry Geometry() const {
        return {txtRoutDestText_MaxWidth,
                txtRoutDestText_MinLeft,
                txtOptParcelRef1_Top_FR,
                txtOptParcelRef2_Top_FR,
                KombiLeftPos,
                KombiMaxWidth,
                KombiAdrWidth,
                KombiASGLeft,
                KombiASGWidth};
    }
};

} // namespace vgl
