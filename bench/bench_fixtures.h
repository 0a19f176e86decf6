#pragma once
// Set-ups several benchmarks share. Each benchmark links only the libraries it names; a function
// here that it does not call costs it nothing, so every one of them may include this header.

#include <memory>

#include "codes/dpd_aztec.h"
#include "labels/fonts_module.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/sysutils.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/report_model_init.h"
#include "script/bindings/bindings.h"
#include "script/engine/initialization.h"
#include "service/geo_label_types.h"

namespace vgl::bench {

/// The report model with its script engine and the label fonts, started once per process.
inline void StartReportModel() {
    static const bool started = [] {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeReportModel();
        RegisterLabelFonts();
        return true;
    }();
    (void)started;
}

/// The libraries as the label service starts them (the script bindings among them, so every
/// report of the label module registers the same script classes as in the service), with the
/// fonts module, started once per process.
inline void StartLabelService() {
    static const std::unique_ptr<TDMFonts> fonts = [] {
        InitializeReportFoundation();
        InitializeScriptEngine();
        InitializeScriptBindings();
        InitializeReportModel();
        InitializeReportExport();
        InitializeServiceTypes();
        return std::make_unique<TDMFonts>(nullptr);
    }();
}

/// A domestic parcel with sender and customs blocks: about 450 characters of Aztec content.
inline void FillParcel(TDPDAztec& a) {
    a.ISO_DestZipCode()->SetFieldValue(u"01067");
    a.ISO_DestCountryCode()->SetFieldValue(u"276");
    a.ISO_SOCode()->SetFieldValue(u"101");
    a.ISO_ParcelNumber()->SetFieldValue(u"01905002345615");
    a.ISO_DeclaredWeight()->SetFieldValue(u"3.20KG");
    a.ISO_RecStreet()->SetFieldValue(u"Hauptstra\u00DFe 12");
    a.ISO_RecTown()->SetFieldValue(u"Dresden");
    a.ISO_RecCompName1()->SetFieldValue(u"Muster GmbH");
    a.STD_RecContact()->SetFieldValue(u"Frau M\u00FCller");
    a.STD_RecNotifEMail()->SetFieldValue(u"kunde@example.de");
    a.STD_NotifType()->SetFieldValue(u"E");
    a.SetS01_IsDefined(true);
    a.S01_FormatID()->SetFieldValue(u"S010");
    a.S01_SendCompName()->SetFieldValue(u"Versand & Co. KG");
    a.S01_SendStreet()->SetFieldValue(u"Am Hafen 3");
    a.S01_SendTown()->SetFieldValue(u"Hamburg");
    a.SetS03_IsDefined(true);
    a.S03_FormatID()->SetFieldValue(u"S030");
    a.S03_TotalValue()->SetFieldValue(u"249.90");
    for (int k = 0; k < DPDAztecArticleCount; ++k) {
        const TDPDAztecArticleRec art = a.S03_Articles(k);
        art.Art_Desc->SetFieldValue(u"Ersatzteil Nr. " + IntToStr(k));
        art.Art_Qty->SetFieldValue(u"2");
        art.Art_Value->SetFieldValue(u"99.95");
        art.Art_ComCode->SetFieldValue(u"8708301090");
    }
}

} // namespace vgl::bench
