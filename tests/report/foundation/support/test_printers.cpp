/*
 * Builds the fake printer setup that printing tests run against. TestCapabilities fills in one set
 * of destination capabilities. TTestPrinter wraps each TfrxPrinter operation and adds an entry to
 * a shared TPrinterCallLog before handing the call to the base class. TTestPrinters puts a
 * recording source and a factory that makes TTestPrinter objects in place of the process-wide
 * source and factory, and puts both back on destruction. Both the constructor and the destructor
 * free the process-wide printer list, so the list is always rebuilt from whichever source and
 * factory are active.
 */
#include "tests/report/foundation/support/test_printers.h"

namespace vgl::test {

TPrintCapabilities TestCapabilities() {
    TPrintCapabilities caps;
    // Each size is written in hundredths of a millimetre: 21000 × 29700 is the 210 × 297 mm of the
    // A4 identifier. The four numbers after the size are the margins in the same unit.
    caps.Media = {
        {u"iso_a4_210x297mm", u"A4", 21000, 29700, 400, 300, 600, 800},
        {u"na_letter_8.5x11in", u"US Letter", 21590, 27940, 635, 635, 635, 635},
        {u"om_label_100x150mm", u"Label 100 x 150 mm", 10000, 15000, 0, 0, 0, 0},
    };
    // The default is a copy of the A4 entry, so it must be set after Media is filled.
    caps.DefaultMedia = caps.Media[0];
    // 1000 to 100000 hundredths is the 10 mm to 1 m range for custom sizes.
    caps.CustomSizes = TPrintSizeRange{1000, 1000, 100000, 100000};
    caps.Sources = {u"auto", u"tray-1"};
    caps.DefaultSource = u"auto";
    caps.Sides = {u"one-sided", u"two-sided-long-edge", u"two-sided-short-edge"};
    caps.DefaultSides = u"two-sided-long-edge";
    caps.DefaultResolution = Point(300, 300);
    caps.DefaultOrientation = oriPortrait;
    return caps;
}

void TPrinterCallLog::Add(TPrinterCall call) {
    // The lock lets printers on different threads append to the one shared log without losing
    // entries.
    std::lock_guard lock(FLock);
    FCalls.push_back(std::move(call));
}

std::vector<TPrinterCall> TPrinterCallLog::Calls() const {
    std::lock_guard lock(FLock);
    // Returns a copy made under the lock, so the caller can walk it while other printers keep
    // adding calls.
    return FCalls;
}

void TPrinterCallLog::Clear() {
    std::lock_guard lock(FLock);
    FCalls.clear();
}

TTestPrinter::TTestPrinter(String name, String port, std::shared_ptr<TPrintSource> source,
                           std::shared_ptr<TPrinterCallLog> log)
    : TfrxPrinter(std::move(name), std::move(port), std::move(source)), FLog(std::move(log)) {}

void TTestPrinter::Log(const char16_t* name, std::vector<long double> args) {
    // Each entry carries the printer's own name, so one log can tell apart calls from several
    // printers.
    FLog->Add(TPrinterCall{Name(), name, std::move(args)});
}

void TTestPrinter::Init() {
    // Logging comes before the base call, so the call is recorded even when the base operation
    // throws.
    Log(u"Init");
    TfrxPrinter::Init();
}

void TTestPrinter::Abort() {
    Log(u"Abort");
    TfrxPrinter::Abort();
}

void TTestPrinter::BeginDoc() {
    Log(u"BeginDoc");
    TfrxPrinter::BeginDoc();
}

void TTestPrinter::BeginPage() {
    Log(u"BeginPage");
    TfrxPrinter::BeginPage();
}

void TTestPrinter::BeginRAWDoc() {
    Log(u"BeginRAWDoc");
    TfrxPrinter::BeginRAWDoc();
}

void TTestPrinter::EndDoc() {
    Log(u"EndDoc");
    TfrxPrinter::EndDoc();
}

void TTestPrinter::EndPage() {
    Log(u"EndPage");
    TfrxPrinter::EndPage();
}

void TTestPrinter::EndRAWDoc() {
    Log(u"EndRAWDoc");
    TfrxPrinter::EndRAWDoc();
}

void TTestPrinter::WriteRAWDoc(const RawByteString& buf) {
    // Only the buffer's byte count is recorded, not its contents.
    Log(u"WriteRAWDoc", {(long double)buf.size()});
    TfrxPrinter::WriteRAWDoc(buf);
}

void TTestPrinter::SetViewParams(int paperSize, long double paperWidth, long double paperHeight,
                                 TPrinterOrientation orientation) {
    // The paper size code and the orientation are stored as numbers, because an entry holds only
    // long double arguments.
    Log(u"SetViewParams", {(long double)paperSize, paperWidth, paperHeight, (long double)orientation});
    TfrxPrinter::SetViewParams(paperSize, paperWidth, paperHeight, orientation);
}

void TTestPrinter::SetPrintParams(int paperSize, long double paperWidth, long double paperHeight,
                                  TPrinterOrientation orientation, int bin, int duplex, int copies) {
    Log(u"SetPrintParams", {(long double)paperSize, paperWidth, paperHeight, (long double)orientation, (long double)bin,
                            (long double)duplex, (long double)copies});
    TfrxPrinter::SetPrintParams(paperSize, paperWidth, paperHeight, orientation, bin, duplex, copies);
}

void TTestPrinter::PropertiesDlg() {
    Log(u"PropertiesDlg");
    TfrxPrinter::PropertiesDlg();
}

// "beta" is listed before "Alpha" and the two names differ in case.
TTestPrinters::TTestPrinters()
    : TTestPrinters({{TPrintDestination{u"beta", true, u"file:///dev/null", u"Test printer"}, TestCapabilities()},
                     {TPrintDestination{u"Alpha", false, u"file:///dev/null", u"Test printer"}, TestCapabilities()}}) {}

TTestPrinters::TTestPrinters(std::vector<std::pair<TPrintDestination, TPrintCapabilities>> destinations)
    : FSource(std::make_shared<TRecordingPrintSource>()), FLog(std::make_shared<TPrinterCallLog>()) {
    for (auto& [destination, capabilities] : destinations)
        FSource->AddDestination(std::move(destination), std::move(capabilities));
    // The previous source is kept so the destructor can put it back.
    FPreviousSource = SetPrintSource(FSource);
    FPreviousFactory =
        SetPrinterFactory([log = FLog](const String& name, const String& port, std::shared_ptr<TPrintSource> source) {
            return std::make_unique<TTestPrinter>(name, port, std::move(source), log);
        });
    // Frees any list built earlier, so the next use builds one from the test source and factory.
    FreePrintersInstance();
}

TTestPrinters::~TTestPrinters() {
    // The list of test printers is freed before the factory and source go back, so no later use
    // can reach test printers.
    FreePrintersInstance();
    SetPrinterFactory(std::move(FPreviousFactory));
    SetPrintSource(std::move(FPreviousSource));
}

std::vector<String> TTestPrinters::CallNames() const {
    std::vector<String> names;
    for (const TPrinterCall& call : Calls())
        names.push_back(call.Name);
    return names;
}

} // namespace vgl::test
