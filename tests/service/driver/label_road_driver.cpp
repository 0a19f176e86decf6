// The label road as a program of its own, for the test that runs it under valgrind
// (tests/service/label_road_memory_test.cpp). Each argument names a record: "Unclosed" (the
// receiver's name that ended the service) or a row of FormattingRecordRows() ("RLO_62"). Each
// record is mapped onto a label module as the service maps it and printed to PDF and to BMP: the
// parcel label, then the return label. One line a print: the record, the target and the
// document's size or the refusal. Exits 0 when every print ended in a document or an exception of
// the project's, 2 for a record it does not know.

#include <cstdio>
#include <string>

#include "labels/dpd_label_print.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "service/geo_label_mapping.h"
#include "tests/labels/label_module_support.h"
#include "tests/service/formatting_records.h"

using namespace vgl;

namespace {

std::unique_ptr<TGeoLabelData> Record(const std::string& name) {
    if (name == "Unclosed")
        return test::UnclosedFormattingRecord();
    for (const test::TFormattingRecordRow& row : test::FormattingRecordRows())
        if (row.Name == name)
            return test::FormattingRecord(*row.Kind, row.Count);
    return nullptr;
}

void Print(const std::string& name, const char* what, TDMDPDLabelPrint& module,
           bool (TDMDPDLabelPrint::*print)(TPrintTo), TPrintTo target) {
    try {
        (module.*print)(target);
        std::printf("%s %s %s: %lld bytes\n", name.c_str(), what, target == prnPDF ? "PDF" : "BMP",
                    static_cast<long long>(module.StreamPrinted ? module.StreamPrinted->GetSize() : -1));
    } catch (const Exception& e) {
        std::printf("%s %s %s: refused: %s\n", name.c_str(), what, target == prnPDF ? "PDF" : "BMP", e.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    test::StartLabelLibraries();
    test::TLabelFonts fonts;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        std::unique_ptr<TGeoLabelData> record = Record(name);
        if (!record) {
            std::fprintf(stderr, "no record %s\n", name.c_str());
            return 2;
        }
        TDMDPDLabelPrint module(nullptr);
        module.Clear();
        MapGeoLabelData(*record, module, [] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0); });
        for (const TPrintTo target : {prnPDF, prnBMP}) {
            Print(name, "parcel", module, &TDMDPDLabelPrint::PrintGeoLabel, target);
            Print(name, "return", module, &TDMDPDLabelPrint::PrintReturnLabel, target);
        }
    }
    return 0;
}
