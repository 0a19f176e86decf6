// Signature requests of the PDF export: the list gathered from the signature views of a report's
// prepared pages (with the preview locked meanwhile), its first entry kept in step with the
// export's signature properties, and a signature view's place in the document (its link, no
// image).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tests/report/export/report_road.h"
#include "tests/report/model/service_doubles.h"

#include "platform/graphics/bitmap.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "report/export/initialization.h"
#include "report/export/pdf_export.h"
#include "report/foundation/initialization.h"
#include "report/model/bands.h"
#include "report/model/page_base.h"
#include "report/model/picture_view.h"
#include "report/model/preview_pages.h"
#include "report/model/report.h"
#include "report/model/report_model_init.h"
#include "report/model/report_page.h"
#include "script/engine/initialization.h"
#include "tests/report/export/pdf_export_setup.h"
#include "tests/support/rows.h"

using namespace vgl;

namespace {

/// A preview that logs its locks, unlocks and repaints.
class TRecordingPreview : public test::TPreviewDouble {
public:
    using TPreviewDouble::TPreviewDouble;
    // Lock always reports success, so the export goes on as if it held the preview; the tests
    // compare the whole Log, which pins both the count and the order of the calls.
    bool Lock() override {
        Log += "lock ";
        return true;
    }
    void Unlock(bool) override { Log += "unlock "; }
    void Repaint() override { Log += "repaint "; }
    std::string Log;
};

/// A store of the pages given whose page `RaiseAt` cannot be read.
class TRaisingPages : public test::TPreviewPagesDouble {
public:
    using TPreviewPagesDouble::TPreviewPagesDouble;
    // Only the page at RaiseAt throws; the default -1 matches no real index, so every other page
    // is read through the double's own GetPage.
    TfrxComponent* GetPage(int index) override {
        if (index == RaiseAt)
            throw EReadError(u"the page cannot be read");
        return TPreviewPagesDouble::GetPage(index);
    }
    int RaiseAt = -1;
};

// The object is built with owner, then hung under parent and named, so the tests can set up a
// component tree in one call.
template <class T> T* Make(TComponent* owner, TfrxComponent* parent, const String& name) {
    auto* c = new T(owner);
    c->SetParent(parent);
    c->SetName(name);
    return c;
}

// Each view gets the same bounds, and its parent also serves as its owner; kind and description
// are what the export is expected to copy into a list entry.
TfrxDigitalSignatureView* Signature(TfrxComponent* parent, const String& name, TPDFSignatureKind kind,
                                    const String& description) {
    auto* view = Make<TfrxDigitalSignatureView>(parent, parent, name);
    view->SetBounds(10, 10, 100, 40);
    view->SetKind(kind);
    view->SetDescription(description);
    return view;
}

/// "name/kind/description" of each entry, joined by "|".
std::string Entries(TSignatureInfoList& list) {
    // Kind is written as an int, so the expected strings show numbers: by the expectations here,
    // skInvisible prints as 0, skVisible as 1 and skEmpty as 2.
    std::string out;
    for (int i = 0; i < list.Count(); ++i) {
        const TSignatureData data = list.GetData(i);
        // The bar goes only between entries, so a list whose one entry has no name and kind 0
        // prints as "/0/".
        out += (i ? "|" : "") + StringToUtf8(data.Name) + "/" + std::to_string(int(data.Kind)) + "/" +
               StringToUtf8(data.Description);
    }
    return out;
}

class PdfSignatureRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::InitializeReportRoad(); }
    // TZ is set to UTC and tzset() reloads it, so any time the export formats does not depend on
    // the host's zone.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// Signature1 is added three times across two pages and still appears once. The stale entry is
