#pragma once
// Test printers for every test that prints through the printer layer: a recording print source
// (tests/platform/printing/support/recording_print_source.h) with named destinations, listed by
// the process-wide printer list as printers that record every call with its arguments. Each job
// keeps its pages as bitmaps at the printer's resolution.
//
//     TTestPrinters printers;                       // "beta" (the default) and "Alpha"
//     TfrxCustomPrinter* p = frxPrintersInstance().Printer();
//     ... print ...
//     printers.Jobs()[0].Pages[0].Bitmap->GetPixel(x, y);
//     printers.Calls()                              // {"beta", "BeginDoc", {}}, ...
//
// The test destinations (TestCapabilities): A4 (paper 9; margins 4, 3, 6 and 8 mm left, top,
// right and bottom), Letter (paper 1; 6.35 mm all round) and a 100 × 150 mm label (code 257, no
// margins), and custom sizes from 10 × 10 mm to 1 × 1 m; the sources "auto" (bin 7) and "tray-1" (bin 257); one-sided
// and both two-sided modes, two-sided on the long edge by default; 300 dpi; A4 portrait by default.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "report/foundation/printers.h"
#include "tests/platform/printing/support/recording_print_source.h"

namespace vgl::test {

/// The capabilities of a test destination (see above).
TPrintCapabilities TestCapabilities();

/// One call of a test printer: the printer's name, the operation and its arguments (numbers;
/// orientation as 0 or 1; WriteRAWDoc gives the number of bytes).
struct TPrinterCall {
    String Printer;
    String Name;
    std::vector<long double> Args;
    friend bool operator==(const TPrinterCall&, const TPrinterCall&) = default;
};

/// The calls of all test printers, in order.
class TPrinterCallLog {
public:
    void Add(TPrinterCall call);
    std::vector<TPrinterCall> Calls() const;
    void Clear();

private:
    mutable std::mutex FLock;
    std::vector<TPrinterCall> FCalls;
};

/// A printer that records each call in its log, then does it.
class TTestPrinter : public TfrxPrinter {
public:
    TTestPrinter(String name, String port, std::shared_ptr<TPrintSource> source, std::shared_ptr<TPrinterCallLog> log);

    void Init() override;
    void Abort() override;
    void BeginDoc() override;
    void BeginPage() override;
    void BeginRAWDoc() override;
    void EndDoc() override;
    void EndPage() override;
    void EndRAWDoc() override;
    void WriteRAWDoc(const RawByteString& buf) override;
    void SetViewParams(int paperSize, long double paperWidth, long double paperHeight,
                       TPrinterOrientation orientation) override;
    void SetPrintParams(int paperSize, long double paperWidth, long double paperHeight, TPrinterOrientation orientation,
                        int bin, int duplex, int copies) override;
    void PropertiesDlg() override;

private:
    void Log(const char16_t* name, std::vector<long double> args = {});
    std::shared_ptr<TPrinterCallLog> FLog;
};

/// Installs test printers for the lifetime of the object: the recording source with the given
/// destinations as the process's print source, TTestPrinter as the printers that lists make,
/// and a fresh process-wide list (made on its next use). The destructor restores the source and
/// the printer factory and frees the list. One at a time.
class TTestPrinters {
public:
    /// The destinations "beta" (the default) and "Alpha", both with TestCapabilities().
    TTestPrinters();
    explicit TTestPrinters(std::vector<std::pair<TPrintDestination, TPrintCapabilities>> destinations);
    ~TTestPrinters();
    TTestPrinters(const TTestPrinters&) = delete;
    TTestPrinters& operator=(const TTestPrinters&) = delete;

    TRecordingPrintSource& Source() { return *FSource; }
    std::shared_ptr<TRecordingPrintSource> SharedSource() const { return FSource; }
    /// Every job so far, in order.
    std::vector<TRecordedJob> Jobs() const { return FSource->Jobs(); }
    /// Every call of a test printer so far, in order.
    std::vector<TPrinterCall> Calls() const { return FLog->Calls(); }
    /// The names of the calls so far, in order.
    std::vector<String> CallNames() const;
    void ClearCalls() { FLog->Clear(); }

private:
    std::shared_ptr<TRecordingPrintSource> FSource;
    std::shared_ptr<TPrinterCallLog> FLog;
    std::shared_ptr<TPrintSource> FPreviousSource;
    TfrxPrinterFactory FPreviousFactory;
};

/// While it lives, the process prints through the CUPS scheduler of the client settings (a
/// TTestScheduler, or a TNoScheduler for none), and the process-wide printer list is made anew on
/// its next use; the destructor frees that list and puts the print source back.
class TProgramPrinters {
public:
    TProgramPrinters() : FPrevious(SetPrintSource(nullptr)) { FreePrintersInstance(); }
    ~TProgramPrinters() {
        FreePrintersInstance();
        SetPrintSource(std::move(FPrevious));
    }
    TProgramPrinters(const TProgramPrinters&) = delete;
    TProgramPrinters& operator=(const TProgramPrinters&) = delete;

private:
    std::shared_ptr<TPrintSource> FPrevious;
};

} // namespace vgl::test
