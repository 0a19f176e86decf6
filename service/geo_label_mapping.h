#pragma once
// The request-to-label mapping: one request record onto a cleared label module, which every
// label and Aztec operation of the service runs once before it prints or builds anything.

#include <cstdint>
#include <functional>
#include <optional>

#include "labels/dpd_label_print.h"
#include "platform/rtl/datetime.h"
#include "service/geo_label_types.h"

namespace vgl {

/// The clock the mapping reads the current local date and time from; Now() when empty.
using TGeoLabelClock = std::function<TDateTime()>;

/// The most digits a cash-on-delivery amount prints before its point: with its two decimals that
/// makes 15 significant digits, as many as a double keeps of any decimal number, so a longer
/// amount could print another amount than the one sent.
inline constexpr std::size_t GeoLabelMaxCODDigits = 13;

/// Fills `module` (cleared just before) from `record`: the label flags, the text lists (one line
/// per printed line), the routing barcode text Bic3BarcodeTxt as 8-bit text in the system ANSI
/// code page, and the Aztec builder's parcel flags, fields and blocks S01 and S02. Numbers and
/// the date in the origin line ("yy/mm/dd hh:nn", from `clock`) use fixed formats with "." as
/// decimal separator, whatever the host. No value is checked: missing data gives empty lines or
/// fields, and an absent country record drops exactly the parts that need it. A text that
/// becomes one label line (every one but RCustID, whose field holds two) has each line break
/// (every mandatory break of Unicode's line breaking: CR, LF, VT, FF, NEL, U+2028, U+2029) and
/// TAB printed as one blank and every other control left out (OneLabelLine,
/// labels/label_layout.h), so that a line break sent inside a name cannot push the address's last
/// lines (the country) off the label; the print road holds each list line to one printed line
/// too. The Aztec content and the routing barcode get the values as sent.
///
/// Writes four defaults back into the record: MPSCount 1 when below 1, ActWorkStationID "999",
/// MiscDisclaimerText the built-in disclaimer sentence and MiscSoftwareInfoText
/// "VELMORA Labelprint" when they are empty. Raises nothing of its own; an exception of the
/// module's lists or of the Aztec builder goes to the caller.
void MapGeoLabelData(TGeoLabelData& record, TDMDPDLabelPrint& module, const TGeoLabelClock& clock = {});

/// Raises EROException when the parcel label of `module` would not print the cash-on-delivery
/// line of `record` whole. Its memo txtOptCODAmount is left-aligned and shows the currency (a free
/// text), the amount and the kind of collection on one line (CODAmountText), so the line is
/// measured in the memo with the label's own text measurement: it must fit the memo (CalcWidth at
/// most Width). The amount is printed in digits with two decimals, and at most
/// GeoLabelMaxCODDigits before the point, so that what is printed is the amount to the cent; an
/// amount the number format gives in exponent form (1E18 and beyond) or that is no number (NaN,
/// an infinity) is refused whatever the room. The fault names the amount as the format gives it
/// and the widest amount of nines that may be printed with the record's currency and kind:
/// "CODAmount holds 1000.00; with its CODCurrency and CODType at most 999.99 can be printed" ("at
/// least -999.99" for an amount below 0; "... no amount can be printed" when not even "0.00"
/// fits). Nothing is checked without cash on delivery (codNone), where no amount is printed. The
/// memo's text is left as it was.
void CheckCODAmountPrintsWhole(const TGeoLabelData& record, TDMDPDLabelPrint& module);

/// Raises EROException for the first text of `record` (its text fields in field order, then the
/// country records' texts) that holds a character no installed font prints, which the label would
/// show as an empty box (FirstUndrawnCharacter of the label font, font_fallback.h): "RName1 holds
/// U+E000 (character 6), which no installed font can print" (the place counted in the text as
/// sent). Line breaks (which print as blanks, OneLabelLine), controls and default-ignorable
/// characters (which print nothing) pass, as every character that the label font or a fallback
/// face draws does.
void CheckGeoLabelCharacters(const TGeoLabelData& record);

// ---- The mapping's pure steps: each text it composes, from the values it is made of ----------

/// The service code left-filled with "0" to three characters; a longer code stays as it is.
String ServiceCode3(const String& code);
/// The street line of an address, built only when street or house number is given: the house
/// number first in France (250), else after the street; trimmed.
std::optional<String> StreetLine(const TCountryInfo* country, const String& street, const String& number);
/// Postcode and town, after the country's alpha-2 code and " - " when the record gives one.
String PlaceLine(const TCountryInfo* country, const String& zipCode, const String& town);
/// The routing barcode text: BarcodeString when given, else RoutBarcodeId, RoutBarcodePostcode,
/// ParcelNumber, the three-character service code and RoutNetworkcode joined.
String RoutingBarcodeText(const TGeoLabelData& record);
/// The service code, "/" and ASCode when given, "-", RoutDCountry, "-", RoutBarcodePostcode.
String ServiceCodeAndDestination(const TGeoLabelData& record);
/// The rank of the parcel: ParcelRank when 1 or more, else "1" for a shipment of one, else "?".
String RankText(std::int32_t parcelRank, std::int32_t mpsCount);
/// The printed weight, "12.5 Kg" for 1250; empty for no weight (0 or less).
String WeightText(std::int32_t declaredWeight_dg);
/// The Aztec content's weight, "12.50KG" for 1250 (also for 0 or less).
String DeclaredWeightField(std::int32_t declaredWeight_dg);
/// The printed cash-on-delivery amount: currency, amount with two decimals and the kind of
/// collection ("EUR 12.50  cash"), trimmed.
String CODAmountText(TCODType type, const String& currency, double amount);
/// The cash-on-delivery amount as the label prints it, "12.50" for 12.5.
String CODAmountNumber(double amount);
/// The return label's line: ParcelNumber and each given reference, joined by ", ".
String ReturnReferenceLine(const TGeoLabelData& record);

} // namespace vgl
