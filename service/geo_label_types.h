#pragma once
// The label service's wire types: the request record TGeoLabelData with its country records
// TCountryInfo, the result document TResultInfo, the result list TResultArray and the
// enumerations TResultType, TImageType and TCODType.
//
// Field names, field order, field types, value names and documentation texts are the service's
// public contract: the SOAP layer reads and writes these types from their published fields and
// the service description is built from the same tables. A new object holds empty texts, zeros,
// false, no country records, no stream and codUnknown. The types add no behaviour of their own.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/rtl/reflection.h"
#include "platform/rtl/reflection_fields.h"
#include "remoting/core/ro_array.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_types.h"

namespace vgl {

/// Which label a result document is.
enum TResultType { resGeoLabel, resHazlqLabel, resSWAPLabel, resReceiptLabel, resReturnLabel };
VGL_DECLARE_ENUM(TResultType);
/// The picture format of an image answer. Every int is a value of the type (a fixed underlying
/// type), so an in-process caller's ordinal beyond imgGIF is a defined value that the service
/// answers with an empty result list, never undefined behaviour.
enum TImageType : int { imgBMP, imgJPEG, imgTIFF, imgGIF };
VGL_DECLARE_ENUM(TImageType);
/// The kind of cash on delivery. Every value but codNone, codUnknown included, counts as cash on
/// delivery.
enum TCODType { codUnknown, codNone, codCash, codCrossedCheque, codCreditCard };
VGL_DECLARE_ENUM(TCODType);

/// The default of ActWorkStationID and MiscSoftwareInfoText, and the built-in disclaimer sentence
/// that is the default of MiscDisclaimerText (see docs/DECISIONS.md).
inline constexpr const char16_t* DefaultWorkStationID = u"999";
inline constexpr const char16_t* DefaultSoftwareInfoText = u"VELMORA Labelprint";
/// The sentence fits the header memo of the label templates on one line (it is centred and does not
/// wrap, so a longer one loses its end).
inline constexpr const char16_t* DefaultDisclaimerText =
    u"DPD's terms and conditions of services apply; read them at www.dpd.com.";

/// A country: numeric and alpha-2 ISO 3166-1 codes, the printed name, membership of the EU.
class TCountryInfo : public TROComplexType {
    VGL_CLASS(TCountryInfo, TROComplexType)
    TCountryInfo() = default;

