#pragma once
// TfsSysFunctions: the built-in vocabulary every script starts with (elementary types, True,
// False, nil, Null, the string and array helpers, the exception variables, the built-in
// functions in six categories and the Variant type codes). It is the first registration module.
//
// Where a function meets a value outside its domain it raises, never returning a value that would
// only reach a label's text: DaysInMonth of a month outside 1..12 and Chr of a code outside
// 0..65535 raise EConvertError, SetLength of a negative length ERangeError, Trunc outside the
// 64-bit range, Sqrt below 0 and Ln below 0 EInvalidOp ("Invalid floating point operation"), Ln
// of 0 EZeroDivide ("Floating point division by zero"). Ord('') is 0; SetLength fills with
// blanks; Copy, Delete and Insert clip positions to the text. StrToFloat and ValidFloat accept
// of "." and "," only the decimal separator of the format settings. Random draws from a
// generator per thread and Randomize reseeds the calling thread's; ShowMessage writes to the
// message log (ErrorMessageBox); CreateOleObject makes an object of the process's automation
// registry. Inc and Dec use the value arithmetic of script_values.h.

#include <memory>

#include "script/engine/script.h"

namespace vgl {

class TfsSysFunctions : public TfsRTTIModule {
public:
    explicit TfsSysFunctions(TfsScript* script);

    const String FCatConv = u"ctConv";
    const String FCatDate = u"ctDate";
    const String FCatFormat = u"ctFormat";
    const String FCatMath = u"ctMath";
    const String FCatOther = u"ctOther";
    const String FCatStr = u"ctString";
};

/// The module factory the registry lists first.
std::unique_ptr<TfsRTTIModule> fsCreateSysFunctions(TfsScript* script);

} // namespace vgl
