/*
 * Builds and holds signature requests. TSignatureInfo factories fill a TSignatureData from a view,
 * from a copy, or from the export's five signature properties, and TSignatureInfoList owns the
 * results in order. Entry 0 is the one mirrored to and from the export's DigitalSign properties,
 * which is why Init puts the default entry first. With a null export pointer, the texts stay empty
 * and nothing is written back.
 */
#include "report/export/pdf_signatures.h"

#include <stdexcept>

#include "platform/rtl/reflection_builder.h"
#include "report/export/pdf_export.h"

namespace vgl {

VGL_DEFINE_SET(TPDFSignatureKinds, TPDFSignatureKind)

namespace {

// Name, Description, Kind and Used are left as they were.
void CopyExportTexts(const TfrxPDFExport& pdfExport, TSignatureData& data) {
    data.Location = pdfExport.DigitalSignLocation;
    data.Reason = pdfExport.DigitalSignReason;
    data.ContactInfo = pdfExport.DigitalSignContactInfo;
    data.CertificatePath = pdfExport.DigitalSignCertificatePath;
    data.CertificatePassword = pdfExport.DigitalSignCertificatePassword;
}

} // namespace

std::unique_ptr<TSignatureInfo> TSignatureInfo::Create(const TfrxDigitalSignatureView& view) {
    auto info = std::make_unique<TSignatureInfo>();
    info->FData.Name = view.Name();
    info->FData.Description = view.Description();
    info->FData.Kind = view.Kind();
    return info;
}

std::unique_ptr<TSignatureInfo> TSignatureInfo::CreateData(const TSignatureData& data) {
    auto info = std::make_unique<TSignatureInfo>();
    info->FData = data;
    // A copied request starts as not used, whatever the source says.
    info->FData.Used = false;
    return info;
}

std::unique_ptr<TSignatureInfo> TSignatureInfo::CreateUnknown(const TfrxPDFExport* pdfExport, const String& name) {
    auto info = std::make_unique<TSignatureInfo>();
    info->FData.Name = name;
    if (pdfExport)
        CopyExportTexts(*pdfExport, info->FData);
    return info;
}

void TSignatureInfoList::Init() {
    FItems.clear();
    AddDefault();
}

void TSignatureInfoList::AddDefault() {
    Add(TSignatureInfo::CreateUnknown(FPDFExport, String()));
}

void TSignatureInfoList::AddData(const TSignatureData& data) {
    Add(TSignatureInfo::CreateData(data));
}

void TSignatureInfoList::Add(std::unique_ptr<TSignatureInfo> info) {
    FItems.push_back(std::move(info));
}

void TSignatureInfoList::Delete(int index) {
    // GetData and SetData depend on vector::at instead; there a negative index turns into a huge
    // size_t and throws as well.
    if (index < 0 || index >= Count())
        throw std::out_of_range("signature request index out of range");
    FItems.erase(FItems.begin() + index);
}

TSignatureData TSignatureInfoList::GetData(int index) const {
    return FItems.at(std::size_t(index))->FData;
}

void TSignatureInfoList::SetData(int index, const TSignatureData& data) {
    FItems.at(std::size_t(index))->FData = data;
}

bool TSignatureInfoList::IsFind(const String& name, int& index) const {
    // A linear scan in which the first match wins for duplicate names; index is also the output.
    for (index = 0; index < Count(); ++index)
        if (FItems[std::size_t(index)]->FData.Name == name)
            return true;
    index = -1;
    return false;
}

bool TSignatureInfoList::IsContain(const String& name) const {
    int index = 0;
    return IsFind(name, index);
}

void TSignatureInfoList::GetOldDigitalSignDataFromExport() {
    // The new default entry already has the export's values through CreateUnknown.
    if (FItems.empty()) {
        AddDefault();
        return;
    }
    if (FPDFExport)
        CopyExportTexts(*FPDFExport, FItems[0]->FData);
}

void TSignatureInfoList::SetOldDigitalSignDataToExport() {
    if (FItems.empty() || !FPDFExport)
        return;
    const TSignatureData& data = FItems[0]->FData;
    FPDFExport->DigitalSignLocation = data.Location;
    FPDFExport->DigitalSignReason = data.Reason;
    FPDFExport->DigitalSignContactInfo = data.ContactInfo;
    FPDFExport->DigitalSignCertificatePath = data.CertificatePath;
    FPDFExport->DigitalSignCertificatePassword = data.CertificatePassword;
}

} // namespace vgl