// gone, and entry 0 has no name and takes DigitalSignReason; the named entries do not take it.
TEST_F(PdfSignatureRequests, PreparedPagesListEachSignatureNameOnceAfterTheDefault) {
    TfrxReport report(nullptr);
    TRecordingPreview preview(nullptr);
    report.SetPreview(&preview);
    auto* pages = dynamic_cast<TfrxPreviewPages*>(report.PreviewPages());
    ASSERT_NE(pages, nullptr);
    auto* page = Make<TfrxReportPage>(&report, &report, u"Page1");
    auto* band = Make<TfrxMasterData>(page, page, u"MasterData1");
    band->SetBounds(0, 0, 400, 100);
    Signature(band, u"Signature1", skVisible, u"Sign here");
    auto* other = Make<TfrxReportPage>(&report, &report, u"Page2");
    auto* otherBand = Make<TfrxMasterData>(other, other, u"MasterData2");
    otherBand->SetBounds(0, 0, 400, 100);
    Signature(otherBand, u"Approval", skEmpty, u"");
    pages->AddSourcePage(page);
    pages->AddSourcePage(other);
    // The pass must begin before pages and objects are added to the prepared store.
    pages->BeginPass();
    // Signature1 twice on the first page and again on the second; Approval on the third.
    pages->AddPage(page);
    pages->AddObject(band);
    pages->AddObject(band);
    pages->AddPage(page);
    pages->AddObject(band);
    pages->AddPage(other);
    pages->AddObject(otherBand);

    TfrxPDFExport pdf(TfrxNoRegister{});
    pdf.SetReport(&report);
    pdf.DigitalSignReason = u"Delivery";
    TSignatureInfoList list(&pdf);
    TSignatureData stale;
    stale.Name = u"stale";
    list.AddData(stale);
    pdf.FillSignatureInfoList(list);
    EXPECT_EQ(Entries(list), "/0/|Signature1/1/Sign here|Approval/2/");
    EXPECT_EQ(list.GetData(0).Reason, u"Delivery");
    EXPECT_EQ(list.GetData(1).Reason, u"");
    // One lock, one unlock and one repaint frame the whole fill.
    EXPECT_EQ(preview.Log, "lock unlock repaint ");
    // The store reads every page again afterwards.
    EXPECT_FALSE(pages->SignaturePages().Active());
    EXPECT_NE(pages->GetPage(1), nullptr);
    report.SetPreview(nullptr);
}

struct RaiseCase {
    const char* Name;
    int RaiseAt;
    const char* Entries;
};

class PdfSignatureRequestsRaising : public PdfSignatureRequests, public ::testing::WithParamInterface<RaiseCase> {};

TEST_P(PdfSignatureRequestsRaising, ThePreviewIsUnlockedAndRepaintedOnEveryPath) {
    const RaiseCase& c = GetParam();
    TRaisingPages* store = nullptr;
    // The factory is swapped only while the report is built and is restored at once, so only this
    // report gets a TRaisingPages. The lambda records the pointer it creates in store.
    const TfrxPreviewPagesFactory previous =
        SetPreviewPagesClass([&store](TfrxComponent* owner) -> std::unique_ptr<TfrxCustomPreviewPages> {
            auto pages = std::make_unique<TRaisingPages>(owner);
            store = pages.get();
            return pages;
        });
    TfrxReport report(nullptr);
    SetPreviewPagesClass(previous);
    // This checks that the report really took the store from the swapped factory.
    ASSERT_EQ(report.PreviewPages(), store);
    store->RaiseAt = c.RaiseAt;
    TfrxReportPage first(nullptr), second(nullptr);
    // Two views share the name Sig; only the first, skInvisible with "first", is expected in the
    // list ("Sig/0/first").
    Signature(&first, u"Sig", skInvisible, u"first");
    Signature(&first, u"Sig", skVisible, u"second of the name");
    Signature(&second, u"Other", skVisible, u"");
    store->Pages = {&first, &second};
    TRecordingPreview preview(nullptr);
    report.SetPreview(&preview);

    TfrxPDFExport pdf(TfrxNoRegister{});
    pdf.SetReport(&report);
    TSignatureInfoList list(&pdf);
    // A page that fails to read ends the fill with the EReadError. Entries gathered before it
    // stay: with RaiseAt 1, the default and Sig remain.
    if (c.RaiseAt >= 0)
        EXPECT_THROW(pdf.FillSignatureInfoList(list), EReadError);
    else
        pdf.FillSignatureInfoList(list);
    EXPECT_EQ(Entries(list), c.Entries);
    // The same log on the throwing paths shows that unlock and repaint run however the fill ends.
    EXPECT_EQ(preview.Log, "lock unlock repaint ");
    report.SetPreview(nullptr);
}

// A RaiseAt of -1 reads both pages; 0 fails before any named entry; 1 fails after the first page.
INSTANTIATE_TEST_SUITE_P(Pages, PdfSignatureRequestsRaising,
                         ::testing::Values(RaiseCase{"AllRead", -1, "/0/|Sig/0/first|Other/1/"},
                                           RaiseCase{"FirstRaises", 0, "/0/"},
                                           RaiseCase{"SecondRaises", 1, "/0/|Sig/0/first"}),
                         test::RowName());

