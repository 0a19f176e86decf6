// PDF security: the derived values against vectors computed independently (Python's hashlib and
// a small RC4) and checked with qpdf, and protected documents read by qpdf and poppler with
// either password, compared with the same document written without protection.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/font_registry.h"
#include "platform/rtl/streams.h"
#include "report/export/initialization.h"
#include "report/export/md5.h"
#include "report/export/pdf_export.h"
#include "report/export/pdf_security.h"
#include "report/foundation/initialization.h"
#include "report/model/memo_view.h"
#include "report/model/page_base.h"
#include "report/model/picture_view.h"
#include "tests/report/export/font_test_support.h"
#include "tests/report/export/pdf_export_setup.h"

using namespace vgl;
using vgl::test::ExportPages;
using vgl::test::PdfTool;

namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
    return BytesToHex(bytes, false);
}

/// The identifier bytes of the zero GUID's text, as the writer makes them.
std::array<std::uint8_t, 16> ZeroGuidFileID() {
    const std::string text = "{00000000-0000-0000-0000-000000000000}";
    std::array<std::uint8_t, 16> id;
    MD5Buf(text.data(), text.size(), id.data());
    return id;
}

struct KeyCase {
    const char* Name;
    const char* User;
    const char* Owner;
    std::int32_t P;
    const char* O;
    const char* U; ///< the first 16 bytes; the other 16 are 0
    const char* Key;
};

class PdfSecurityKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PdfSecurityKeys, EqualTheIndependentVectors) {
    const KeyCase& c = GetParam();
    const auto id = ZeroGuidFileID();
    ASSERT_EQ(Hex(id), "d95b92fca4405ad6f765cae2693d593f");
    const RawByteString owner = c.Owner;
    const TPDFSecurityKeys keys = PrepareSecurityKeys(c.User, owner, c.P, id);
    EXPECT_EQ(Hex(keys.FOPass), c.O);
    EXPECT_EQ(Hex(std::span(keys.FUPass).first(16)), c.U);
    EXPECT_EQ(Hex(std::span(keys.FUPass).last(16)), std::string(32, '0'));
    EXPECT_EQ(Hex(keys.FEncKey), c.Key);
    EXPECT_EQ(owner, c.Owner); // the caller's password is not changed
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, PdfSecurityKeys,
    ::testing::Values(KeyCase{"BothPasswords", "user", "owner", -4,
                              "0ba3835f88f90388e74e54584125ce142be0de24c6b0d37746e075b891756671",
                              "2d72615a4c4df271f2bed988c7049862", "c40a957d1af59dfbc463df6520ccfd53"},
                      KeyCase{"OnlyUserNoFlags", "user", "", -64,
                              "ce69e44fd4717582076b810914829e577152c3110ee581d65e53c64a4e8f578d",
                              "674bd024d1a2bb341d72ef26da0e7452", "dc7d546ee2d0213fb5c5108b30161f84"},
                      KeyCase{"OnlyOwner", "", "owner", -4,
                              "566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5",
                              "c7bc008d9cb6d492b37a75628500858c", "db84e027a2ccd5f52353d0c369e28f6e"},
                      KeyCase{"UserValueWithEscapes", "u56", "owner", -4,
                              "0be5d0051f081398dcb19f7d256bd6bd2e1bd702c69e6511feb6cb17b2d031eb",
                              "06288dd0e7aa09fa57849d427d2b0ae2", "6a31928993027be743860cda84296715"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(PdfSecurity, ObjectKeysPasswordLengthAndEncryption) {
    const auto id = ZeroGuidFileID();
    const TPDFSecurityKeys keys = PrepareSecurityKeys("user", "owner", -4, id);
    EXPECT_EQ(Hex(ObjectKey(keys.FEncKey, 3)), "52ef67b1a28985335f20e1fb18c25697");
    // Only the three low bytes of the number count.
    EXPECT_EQ(ObjectKey(keys.FEncKey, 3 + (1 << 24)), ObjectKey(keys.FEncKey, 3));
    EXPECT_NE(ObjectKey(keys.FEncKey, 3 + (1 << 16)), ObjectKey(keys.FEncKey, 3));

    // A password is cut to 32 bytes; an empty one is the pad string alone.
    const std::string long40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    const TPDFSecurityKeys cut = PrepareSecurityKeys(long40, "", -4, id);
    const TPDFSecurityKeys first32 = PrepareSecurityKeys(long40.substr(0, 32), "", -4, id);
    EXPECT_EQ(cut.FOPass, first32.FOPass);
    EXPECT_EQ(cut.FEncKey, first32.FEncKey);
    EXPECT_NE(PrepareSecurityKeys(long40.substr(0, 31), "", -4, id).FEncKey, first32.FEncKey);
    const auto pad = PDFPasswordPad();
    const TPDFSecurityKeys padOnly = PrepareSecurityKeys(RawByteString(pad.begin(), pad.end()), "owner", -4, id);
    EXPECT_EQ(Hex(padOnly.FEncKey), "db84e027a2ccd5f52353d0c369e28f6e"); // as with an empty user password

    // RC4 under the object's key: the same call decrypts, another object's key does not.
    const RawByteString text = "BT /F0 12 Tf (Muster) Tj ET";
    const RawByteString encrypted = EncryptObjectBytes(keys.FEncKey, 7, text);
    EXPECT_EQ(encrypted.size(), text.size());
    EXPECT_NE(encrypted, text);
    EXPECT_EQ(EncryptObjectBytes(keys.FEncKey, 7, encrypted), text);
    EXPECT_NE(EncryptObjectBytes(keys.FEncKey, 8, encrypted), text);
    EXPECT_EQ(EncryptObjectBytes(keys.FEncKey, 7, ""), "");
}

// ---- Protected documents ----------------------------------------------------------------------

class PdfSecurityExport : public test::TPdfExportTest {
protected:
    void SetUp() override {
        TPdfExportTest::SetUp();
        RegisterLabelFonts();
    }
};

/// A label page with a memo in each label face and a picture with an alpha channel (so a soft
/// mask), fonts embedded, with the clock and identifier fixed.
std::string LabelPage(TfrxPDFExport& pdf) {
    TfrxMemoView regular(nullptr);
    regular.SetBounds(12, 20, 300, 40);
    regular.Font().SetName(u"Arial Narrow");
    regular.Font().SetSize(12);
    regular.SetText(u"Muster GmbH\r\nD-01067 Dresden");
    TfrxMemoView bold(nullptr);
    bold.SetBounds(12, 80, 300, 30);
    bold.Font().SetName(u"Arial Narrow");
    bold.Font().SetSize(16);
    bold.Font().SetStyle({fsBold});
    bold.SetText(u"Paket 0190 5002 3456 15");
    TBitmap logo(40, 40, pf32bit);
    logo.SetAlphaFormat(afDefined);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* px = logo.ScanLine(y) + x * 4;
            px[0] = std::uint8_t(6 * y), px[1] = 0, px[2] = 255;
            px[3] = x < 20 ? 255 : 0;
        }
    TfrxPictureView picture(nullptr);
    picture.Picture()->SetGraphic(&logo);
    picture.SetBounds(20, 150, 40, 40);

    pdf.SetEmbeddedFonts(true);
    pdf.SetTransparency(true);
    return ExportPages(pdf, 1, 393, 577, [&](TfrxPDFExport& on, int) {
        for (TfrxView* view : std::initializer_list<TfrxView*>{&regular, &bold, &picture})
            on.ExportObject(view);
    });
}

std::string Protected(const RawByteString& user, const RawByteString& owner) {
    TfrxPDFExport pdf(nullptr);
    pdf.SetUserPassword(user);
    pdf.SetOwnerPassword(owner);
    return LabelPage(pdf);
}

/// `qpdf --check` with the password: clean, or its complaint.
std::string QpdfCheck(const std::string& document, const std::string& password) {
    const std::string check = PdfTool(document, "qpdf --check --password='" + password + "' {}");
    const bool clean = check.find("No syntax or stream encoding errors found") != std::string::npos &&
                       check.find("WARNING") == std::string::npos;
    return clean ? "clean" : check;
}

/// The document rewritten by qpdf (decrypted when protected), with a fixed identifier.
std::string Decrypted(const std::string& document, const std::string& password) {
    const test::TTempFile out(".pdf");
    PdfTool(document,
            "qpdf --decrypt --static-id --stream-data=preserve --password='" + password + "' {} " + out.Quoted());
    const test::Bytes bytes = test::ReadFile(out.Path().string());
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(PdfSecurityExport, OpensWithEitherPasswordAndDecryptsToThePlainDocument) {
    TfrxPDFExport plainFilter(nullptr);
    const std::string plain = LabelPage(plainFilter);
    const std::string secured = Protected("user", "owner");
    EXPECT_EQ(plain.find("/Encrypt"), std::string::npos);
    EXPECT_NE(secured.find("/Encrypt "), std::string::npos);
    EXPECT_NE(secured.find("/SMask "), std::string::npos);
    EXPECT_EQ(QpdfCheck(secured, "user"), "clean");
    EXPECT_EQ(QpdfCheck(secured, "owner"), "clean");
    EXPECT_NE(PdfTool(secured, "qpdf --check --password=wrong {}").find("invalid password"), std::string::npos);

    const std::string shown = PdfTool(secured, "qpdf --show-encryption --password=owner {}");
    EXPECT_NE(shown.find("R = 3"), std::string::npos) << shown;
    EXPECT_NE(shown.find("P = -4"), std::string::npos) << shown;
    EXPECT_NE(PdfTool(secured, "qpdf --show-encryption-key --show-encryption --password=user {}")
                  .find("c40a957d1af59dfbc463df6520ccfd53"),
              std::string::npos);

    // Every object, streams and strings alike, decrypts to the unprotected document's.
    const std::string decrypted = Decrypted(secured, "user");
    ASSERT_FALSE(decrypted.empty());
    EXPECT_EQ(decrypted, Decrypted(plain, ""));

    // Text, fonts and images read alike with the user password.
    const std::string text = PdfTool(plain, "pdftotext {} -");
    EXPECT_NE(text.find("Muster GmbH"), std::string::npos) << text;
    EXPECT_NE(text.find("Paket 0190 5002 3456 15"), std::string::npos) << text;
    EXPECT_EQ(PdfTool(secured, "pdftotext -upw user {} -"), text);
    EXPECT_EQ(PdfTool(secured, "pdffonts -upw user {}"), PdfTool(plain, "pdffonts {}"));
    const std::string images = PdfTool(plain, "pdfimages -list {}");
    EXPECT_NE(images.find("smask"), std::string::npos) << images;
    EXPECT_EQ(PdfTool(secured, "pdfimages -list -upw user {}"), images);
}

struct PermissionCase {
    const char* Name;
    std::optional<TfrxPDFEncBits> Flags; ///< none: a new filter's
    int P;
    bool Print;
};

class PdfSecurityPermissions : public PdfSecurityExport, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(PdfSecurityPermissions, TheDocumentAllowsWhatTheFlagsSay) {
    const PermissionCase& c = GetParam();
    TfrxPDFExport pdf(nullptr);
    pdf.SetUserPassword("user");
    if (c.Flags)
        pdf.SetProtectionFlags(*c.Flags);
    EXPECT_EQ(pdf.EncBits(), c.P);
    const std::string doc = LabelPage(pdf);
    EXPECT_NE(doc.find("\r\n/P " + std::to_string(c.P) + "\r\n"), std::string::npos);
    const std::string shown = PdfTool(doc, "qpdf --show-encryption --password=user {}");
    EXPECT_NE(shown.find("P = " + std::to_string(c.P) + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string("print low resolution: ") + (c.Print ? "allowed" : "not allowed")),
              std::string::npos)
        << shown;
    EXPECT_EQ(QpdfCheck(doc, "user"), "clean");
}

INSTANTIATE_TEST_SUITE_P(Flags, PdfSecurityPermissions,
                         ::testing::Values(PermissionCase{"NewFilter", std::nullopt, -4, true},
                                           PermissionCase{"None", TfrxPDFEncBits{}, -64, false},
                                           PermissionCase{"PrintAndCopy", TfrxPDFEncBits{ePrint, eCopy}, -44, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PdfSecurityExport, EncryptionDictionaryEscapesTheUserValue) {
    const std::string doc = Protected("u56", "owner");
    // U = 06 28 8d … 2b 0a e2 and 16 zero bytes: "(" and the line feed escaped.
    const std::string u = std::string("/U (\x06\\(\x8d\xd0\xe7\xaa\x09\xfa\x57\x84\x9d\x42\x7d\x2b\\n\xe2") +
                          std::string(16, '\0') + ")\r\n";
    const std::size_t encryption = doc.find("/Filter /Standard\r\n/V 2\r\n/R 3\r\n/Length 128\r\n/P -4\r\n/O (");
    ASSERT_NE(encryption, std::string::npos);
    EXPECT_NE(doc.find(u, encryption), std::string::npos);
    EXPECT_EQ(QpdfCheck(doc, "u56"), "clean");
    EXPECT_EQ(QpdfCheck(doc, "owner"), "clean");
}

TEST_F(PdfSecurityExport, LongPasswordsOwnerOnlyAndAReusedFilter) {
    // A password of 40 bytes opens with its first 32.
    const std::string long40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    const std::string longDoc = Protected(long40, "owner");
    EXPECT_EQ(QpdfCheck(longDoc, long40.substr(0, 32)), "clean");
    EXPECT_NE(PdfTool(longDoc, "qpdf --check --password=" + long40.substr(0, 31) + " {}").find("invalid password"),
              std::string::npos);

    // Only an owner password: anyone reads it, the owner has the key.
    const std::string ownerOnly = Protected("", "owner");
    EXPECT_NE(PdfTool(ownerOnly, "pdftotext {} -").find("Muster GmbH"), std::string::npos);
    EXPECT_EQ(QpdfCheck(ownerOnly, ""), "clean");
    EXPECT_EQ(QpdfCheck(ownerOnly, "owner"), "clean");

    // A filter exporting twice with another user password: the first one opens only the first
    // document, and the empty owner password stays empty.
    TfrxPDFExport pdf(nullptr);
    pdf.SetUserPassword("first");
    const std::string first = LabelPage(pdf);
    EXPECT_EQ(pdf.OwnerPassword(), "");
    pdf.SetUserPassword("second");
    const std::string second = LabelPage(pdf);
    EXPECT_EQ(pdf.OwnerPassword(), "");
    EXPECT_EQ(QpdfCheck(first, "first"), "clean");
    EXPECT_EQ(QpdfCheck(second, "second"), "clean");
    EXPECT_NE(PdfTool(second, "qpdf --check --password=first {}").find("invalid password"), std::string::npos);
    EXPECT_NE(PdfTool(second, "pdftotext -upw first {} -").find("Incorrect password"), std::string::npos);
}

} // namespace
