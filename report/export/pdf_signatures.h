#pragma once
// Digital-signature requests of the PDF export: what one signature should carry (name, kind and
// the signer's texts) and the list of them that the export gathers from the report's signature
// views and keeps in step with its own signature properties. Nothing here signs: a request is
// only recorded.

#include <memory>
#include <vector>

#include "platform/rtl/reflection_tags.h"
#include "platform/rtl/ustring.h"
#include "report/model/picture_view.h"

namespace vgl {

class TfrxPDFExport;

VGL_DECLARE_SET(TPDFSignatureKinds, TPDFSignatureKind);

/// One signature request.
struct TSignatureData {
    /// The signature view's component name; empty for the default request.
    String Name;
    String Description;
    TPDFSignatureKind Kind = skInvisible;
    String Location, Reason, ContactInfo, CertificatePath;
    AnsiString CertificatePassword;
    bool Used = false;
};

/// A signature request as an object of the list.
class TSignatureInfo {
public:
    /// Name, description and kind of the view; the signer's texts empty.
    static std::unique_ptr<TSignatureInfo> Create(const TfrxDigitalSignatureView& view);
    /// A copy of `data`, not used.
    static std::unique_ptr<TSignatureInfo> CreateData(const TSignatureData& data);
    /// `name` with the export's five signature properties (empty texts without an export).
    static std::unique_ptr<TSignatureInfo> CreateUnknown(const TfrxPDFExport* pdfExport, const String& name);

    TSignatureData FData;
};

/// The owning list of signature requests of one export (or of none).
class TSignatureInfoList {
public:
    explicit TSignatureInfoList(TfrxPDFExport* pdfExport = nullptr) : FPDFExport(pdfExport) {}

    int Count() const { return int(FItems.size()); }
    TSignatureInfo& Items(int index) { return *FItems.at(std::size_t(index)); }
    /// Empties the list and adds the default request.
    void Init();
    /// The request of no name with the export's signature properties.
    void AddDefault();
    void AddData(const TSignatureData& data);
    void Add(std::unique_ptr<TSignatureInfo> info);
    void Clear() { FItems.clear(); }
    /// Removes and frees entry `index`; std::out_of_range for an index not in the list.
    void Delete(int index);
    /// Copies of entry `index`'s data out and in; std::out_of_range for an index not in the list.
    TSignatureData GetData(int index) const;
    void SetData(int index, const TSignatureData& data);
    /// The first entry of that name: true and its index, else false and -1.
    bool IsFind(const String& name, int& index) const;
    bool IsContain(const String& name) const;
    /// Entry 0 takes the export's five signature properties; an empty list gets the default entry.
    void GetOldDigitalSignDataFromExport();
    /// Entry 0's five values go back into the export's properties (nothing for an empty list or
    /// a list of no export).
    void SetOldDigitalSignDataToExport();

private:
    TfrxPDFExport* FPDFExport;
    std::vector<std::unique_ptr<TSignatureInfo>> FItems;
};

} // namespace vgl
