/*
 * Maps framework attribute classes to and from reflection's AttributeInfo records, and finds them
 * in attribute lists by class, counting descendants. A fixed table gives each known kind its
 * parent. AttributeKindInheritsFrom walks that chain, and every lookup and From reader builds on
 * it. The remaining helpers collect custom or SOAP-name attributes, render custom pairs as text
 * and attach SOAP names to enumeration types.
 */
#include "remoting/core/ro_attributes.h"

#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"

namespace vgl {

namespace {

// One link of the attribute hierarchy. TRONameAttribute has no row, so it ends every chain, and
// kinds without a row (ROSkipAttribute, ROStringFormatAttribute) match only themselves.
struct KindParent {
    const char16_t* Kind;
    const char16_t* Parent;
};

// The attribute classes of the framework and their parents.
constexpr KindParent KindTable[] = {
    {u"ROCustomAttribute", u"TRONameAttribute"},       {u"ROEmptyNameAttribute", u"TRONameAttribute"},
    {u"ROEnumSoapNameAttribute", u"TRONameAttribute"}, {u"ROServiceAttribute", u"ROEmptyNameAttribute"},
    {u"ROServiceGroupAttribute", u"TRONameAttribute"}, {u"RODocumentationAttribute", u"TRONameAttribute"},
    {u"RORoleAttribute", u"TRONameAttribute"},         {u"ROServiceMethodAttribute", u"ROEmptyNameAttribute"},
    {u"ROEventSinkAttribute", u"TRONameAttribute"},    {u"ROResultNameAttribute", u"TRONameAttribute"},
    {u"ROObsoleteAttribute", u"TRONameAttribute"},     {u"ROUsedRodlAttribute", u"TRONameAttribute"},
};

// Linear, ASCII case-insensitive scan that returns null for a kind without a row, which stops the
// walk in AttributeKindInheritsFrom.
const char16_t* ParentKind(StringView kind) {
    for (const KindParent& k : KindTable)
        if (SameText(kind, k.Kind))
            return k.Parent;
    return nullptr;
}

// Any text TryStringToGUID rejects yields GUID_NULL rather than an error.
TGUID GuidOrNull(StringView text) {
    TGUID id;
    return TryStringToGUID(text, id) ? id : GUID_NULL;
}

} // namespace

std::optional<ROCustomAttribute> ROCustomAttribute::From(const AttributeInfo& info) {
    if (!AttributeKindInheritsFrom(info.Kind, u"ROCustomAttribute"))
        return std::nullopt;
    return ROCustomAttribute(info.Name, info.Value);
}

std::optional<ROEnumSoapNameAttribute> ROEnumSoapNameAttribute::From(const AttributeInfo& info) {
    if (!AttributeKindInheritsFrom(info.Kind, u"ROEnumSoapNameAttribute"))
        return std::nullopt;
    return ROEnumSoapNameAttribute(info.Name, info.Value);
}

ROServiceAttribute::ROServiceAttribute(String aName, StringView aID)
    : ROEmptyNameAttribute(std::move(aName)), fID(GuidOrNull(aID)) {}

// The record's value is the id text, so an unparsable value still gives a service, with GUID_NULL
// as its id.
std::optional<ROServiceAttribute> ROServiceAttribute::From(const AttributeInfo& info) {
    if (!AttributeKindInheritsFrom(info.Kind, u"ROServiceAttribute"))
        return std::nullopt;
    return ROServiceAttribute(info.Name, info.Value);
}

// Writes the enum's ordinal as decimal text: sfANSI gives "0" and sfUTF8 gives "1", the only two
// values From reads back.
AttributeInfo ROStringFormatAttribute::Info() const {
    return {Kind(), {}, IntToStr(int(Format))};
}

// Only the exact texts "0" and "1" pass. The message names the record's own Kind.
ROStringFormatAttribute ROStringFormatAttribute::From(const AttributeInfo& info) {
    if (info.Value == u"0" || info.Value == u"1")
        return ROStringFormatAttribute(info.Value == u"0" ? sfANSI : sfUTF8);
    throw EROException(u"Invalid %s value \"%s\"", {info.Kind, info.Value});
}

// Example: "roserviceattribute" against TRONameAttribute. At depth 0 there is no match and the
// parent is ROEmptyNameAttribute. At depth 1 there is no match and the parent is TRONameAttribute.
// At depth 2 it matches, so the result is true. Running out of the eight steps returns false.
bool AttributeKindInheritsFrom(StringView kind, StringView ancestorKind) {
    String current(kind);
    for (int depth = 0; depth < 8; ++depth) {
        if (SameText(current, ancestorKind))
            return true;
        const char16_t* parent = ParentKind(current);
        if (!parent)
            return false;
        current = parent;
    }
    return false;
}

const AttributeInfo* FindROAttribute(const TAttributes& attributes, StringView kind) {
    for (const AttributeInfo& a : attributes)
        if (AttributeKindInheritsFrom(a.Kind, kind))
            return &a;
    return nullptr;
}

const AttributeInfo* GetSkipAttribute(const TAttributes& attributes) {
    return FindROAttribute(attributes, u"ROSkipAttribute");
}

std::vector<ROCustomAttribute> GetROCustomAttributes(const TAttributes& attributes) {
    std::vector<ROCustomAttribute> result;
    for (const AttributeInfo& a : attributes)
        if (auto c = ROCustomAttribute::From(a))
            result.push_back(std::move(*c));
    return result;
}

std::vector<ROEnumSoapNameAttribute> GetEnumSoapNameAttributes(const TAttributes& attributes) {
    std::vector<ROEnumSoapNameAttribute> result;
    for (const AttributeInfo& a : attributes)
        if (auto e = ROEnumSoapNameAttribute::From(a))
            result.push_back(std::move(*e));
    return result;
}

std::optional<ROUsedRodlAttribute> FindTypeReferenceAttribute(const TAttributes& attributes) {
    if (const AttributeInfo* a = FindROAttribute(attributes, u"ROUsedRodlAttribute"))
        return ROUsedRodlAttribute(a->Name);
    return std::nullopt;
}

// Only the first matching record is read, and From throws if its value is neither "0" nor "1".
std::optional<ROStringFormatAttribute> FindStringFormatAttribute(const TAttributes& attributes) {
    if (const AttributeInfo* a = FindROAttribute(attributes, u"ROStringFormatAttribute"))
        return ROStringFormatAttribute::From(*a);
    return std::nullopt;
}

// Pairs are set in declaration order. A list with no pairs returns a default String.
String GetCustomAttributesText(const TAttributes& attributes) {
    TStringList lines;
    for (const ROCustomAttribute& a : GetROCustomAttributes(attributes))
        lines.SetValue(a.Name(), a.Value());
    return lines.Count() == 0 ? String() : lines.Text();
}

// New attributes go after the existing ones, so FindROAttribute still returns an earlier match
// first.
TypeInfo WithAttributes(TypeInfo type, std::vector<AttributeInfo> attributes) {
    for (AttributeInfo& a : attributes)
        type.Attributes.push_back(std::move(a));
    return type;
}

// The SOAP-name records are built from valueNames before it is moved into EnumTypeInfo. For
// example, {"Red","Green"} gives two records named "Red" and "Green", each with its own name as
// its value.
TypeInfo EnumTypeInfoWithSoapNames(String name, std::vector<String> valueNames) {
    std::vector<AttributeInfo> soapNames;
    for (const String& v : valueNames)
        soapNames.push_back(ROEnumSoapNameAttribute(v, v).Info());
    return WithAttributes(EnumTypeInfo(std::move(name), std::move(valueNames)), std::move(soapNames));
}

} // namespace vgl
