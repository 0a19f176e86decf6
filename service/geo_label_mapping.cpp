#include "service/geo_label_mapping.h"

#include <optional>

#include "labels/label_layout.h"
#include "platform/graphics/font_fallback.h"
#include "platform/graphics/font_registry.h"
#include "platform/graphics/label_fonts.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"

namespace vgl {

namespace {

/// A text list set to, or given one more line of, a text that is one label line.
void Set(TStrings& list, const String& value) {
    TDMDPDLabelPrint::SetText(list, OneLabelLine(value));
}

void Add(TStrings& list, const String& value) {
    TDMDPDLabelPrint::AddLine(list, OneLabelLine(value));
}

void SetField(TDPDAztecField* field, const String& value) {
    field->SetFieldValue(value);
}

Char EUFlag(const TCountryInfo* country) {
    return country && country->FIsEU ? u'1' : u'0';
}

/// Numbers with "." as decimal separator and no thousands separator, whatever the host.
const TFormatSettings& FixedFormat() {
    static const TFormatSettings fs = [] {
        TFormatSettings f = TFormatSettings::Create();
        f.DateSeparator = u'/';
        f.TimeSeparator = u':';
        f.DecimalSeparator = u'.';
        return f;
    }();
    return fs;
}

/// True when the one-line text of `memo` prints whole: its width, as the layout measures it, lies
/// inside the box from the gap at the edge the text is aligned to (the box cuts the rest).
bool NumberTextFits(TfrxCustomMemoView& memo) {
    return memo.CalcWidth() - memo.GetTextGapWidth() + memo.GapX() <= memo.Width();
}

/// The words after the amount that say how it is collected; they begin with two blanks.
const char16_t* CODKindSuffix(TCODType type) {
    switch (type) {
    case codCash:
        return u"  cash";
    case codCrossedCheque:
        return u"  crossed cheque";
    case codCreditCard:
        return u"  credit card";
    default:
        return u"";
    }
}

/// The cash-on-delivery line with the amount as text.
String CODLine(TCODType type, const String& currency, const String& amount) {
    return Trim(currency + u" " + amount + CODKindSuffix(type));
}

/// The digits before the point of an amount the number format gave in plain digits ("-12.50":
/// 2); none for one in exponent form or no number ("1E20", "NAN", "-INF").
std::optional<std::size_t> PlainAmountDigits(const String& amount) {
    const std::size_t from = amount.starts_with(u"-") ? 1 : 0;
    const std::size_t point = amount.find(u'.');
    if (point == String::npos || point == from)
        return std::nullopt;
    for (std::size_t i = from; i < amount.size(); ++i)
        if (i != point && (amount[i] < u'0' || amount[i] > u'9'))
            return std::nullopt;
    return point - from;
}

} // namespace

String ServiceCode3(const String& code) {
    return code.size() < 3 ? String(3 - code.size(), u'0') + code : code;
}

std::optional<String> StreetLine(const TCountryInfo* country, const String& street, const String& number) {
    if (street.empty() && number.empty())
        return std::nullopt;
    if (country && country->Fiso_3166n == 250)
        return Trim(number + u" " + street);
    return Trim(street + u" " + number);
}

String PlaceLine(const TCountryInfo* country, const String& zipCode, const String& town) {
    String place = Trim(zipCode + u" " + town);
    if (country && !country->Fiso_3166a2.empty())
        return country->Fiso_3166a2 + u" - " + place;
    return place;
}

String RoutingBarcodeText(const TGeoLabelData& r) {
    if (!r.FBarcodeString.empty())
        return r.FBarcodeString;
    return r.FRoutBarcodeId + r.FRoutBarcodePostcode + r.FParcelNumber + ServiceCode3(r.FServiceCode) +
           r.FRoutNetworkcode;
}

String ServiceCodeAndDestination(const TGeoLabelData& r) {
    return ServiceCode3(r.FServiceCode) + (r.FASCode.empty() ? String() : u"/" + r.FASCode) + u"-" + r.FRoutDCountry +
           u"-" + r.FRoutBarcodePostcode;
}

String RankText(std::int32_t parcelRank, std::int32_t mpsCount) {
    return parcelRank >= 1 ? IntToStr(parcelRank) : mpsCount == 1 ? u"1" : u"?";
}

String WeightText(std::int32_t declaredWeight_dg) {
    if (declaredWeight_dg <= 0)
        return {};
    return FormatFloat(u"#0.##", static_cast<long double>(declaredWeight_dg) / 100, FixedFormat()) + u" Kg";
}

String DeclaredWeightField(std::int32_t declaredWeight_dg) {
    return FormatFloat(u"#0.00", static_cast<long double>(declaredWeight_dg) / 100, FixedFormat()) + u"KG";
}

String CODAmountText(TCODType type, const String& currency, double amount) {
    return CODLine(type, currency, CODAmountNumber(amount));
}

String CODAmountNumber(double amount) {
    return FormatFloat(u"#0.00", amount, FixedFormat());
}

void CheckCODAmountPrintsWhole(const TGeoLabelData& r, TDMDPDLabelPrint& module) {
    if (r.FCODType == codNone)
        return;
    auto* memo = dynamic_cast<TfrxCustomMemoView*>(module.frxGeoLabel()->FindObject(StringView(u"txtOptCODAmount")));
    if (!memo)
        return;
    TStringList kept;
    kept.Assign(memo->Lines());
    // The line as the mapping sets it, with the amount given as text.
    const auto fits = [&](const String& amount) {
        memo->SetText(OneLabelLine(CODLine(r.FCODType, r.FCODCurrency, amount)));
        return NumberTextFits(*memo);
    };
    const String amount = CODAmountNumber(r.FCODAmount);
    const std::optional<std::size_t> digits = PlainAmountDigits(amount);
    const bool whole = digits && *digits <= GeoLabelMaxCODDigits && fits(amount);
    String widest;
    if (!whole) {
        // The widest amount of nines that fits, with the sign of the one given; the first digit
        // count that does not fit ends the search (every digit has the same advance).
        const String sign = r.FCODAmount < 0 ? u"-" : u"";
        for (String nines = u"9"; nines.size() <= GeoLabelMaxCODDigits && fits(sign + nines + u".99"); nines += u'9')
            widest = sign + nines + u".99";
    }
    memo->Lines().Assign(kept);
    if (whole)
        return;
    if (widest.empty())
        throw EROException(u"CODAmount holds %s; with its CODCurrency and CODType no amount can be printed", {amount});
    throw EROException(r.FCODAmount < 0
                           ? u"CODAmount holds %s; with its CODCurrency and CODType at least %s can be printed"
                           : u"CODAmount holds %s; with its CODCurrency and CODType at most %s can be printed",
                       {amount, widest});
}

void CheckGeoLabelCharacters(const TGeoLabelData& record) {
    const TFontMatch font = FindFont(LabelFontFamily, false, false);
    const auto check = [&font](const String& sent, StringView field) {
        // As the label prints it: a line break in any field prints as a blank or ends its line,
        // a control as nothing.
        const String text = OneLabelLine(sent);
        const std::optional<char32_t> undrawn = FirstUndrawnCharacter(font, text);
        if (!undrawn)
            return;
        // Its place counted in characters, from 1.
        std::int64_t place = 1;
        for (std::size_t i = 0; i < sent.size() && CodePointAt(sent, i) != *undrawn; ++i, ++place)
            if (IsSurrogatePairAt(sent, i))
                ++i;
        throw EROException(u"%s holds U+%s (character %d), which no installed font can print",
                           {String(field), IntToHex(std::int64_t(*undrawn), 4), place});
    };
#define VGL_CHECK_CHARACTERS(Name, Limit) check(record.F##Name, u"" #Name);
    TGeoLabelData_TEXT_LIMITS(VGL_CHECK_CHARACTERS);
#undef VGL_CHECK_CHARACTERS
    const std::pair<const char16_t*, const TCountryInfo*> countries[] = {
        {u"RCountry", record.FRCountry.get()},
        {u"SCountry", record.FSCountry.get()},
        {u"SDepotCountry", record.FSDepotCountry.get()}};
    for (const auto& [name, country] : countries) {
        if (!country)
            continue;
        check(country->Fiso_3166a2, String(name) + u".iso_3166a2");
        check(country->Fcountryname, String(name) + u".countryname");
    }
}

String ReturnReferenceLine(const TGeoLabelData& r) {
    String line = r.FParcelNumber;
    for (const String* ref : {&r.FSendParcelRef1, &r.FSendParcelRef2, &r.FSendParcelRef3, &r.FSendParcelRef4})
        if (!ref->empty())
            line += u", " + *ref;
    return line;
}

void MapGeoLabelData(TGeoLabelData& r, TDMDPDLabelPrint& m, const TGeoLabelClock& clock) {
    // 1. Fixed formats, whatever the host: "/" between date parts, ":" in times, "." decimals.
    const TFormatSettings& fs = FixedFormat();

    const TCountryInfo* receiverCountry = r.FRCountry.get();
    const TCountryInfo* senderCountry = r.FSCountry.get();
    const TCountryInfo* depotCountry = r.FSDepotCountry.get();

    // 2. Label flags.
    m.IsDestExport = true;
    m.IsCollectionRequest = false;
    m.IsPredict = false;
    m.IsMedical = false;
    m.IsPUDODelivery = false;
    m.IsSpecialOperation = false;
    m.IsCollectionRequestPickup = false;
    m.IsPUDODeliveryReturn = false;
    m.IsPUDOReturn = false;
    m.IsOfflineMode = !r.FBarcodeString.empty();

    // 3., 4. Parcel number and header.
    Set(m.txtParcelNumber, r.FParcelNumber);
    if (r.FMiscDisclaimerText.empty())
        r.FMiscDisclaimerText = DefaultDisclaimerText;
    Set(m.txtHeader, r.FMiscDisclaimerText);

    // 5. Receiver.
    if (!r.FRName1.empty()) {
        Add(m.txtDestAddress, r.FRName1);
        Add(m.txtReceiptRecipient, r.FRName1);
        Add(m.txtReturnRecipient, r.FRName1);
    }
    if (!r.FRName2.empty()) {
        Add(m.txtDestAddress, r.FRName2);
        Add(m.txtReturnRecipient, r.FRName2);
    }
    if (auto street = StreetLine(receiverCountry, r.FRStreet, r.FRPropNum)) {
        Add(m.txtDestAddress, *street);
        Add(m.txtReceiptRecipient, *street);
        Add(m.txtReturnRecipient, *street);
    }
    Add(m.txtDestAddress, r.FRStreet2);
    const String receiverPlace = Trim(r.FRZipCode + u" " + r.FRTown);
    Add(m.txtDestAddress, receiverPlace);
    Add(m.txtReturnRecipient, receiverPlace);
    if (receiverCountry) {
        Add(m.txtDestAddress, receiverCountry->Fcountryname);
        Add(m.txtReturnRecipient, receiverCountry->Fcountryname);
    }
    Add(m.txtReceiptRecipient, PlaceLine(receiverCountry, r.FRZipCode, r.FRTown));
    Set(m.txtDestContact, r.FRContact);
    Set(m.txtDestPhone, r.FRContactPho1);
    // The info field holds two lines: a line break there is the caller's.
    TDMDPDLabelPrint::SetText(m.txtDestInfo, r.FRCustID);
    Set(m.txtDestMPSID, r.FMPSID);

    // 6. Routing barcode text.
    const String serviceCode = ServiceCode3(r.FServiceCode);
    m.Bic3BarcodeTxt = StringToAnsi(RoutingBarcodeText(r));

    // 7. Routing texts; a hyphen joins each part to a following one that is given.
    Set(m.txtRoutServiceText, r.FRoutServiceText);
    Set(m.txtRoutServiceMarker, r.FRoutServiceMark);
    Set(m.txtRoutdDepotCountry, r.FRoutDDepotCountry + (r.FRoutBUAlphaStr.empty() ? u"" : u"-"));
    Set(m.txtRoutbuAlphaStr, r.FRoutBUAlphaStr + (r.FRoutDDepotStr.empty() ? u"" : u"-"));
    Set(m.txtRoutdDepotStr, r.FRoutDDepotStr + (r.FRoutSSort.empty() ? u"" : u"-"));
    Set(m.txtRoutSSort, r.FRoutSSort);
    Set(m.txtRoutOSort, r.FRoutOSort);
    Set(m.txtRoutDSort, r.FRoutDSort);
    Set(m.txtRoutServiceCodeAndDest, ServiceCodeAndDestination(r));

    // 8., 9. Defaults, then the origin and version line.
    if (r.FMiscSoftwareInfoText.empty())
        r.FMiscSoftwareInfoText = DefaultSoftwareInfoText;
    if (r.FActWorkStationID.empty())
        r.FActWorkStationID = DefaultWorkStationID;
    const TDateTime now = clock ? clock() : Now();
    Set(m.txtRoutOriginVersion, FormatDateTime(u"yy/mm/dd hh:nn", now, fs) + u" " + r.FRoutVersion + u" " +
                                    r.FActDepotNumber + u"/" + r.FActWorkStationID + u" " + r.FMiscSoftwareInfoText);

    // 10. Parcel count and rank text.
    if (r.FMPSCount < 1)
        r.FMPSCount = 1;
    const String rank = RankText(r.FParcelRank, r.FMPSCount);
    const String count = IntToStr(r.FMPSCount);

    // 11. Aztec parcel flags.
    TDPDAztec& aztec = m.Aztec;
    aztec.ParcelInfo().SetIsSenderInEU(EUFlag(senderCountry));
    aztec.ParcelInfo().SetIsReceiverInEU(EUFlag(receiverCountry));
    aztec.ParcelInfo().SetIsCOD(r.FCODType == codNone ? u'0' : u'1');
    aztec.ParcelInfo().SetIsCustom(u'0');

    // 12. Aztec fields.
    SetField(aztec.ISO_DestZipCode(), r.FRZipCode);
    if (receiverCountry)
        SetField(aztec.ISO_DestCountryCode(), IntToStr(receiverCountry->Fiso_3166n));
    SetField(aztec.ISO_SOCode(), serviceCode);
    SetField(aztec.ISO_SCAC(), u"GEOP");
    SetField(aztec.ISO_CustAccNumber(), r.FSCustAccNumber);
    SetField(aztec.ISO_RangInNumber(), rank + u"/" + count);
    SetField(aztec.ISO_DeclaredWeight(), DeclaredWeightField(r.FDeclaredWeight_dg));
    SetField(aztec.ISO_RecStreet(), r.FRStreet);
    SetField(aztec.ISO_RecTown(), r.FRTown);
    SetField(aztec.ISO_RecCompName1(), r.FRName1);
    SetField(aztec.STD_RoutingNec(), u"1");
    SetField(aztec.STD_RecCompName2(), r.FRName2);
    SetField(aztec.STD_RecContact(), r.FRContact);
    SetField(aztec.STD_RecContactPho1(), r.FRContactPho1);
    SetField(aztec.STD_RecPropNum(), r.FRPropNum);
    SetField(aztec.STD_RecAdd2(), r.FRStreet2);
    SetField(aztec.STD_SendParcelRef(), r.FSendParcelRef1);
    SetField(aztec.STD_ConsCustRef2(), r.FSendParcelRef2);
    SetField(aztec.STD_LimitedQtyHaz(), r.FHazLQ ? u"1" : u"0");
    SetField(aztec.STD_ASCode(), r.FASCode);

    // 13. Sender block S01: defined by a name, street, postcode or town (not by a house number
    // or phone alone).
    const bool senderGiven =
        !r.FSName1.empty() || !r.FSName2.empty() || !r.FSStreet.empty() || !r.FSZipCode.empty() || !r.FSTown.empty();
    aztec.SetS01_IsDefined(senderGiven);
    if (senderGiven) {
        SetField(aztec.S01_FormatID(), u"S010");
        SetField(aztec.S01_SendCompName(), r.FSName1);
        SetField(aztec.S01_SendPhone(), r.FSPhone);
        SetField(aztec.S01_SendPropNum(), r.FSPropNum);
        SetField(aztec.S01_SendStreet(), r.FSStreet);
        SetField(aztec.S01_SendTown(), r.FSTown);
        SetField(aztec.S01_SendZipCode(), r.FSZipCode);
        if (senderCountry)
            SetField(aztec.S01_SendCountryCode(), IntToStr(senderCountry->Fiso_3166n));
    }

    // 14. Cash-on-delivery block S02 for every kind but codNone.
    const bool cod = r.FCODType != codNone;
    if (cod) {
        aztec.SetS02_IsDefined(true);
        SetField(aztec.S02_FormatID(), u"S020");
        SetField(aztec.S02_Curr(), r.FCODCurrency);
        SetField(aztec.S02_Amount(), FormatFloat(u"#0.###", r.FCODAmount, fs));
        switch (r.FCODType) {
        case codCash:
            SetField(aztec.S02_CollectType(), u"0");
            break;
        case codCrossedCheque:
            SetField(aztec.S02_CollectType(), u"1");
            break;
        case codCreditCard:
            SetField(aztec.S02_CollectType(), u"2");
            break;
        default:
            break;
        }
    }

    // 15. Sender texts.
    Set(m.txtSenderAccount, r.FSCustAccNumber);
    if (!r.FSName1.empty()) {
        Add(m.txtSenderAddress, r.FSName1);
        Add(m.txtReceiptSender, r.FSName1);
    }
    if (!r.FSName2.empty())
        Add(m.txtSenderAddress, r.FSName2);
    if (auto street = StreetLine(senderCountry, r.FSStreet, r.FSPropNum)) {
        Add(m.txtSenderAddress, *street);
        Add(m.txtReceiptSender, *street);
    }
    const String senderPlace = PlaceLine(senderCountry, r.FSZipCode, r.FSTown);
    Add(m.txtSenderAddress, senderPlace);
    Add(m.txtReceiptSender, senderPlace);
    Set(m.txtSenderPhone, r.FSPhone);

    // 16. Depot texts.
    Set(m.txtBUDepot, r.FSDepot);
    if (!r.FSDepotName.empty())
        Add(m.txtBUAddress, r.FSDepotName);
    if (auto street = StreetLine(depotCountry, r.FSDepotStreet, r.FSDepotPropNum))
        Add(m.txtBUAddress, *street);
    Add(m.txtBUAddress, PlaceLine(depotCountry, r.FSDepotZipCode, r.FSDepotTown));
    Set(m.txtBUTel, r.FSDepotPhone);

    // 17.-19. Packages, weight, product.
    Set(m.txtPackages, rank + u" of " + count);
    if (r.FDeclaredWeight_dg > 0)
        Set(m.txtWeight, WeightText(r.FDeclaredWeight_dg));
    Set(m.txtOptProductText, r.FProductName);

    // 20. The return label's line: parcel number and the given references.
    if (!r.FSendParcelRef1.empty())
        Add(m.txtOptParcelRef1, r.FSendParcelRef1);
    Add(m.txtReturnParcelnumberAndRef, ReturnReferenceLine(r));

    // 21. Without cash on delivery the further references are printed; with it, the amount.
    if (!cod) {
        for (const String* ref : {&r.FSendParcelRef2, &r.FSendParcelRef3, &r.FSendParcelRef4})
            if (!ref->empty())
                Add(m.txtOptParcelRef1, *ref);
    } else {
        Set(m.txtOptCODAmount, CODAmountText(r.FCODType, r.FCODCurrency, r.FCODAmount));
        Set(m.txtOptCODPurpose, r.FCODPurpose);
    }

    // 22. Optional C sort.
    Set(m.txtOptCSort, r.FRoutCSort);
}

} // namespace vgl
