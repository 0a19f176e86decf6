#pragma once
// What the one-dimensional barcode sources share (report/model/barcode_*.cpp): the failure every
// symbology raises, the digit tests, and the encoders of the families that barcode_encoder.cpp
// dispatches to. Each family's file holds its tables and its encoder; Code 39/93 and Code 128
// answer through the functions of barcode_encoder.h.

#include "report/model/barcode_encoder.h"

namespace vgl::barcode_detail {

/// Raises "Invalid Barcode".
[[noreturn]] void InvalidBarcode();

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Raises "Invalid Barcode" unless every character is a digit.
void RequireDigits(const AnsiString& text);

// ---- 2 of 5 (barcode_two_of_five.cpp) ---------------------------------------------------

/// Interleaved 2 of 5 over an even number of digits, with start and stop; the Deutsche Post
/// codes use it too.
AnsiString Interleaved(const AnsiString& digits);
AnsiString EncodeInterleaved(AnsiString text, bool checksum, TfrxCheckSumMethod method);
AnsiString EncodeItf14(const AnsiString& text);
AnsiString EncodeIndustrial(const AnsiString& text);
AnsiString EncodeMatrix(const AnsiString& text);

// ---- EAN and UPC (barcode_ean_upc.cpp): `text` becomes the digits encoded ----------------

AnsiString EncodeEan8(AnsiString& text, bool checksum, TfrxCheckSumMethod method);
AnsiString EncodeEan13(AnsiString& text, bool checksum, TfrxCheckSumMethod method);
AnsiString EncodeUpcA(AnsiString& text, bool checksum, TfrxCheckSumMethod method);
AnsiString EncodeUpcE(AnsiString& text, bool checksum, TfrxCheckSumMethod method, bool e1);
AnsiString EncodeAddOn(AnsiString& text, bool checksum, std::size_t length);

// ---- Codabar (barcode_codabar.cpp) --------------------------------------------------------

AnsiString EncodeCodabar(const AnsiString& text);

// ---- MSI, Plessey and Pharmacode (barcode_plessey_msi.cpp) -------------------------------

AnsiString EncodeMsi(const AnsiString& text, bool checksum);
AnsiString EncodePlessey(const AnsiString& text, bool checksum);
AnsiString EncodePharmacode(const AnsiString& text);

// ---- Postal codes (barcode_postal.cpp; Intelligent Mail: barcode_intelligent_mail.h) -------

AnsiString EncodePostNet(const AnsiString& text);
/// Identcode and Leitcode; `text` becomes the digits with the separators of the printed form.
AnsiString EncodeDeutschePost(AnsiString& text, bool checksum, TfrxCheckSumMethod method, bool leitcode);

} // namespace vgl::barcode_detail
