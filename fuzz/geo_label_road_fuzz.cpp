// The label road end to end: a request record edited by the input is mapped onto a label module
// and printed to PDF, the parcel label and then the additional labels its flags ask for, as the
// service's print operations do, and the parcel label to a picture too. The input is a settings
// byte (bit 0: start from an empty record instead of the fixture parcel; bit 1: texts spelled
// from every bidirectional class and general category, fuzz/unicode_alphabet.h; bits 2 and 3:
// the picture's type, BMP, JPEG, TIFF or GIF; bit 4: the parcel label printed too, on a test
// printer that keeps its pages as pictures), then edits: a field number (in wire order, modulo
// the field count) and the field's new value (texts: a length byte, bit 7 repeating the text 64
// times, bit 6 taking code units as UTF-16 pairs, or with settings bit 1 the length counting the
// alphabet's picks, each one character or a run of one class; at most 4,096 code units;
// integers 4 bytes, amounts 8, flags and the COD type 1; a country: a byte, 0 for none, then its
// number, two texts and the EU flag). Every record maps; a print answers its document (a PDF or
// the picture's file) or an Exception of the project's family.
// links: vgl_service vgl_report_foundation_test_support
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/unicode_alphabet.h"
#include "labels/dpd_label_print.h"
#include "platform/rtl/datetime.h"
#include "service/geo_label_mapping.h"
#include "tests/labels/label_module_support.h"
#include "tests/report/foundation/support/test_printers.h"
#include "tests/service/geo_label_fixture.h"

using namespace vgl;

namespace {

/// The longest text an edit gives a field.
constexpr std::size_t kMaxTextUnits = 4096;

class TRecordEditor {
public:
    TRecordEditor(fuzz::FuzzInput& input, bool alphabet) : FInput(input), FAlphabet(alphabet) {}

    void Read(String& field) {
        const std::uint8_t head = FInput.Byte();
        const int length = head & 0x3F;
        String text;
        if (FAlphabet) {
            fuzz::TUnicodeAlphabet::Instance().Spell(FInput, text, length, kMaxTextUnits);
        } else {
            for (int i = 0; i < length; ++i) {
                if (head & 0x40) {
                    const std::uint8_t low = FInput.Byte();
                    text.push_back(Char(low | (FInput.Byte() << 8)));
                } else {
                    text.push_back(Char(FInput.Byte()));
                }
            }
        }
        field.clear();
        for (int i = 0; i < ((head & 0x80) ? 64 : 1) && field.size() + text.size() <= kMaxTextUnits; ++i)
            field += text;
    }
    void Read(std::int32_t& field) { field = std::int32_t(Word()); }
    void Read(double& field) {
        const std::uint64_t bits = std::uint64_t(Word()) | (std::uint64_t(Word()) << 32);
        std::memcpy(&field, &bits, sizeof field);
    }
    void Read(bool& field) { field = (FInput.Byte() & 1) != 0; }
    void Read(TCODType& field) { field = TCODType(FInput.Byte() % 5); }
    void Read(std::unique_ptr<TCountryInfo>& field) {
        if (FInput.Byte() == 0) {
            field.reset();
            return;
        }
        field = std::make_unique<TCountryInfo>();
        Read(field->Fiso_3166n);
        Read(field->Fiso_3166a2);
        Read(field->Fcountryname);
        Read(field->FIsEU);
    }

private:
    std::uint32_t Word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= std::uint32_t(FInput.Byte()) << (8 * i);
        return w;
    }
    fuzz::FuzzInput& FInput;
    bool FAlphabet;
};

using TFieldEdit = void (*)(TRecordEditor&, TGeoLabelData&);

#define VGL_FIELD_EDIT(Type, Name) [](TRecordEditor& e, TGeoLabelData& r) { e.Read(r.F##Name); },
const TFieldEdit FieldEdits[] = {TGeoLabelData_FIELDS(VGL_FIELD_EDIT)};
#undef VGL_FIELD_EDIT
constexpr std::size_t FieldCount = sizeof FieldEdits / sizeof FieldEdits[0];

TDateTime FixedClock() {
    return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0);
}

struct TSetUp {
    TSetUp() { test::StartLabelLibraries(); }
    test::TLabelFonts Fonts;
};

/// The first bytes of each target's document.
const char* Magic(TPrintTo target) {
    switch (target) {
    case prnBMP:
        return "BM";
    case prnJPEG:
        return "\xFF\xD8\xFF";
    case prnTIFF:
        return "II*";
    case prnGIF:
        return "GIF8";
    default:
        return "%PDF-";
    }
}

/// One print to `target`: its document in StreamPrinted, or an Exception of the project's family
/// and no stream.
void Print(TDMDPDLabelPrint& module, TPrintTo target, const std::function<bool(TPrintTo)>& print) {
    try {
        if (print(target)) {
            auto* stream = dynamic_cast<TMemoryStream*>(module.StreamPrinted.get());
            fuzz::Require(stream != nullptr);
            const auto bytes = stream->Bytes();
            const std::string magic = Magic(target);
            fuzz::Require(bytes.size() > magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0);
        }
    } catch (const Exception&) {
        fuzz::Require(module.StreamPrinted == nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TSetUp setUp;
    fuzz::FuzzInput input(data, size);
    const std::uint8_t settings = input.Byte();
    std::unique_ptr<TGeoLabelData> record = (settings & 1) ? std::make_unique<TGeoLabelData>() : test::FixtureRequest();
    const TPrintTo picture = std::array{prnBMP, prnJPEG, prnTIFF, prnGIF}[(settings >> 2) & 3];
    TRecordEditor editor(input, (settings & 2) != 0);
    // At most a few dozen edits, so that one input stays one request.
    for (int edits = 0; edits < 64 && !input.Rest().empty(); ++edits)
        FieldEdits[input.Byte() % FieldCount](editor, *record);

    TDMDPDLabelPrint module(nullptr);
    module.Clear();
    fuzz::Guarded([&] {
        MapGeoLabelData(*record, module, FixedClock);
        const auto geoLabel = [&](TPrintTo target) { return module.PrintGeoLabel(target); };
        Print(module, prnPDF, geoLabel);
        Print(module, picture, geoLabel);
        if (settings & 0x10) {
            const test::TTestPrinters printers; // in the spooler's stead
            try {
                module.PrintGeoLabel(prnPrinter);
            } catch (const Exception&) {
            }
        }
        if (record->FHazLQ)
            Print(module, prnPDF,
                  [&](TPrintTo target) { return module.PrintLimitedQtyLabel(record->FParcelNumber, target); });
        if (record->FPrintSWAPLabel)
            Print(module, prnPDF, [&](TPrintTo target) { return module.PrintSWAPLabel(target); });
        if (record->FPrintReceiptLabel)
            Print(module, prnPDF, [&](TPrintTo target) { return module.PrintReceiptLabel(target); });
        if (record->FPrintReturnLabel)
            Print(module, prnPDF, [&](TPrintTo target) { return module.PrintReturnLabel(target); });
    });
    return 0;
}
