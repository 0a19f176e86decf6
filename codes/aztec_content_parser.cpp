/*
 * Parses and checks the data string of a TDPDAztec symbol. SplitAztecContent cuts a message,
 * framed by an envelope start and a closing EOT, into blocks at RS and into items at GS.
 * SetAsString maps those items onto the numbered fields by block header and format, and marks
 * optional S0n blocks as defined only when they are complete. FieldRule supplies a check callback
 * for each field. Some of these callbacks read other fields by id, or store multi-piece state
 * (FMPSParcelNumber/Count) that the total-weight rule and Validations read later. CheckValues
 * checks the parcel info and then asks each present field to check itself; Validations applies the
 * cross-block rules that the parcel-info flags drive.
 */
#include "codes/aztec_content_parser.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "codes/aztec_messages.h"
#include "codes/dpd_aztec.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"

namespace vgl {

namespace {

// Separators of the content string: RS ends a block, GS ends an item within a block and EOT closes
// the message; US is a Char because it splits items that are already converted into members of a
// compound item.
constexpr char kRS = 0x1E;
constexpr char kGS = 0x1D;
constexpr char kEOT = 0x04;
constexpr Char US = 0x1F;
// Every content string must begin with these four bytes, the last of them an RS, so the first
// block starts right after it.
constexpr std::string_view kEnvelopeStart = "[)>\x1e";

bool AllNumberChars(StringView s) {
    return std::all_of(s.begin(), s.end(), IsAztecNumberChar);
}

bool OneOf(StringView value, std::initializer_list<StringView> choices) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

String Quoted(StringView s) {
    return u"\"" + String(s) + u"\"";
}

// Declared noreturn, so each rule below can rely on code after a failed test being reached only by
// values that passed.
[[noreturn]] void Fail(int id, TVarRecs args) {
    throw Exception(AztecMessage(id, args));
}

[[noreturn]] void FailWithReason(int id, TVarRecs args, StringView reason) {
    throw Exception(AztecMessageWithReason(id, args, reason));
}

// Plain decimal text: an optional sign, digits, optionally "." and more digits; at least one digit.
bool IsPlainDecimal(StringView s) {
    // Example: "-12.50" passes; "1.2.3", "1e3" and "12,5" fail, as do a lone "." or "-", because
    // no digit was counted.
    size_t k = 0;
    if (k < s.size() && (s[k] == u'-' || s[k] == u'+'))
        ++k;
    size_t digits = 0;
    bool point = false;
    for (; k < s.size(); ++k) {
        if (IsDigit(s[k]))
            ++digits;
        else if (s[k] == u'.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
}

// Pads with zeros on the left and never cuts: (7, 3) gives "007" and (1234, 3) gives "1234".
String ZeroPadded(int value, int width) {
    String s = IntToStr(value);
    if (s.size() < static_cast<size_t>(width))
        s.insert(0, width - s.size(), u'0');
    return s;
}

} // namespace

std::vector<TAztecContentBlock> SplitAztecContent(std::string_view content) {
    // The envelope start followed directly by EOT is the shortest accepted input; it yields one
    // block holding one empty item.
    if (content.size() < kEnvelopeStart.size() + 1 || !content.starts_with(kEnvelopeStart) || content.back() != kEOT)
        throw Exception(u"invalid Aztec-String: " + Latin1ToString(content));
    // An RS right before the EOT therefore gives a last block with one empty item, which
    // SetAsString skips.
    const std::string_view body = content.substr(kEnvelopeStart.size(), content.size() - kEnvelopeStart.size() - 1);
    std::vector<TAztecContentBlock> blocks;
    size_t start = 0;
    for (;;) {
        // npos is clamped to the size, so the last block runs to the end and ends the loop; two
        // adjacent RS give an empty block rather than being merged, and the same holds for GS
        // within a block.
        const size_t end = std::min(body.find(kRS, start), body.size());
        const std::string_view block = body.substr(start, end - start);
        TAztecContentBlock items;
        size_t itemStart = 0;
        for (;;) {
            const size_t itemEnd = std::min(block.find(kGS, itemStart), block.size());
            items.push_back(Latin1ToString(block.substr(itemStart, itemEnd - itemStart)));
            if (itemEnd == block.size())
                break;
            itemStart = itemEnd + 1;
        }
        blocks.push_back(std::move(items));
        if (end == body.size())
            break;
        start = end + 1;
    }
    return blocks;
}

// Example: " 12.5 kg" gives 12.5, since the suffix is matched in any case and the rest is trimmed;
// "12.5" without KG, "1e3KG" and "KG" alone give nullopt.
std::optional<long double> ReadAztecWeight(StringView value) {
    if (value.size() < 2 || !SameText(value.substr(value.size() - 2), u"KG"))
        return std::nullopt;
    // Exponent forms are refused, so a short field cannot grow into thousands of digits.
    const String number = Trim(value.substr(0, value.size() - 2));
    long double weight = 0;
    // The finiteness test also rejects any infinite value the conversion still returns.
    if (!IsPlainDecimal(number) || !TryStrToFloat(number, weight) || !std::isfinite(weight))
        return std::nullopt;
    return weight;
}

// Drops decimals until the text fits: with maxChars 8, 1234.5 gives "1234.50KG" (9 characters),
// then "1234.5KG", which fits. If even the whole-number form is too long, it is returned anyway.
String FormatAztecWeight(long double weight, int maxChars) {
    // A negative maxChars counts as 0, so only the last, whole-number form can result.
    const auto fits = [maxChars](const String& s) { return s.size() <= static_cast<size_t>(std::max(maxChars, 0)); };
    String text = FormatFloat(u"#0.00", weight) + u"KG";
    if (!fits(text))
        text = FormatFloat(u"#0.0", weight) + u"KG";
    if (!fits(text))
        text = FormatFloat(u"#0", weight) + u"KG";
    return text;
}

// ---- Field rules -----------------------------------------------------------------------------

TDPDAztecFieldCheckEvent TDPDAztec::FieldRule(TDPDAztecFieldId id) {
    // The notification rule of STD and S04: a known type, and the contacts the type needs.
    const auto notification = [this](TDPDAztecFieldId typeId, TDPDAztecFieldId mailId, TDPDAztecFieldId mobId,
                                     StringView typeName, StringView mailName, StringView mobName,
                                     StringView reasonJoin) {
        // Reads the fields by id, not the checked field. B or E needs the e-mail field, B, S or C
        // needs the mobile field, and an empty type needs neither.
        const String& type = Value(typeId);
        if (!OneOf(type, {u"", u"B", u"E", u"S", u"C"}))
            Fail(SAztecValueHasToBe, {typeName, AztecChoiceList({u"", u"B", u"E", u"S", u"C"})});
        // reasonJoin sits between the name and the quoted type: "" gives STD_NotifType"B" and "="
        // gives S04_NotifType="B".
        const String reason = String(typeName) + String(reasonJoin) + Quoted(type);
        if (OneOf(type, {u"B", u"E"}) && Value(mailId).empty())
            FailWithReason(SAztecValueRequired, {mailName}, reason);
        if (OneOf(type, {u"B", u"S", u"C"}) && Value(mobId).empty())
            FailWithReason(SAztecValueRequired, {mobName}, reason);
    };
    // allowed is copied into a vector because the initializer_list's array would not outlive this
    // call; shown is only the message text, so the empty value can be accepted without being
    // listed.
    const auto choice = [](std::initializer_list<StringView> allowed, String shown) {
        return [allowed = std::vector<StringView>(allowed), shown](TDPDAztecField& field) {
            if (std::find(allowed.begin(), allowed.end(), StringView(field.FieldValue())) == allowed.end())
                Fail(SAztecValueHasToBe, {field.FieldName(), shown});
        };
    };

    // Each case returns the check for one field, and several write a normalised value back; fields
    // without a case get an empty callback.
    switch (id) {
    case fiISO_RangInNumber:
        return [this](TDPDAztecField& field) {
            const String& value = field.FieldValue();
            const size_t slash = value.find(u'/');
            // once holds only for exactly one slash; otherwise both parts stay empty and the check
            // below fails.
            const bool once = slash != String::npos && value.find(u'/', slash + 1) == String::npos;
            const StringView parcel = once ? StringView(value).substr(0, slash) : StringView();
            const StringView count = once ? StringView(value).substr(slash + 1) : StringView();
            const auto fail = [&] {
                Fail(SAztecWrongFormat, {field.FieldName(), u"3N/3N (MPS : Parcel X / in consignment Y)"});
            };
            // Each part may have at most three number characters, and the parcel number may not
            // exceed the count: "2/3" passes, "4/3" fails.
            if (!once || !AllNumberChars(parcel) || !AllNumberChars(count) || parcel.size() > 3 || count.size() > 3)
                fail();
            const int number = StrToInt(parcel); // an empty part fails here as a conversion error
            const int total = StrToInt(count);
            if (number > total)
                fail();
            // Kept for the STD_TotalWeight rule and for Validations, which tell the master piece
            // from following pieces by them.
            FMPSParcelNumber = number;
            FMPSParcelCount = total;
            // Rewritten padded, so "2/3" becomes "002/003".
            field.SetFieldValue(ZeroPadded(number, 3) + u"/" + ZeroPadded(total, 3));
        };
    case fiISO_DeclaredWeight:
        return [](TDPDAztecField& field) {
            const auto weight = ReadAztecWeight(field.FieldValue());
            if (!weight)
                Fail(SAztecWrongFormat, {field.FieldName(), u"nn.nnKG"});
            // The declared weight always keeps two decimals, so "5kg" is stored as "5.00KG".
            field.SetFieldValue(FormatFloat(u"#0.00", *weight) + u"KG");
        };
    case fiISO_CrossMatch:
        return choice({u"", u"Y", u"N"}, AztecChoiceList({u"Y", u"N"}));
    case fiISO_RecCompName1:
        return [this](TDPDAztecField& field) {
            if (field.FieldValue().empty() && Value(fiSTD_RecContact).empty())
                Fail(SAztecOneOfRequired, {u"ISO_RecCompName1 / STD_RecContact"});
        };
    case fiSTD_RecNotifMob:
        // Attached to the mobile field, but ignores its argument and tests the STD notification
        // fields by id.
        return [notification](TDPDAztecField&) {
            notification(fiSTD_NotifType, fiSTD_RecNotifEMail, fiSTD_RecNotifMob, u"STD_NotifType",
                         u"STD_RecNotifEMail", u"STD_RecNotifMob", u"");
        };
    case fiSTD_TotalWeight:
        return [this](TDPDAztecField& field) {
            if (field.FieldValue().empty()) {
                // Empty is allowed except on the first piece of a multi-piece consignment such as
                // 001/003; a single parcel (001/001) may leave it empty.
                if (FMPSParcelNumber == 1 && FMPSParcelCount > 1)
                    FailWithReason(SAztecValueRequired, {field.FieldName()}, AztecMessageFormat(SAztecMps));
                return;
            }
            // A weight on a following piece, such as 002/003, is refused; the MPS numbers are
            // those the ISO_RangInNumber rule last stored.
            if (FMPSParcelNumber > 1 && FMPSParcelCount > 1)
                FailWithReason(SAztecValueHasToBe, {field.FieldName(), u""}, AztecMessageFormat(SAztecMasterPieceOnly));
            const auto weight = ReadAztecWeight(field.FieldValue());
            if (!weight)
                Fail(SAztecWrongFormat, {field.FieldName(), u"\"nnn.nnKG\",\"nnnn.nKG\",\"nnnnnnKG\""});
            // Unlike the declared weight, the total is shortened to fit the field's MaxChars.
            field.SetFieldValue(FormatAztecWeight(*weight, field.MaxChars()));
        };
    case fiSTD_ConsType:
        return [this](TDPDAztecField& field) {
            const String& value = field.FieldValue();
            if (!OneOf(value, {u"", u"D", u"N"}))
                Fail(SAztecValueHasToBe, {field.FieldName(), AztecChoiceList({u"D", u"N"})});
            // Type N needs a content description; D or empty does not.
            if (value == u"N" && Value(fiSTD_ContDescr).empty())
                FailWithReason(SAztecValueRequired, {u"STD_ContDescr"}, u"STD_ConsType=" + Quoted(value));
        };
    case fiS01_SendCompName:
        return [this](TDPDAztecField& field) {
            if (field.FieldValue().empty() && Value(fiS01_Contact).empty())
                Fail(SAztecOneOfRequired, {u"S01_SendCompName / S01_Contact"});
        };
    case fiS02_CollectType:
        return choice({u"", u"0", u"1", u"2"}, AztecChoiceList({u"", u"0", u"1", u"2"}));
    case fiS04_RecContact:
        return [this](TDPDAztecField& field) {
            if (Value(fiISO_RecCompName1).empty() && field.FieldValue().empty())
                Fail(SAztecOneOfRequired, {u"ISO_RecCompName1 / S04_RecContact"});
        };
    case fiS04_RecNotifMob:
        return [notification](TDPDAztecField&) {
            notification(fiS04_NotifType, fiS04_RecNotifEMail, fiS04_RecNotifMob, u"S04_NotifType",
                         u"S04_RecNotifEMail", u"S04_RecNotifMob", u"=");
        };
    case fiS05_Paid:
        return [this](TDPDAztecField& field) {
            const String& value = field.FieldValue();
            if (!OneOf(value, {u"", u"Y", u"N", u"B"}))
                Fail(SAztecValueHasToBe, {field.FieldName(), AztecChoiceList({u"Y", u"N", u"B"})});
            if (value == u"B" && Value(fiISO_CustAccNumber).empty())
                FailWithReason(SAztecValueRequired, {u"ISO_CustAccNumber"}, u"S05_Paid=" + Quoted(value));
        };
    case fiS05_Size:
        return choice({u"", u"XL", u"L", u"M", u"S", u"XS"}, AztecChoiceList({u"XL", u"L", u"M", u"S", u"XS"}));
    case fiS07_DeliveryDateFrom:
        return [this](TDPDAztecField&) {
            // Ignores the field passed: at least one of the two dates and at least one of the two
            // times must be set.
            if (Value(fiS07_DeliveryDateFrom).empty() && Value(fiS07_DeliveryDateTo).empty())
                Fail(SAztecOneOfRequired, {u"S07_DeliveryDateTo / S07_DeliveryDateFrom"});
            if (Value(fiS07_DeliveryTimeFrom).empty() && Value(fiS07_DeliveryTimeTo).empty())
                Fail(SAztecOneOfRequired, {u"S07_DeliveryTimeTo / S07_DeliveryTimeFrom"});
        };
    case fiS08_Quality:
        return choice({u"", u"0", u"1", u"2", u"3", u"9"}, AztecChoiceList({u"0", u"1", u"2", u"3", u"9"}));
    case fiS08_DataOrigin:
        return choice({u"", u"G"}, AztecChoiceList({u"G"}));
    case fiS01_FormatID:
    case fiS02_FormatID:
    case fiS03_FormatID:
    case fiS04_FormatID:
    case fiS05_FormatID:
    case fiS06_FormatID:
    case fiS07_FormatID:
    case fiS08_FormatID:
        return [](TDPDAztecField& field) {
            // The prefix is the first three characters of the field's name: for a name starting
            // with S05, the value must start with S05 and have at least four characters, as the
            // S0n0 formats read by SetAsString do.
            const String block = field.FieldName().substr(0, 3);
            if (field.FieldValue().size() < 4 || !field.FieldValue().starts_with(block))
                Fail(SAztecWrongFormat, {field.FieldName(), block + u"X"});
        };
    default:
        return {};
    }
}

// ---- Checks ----------------------------------------------------------------------------------

void TDPDAztec::CheckValues() {
    // The parcel flags are declared before the fields, so they are tested first.
    FParcelInfo->CheckAllValuesSet();
    // Null slots in FFields hold no field and are skipped. Checks run in container order, so a
    // rule sees state stored by another rule in this pass only if that field comes earlier.
    for (auto& field : FFields)
        if (field)
            field->CheckFieldValue();
}

void TDPDAztec::Validations() {
    const TDPDParcelInfo& info = *FParcelInfo;
    // Uses the MPS numbers stored by the ISO_RangInNumber rule, so the result reflects that rule's
    // latest check.
    const bool followingPiece = FMPSParcelNumber > 1 && FMPSParcelCount > 1;
    // Flags are compared as characters: only '1' or '0' triggers a rule, and any other value skips
    // it.
    if (info.IsCustom() == u'1') {
        if (!FIsDefined[3])
            FailWithReason(SAztecBlockRequired, {u"S03 Custom format block"}, u"Parcelinfo.IsCustom=\"1\"");
        if (followingPiece)
            FailWithReason(SAztecBlockForbidden, {u"S03 Custom format"}, AztecMessageFormat(SAztecMasterPieceOnly));
        if (!FIsDefined[1])
            FailWithReason(SAztecBlockRequired, {u"S01 Sender Information"}, u"S03_IsDefined");
        if (Value(fiISO_ConsCustRef1).empty())
            FailWithReason(SAztecValueRequired, {u"ISO_ConsCustRef1"}, u"S03_IsDefined");
    }
    if (info.IsReceiverInEU() == u'0' && !FIsDefined[3])
        FailWithReason(SAztecBlockRequired, {u"S03 Sender Information"}, u"ParcelInfo.IsEU=\"0\"");
    if ((info.IsSenderInEU() == u'0' || info.IsReceiverInEU() == u'0') && Value(fiSTD_ConsType).empty())
        FailWithReason(SAztecValueRequired, {u"STD_ConsType"}, u"ParcelInfo.IsSenderInEU or IsReceiverInEU = \"0\"");
    if (info.IsPredict() == u'1') {
        if (Value(fiSTD_NotifType).empty())
            FailWithReason(SAztecValueRequired, {u"STD_NotifType"}, u"Parcelinfo.IsPredict=\"1\"");
        if (FIsDefined[4] && Value(fiS04_NotifType).empty())
            FailWithReason(SAztecValueRequired, {u"S04_NotifType"}, u"Parcelinfo.IsPredict=\"1\"");
    }
    if (info.IsCOD() == u'1' && !FIsDefined[2])
        FailWithReason(SAztecBlockRequired, {u"S02 COD format block"}, u"Parcelinfo.IsCOD=\"1\"");
}

// ---- Parser ----------------------------------------------------------------------------------

void TDPDAztec::SetAsString(std::string_view value) {
    // Clearing first means blocks absent from value leave their fields cleared rather than holding
    // earlier content.
    Clear();
    for (const TAztecContentBlock& items : SplitAztecContent(value)) {
        // A block needs a header and a version or format item; shorter ones, such as an empty last
        // block, are skipped.
        if (items.size() < 2)
            continue;
        // Items from `firstItem` on go to the fields first..last; false when the block ends early
        // (the items before the end are kept).
        const auto readItems = [&](size_t firstItem, int first, int last) {
            for (int id = first; id <= last; ++id) {
                const size_t index = firstItem + (id - first);
                if (index >= items.size())
                    return false;
                FFields[id]->SetFieldValue(items[index]);
            }
            return true;
        };
        // A compound item split at US into `count` members; an empty item leaves them alone.
        const auto readCompound = [&](size_t index, int first, int count) {
            if (index >= items.size())
                return false;
            // An empty compound item counts as complete, so its member fields keep what they held.
            if (items[index].empty())
                return true;
            // Members beyond count are ignored; too few make the block incomplete, with the
            // members before the gap already written.
            const std::vector<String> pieces = SplitString(items[index], US);
            for (int member = 0; member < count; ++member) {
                if (static_cast<size_t>(member) >= pieces.size())
                    return false;
                FFields[first + member]->SetFieldValue(pieces[member]);
            }
            return true;
        };
        // Rejoins the items with GS for the error messages, so they show the block as received.
        const auto blockText = [&] {
            String text;
            for (size_t k = 0; k < items.size(); ++k) {
                if (k > 0)
                    text += static_cast<Char>(kGS);
                text += items[k];
            }
            return text;
        };

        const String& header = items[0];
        // The ISO version is compared case-sensitively, unlike the header, and a short ISO block
        // raises an error instead of being dropped.
        if (SameText(header, Value(fiISO_Header))) {
            if (items[1] != Value(fiISO_Version))
                throw Exception(u"invalid Aztec-Version: " + items[1]);
            if (!readItems(2, fiISO_DestZipCode, fiISO_RecCompName1))
                throw Exception(u"invalid ISO block: " + blockText());
            continue;
        }
        // Every other block must carry the STD_Header2 text; its format item then selects the STD
        // block, an S0n block or nothing.
        if (!SameText(header, Value(fiSTD_Header2)))
            throw Exception(u"invalid Aztec-Header: " + header);

        const String& format = items[1];
        // G03 is recognised from STD_FormatID's current value and G02 by its fixed name.
        const bool g03 = SameText(format, Value(fiSTD_FormatID));
        if (g03 || SameText(format, u"G02")) {
            // G02 has no STD_ASCode; STD_FormatID keeps its value either way.
            if (!readItems(2, fiSTD_BarcodeOF, fiSTD_RoutingNec) || !readCompound(5, fiSTD_RecComment, 10) ||
                !readItems(6, fiSTD_NotifType, fiSTD_LimitedQtyHaz) ||
                (g03 && !readItems(16, fiSTD_ASCode, fiSTD_ASCode)))
                throw Exception(u"invalid STD block: " + blockText());
            continue;
        }

        // Finds the n whose format is S0n0, so "S030" gives block 3; the loop stops at the first
        // match.
        int block = 0;
        for (int n = 1; n <= DPDAztecBlockCount && block == 0; ++n)
            if (SameText(format, u"S0" + IntToStr(n) + u"0"))
                block = n;
        if (block == 0)
            continue; // a format-"07" block of another kind
        // Set before reading, and reset below if the block turns out to be short.
        SetIsDefined(block, true);
        // The format field directly follows the block's start; the other fields of a plain block
        // run up to the field before the next block's start.
        const int formatId = BlockStart(block) + 1;
        FFields[formatId]->SetFieldValue(format);
        bool complete = true;
        if (block == 1) {
            complete = readCompound(2, fiS01_SendCompName, 9);
        } else if (block == 3) {
            complete = readItems(2, fiS03_CompInformation, fiS03_ArticleNumber);
            // Each article takes one compound item from item 18 on and six fields from
            // fiS03_Art_Desc0: article 2 reads item 20 into fields Art_Desc0+12 to Art_Desc0+17.
            for (int article = 0; complete && article < DPDAztecArticleCount; ++article)
                complete = readCompound(18 + article, fiS03_Art_Desc0 + article * 6, 6);
        } else {
            complete = readItems(2, formatId + 1, BlockStart(block + 1) - 1);
        }
        if (!complete) {
            SetIsDefined(block, false); // a short optional block is dropped; the rest is still read
            continue;
        }
        // Only a complete COD or custom block sets its parcel flag, which Validations then tests.
        if (block == 2)
            FParcelInfo->SetIsCOD(u'1');
        if (block == 3)
            FParcelInfo->SetIsCustom(u'1');
    }
}

} // namespace vgl