TEST_F(PdfSignatureRequests, StartLoadsTheFirstRequestFromTheProperties) {
    TfrxPDFExport pdf(TfrxNoRegister{});
    TSignatureInfoList& list = pdf.SignatureInfoList();
    list.Init();
    TSignatureData visible;
    visible.Name = u"Sig";
    visible.Kind = skVisible;
    list.AddData(visible);
    pdf.DigitalSignLocation = u"Berlin";
    pdf.DigitalSignReason = u"Approval";
    pdf.DigitalSignContactInfo = u"ops@example.com";
    pdf.DigitalSignCertificatePath = u"/etc/cert.p12";
    pdf.DigitalSignCertificatePassword = "pass";
    // A fixed clock and identifier keep the written document the same from run to run.
    test::FixClockAndId(pdf);
    TMemoryStream stream;
    pdf.SetStream(&stream);
    ASSERT_TRUE(pdf.DoStart());
    const TSignatureData first = list.GetData(0);
    // After DoStart, entry 0 has no name and carries the DigitalSign properties. Sig now sits at
    // index 1 and keeps an empty location.
    EXPECT_EQ(first.Name, u"");
    EXPECT_EQ(first.Location, u"Berlin");
    EXPECT_EQ(first.Reason, u"Approval");
    EXPECT_EQ(first.ContactInfo, u"ops@example.com");
    EXPECT_EQ(first.CertificatePath, u"/etc/cert.p12");
    EXPECT_EQ(first.CertificatePassword, "pass");
    EXPECT_EQ(list.GetData(1).Location, u"");
    EXPECT_FALSE(pdf.IsSignatureExists({skInvisible, skVisible, skEmpty}));
    EXPECT_EQ(pdf.IncrementalExport(), nullptr);

    // Edited entry 0 goes back into the properties.
    TSignatureData edited = first;
    edited.Reason = u"Receipt";
    list.SetData(0, edited);
    // This copies entry 0 back into the export's properties, so the edited reason replaces
    // "Approval".
    list.SetOldDigitalSignDataToExport();
    EXPECT_EQ(pdf.DigitalSignReason, u"Receipt");
    int index = 0;
    // The search finds Sig at 1 but not "sig", so it is case-sensitive, and a miss sets index to
    // -1.
    EXPECT_TRUE(list.IsFind(u"Sig", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.IsFind(u"sig", index));
    EXPECT_EQ(index, -1);

    TfrxPage page(nullptr);
    page.SetBounds(0, 0, 100, 100);
    pdf.StartPage(&page, 0);
    pdf.FinishPage(&page, 0);
    pdf.DoFinish();
    pdf.ExecuteIncremental();
    pdf.SetStream(nullptr);
    const std::string doc(reinterpret_cast<const char*>(stream.Memory()), std::size_t(stream.GetSize()));
    test::ExpectQpdfClean(doc);
    // %%EOF sits 7 bytes before the end, five for the marker and two after it. So
    // ExecuteIncremental appended no revision, and no /SigFlags was written.
    EXPECT_EQ(doc.rfind("%%EOF"), doc.size() - 7); // nothing appended
    EXPECT_EQ(doc.find("/SigFlags"), std::string::npos);
    // The list is empty once the export has finished.
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(PdfSignatureRequests, AVisibleSignatureViewKeepsItsLinkButAddsNoImage) {
    TBitmap bitmap;
    bitmap.SetSize(8, 8);
    TfrxDigitalSignatureView signature(nullptr);
    signature.SetBounds(10, 10, 100, 40);
    signature.SetKind(skVisible);
    signature.Picture()->SetGraphic(&bitmap);
    signature.SetURL(u"https://example.com/sign");
    TfrxPictureView picture(nullptr);
    picture.SetBounds(10, 60, 100, 40);
    picture.Picture()->SetGraphic(&bitmap);

    // The run with a plain picture view is the control: it shows that "/Subtype /Image" is found
    // when an image is written. Its absence in the other run therefore comes from the signature
    // view itself.
    for (const bool withPicture : {false, true}) {
        SCOPED_TRACE(withPicture);
        TfrxPDFExport pdf(TfrxNoRegister{});
        // Uncompressed streams keep the URI and subtype text searchable in the raw bytes.
        pdf.SetCompressed(false);
        const std::string doc = test::ExportPages(pdf, 1, 200, 200, [&](TfrxPDFExport& on, int) {
            on.ExportObject(&signature);
            if (withPicture)
                on.ExportObject(&picture);
        });
        test::ExpectQpdfClean(doc);
        EXPECT_NE(doc.find("/URI (https://example.com/sign)"), std::string::npos);
        // The picture beside it shows what an image would look like.
        EXPECT_EQ(doc.find("/Subtype /Image") != std::string::npos, withPicture);
    }
}

} // namespace