    std::int32_t Fiso_3166n = 0;
    String Fiso_3166a2;
    String Fcountryname;
    bool FIsEU = false;
};

/// The request record's fields, in wire order: type and name (the member is F<name>).
#define TGeoLabelData_FIELDS(X)                                                                                        \
    X(String, ParcelNumber)                                                                                            \
    X(String, ServiceCode)                                                                                             \
    X(String, ASCode)                                                                                                  \
    X(String, ProductName)                                                                                             \
    X(String, SendParcelRef1)                                                                                          \
    X(String, SendParcelRef2)                                                                                          \
    X(String, SendParcelRef3)                                                                                          \
    X(String, SendParcelRef4)                                                                                          \
    X(std::int32_t, ParcelRank)                                                                                        \
    X(std::int32_t, MPSCount)                                                                                          \
    X(String, MPSID)                                                                                                   \
    X(std::int32_t, DeclaredWeight_dg)                                                                                 \
    X(bool, HazLQ)                                                                                                     \
    X(bool, PrintSWAPLabel)                                                                                            \
    X(bool, PrintReceiptLabel)                                                                                         \
    X(bool, PrintReturnLabel)                                                                                          \
    X(String, RName1)                                                                                                  \
    X(String, RName2)                                                                                                  \
    X(String, RStreet)                                                                                                 \
    X(String, RPropNum)                                                                                                \
    X(String, RStreet2)                                                                                                \
    X(String, RZipCode)                                                                                                \
    X(String, RTown)                                                                                                   \
    X(std::unique_ptr<TCountryInfo>, RCountry)                                                                         \
    X(String, RContact)                                                                                                \
    X(String, RContactPho1)                                                                                            \
    X(String, RCustID)                                                                                                 \
    X(String, SCustAccNumber)                                                                                          \
    X(String, SName1)                                                                                                  \
    X(String, SName2)                                                                                                  \
    X(String, SStreet)                                                                                                 \
    X(String, SPropNum)                                                                                                \
    X(String, SZipCode)                                                                                                \
    X(String, STown)                                                                                                   \
    X(std::unique_ptr<TCountryInfo>, SCountry)                                                                         \
    X(String, SPhone)                                                                                                  \
    X(String, SDepot)                                                                                                  \
    X(String, SDepotName)                                                                                              \
    X(String, SDepotStreet)                                                                                            \
    X(String, SDepotPropNum)                                                                                           \
    X(String, SDepotZipCode)                                                                                           \
    X(String, SDepotTown)                                                                                              \
    X(std::unique_ptr<TCountryInfo>, SDepotCountry)                                                                    \
    X(String, SDepotPhone)                                                                                             \
    X(TCODType, CODType)                                                                                               \
    X(String, CODCurrency)                                                                                             \
    X(double, CODAmount)                                                                                               \
    X(String, CODPurpose)                                                                                              \
    X(String, RoutBarcodeId)                                                                                           \
    X(String, RoutBarcodePostcode)                                                                                     \
    X(String, RoutNetworkcode)                                                                                         \
    X(String, RoutServiceText)                                                                                         \
    X(String, RoutServiceMark)                                                                                         \
    X(String, RoutDDepotCountry)                                                                                       \
    X(String, RoutBUAlphaStr)                                                                                          \
    X(String, RoutDDepotStr)                                                                                           \
    X(String, RoutSSort)                                                                                               \
    X(String, RoutOSort)                                                                                               \
    X(String, RoutDSort)                                                                                               \
    X(String, RoutCSort)                                                                                               \
    X(String, RoutDCountry)                                                                                            \
    X(String, RoutVersion)                                                                                             \
    X(String, BarcodeString)                                                                                           \
    X(String, ActDepotNumber)                                                                                          \
    X(String, ActWorkStationID)                                                                                        \
    X(String, MiscDisclaimerText)                                                                                      \
    X(String, MiscSoftwareInfoText)

/// The longest texts the request's text fields may hold, in characters (code points: a character
/// outside the Basic Multilingual Plane counts once); a longer one is refused before any label work
/// starts (CheckGeoLabelTextLimits). The routing codes have the exact lengths their codes allow:
/// - a part of the routing code that the mapping joins into the 28-character BIC3 code
///   (ParcelNumber, ServiceCode, RoutBarcodeId, RoutBarcodePostcode, RoutNetworkcode): 28;
/// - the routing barcode given whole (BarcodeString): 64. Its caption, measured even though it is
///   not shown, must fit the barcode's 356 pixels: 70 digits do, 39 of the widest characters;
/// - the routing part's texts in large type (24 to 41 px): 64. Even the narrowest character of
///   the label font (0.14 em) takes 3.3 px there, so the 370 px routing line shows at most 112;
/// - but the sort codes RoutOSort and RoutDSort: 6, the digits their boxes hold at 24 points (a real
///   code has a few). They are centred in boxes at the ends of a row they share with two lines, so
///   a code of wider characters must fit its box too: the print refuses one that does not
///   ("txtRoutOSort does not fit"; three W or four M fit).
/// Every other text, the country records' too, is free text: 1000, what the Aztec content holds
/// (it fits its fields into 1000 characters by priority), but CODCurrency leaves room for the amount
/// after it (CheckCODAmountPrintsWhole). A label field shows what fits its width
/// (no line shows more than some 340 characters) and clips the rest, so a long name or disclaimer
/// still gives its label; the bound only keeps the work of a record small (every free text at
/// its limit together costs about what two labels do, bench/text_limits_bench.cpp).
inline constexpr std::size_t GeoLabelRoutingPartChars = 28;
inline constexpr std::size_t GeoLabelRoutingBarcodeChars = 64;
inline constexpr std::size_t GeoLabelRoutingTextChars = 64;
inline constexpr std::size_t GeoLabelSortCodeChars = 6;
inline constexpr std::size_t GeoLabelTextChars = 1000;

/// Every text field of TGeoLabelData with its limit, in field order.
#define TGeoLabelData_TEXT_LIMITS(X)                                                                                   \
    X(ParcelNumber, GeoLabelRoutingPartChars)                                                                          \
    X(ServiceCode, GeoLabelRoutingPartChars)                                                                           \
    X(ASCode, GeoLabelTextChars)                                                                                       \
    X(ProductName, GeoLabelTextChars)                                                                                  \
    X(SendParcelRef1, GeoLabelTextChars)                                                                               \
    X(SendParcelRef2, GeoLabelTextChars)                                                                               \
    X(SendParcelRef3, GeoLabelTextChars)                                                                               \
    X(SendParcelRef4, GeoLabelTextChars)                                                                               \
    X(MPSID, GeoLabelTextChars)                                                                                        \
    X(RName1, GeoLabelTextChars)                                                                                       \
    X(RName2, GeoLabelTextChars)                                                                                       \
    X(RStreet, GeoLabelTextChars)                                                                                      \
    X(RPropNum, GeoLabelTextChars)                                                                                     \
    X(RStreet2, GeoLabelTextChars)                                                                                     \
    X(RZipCode, GeoLabelTextChars)                                                                                     \
    X(RTown, GeoLabelTextChars)                                                                                        \
    X(RContact, GeoLabelTextChars)                                                                                     \
    X(RContactPho1, GeoLabelTextChars)                                                                                 \
    X(RCustID, GeoLabelTextChars)                                                                                      \
    X(SCustAccNumber, GeoLabelTextChars)                                                                               \
    X(SName1, GeoLabelTextChars)                                                                                       \
    X(SName2, GeoLabelTextChars)                                                                                       \
    X(SStreet, GeoLabelTextChars)                                                                                      \
    X(SPropNum, GeoLabelTextChars)                                                                                     \
    X(SZipCode, GeoLabelTextChars)                                                                                     \
    X(STown, GeoLabelTextChars)                                                                                        \
    X(SPhone, GeoLabelTextChars)                                                                                       \
    X(SDepot, GeoLabelTextChars)                                                                                       \
    X(SDepotName, GeoLabelTextChars)                                                                                   \
    X(SDepotStreet, GeoLabelTextChars)                                                                                 \
    X(SDepotPropNum, GeoLabelTextChars)                                                                                \
    X(SDepotZipCode, GeoLabelTextChars)                                                                                \
    X(SDepotTown, GeoLabelTextChars)                                                                                   \
    X(SDepotPhone, GeoLabelTextChars)                                                                                  \
    X(CODCurrency, GeoLabelTextChars)                                                                                  \
    X(CODPurpose, GeoLabelTextChars)                                                                                   \
    X(RoutBarcodeId, GeoLabelRoutingPartChars)                                                                         \
    X(RoutBarcodePostcode, GeoLabelRoutingPartChars)                                                                   \
    X(RoutNetworkcode, GeoLabelRoutingPartChars)                                                                       \
    X(RoutServiceText, GeoLabelRoutingTextChars)                                                                       \
    X(RoutServiceMark, GeoLabelRoutingTextChars)                                                                       \
    X(RoutDDepotCountry, GeoLabelRoutingTextChars)                                                                     \
    X(RoutBUAlphaStr, GeoLabelRoutingTextChars)                                                                        \
    X(RoutDDepotStr, GeoLabelRoutingTextChars)                                                                         \
    X(RoutSSort, GeoLabelRoutingTextChars)                                                                             \
    X(RoutOSort, GeoLabelSortCodeChars)                                                                                \
    X(RoutDSort, GeoLabelSortCodeChars)                                                                                \
    X(RoutCSort, GeoLabelRoutingTextChars)                                                                             \
    X(RoutDCountry, GeoLabelRoutingTextChars)                                                                          \
    X(RoutVersion, GeoLabelTextChars)                                                                                  \
    X(BarcodeString, GeoLabelRoutingBarcodeChars)                                                                      \
    X(ActDepotNumber, GeoLabelTextChars)                                                                               \
    X(ActWorkStationID, GeoLabelTextChars)                                                                             \
    X(MiscDisclaimerText, GeoLabelTextChars)                                                                           \
    X(MiscSoftwareInfoText, GeoLabelTextChars)

/// The request of every label operation: one parcel. It owns its three country records; an
/// element the request leaves out is absent (none).
class TGeoLabelData : public TROComplexType {
    VGL_CLASS(TGeoLabelData, TROComplexType)
    TGeoLabelData() = default;

