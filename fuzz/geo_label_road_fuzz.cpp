// The label road end to end: a request record edited by the input is mapped onto a label module
// and printed to PDF, the parcel label and then the additional labels its flags ask for, as the
// service's print operations do. The input is a settings byte (bit 0: start from an empty record
// instead of the fixture parcel), then edits: a field number (in wire order, modulo the field
// count) and the field's new value (texts: a length byte, bit 7 repeating the text 64 times,
// bit 6 taking code units as UTF-16 pairs; integers 4 bytes, amounts 8, flags and the COD type
// 1; a country: a byte, 0 for none, then its number, two texts and the EU flag). Every record
// maps; a print answers a PDF or an Exception of the project's family.
// links: vgl_service
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "labels/dpd_label_print.h"
#include "platform/rtl/datetime.h"
#include "service/geo_label_mapping.h"
#include "tests/labels/label_module_support.h"
#include "tests/service/geo_label_fixture.h"

using namespace vgl;

namespace {

class TRecordEditor {
public:
    explicit TRecordEditor(fuzz::FuzzInput& input) : FInput(input) {}

    void Read(String& field) {
        const std::uint8_t head = FInput.Byte();
        const int length = head & 0x3F;
        String text;
        for (int i = 0; i < length; ++i) {
            if (head & 0x40) {
                const std::uint8_t low = FInput.Byte();
                text.push_back(Char(low | (FInput.Byte() << 8)));
            } else {
                text.push_back(Char(FInput.Byte()));
            }
        }
        field.clear();
        for (int i = 0; i < ((head & 0x80) ? 64 : 1); ++i)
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

/// One print: a PDF in StreamPrinted, or an Exception of the project's family and no stream.
void Print(TDMDPDLabelPrint& module, const std::function<bool()>& print) {
    try {
        if (print()) {
            auto* stream = dynamic_cast<TMemoryStream*>(module.StreamPrinted.get());
            fuzz::Require(stream != nullptr);
            const auto bytes = stream->Bytes();
            fuzz::Require(bytes.size() > 5 && std::memcmp(bytes.data(), "%PDF-", 5) == 0);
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
    TRecordEditor editor(input);
    // At most a few dozen edits, so that one input stays one request.
    for (int edits = 0; edits < 64 && !input.Rest().empty(); ++edits)
        FieldEdits[input.Byte() % FieldCount](editor, *record);

    TDMDPDLabelPrint module(nullptr);
    module.Clear();
    fuzz::Guarded([&] {
        MapGeoLabelData(*record, module, FixedClock);
        Print(module, [&] { return module.PrintGeoLabel(prnPDF); });
        if (record->FHazLQ)
            Print(module, [&] { return module.PrintLimitedQtyLabel(record->FParcelNumber, prnPDF); });
        if (record->FPrintSWAPLabel)
            Print(module, [&] { return module.PrintSWAPLabel(prnPDF); });
        if (record->FPrintReceiptLabel)
            Print(module, [&] { return module.PrintReceiptLabel(prnPDF); });
        if (record->FPrintReturnLabel)
            Print(module, [&] { return module.PrintReturnLabel(prnPDF); });
    });
    return 0;
}
