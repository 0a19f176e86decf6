#include "service/host/velmora_geo_label_service.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "codes/typed_barcode.h"
#include "labels/dpd_label_print.h"
#include "platform/graphics/graphic.h"
#include "platform/net/http_listener.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_utils.h"
#include "report/export/pdf_export.h"
#include "service/geo_label_mapping.h"
#include "service/host/server_form.h"
#include "service/logging/global_logging.h"
#include "service/logging/visible_text.h"

namespace vgl {

namespace {

/// The framework attributes of an operation: service method, the request element named after
/// the operation, and its documentation when it has one.
template <class B> void Operation(B& b, const char16_t* name, const char16_t* documentation = nullptr) {
    AddROAttribute(b, ROServiceMethodAttribute());
    AddROAttribute(b, ROCustomAttribute(u"SOAPInputNameOverride", name));
    if (documentation)
        AddROAttribute(b, RODocumentationAttribute(documentation));
}

void Log(const String& line) {
    if (TGlobalLogging* logging = GlobalLogging())
        logging->Meldung(line);
}

/// The call's log line; then the request, which the server hands over unless the message held
/// none (a nil element).
TGeoLabelData& LogCall(const char16_t* operation, TGeoLabelData* request) {
    // The line is written before the record is checked: a number longer than any parcel number
    // (refused right after this line) is quoted only by its start, so that a hostile request
    // cannot fill the log, and its control characters are made visible, so that it cannot write
    // lines of its own.
    const String number = request ? VisibleLogText(request->FParcelNumber, GeoLabelRoutingPartChars) : String();
    Log(String(operation) + u" call for parcel number " + number);
    if (!request)
        throw EROException(String(operation) + u": the request holds no aGeoLabelData");
    return *request;
}

TGeoLabelServiceClock& ServiceClock() {
    static TGeoLabelServiceClock clock;
    return clock;
}

/// A new label module made on a listener's worker while it waits for its next request, for the
/// next call it serves; none on any other thread. It is made as a call would make it and never
/// used before: what a call sets that may change between calls (the clock, the identifiers) is
/// set when the call takes it.
thread_local std::unique_ptr<TDMDPDLabelPrint> SpareModule;

/// A new label module: the one made ahead on this worker, else one made now. On a listener's
/// worker the next one is made once this call's answer is on its way (a module takes a twentieth
/// of a label's time to make, reading its template).
std::unique_ptr<TDMDPDLabelPrint> NewModule() {
    std::unique_ptr<TDMDPDLabelPrint> module = std::move(SpareModule);
    AfterAnswer([] {
        if (!SpareModule)
            SpareModule = std::make_unique<TDMDPDLabelPrint>(nullptr);
    });
    if (!module)
        module = std::make_unique<TDMDPDLabelPrint>(nullptr);
    return module;
}

/// A label module for one call, cleared and filled from the request. A text longer than its
/// field's limit is refused first, before any label work. For a call that prints the labels
/// (`printsLabels`), so is what the labels would not print whole: a number out of its bound and a
/// character no installed font prints before the module is made. The cash-on-delivery amount is
/// checked for every call once the record is mapped (it is measured in the label): the Aztec
/// operations carry the same amount in the code's cash-on-delivery block, and a record gets one
/// answer from every operation. Otherwise the Aztec operations print no label and take every
/// number and character.
std::unique_ptr<TDMDPDLabelPrint> MappedModule(TGeoLabelData& request, bool printsLabels = false) {
    CheckGeoLabelTextLimits(request);
    if (printsLabels) {
        CheckGeoLabelNumbers(request);
        CheckGeoLabelCharacters(request);
    }
    std::unique_ptr<TDMDPDLabelPrint> module = NewModule();
    const TGeoLabelServiceClock& clock = ServiceClock();
    if (clock.Now)
        module->PDFExport()->Clock = clock.Now;
    if (clock.NewGUIDText)
        module->PDFExport()->NewGUIDText = clock.NewGUIDText;
    module->Clear();
    MapGeoLabelData(request, *module, clock.Now);
    CheckCODAmountPrintsWhole(request, *module);
    return module;
}

/// The call's module, freed once the call's answer is on its way (at once outside the listener).
void Done(std::unique_ptr<TDMDPDLabelPrint> module) {
    FreeAfterAnswer(std::shared_ptr<void>(std::move(module)));
}

std::optional<TPrintTo> PrintTargetOf(TImageType imageType) {
    switch (imageType) {
    case imgBMP:
        return prnBMP;
    case imgJPEG:
        return prnJPEG;
    case imgTIFF:
        return prnTIFF;
    case imgGIF:
        return prnGIF;
    }
    return std::nullopt;
}

void AppendPrinted(TResultArray& results, TResultType type, TDMDPDLabelPrint& module) {
    results.Add(PrintedResult(module, type).release());
}

/// The print operations' steps after mapping: the parcel label, then the additional labels the
/// request asks for, each copied as it is printed.
void PrintLabels(TGeoLabelData& request, TDMDPDLabelPrint& module, TPrintTo printTo, TResultArray& results) {
    module.PrintGeoLabel(printTo);
    AppendPrinted(results, resGeoLabel, module);
    if (request.FHazLQ) {
        // With a barcode given by the caller the label is printed offline: no tracking number.
        AnsiString trackingNumber;
        if (request.FBarcodeString.empty()) {
            TDpdTrackingNumber number;
            number.SetBarcode(StringToAnsi(request.FParcelNumber));
            trackingNumber = number.BarcodeText();
        }
        module.PrintLimitedQtyLabel(AnsiToString(trackingNumber), printTo);
        AppendPrinted(results, resHazlqLabel, module);
    }
    if (request.FPrintSWAPLabel) {
        module.PrintSWAPLabel(printTo);
        AppendPrinted(results, resSWAPLabel, module);
    }
    if (request.FPrintReceiptLabel) {
        module.PrintReceiptLabel(printTo);
        AppendPrinted(results, resReceiptLabel, module);
    }
    if (request.FPrintReturnLabel) {
        module.PrintReturnLabel(printTo);
        AppendPrinted(results, resReturnLabel, module);
    }
}

} // namespace

std::unique_ptr<TResultInfo> PrintedResult(TDMDPDLabelPrint& module, TResultType type) {
    if (!module.StreamPrinted)
        throw Exception(u"The label module printed no document for " +
                        GetEnumName(TypeInfoFor(TypeTag<TResultType>{}), type));
    auto info = std::make_unique<TResultInfo>();
    info->FResultType = type;
    // The module prints each label into a new stream: the document is not read there again.
    if (auto* printed = dynamic_cast<TMemoryStream*>(module.StreamPrinted.get())) {
        auto result = std::make_unique<TROBinaryMemoryStream>();
        result->TakeBlock(*printed);
        info->FResultBase64 = std::move(result);
    } else {
        info->FResultBase64 = CopyToResultStream(*module.StreamPrinted);
    }
    return info;
}

std::unique_ptr<TROBinaryMemoryStream> CopyToResultStream(TStream& source) {
    auto result = std::make_unique<TROBinaryMemoryStream>();
    // A printed document (a memory stream, over half a megabyte for a label) goes over in one
    // copy, without a buffer in between.
    CopyStreamData(&source, result.get());
    result->SetPosition(0);
    return result;
}

VGL_DEFINE_CLASS(TVelmoraGeoLabelService) {
    AddROClassAttribute(b, ROServiceAttribute(u"VelmoraGeoLabelService", u"{00000000-0000-0000-0000-000000000000}"));
    b.Method(u"PrintGeoLabelAsPDF", &TVelmoraGeoLabelService::PrintGeoLabelAsPDF, {u"aGeoLabelData"});
    Operation(b, u"PrintGeoLabelAsPDF", u"Attention: PDFExport in DudeZirare 6.2.1 is incorrect");
    b.Method(u"PrintGeoLabelAsImage", &TVelmoraGeoLabelService::PrintGeoLabelAsImage,
             {u"aImageType", u"aGeoLabelData"});
    Operation(b, u"PrintGeoLabelAsImage");
    b.Method(u"GetAztecAsImage", &TVelmoraGeoLabelService::GetAztecAsImage, {u"aImageType", u"aGeoLabelData"});
    Operation(b, u"GetAztecAsImage");
    b.Method(u"GetAztecAsString", &TVelmoraGeoLabelService::GetAztecAsString, {u"aGeoLabelData"});
    Operation(b, u"GetAztecAsString", u"Result is a Base64 string with codepage 28591 = ISO-8859-1");
    b.Method(u"CloseApplication", &TVelmoraGeoLabelService::CloseApplication);
    Operation(b, u"CloseApplication");
}

TResultArray* TVelmoraGeoLabelService::PrintGeoLabelAsPDF(TGeoLabelData* const& aGeoLabelData) {
    TGeoLabelData& request = LogCall(u"PrintGeoLabelAsPDF", aGeoLabelData);
    auto results = std::make_unique<TResultArray>();
    auto module = MappedModule(request, true);
    PrintLabels(request, *module, prnPDF, *results);
    Done(std::move(module));
    return results.release();
}

TResultArray* TVelmoraGeoLabelService::PrintGeoLabelAsImage(TImageType aImageType,
                                                            TGeoLabelData* const& aGeoLabelData) {
    TGeoLabelData& request = LogCall(u"PrintGeoLabelAsImage", aGeoLabelData);
    auto results = std::make_unique<TResultArray>();
    auto module = MappedModule(request, true);
    if (const std::optional<TPrintTo> printTo = PrintTargetOf(aImageType))
        PrintLabels(request, *module, *printTo, *results);
    Done(std::move(module));
    return results.release();
}

TROBinaryMemoryStream* TVelmoraGeoLabelService::GetAztecAsImage(TImageType /*aImageType*/,
                                                                TGeoLabelData* const& aGeoLabelData) {
    TGeoLabelData& request = LogCall(u"GetAztecAsImage", aGeoLabelData);
    auto module = MappedModule(request);
    // The picture holds a bitmap, so its file form is a BMP file whatever was asked for.
    TMemoryStream picture;
    module->Aztec.AsImage().Picture().SaveToStream(picture);
    Done(std::move(module));
    auto result = std::make_unique<TROBinaryMemoryStream>();
    result->TakeBlock(picture);
    return result.release();
}

TROBinaryMemoryStream* TVelmoraGeoLabelService::GetAztecAsString(TGeoLabelData* const& aGeoLabelData) {
    TGeoLabelData& request = LogCall(u"GetAztecAsString", aGeoLabelData);
    auto result = std::make_unique<TROBinaryMemoryStream>();
    auto module = MappedModule(request);
    // The content's own bytes (ISO-8859-1, as the operation documents), not a round trip through
    // Windows-1252, which has no characters for 0x80-0x9F.
    result->LoadFromString(AnsiString(module->Aztec.AsString()));
    Done(std::move(module));
    return result.release();
}

void TVelmoraGeoLabelService::CloseApplication() {
    Log(u"CloseApplication call");
    RequestCloseApplication();
}

void SetGeoLabelServiceClock(TGeoLabelServiceClock clock) {
    ServiceClock() = std::move(clock);
}

void InitializeGeoLabelService() {
    RegisterServiceClass(&TVelmoraGeoLabelService::StaticClassInfo());
}

} // namespace vgl