    TGeoLabelData_FIELDS(VGL_DECLARE_FIELD)
};

/// One result document: which label it is and its bytes (PDF or image file), owned.
class TResultInfo : public TROComplexType {
    VGL_CLASS(TResultInfo, TROComplexType)
    TResultInfo() = default;

    TResultType FResultType = resGeoLabel;
    std::unique_ptr<TROBinaryMemoryStream> FResultBase64;
};

/// The result list: owns its items, which keep the order in which they were added.
class TResultArray : public TROArrayOf<TResultInfo> {
    VGL_CLASS(TResultArray, TROArrayOf<TResultInfo>)
    TResultArray() = default;
};

/// The largest numbers the parcel label prints whole. Its number memos are right-aligned and keep
/// the right end of a text too wide for them, which would show another, plausible number; the
/// label font's digits are all 0.456 em wide, so the widest text of a bound is its digits' count:
/// - ParcelRank and MPSCount: 999. txtPackages (55.9 px wide, 13 px type) leaves 53.9 px left of
///   its 2 px gap: "999 of 999" takes 52 px as the layout measures it, "999 of 1000" 58. A rank
///   below 1 prints as "1" or "?", a count below 1 as "1", so no negative number is printed.
/// - DeclaredWeight_dg: 99999, "999.99 Kg" in txtWeight (the same box) in 50 px; "1000.01 Kg"
///   takes 56. A weight of 0 or less prints nothing.
/// The address and French parcel labels have the same two boxes. (The cash-on-delivery amount
/// shares its line with the currency, a free text, and the kind of collection:
/// CheckCODAmountPrintsWhole measures the line.)
inline constexpr std::int32_t GeoLabelMaxParcels = 999;
inline constexpr std::int32_t GeoLabelMaxWeight_dg = 99999;

/// Every number field of TGeoLabelData that the label prints in a box of its own, with its bound,
/// in field order.
#define TGeoLabelData_NUMBER_BOUNDS(X)                                                                                 \
    X(ParcelRank, GeoLabelMaxParcels)                                                                                  \
    X(MPSCount, GeoLabelMaxParcels)                                                                                    \
    X(DeclaredWeight_dg, GeoLabelMaxWeight_dg)

/// Raises EROException for the first number of TGeoLabelData_NUMBER_BOUNDS above its bound:
/// "<field> holds <value>; at most <bound> can be printed".
void CheckGeoLabelNumbers(const TGeoLabelData& record);

/// Raises EROException for the first text field of `record` (field order, then the country
/// records' texts) that holds more characters (code points) than its limit: "<field> holds <n>
/// characters; at most <limit> are allowed", a country text named as "RCountry.countryname".
/// Reads nothing but the texts' code units, once.
void CheckGeoLabelTextLimits(const TGeoLabelData& record);

/// Adds the four classes and three enumerations to the remoting type registry's RTTI context, so
/// that the SOAP layer and the service description find them. Called once at start-up, before
/// the server starts; calling it again does nothing more.
void InitializeServiceTypes();

} // namespace vgl
