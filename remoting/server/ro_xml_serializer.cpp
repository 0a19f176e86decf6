/*
 * Converts typed remoting values to and from XML DOM elements, both ways, and parses strict XML
 * numbers on the way in. TROXMLSerializer writes each value as a child of the current node fNode
 * through AddElement, whose element name and namespace follow the current prefix, namespace and
 * array item name. Reads find a value by its stripped name, or, inside an array, through the child
 * positions pushed on fElements. Structures, arrays and exceptions save that state in scope
 * guards, point fNode at their own element and call back into the serializer through
 * WriteComplex/ReadComplex. With the multi-ref options, content goes into the Body under an "id"
 * and is reached from its place through "href", which ResolveHref follows on reading.
 */
#include "remoting/server/ro_xml_serializer.h"

#include "remoting/server/ro_xml_serializer_detail.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/rtl/bcd.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_array.h"
#include "remoting/core/ro_binary_helpers.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_datetime.h"
#include "remoting/core/ro_enum_names.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_stream_objects.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/core/xml_document.h"
#include "remoting/server/ro_stream_codecs.h"

namespace vgl {

VGL_DEFINE_ENUM(TROXMLSerializationOption, u"xsoWriteMultiRefArray", u"xsoWriteMultiRefObject", u"xsoSendUntyped",
                u"xsoStrictStructureFieldOrder", u"xsoIgnoreStructureType", u"xsoEncodedXML", u"xsoClientIdInWsdl",
                u"xsoDocument", u"xsoSplitServiceWsdls", u"xsoExternalTypesAsReferences", u"xsoSoap12",
                u"xsoSkipOperationName", u"xsoDocumentLiteralWrappedNaming", u"xsoHexBinary")
VGL_DEFINE_SET(TROXMLSerializationOptions, TROXMLSerializationOption)
VGL_DEFINE_CLASS(TROXMLSerializer) {}

using ro_xml_detail::ElementChildPositions;
using ro_xml_detail::LocalPart;
using ro_xml_detail::NamedChildPositions;
using ro_xml_detail::StripUnderscore;
using ro_xml_detail::TypeAttribute;

namespace {

constexpr StringView kXsiNamespace = u"http://www.w3.org/2001/XMLSchema-instance";

// Copies UTF-16 text into a byte string, one byte per character. Any character of 128 or above
// becomes 0x7F, which is not a base64 character, so the base64 decoder skips it; the float grammar
// has already refused such characters before its use there.
std::string Narrow(StringView text) {
    std::string s;
    for (Char c : text)
        s.push_back(c < 128 ? char(c) : '\x7F');
    return s;
}

/// A value of the request as a fault quotes it: at most its first 256 characters, then "..." (a
/// text of megabytes would be copied into the fault again and again, for no reader).
String Quoted(StringView text) {
    // Example: a 300-character text whose 256th character is a high surrogate is cut after 255
    // characters, so the pair is never split, and gets "..." appended.
    constexpr std::size_t kMaxQuoted = 256;
    if (text.size() <= kMaxQuoted)
        return String(text);
    const std::size_t cut = IsHighSurrogate(text[kMaxQuoted - 1]) ? kMaxQuoted - 1 : kMaxQuoted;
    return String(text.substr(0, cut)) + u"...";
}

// Raises EConvertError quoting at most the first 256 characters of the offending text.
[[noreturn]] void IntegerError(StringView text) {
    throw EConvertError(u"'%s' ist kein gültiger Integerwert", {Quoted(text)});
}

/// The range of each integer kind.
void OrdRange(TOrdType type, std::int64_t& lo, std::int64_t& hi) {
    // The bounds for each of the six 8-, 16- and 32-bit kinds. ReadInteger refuses anything
    // outside them, so "300" read as otUByte raises and is not cut to 44.
    switch (type) {
    case otSByte:
        lo = -128, hi = 127;
        break;
    case otUByte:
        lo = 0, hi = 255;
        break;
    case otSWord:
        lo = -32768, hi = 32767;
        break;
    case otUWord:
        lo = 0, hi = 65535;
        break;
    case otSLong:
        lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
        break;
    case otULong:
        lo = 0, hi = std::numeric_limits<std::uint32_t>::max();
        break;
    }
}

// Picks the xsd name by the ordinal of `type`. The table lists the names in the same order as the
// cases of OrdRange.
const Char* XsdIntegerType(TOrdType type) {
    static const Char* const names[] = {u"xsd:byte",          u"xsd:unsignedByte", u"xsd:short",
                                        u"xsd:unsignedShort", u"xsd:int",          u"xsd:unsignedInt"};
    return names[type];
}

// Two decimal digits with a leading zero, for values 0 to 99: 5 gives "05" and 30 gives "30".
// WriteXSDateTime uses it for the hours and minutes of a zone offset.
String TwoDigits(std::int32_t v) {
    return String(1, Char(u'0' + v / 10)) + Char(u'0' + v % 10);
}

/// The local part of the type a value's element declares: of its last attribute named "type"
/// (in any case and namespace), else of `type` as given.
String DeclaredLocalType(const IXMLNodePtr& node, String type) {
    // Matches the local name case-insensitively, so "xsi:type", "Type" and "q:TYPE" all count. A
    // later attribute overrides an earlier one.
    for (int i = 0, n = node->GetAttributeCount(); i < n; ++i) {
        IXMLNodePtr a = node->GetAttributes(i);
        if (SameText(a->GetLocalName(), u"type"))
            type = VarToStr(a->GetValue());
    }
    // Keeps what follows the first colon: "xsd:unsignedInt" becomes "unsignedInt", and the default
    // "xsd:string" becomes "string".
    if (auto colon = type.find(u':'); colon != String::npos)
        type.erase(0, colon + 1);
    return type;
}

} // namespace

namespace ro_xml_detail {

String StripUnderscore(const String& name) {
    return String(StripUnderscore(StringView(name)));
}

StringView StripUnderscore(StringView name) {
    // Drops one leading underscore only: "_type" becomes "type", "__x" becomes "_x" and "" stays
    // "". Names that clash with reserved words keep their underscore in code but not in the XML.
    return name.substr(!name.empty() && name[0] == u'_' ? 1 : 0);
}

// Unlike DeclaredLocalType, the first attribute whose local name is exactly "type"
// (case-sensitive) wins. The value is returned with its prefix.
String TypeAttribute(const IXMLNodePtr& node) {
    for (int i = 0, n = node->GetAttributeCount(); i < n; ++i) {
        IXMLNodePtr a = node->GetAttributes(i);
        if (a->GetLocalName() == u"type")
            return VarToStr(a->GetValue());
    }
    return {};
}

// Returns the part after the first colon, or the whole name when there is no colon.
String LocalPart(const String& name) {
    auto colon = name.find(u':');
    return colon == String::npos ? name : name.substr(colon + 1);
}

// Records child indexes, not nodes. FindElement later maps an item number onto them. Children
// [#text, item, #text, item] searched for "item" give {1, 3}.
std::vector<int> NamedChildPositions(const IXMLNodePtr& node, const String& itemName) {
    std::vector<int> positions;
    for (int i = 0, n = node->GetChildrenCount(); i < n; ++i)
        if (node->GetChildren(i)->GetLocalName() == itemName)
            positions.push_back(i);
    return positions;
}

// Every child except text and comment nodes counts as an array item, whatever its name. Whitespace
// between items therefore never becomes an item.
std::vector<int> ElementChildPositions(const IXMLNodePtr& node) {
    std::vector<int> positions;
    for (int i = 0, n = node->GetChildrenCount(); i < n; ++i) {
        const String name = node->GetChildren(i)->GetName();
        if (name != u"#text" && name != u"#comment")
            positions.push_back(i);
    }
    return positions;
}

} // namespace ro_xml_detail

// Both xsoSendUntyped and xsoDocument are on, so InitializeRPCEncoding leaves fRPCEncoding false
// under the defaults.
TROXMLSerializationOptions DefaultXMLSerializationOptions() {
    return {xsoSendUntyped, xsoStrictStructureFieldOrder, xsoDocument, xsoSplitServiceWsdls};
}

// Writes the shortest form with up to 15 significant digits. NaN and the infinities are spelled as
// XML Schema spells them.
String XmlFloatToStr(double value) {
    if (std::isnan(value))
        return u"NaN";
    if (std::isinf(value))
        return value > 0 ? u"INF" : u"-INF";
    char buf[64];
    // 15 digits is the most a double always keeps through a text round trip. The result can
    // therefore differ from the value in the last bits, but never shows noise digits.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string s(buf, res.ptr);
    String out;
    std::size_t e = s.find('e');
    std::string mantissa = e == std::string::npos ? s : s.substr(0, e);
    for (char c : mantissa)
        out.push_back(Char(c));
    // Rewrites the exponent in schema style: upper-case "E", no "+" and no leading zeros. "1e+20"
    // becomes "1E20" and "1.5e-07" becomes "1.5E-7". The loop keeps at least one digit, so an
    // exponent of "00" stays "0".
    if (e != std::string::npos) {
        out += u"E";
        std::size_t i = e + 1;
        if (s[i] == '-')
            out += u"-";
        if (s[i] == '+' || s[i] == '-')
            ++i;
        while (i + 1 < s.size() && s[i] == '0')
            ++i;
        for (; i < s.size(); ++i)
            out.push_back(Char(s[i]));
    }
    return out;
}

double XmlStrToFloat(StringView text) {
    // Only leading spaces are skipped; any other character before or after the number makes the
    // text fail.
    auto fail = [&] { throw EConvertError(u"'%s' ist kein gültiger Gleitkommawert", {Quoted(text)}); };
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    StringView t = text.substr(i);
    // "NaN", "INF" and "-INF" are no amounts a message can mean: the grammar below refuses them.
    // Sign, digits with at most one ".", optional exponent with sign; nothing else. The decimal
    // order of the first significant digit is kept, to tell an overflow from an underflow.
    std::size_t p = 0;
    bool negative = false;
    if (p < t.size() && (t[p] == u'+' || t[p] == u'-'))
        negative = t[p++] == u'-';
    std::size_t digits = 0;
    bool dot = false, significant = false;
    // Traced for "123.4": the three significant digits before the dot give 3, and 10^2 <= 123.4 <
    // 10^3. For "0.005" each non-significant zero after the dot lowers it, giving -2, and 10^-3 <=
    // 0.005 < 10^-2.
    std::int64_t order = 0; // 10^(order - 1) <= |value| < 10^order, before the exponent
    for (; p < t.size(); ++p) {
        if (t[p] >= u'0' && t[p] <= u'9') {
            ++digits;
            significant = significant || t[p] != u'0';
            if (!dot && significant)
                ++order;
            else if (dot && !significant)
                --order;
        } else if (t[p] == u'.' && !dot) {
            dot = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        fail();
    if (p < t.size() && (t[p] == u'E' || t[p] == u'e')) {
        ++p;
        bool expNegative = false;
        if (p < t.size() && (t[p] == u'+' || t[p] == u'-'))
            expNegative = t[p++] == u'-';
        std::size_t expDigits = 0;
        std::int64_t exponent = 0;
        // The exponent stops growing once it reaches a million, so its digits can never overflow.
        // Any exponent that large already decides overflow or underflow.
        for (; p < t.size() && t[p] >= u'0' && t[p] <= u'9'; ++p) {
            ++expDigits;
            if (exponent < 1000000)
                exponent = exponent * 10 + (t[p] - u'0');
        }
        if (expDigits == 0)
            fail();
        // "1e400" gives order 401, so an out-of-range result fails as too large. "1e-400" gives
        // order -399, so it becomes a signed zero.
        order += expNegative ? -exponent : exponent;
    }
    if (p != t.size())
        fail();
    // The grammar above has admitted only ASCII at this point, so the narrowing changes no
    // character.
    std::string s = Narrow(t);
    // std::from_chars accepts a leading "-" but not a "+", so the plus sign is removed first. The
    // text cannot be empty here because at least one digit was seen.
    if (s[0] == '+')
        s.erase(0, 1);
    double value = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), value);
    if (res.ec == std::errc::invalid_argument || res.ptr != s.data() + s.size())
        fail();
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the double's range is refused; too small for it is zero.
        if (order > 0)
            fail();
        value = negative ? -0.0 : 0.0;
    }
    return value;
}

// The options must be set before InitializeRPCEncoding, and the node must be stored before it too,
// because the document cache is taken from the node's owner document.
TROXMLSerializer::TROXMLSerializer(IXMLNodePtr aStorageRef) : fSerializationOptions(DefaultXMLSerializationOptions()) {
    SetStorageRef(std::move(aStorageRef));
    InitializeRPCEncoding();
}

TROXMLSerializer::~TROXMLSerializer() {
    // Leaves the document's "id" cache empty, so the document holds no lookups built for this
    // serializer.
    ClearDocumentCache();
}

// A null node clears fNode but keeps the Body, response node and reference counter. A new node
// resets all three, so references are numbered from 0 again for the new message.
void TROXMLSerializer::SetStorageRef(IXMLNodePtr aStorageRef) {
    ClearDocumentCache();
    fNode.reset();
    if (aStorageRef) {
        fBodyNode.reset();
        fRespNode.reset();
        fMaxRef = 0;
        fNode = std::move(aStorageRef);
    }
}

void TROXMLSerializer::SetSerializationOptions(TROXMLSerializationOptions value) {
    fSerializationOptions = value;
    InitializeRPCEncoding();
}

void TROXMLSerializer::InitializeRPCEncoding() {
    ClearDocumentCache();
    // RPC encoding needs typed output in rpc style. It also needs a document that can index
    // elements by their "id" attribute; without such a document the flag falls back to false.
    fRPCEncoding = !fSerializationOptions.Contains(xsoSendUntyped) && !fSerializationOptions.Contains(xsoDocument);
    if (fRPCEncoding && fNode) {
        fXMLDocumentCache = std::dynamic_pointer_cast<IXMLDocumentCache>(fNode->GetOwnerDocument());
        if (fXMLDocumentCache)
            fXMLDocumentCache->EnableCache(u"id");
        else
            fRPCEncoding = false;
    }
}

void TROXMLSerializer::ClearDocumentCache() {
    if (fXMLDocumentCache)
        fXMLDocumentCache->ClearCache();
    fXMLDocumentCache.reset();
}

bool TROXMLSerializer::GetRecordStrictOrder() const {
    return fSerializationOptions.Contains(xsoStrictStructureFieldOrder);
}

// Array items take the item name set by the enclosing array, if there is one. In RPC encoding or
// under the "v0" prefix, which SetCurrentNamespace sets for "*", elements go in with namespace
// "*". Otherwise they go in the current namespace, with "prefix:name" when a prefix is set.
IXMLNodePtr TROXMLSerializer::AddElement(const IXMLNodePtr& parent, const String& name, bool arrayItem) {
    if (!parent)
        throw EROException(u"DOMElement is nil");
    const String& used = arrayItem && !fArrayElementName.empty() ? fArrayElementName : name;
    if (fPrefix == u"v0" || fRPCEncoding)
        return parent->Add(used, u"*");
    String nameSpace = fCurrentNamespace;
    if (fPrefix.empty())
        return parent->Add(used, nameSpace);
    return parent->Add(fPrefix + u":" + used, nameSpace);
}

// With no index the value is looked up by its name without the leading underscore. With an index,
// the index counts items of the innermost array being read: FindElement returns the child at that
// entry of fElements.back(). Example: positions {1, 3} and index 1 give child 3. An index with no
// array being read, or beyond its items, raises.
IXMLNodePtr TROXMLSerializer::FindElement(const String& aName, int ArrayElementId) const {
    if (!fNode)
        return nullptr;
    if (ArrayElementId < 0)
        return fNode->GetNodeByName(StripUnderscore(aName), 0, true);
    if (fElements.empty() || std::size_t(ArrayElementId) >= fElements.back().size())
        throw EArgumentOutOfRangeException(u"Argument out of range");
    return fNode->GetChildren(fElements.back()[std::size_t(ArrayElementId)]);
}

// A missing node counts as nil. Otherwise only an attribute in the XMLSchema-instance namespace
// (any case, any prefix), whose name contains ":nil" and whose value is exactly "true", marks it.
// nil="1" does not.
bool TROXMLSerializer::IsNilNode(const IXMLNodePtr& node) {
    if (!node)
        return true;
    for (int i = 0, n = node->GetAttributeCount(); i < n; ++i) {
        IXMLNodePtr a = node->GetAttributes(i);
        String ns = a->GetNamespace();
        if (ns.size() >= kXsiNamespace.size() &&
            SameText(StringView(ns).substr(0, kXsiNamespace.size()), kXsiNamespace) &&
            a->GetName().find(u":nil") != String::npos && VarToStr(a->GetValue()) == u"true")
            return true;
    }
    return false;
}

// For a simple-type extension the value is the text of the structure's own element, and no child
// is made. The type attribute is then added by the callers that need it, not here.
IXMLNodePtr TROXMLSerializer::WriteSimple(const String& aName, int ArrayElementId, const String& xsdType,
                                          const String& text) {
    if (fIsSimpleTypeExtension) {
        fNode->SetValue(Variant(text));
        return fNode;
    }
    IXMLNodePtr element = AddElement(fNode, StripUnderscore(aName), ArrayElementId >= 0);
    if (Typed() && !xsdType.empty())
        element->AddAttribute(u"xsi:type", Variant(xsdType));
    element->SetValue(Variant(text));
    return element;
}

bool TROXMLSerializer::ReadSimple(const String& aName, int ArrayElementId, String& text) const {
    // A field of a structure in the framework's own document, found and read without the node
    // wrappers and the value's copies. An element with attributes may be nil: it is looked at
    // the long way.
    if (const IXMLNode* current = fNode.get();
        !fIsSimpleTypeExtension && ArrayElementId < 0 && current && typeid(*current) == typeid(TROMSXMLNode)) {
        // The exact-type check (typeid, not a subclass) guarantees that the static_cast and the
        // direct DOM access below match the node's real layout.
        const auto& ours = static_cast<const TROMSXMLNode&>(*current);
        const TXmlNodeRef child = ours.ChildByLocalName(StripUnderscore(StringView(aName)));
        // A missing child is reported the same way the general path reports it: empty text and
        // false, so callers fall back to their defaults.
        if (!child) {
            text.clear();
            return false;
        }
        const TXmlDom& dom = ours.Document()->Dom();
        if (dom.AttributeCount(child) == 0) {
            text = dom.Text(child);
            return true;
        }
    }
    // Reached for simple-type extensions, array items, other node types, and children with
    // attributes, which may be nil.
    IXMLNodePtr node = fIsSimpleTypeExtension ? fNode : FindElement(aName, ArrayElementId);
    if (IsNilNode(node)) {
        text.clear();
        return false;
    }
    text = VarToStr(node->GetValue());
    return true;
}

void TROXMLSerializer::WriteInteger(const String& aName, TOrdType anOrdType, std::int64_t Ref, int ArrayElementId) {
    WriteSimple(aName, ArrayElementId, XsdIntegerType(anOrdType), IntToStr(Ref));
}

void TROXMLSerializer::WriteInt64(const String& aName, std::int64_t Ref, int ArrayElementId) {
    if (fIsSimpleTypeExtension && Typed())
        fNode->AddAttribute(u"xsi:type", Variant(String(u"xsd:long")));
    WriteSimple(aName, ArrayElementId, u"xsd:long", IntToStr(Ref));
}

void TROXMLSerializer::WriteUInt64(const String& aName, std::uint64_t Ref, int ArrayElementId) {
    if (fIsSimpleTypeExtension && Typed())
        fNode->AddAttribute(u"xsi:type", Variant(String(u"xsd:unsignedLong")));
    WriteSimple(aName, ArrayElementId, u"xsd:unsignedLong", UIntToStr(Ref));
}

// A missing or nil element reads as 0. Text that is no integer, or outside the width of
// `anOrdType`, raises with the text quoted.
void TROXMLSerializer::ReadInteger(const String& aName, TOrdType anOrdType, std::int64_t& Ref, int ArrayElementId) {
    String text;
    if (!ReadSimple(aName, ArrayElementId, text)) {
        Ref = 0;
        return;
    }
    std::int64_t value = 0, lo = 0, hi = 0;
    if (!TryStrToInt64(text, value))
        IntegerError(text);
    OrdRange(anOrdType, lo, hi);
    // A value outside the declared width is refused instead of being cut to it.
    if (value < lo || value > hi)
        IntegerError(text);
    Ref = value;
}

void TROXMLSerializer::ReadInt64(const String& aName, std::int64_t& Ref, int ArrayElementId) {
    String text;
    if (!ReadSimple(aName, ArrayElementId, text)) {
        Ref = 0;
        return;
    }
    if (!TryStrToInt64(text, Ref))
        IntegerError(text);
}

// The parser accepts leading spaces, one sign, and a "$", "x", "X" or "0x" prefix for hex. It
// refuses trailing characters, an empty number, and any negative value but zero ("-0" gives 0).
void TROXMLSerializer::ReadUInt64(const String& aName, std::uint64_t& Ref, int ArrayElementId) {
    String text;
    if (!ReadSimple(aName, ArrayElementId, text)) {
        Ref = 0;
        return;
    }
    auto fail = [&] { throw EConvertError(u"'%s' is not a valid integer value", {Quoted(text)}); };
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int base = 10;
    if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X'))
        base = 16, ++i;
    else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X'))
        base = 16, i += 2;
    if (i >= text.size())
        fail();
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        Char c = text[i];
        // In base 10 a non-digit gets -1 and fails; HexDigitValue is used only for the digit's
        // value.
        const int d = base == 16 || (c >= u'0' && c <= u'9') ? HexDigitValue(c) : -1;
        // The overflow test is done before multiplying. For the last digit of
        // "18446744073709551616" the value is 1844674407370955161 and (max - 6) / 10 is
        // 1844674407370955160, so 6 fails. With 5, (max - 5) / 10 is 1844674407370955161 and is
        // not exceeded, so the maximum itself is accepted.
        if (d < 0 || value > (std::numeric_limits<std::uint64_t>::max() - std::uint64_t(d)) / std::uint64_t(base))
            fail();
        value = value * std::uint64_t(base) + std::uint64_t(d);
    }
    if (negative && value != 0)
        fail();
    Ref = value;
}

void TROXMLSerializer::WriteEnumerated(const String& aName, const TypeInfo& anEnumTypeInfo, std::int64_t Ref,
                                       int ArrayElementId) {
    // Booleans are written as "true"/"false" with xsd:boolean. Every other enumeration is written
    // as its SOAP name with type "ro:" plus the enumeration's name.
    const bool isBoolean = anEnumTypeInfo.Name == u"Boolean";
    String text;
    String type;
    if (isBoolean) {
        text = Ref ? u"true" : u"false";
        type = u"xsd:boolean";
    } else {
        String valueName = GetEnumName(anEnumTypeInfo, Ref);
        const String prefix = anEnumTypeInfo.Name + u"_";
        // A value named with its type as prefix loses that prefix: "TColor_Red" of TColor becomes
        // "Red". A name equal to the bare prefix is kept.
        if (valueName.size() > prefix.size() && valueName.compare(0, prefix.size(), prefix) == 0)
            valueName = valueName.substr(prefix.size());
        // The "___Empty" value is written as empty text. ReadEnumerated leaves the value untouched
        // for empty text.
        text = valueName == u"___Empty" ? String()
                                        : EnumSoapNameFromValue(anEnumTypeInfo.Name, valueName, DefaultNamespaces());
        type = u"ro:" + anEnumTypeInfo.Name;
    }
    if (fIsSimpleTypeExtension && Typed())
        fNode->AddAttribute(u"xsi:type", Variant(type));
    WriteSimple(aName, ArrayElementId, type, text);
}

void TROXMLSerializer::ReadEnumerated(const String& aName, const TypeInfo& anEnumTypeInfo, std::int64_t& Ref,
                                      int ArrayElementId) {
    String text;
    if (!ReadSimple(aName, ArrayElementId, text)) {
        Ref = 0;
        return;
    }
    // Empty text returns without assigning, so Ref keeps the value it came in with. A missing
    // element, by contrast, gives 0.
    if (text.empty())
        return;
    auto invalid = [&] {
        throw EROException(u"The value \"%s\" for parameter \"%s\" of \"%s\" type is invalid",
                           {Quoted(text), aName, anEnumTypeInfo.Name});
    };
    if (anEnumTypeInfo.Name == u"Boolean") {
        // Booleans accept "true"/"false" in any case, and "1"/"0".
        if (SameText(text, u"true") || text == u"1")
            Ref = 1;
        else if (SameText(text, u"false") || text == u"0")
            Ref = 0;
        else
            invalid();
        return;
    }
    String valueName = EnumValueFromSoapName(anEnumTypeInfo.Name, text, DefaultNamespaces());
    int value = GetEnumValue(anEnumTypeInfo, valueName);
    // Falls back to the prefixed code name: text "Red" of TColor is looked up as "TColor_Red" when
    // the SOAP-name mapping gives no known value.
    if (value < 0)
        value = GetEnumValue(anEnumTypeInfo, anEnumTypeInfo.Name + u"_" + text);
    if (value < 0)
        invalid();
    Ref = value;
}

void TROXMLSerializer::WriteUnicodeString(const String& aName, const String& Ref, int ArrayElementId) {
    WriteLegacyString(aName, Ref, {paAsUTF8String}, ArrayElementId);
}

void TROXMLSerializer::WriteLegacyString(const String& aName, const String& Ref, TParamAttributes ExtraAttributes,
                                         int ArrayElementId) {
    // A limit of zero or less means no limit. The length is counted in UTF-16 code units.
    if (MaxStringSize() > 0 && std::int64_t(Ref.size()) > MaxStringSize())
        throw EROException(u"Cannot write string with length %d. Max allowed length is %d",
                           {std::int64_t(Ref.size()), MaxStringSize()});
    const String name = StripUnderscore(aName);
    const bool ansi = !ExtraAttributes.Contains(paAsUTF8String);
    // A UTF-8 string whose name is listed in the current structure's "AttributesNames" becomes an
    // attribute of the structure's element. Its attribute name is taken from the name=value pairs
    // of "AnonymousAttributesNames" when the name is mapped there. ANSI strings are always written
    // as elements.
    if (!ansi && fNode && fAttributes.IndexOf(name) >= 0) {
        String attribute = fAnonymousAttributes.IndexOfName(name) >= 0 ? fAnonymousAttributes.Values(name) : name;
        fNode->AddAttribute(attribute, Variant(Ref));
        return;
    }
    if (fIsSimpleTypeExtension) {
        fNode->SetValue(Variant(Ref));
        return;
    }
    IXMLNodePtr element = AddElement(fNode, name, ArrayElementId >= 0);
    if (Typed())
        element->AddAttribute(u"xsi:type", Variant(String(u"xsd:string")));
    // A value wholly wrapped in a CDATA marker is written as a CDATA section of its inner text.
    // "<![CDATA[a<b]]>" (15 characters) gives substr(9, 3) = "a<b". The 12 counts the 9 opening
    // and 3 closing marker characters.
    if (Ref.size() >= 12 && Ref.starts_with(u"<![CDATA[") && Ref.ends_with(u"]]>"))
        element->AddCData(Ref.substr(9, Ref.size() - 12));
    else
        element->SetValue(Variant(Ref));
}

void TROXMLSerializer::ReadUnicodeString(const String& aName, String& Ref, int ArrayElementId, int aMaxLength) {
    ReadLegacyString(aName, Ref, {paAsUTF8String}, ArrayElementId, aMaxLength);
}

void TROXMLSerializer::ReadLegacyString(const String& aName, String& Ref, TParamAttributes ExtraAttributes,
                                        int ArrayElementId, int) {
    const bool ansi = !ExtraAttributes.Contains(paAsUTF8String);
    String text;
    // Mirrors the attribute rule of WriteLegacyString. The attribute is matched by its full name,
    // case-insensitively. A listed name with no such attribute reads as empty text.
    if (!ansi && fNode && fAttributes.Count() > 0 && fAttributes.IndexOf(StripUnderscore(aName)) >= 0) {
        const String name = StripUnderscore(aName);
        String attribute = fAnonymousAttributes.IndexOfName(name) >= 0 ? fAnonymousAttributes.Values(name) : name;
        for (int i = 0, n = fNode->GetAttributeCount(); i < n; ++i) {
            IXMLNodePtr a = fNode->GetAttributes(i);
            if (SameText(a->GetName(), attribute)) {
                text = VarToStr(a->GetValue());
                break;
            }
        }
    } else {
        ReadSimple(aName, ArrayElementId, text);
    }
    // The limit is checked after reading, so an overlong text is refused rather than cut.
    if (MaxStringSize() > 0 && std::int64_t(text.size()) > MaxStringSize())
        throw EROException(u"Cannot read string with length %d. Max allowed length is %d",
                           {std::int64_t(text.size()), MaxStringSize()});
    Ref = std::move(text);
}

void TROXMLSerializer::WriteGuid(const String& aName, const String& Ref, int ArrayElementId) {
    TGUID guid;
    // Parsing and formatting again normalise the GUID's text. GUIDToString's enclosing braces are
    // then removed by taking all but the first and last characters, and the result is written as
    // an ANSI string, so never as an attribute.
    if (!TryStringToGUID(Ref, guid))
        throw EConvertError(u"'%s' kein gültiger Wert für GUID", {Ref});
    String text = GUIDToString(guid);
    WriteLegacyString(aName, text.substr(1, text.size() - 2), {paAsAnsiString}, ArrayElementId);
}

void TROXMLSerializer::ReadGuid(const String& aName, String& Ref, int ArrayElementId) {
    String text;
    ReadLegacyString(aName, text, {paAsAnsiString}, ArrayElementId);
    // Braces are added unless the text already begins with one, so "0A1B-..." and "{0A1B-...}"
    // read alike.
    Ref = !text.empty() && text[0] == u'{' ? text : u"{" + text + u"}";
}

void TROXMLSerializer::WriteDecimal(const String& aName, const Variant& Ref, int ArrayElementId) {
    const String text = BcdToStr(VariantToBcd(Ref), u'.');
    if (fIsSimpleTypeExtension && Typed())
        fNode->AddAttribute(u"xsi:type", Variant(String(u"xsd:decimal")));
    WriteSimple(aName, ArrayElementId, u"xsd:decimal", text);
}

void TROXMLSerializer::ReadDecimal(const String& aName, Variant& Ref, int ArrayElementId) {
    String text;
    TBcd value;
    // A missing, nil or blank value does not raise. Ref then gets BcdToVariant of the untouched
    // `value`. Leading and trailing blanks are trimmed before parsing, with "." as the decimal
    // separator.
    if (ReadSimple(aName, ArrayElementId, text) && !Trim(text).empty() && !TryStrToBcd(Trim(text), value, u'.'))
        throw EConvertError(u"%s ist kein gültiger BCD-Wert", {Quoted(text)});
    Ref = BcdToVariant(value, false);
}

void TROXMLSerializer::WriteDateTime(const String& aName, TDateTime Ref, int ArrayElementId) {
    WriteSimple(aName, ArrayElementId, u"xsd:dateTime", DateTimeToISO8601(Ref));
}

void TROXMLSerializer::WriteXSDateTime(const String& aName, const XsDateTime* Ref, int ArrayElementId) {
    String text;
    // A null Ref writes an element with empty text. ReadXsDateTime reads that back as a null
    // XsDateTime.
    if (Ref) {
        text = DateTimeToISO8601(Ref->DateTime());
        if (Ref->WriteTimeZone()) {
            const std::int32_t offset = Ref->TimeZoneOffset();
            if (offset == 0) {
                text += u"Z";
            } else {
                // The offset is counted in minutes: -330 gives "-05:30", 60 gives "+01:00", and 0
                // gives "Z".
                const std::int32_t minutes = offset < 0 ? -offset : offset;
                text += (offset < 0 ? u"-" : u"+") + TwoDigits(minutes / 60) + u":" + TwoDigits(minutes % 60);
            }
        }
    }
    WriteSimple(aName, ArrayElementId, u"xsd:dateTime", text);
}

void TROXMLSerializer::ReadXsDateTime(const String& aName, std::unique_ptr<XsDateTime>& Ref, int ArrayElementId) {
    String text;
    if (!ReadSimple(aName, ArrayElementId, text) || Trim(text).empty()) {
        Ref.reset();
        return;
    }
    std::int32_t offset = 0;
    // The parser's NoTimeZoneOffset result is turned into XsDateTime::NoTimeZone, so a time
    // written without a zone reads back without one.
    const TDateTime value = ParseISO8601DateTime(Trim(text), offset);
    Ref = std::make_unique<XsDateTime>(value, offset == NoTimeZoneOffset ? XsDateTime::NoTimeZone : offset);
}

void TROXMLSerializer::ReadDateTime(const String& aName, TDateTime& Ref, int ArrayElementId) {
    String text;
    ReadSimple(aName, ArrayElementId, text);
    // Missing and blank texts both give 0. Otherwise the time is converted to UTC.
    Ref = Trim(text).empty() ? 0 : ISO8601ToUtcDateTime(text);
}

void TROXMLSerializer::WriteDouble(const String& aName, TFloatType aFloatType, long double Ref, int ArrayElementId) {
    // A single is rounded through float first, so the text shows the value the single really
    // holds: 0.1 as ftSingle is written as "0.100000001490116".
    double value = aFloatType == ftSingle ? double(float(Ref)) : double(Ref);
    WriteSimple(aName, ArrayElementId, aFloatType == ftSingle ? u"xsd:float" : u"xsd:double", XmlFloatToStr(value));
}

void TROXMLSerializer::ReadDouble(const String& aName, TFloatType aFloatType, long double& Ref, int ArrayElementId) {
    String text;
    if (!ReadSimple(aName, ArrayElementId, text)) {
        Ref = 0;
        return;
    }
    // A missing or nil value reads as 0. Malformed text raises, as does a value beyond the
    // double's range.
    double value = XmlStrToFloat(text);
    // A single holds less: a value that would become infinity there is refused as well.
    if (aFloatType == ftSingle && std::isinf(static_cast<float>(value)))
        throw EConvertError(u"'%s' ist kein gültiger Gleitkommawert", {Quoted(text)});
    // Comp holds whole numbers: the value is rounded to an integer by std::nearbyint in the
    // current rounding mode.
    if (aFloatType == ftComp)
        value = std::nearbyint(value);
    Ref = value;
}

void TROXMLSerializer::WriteVariant(const String& aName, const Variant& Ref, int ArrayElementId) {
    // Each variant kind goes to the typed writer of the same range. Empty is marked xsi:empty="1",
    // and Null and Error are marked xsi:null="1"; ReadVariant recognises both markers.
    const TVarType type = VarType(Ref) & varTypeMask;
    switch (type) {
    case varEmpty:
    case varNull:
    case varError: {
        IXMLNodePtr element =
            fIsSimpleTypeExtension ? fNode : AddElement(fNode, StripUnderscore(aName), ArrayElementId >= 0);
        element->AddAttribute(type == varEmpty ? u"xsi:empty" : u"xsi:null", Variant(String(u"1")));
        return;
    }
    case varSmallint:
        return WriteInteger(aName, otSWord, Ref.AsInt64(), ArrayElementId);
    case varInteger:
        return WriteInteger(aName, otSLong, Ref.AsInt64(), ArrayElementId);
    case varShortInt:
        return WriteInteger(aName, otSByte, Ref.AsInt64(), ArrayElementId);
    case varByte:
        return WriteInteger(aName, otUByte, Ref.AsInt64(), ArrayElementId);
    case varWord:
        return WriteInteger(aName, otUWord, Ref.AsInt64(), ArrayElementId);
    case varLongWord:
        return WriteInteger(aName, otULong, Ref.AsInt64(), ArrayElementId);
    case varInt64:
        return WriteInt64(aName, Ref.AsInt64(), ArrayElementId);
    case varUInt64:
        return WriteUInt64(aName, Ref.AsUInt64(), ArrayElementId);
    case varSingle:
        return WriteDouble(aName, ftSingle, Ref.AsDouble(), ArrayElementId);
    case varDouble:
        return WriteDouble(aName, ftDouble, Ref.AsDouble(), ArrayElementId);
    case varCurrency:
        // Currency is written through WriteDouble. Since only ftSingle selects xsd:float, it is
        // labelled xsd:double.
        return WriteDouble(aName, ftCurr, Ref.AsDouble(), ArrayElementId);
    case varDate:
        return WriteDateTime(aName, Ref.AsDate(), ArrayElementId);
    case varOleStr:
    case varString:
    case varUString:
        return WriteUnicodeString(aName, VarToStr(Ref), ArrayElementId);
    case varBoolean:
        return WriteEnumerated(aName, TypeInfoFor(TypeTag<bool>{}), Ref.AsInt64() != 0, ArrayElementId);
    case varBcd:
        return WriteDecimal(aName, Ref, ArrayElementId);
    case varSQLTimeStamp:
    case varSQLTimeStampOffset: {
        // The offset kinds keep their offset through XsDateTime, so WriteXSDateTime can add a zone
        // suffix.
        const XsDateTime value(Ref.AsDate(), Ref.TimeStampOffset());
        return WriteXSDateTime(aName, &value, ArrayElementId);
    }
    default:
        throw ENotSupportedException(Format(u"Unsupported variant type \"%d\"", {int(type)}) + u" Not Supported");
    }
}

void TROXMLSerializer::ReadVariant(const String& aName, Variant& Ref, int ArrayElementId) {
    // A missing element reads as Null; xsi:empty="1" gives Empty and xsi:null="1" gives Null, both
    // matched by the full attribute name. Without a type attribute the value reads as a string. A
    // type none of the branches below names leaves Ref as it came in.
    IXMLNodePtr node = fIsSimpleTypeExtension ? fNode : FindElement(aName, ArrayElementId);
    if (!node) {
        Ref = Null();
        return;
    }
    if (VarToStr(node->GetAttributeValue(u"xsi:empty", Variant(String()))) == u"1") {
        Ref = Variant();
        return;
    }
    if (VarToStr(node->GetAttributeValue(u"xsi:null", Variant(String()))) == u"1") {
        Ref = Null();
        return;
    }
    const String type = DeclaredLocalType(node, u"xsd:string");
    // The typed reads look the value up again under the same name and index.
    std::int64_t i = 0;
    long double d = 0;
    if (SameText(type, u"string")) {
        String text;
        ReadUnicodeString(aName, text, ArrayElementId);
        Ref = Variant(text);
    } else if (SameText(type, u"float") || SameText(type, u"double")) {
        ReadDouble(aName, SameText(type, u"float") ? ftSingle : ftDouble, d, ArrayElementId);
        Ref = SameText(type, u"float") ? Variant(float(d)) : Variant(double(d));
    } else if (SameText(type, u"byte")) {
        ReadInteger(aName, otSByte, i, ArrayElementId);
        Ref = Variant(static_cast<signed char>(i));
    } else if (SameText(type, u"unsignedByte")) {
        ReadInteger(aName, otUByte, i, ArrayElementId);
        Ref = Variant(static_cast<unsigned char>(i));
    } else if (SameText(type, u"short")) {
        ReadInteger(aName, otSWord, i, ArrayElementId);
        Ref = Variant(static_cast<short>(i));
    } else if (SameText(type, u"unsignedShort")) {
        ReadInteger(aName, otUWord, i, ArrayElementId);
        Ref = Variant(static_cast<unsigned short>(i));
    } else if (SameText(type, u"int")) {
        ReadInteger(aName, otSLong, i, ArrayElementId);
        Ref = Variant(static_cast<int>(i));
    } else if (SameText(type, u"unsignedInt")) {
        ReadInteger(aName, otULong, i, ArrayElementId);
        Ref = Variant(static_cast<unsigned>(i));
    } else if (SameText(type, u"long")) {
        ReadInt64(aName, i, ArrayElementId);
        Ref = Variant(static_cast<long long>(i));
    } else if (SameText(type, u"unsignedLong")) {
        std::uint64_t u = 0;
        ReadUInt64(aName, u, ArrayElementId);
        Ref = Variant(static_cast<unsigned long long>(u));
    } else if (SameText(type, u"boolean")) {
        ReadEnumerated(aName, TypeInfoFor(TypeTag<bool>{}), i, ArrayElementId);
        Ref = Variant(i != 0);
    } else if (SameText(type, u"dateTime")) {
        // A zone makes a time stamp with that offset; without one the value is a date.
        std::unique_ptr<XsDateTime> value;
        ReadXsDateTime(aName, value, ArrayElementId);
        if (!value)
            Ref = Variant::FromDate(0);
        else if (value->WriteTimeZone())
            Ref = Variant::FromSQLTimeStampOffset(value->DateTime(), value->TimeZoneOffset());
        else
            Ref = Variant::FromDate(value->DateTime());
    } else if (SameText(type, u"decimal")) {
        ReadDecimal(aName, Ref, ArrayElementId);
    }
}

void TROXMLSerializer::WriteXml(const String& aName, const std::shared_ptr<IXMLNode>& Ref, int ArrayElementId) {
    // Under xsoEncodedXML the XML travels as escaped string content. Otherwise it is appended as
    // markup inside the element. A null Ref writes an empty element, or an empty string.
    if (fSerializationOptions.Contains(xsoEncodedXML))
        return WriteUnicodeString(aName, Ref ? Ref->GetXML() : String(), ArrayElementId);
    IXMLNodePtr element = AddElement(fNode, StripUnderscore(aName), ArrayElementId >= 0);
    if (Ref)
        element->AddXml(Ref->GetXML());
}

void TROXMLSerializer::ReadXml(const String& aName, std::shared_ptr<IXMLNode>& Ref, int ArrayElementId) {
    IXMLNodePtr node = FindElement(aName, ArrayElementId);
    // When the first child is an element, only that element is parsed into a new document. When it
    // is text, the element's text is parsed as an XML document instead, which is how the encoded
    // form arrives.
    if (!fSerializationOptions.Contains(xsoEncodedXML) && node && node->GetChildrenCount() > 0) {
        IXMLNodePtr first = node->GetFirstChild();
        if (first && first->GetName() != u"#text") {
            auto doc = CreateROXmlDocument();
            doc->SetXML(first->GetXML());
            Ref = doc->GetDocumentNode();
            return;
        }
    }
    const String text = node && !IsNilNode(node) ? VarToStr(node->GetValue()) : String();
    if (text.empty()) {
        Ref.reset();
        return;
    }
    auto doc = CreateROXmlDocument();
    doc->SetXML(text);
    Ref = doc->GetDocumentNode();
}

void TROXMLSerializer::WriteBinary(const String& aName, const TObject* Ref, int ArrayElementId) {
    auto* stream = dynamic_cast<const TROBinaryMemoryStream*>(Ref);
    // Untyped output writes nothing for a value that is not a binary stream. Typed output marks it
    // xsi:nil="true".
    if (!stream && !Typed())
        return;
    IXMLNodePtr element =
        fIsSimpleTypeExtension ? fNode : AddElement(fNode, StripUnderscore(aName), ArrayElementId >= 0);
    const bool hex = fSerializationOptions.Contains(xsoHexBinary);
    if (!stream) {
        element->AddAttribute(u"xsi:nil", Variant(String(u"true")));
        return;
    }
    if (Typed())
        element->AddAttribute(u"xsi:type", Variant(String(hex ? u"xsd:hexBinary" : u"xsd:base64Binary")));
    auto& source = const_cast<TROBinaryMemoryStream&>(*stream);
    if (hex) {
        element->SetValue(Variant(source.ToHexString()));
        return;
    }
    // The text of a label document is several hundred kilobytes: the element keeps the bytes
    // (the binary's own memory when it is freed before the message goes out, else a copy) and
    // the document's save writes their base64 text (ASCII, its line ends as the saved text has
    // them) straight into the message, in pieces. The stream is left at its end, as a read
    // leaves it.
    if (source.Bytes().empty() && !Taken(stream)) {
        element->SetValueUtf8({});
    } else {
        // The same binary written twice reuses the bytes kept the first time. Once its memory has
        // been taken, the source no longer holds them.
        std::shared_ptr<const TMemoryStream> bytes = Taken(stream);
        if (!bytes) {
            auto kept = std::make_shared<TMemoryStream>();
            if (WrittenValuesFreed()) {
                // When written values are freed, the block moves out of the source instead of
                // being copied. The pair recorded in fTakenBinaries lets a later write of the same
                // object find the bytes.
                kept->TakeBlock(source);
                fTakenBinaries.emplace_back(stream, kept);
            } else {
                kept->WriteBuffer(source.Memory(), source.GetSize());
            }
            bytes = std::move(kept);
        }
        // As saved: four characters per group of three bytes begun, "&#13;\n" after each full
        // line of 57 bytes.
        const std::size_t size = bytes->Bytes().size();
        // Example: 100 bytes make 34 groups, so 136 characters, plus 6 for the one full 57-byte
        // line's "&#13;\n", giving 142. Fifty-seven bytes are 19 groups, the 76 characters of one
        // base64 line.
        const std::size_t saved = (size + 2) / 3 * 4 + size / 57 * 6;
        element->SetValueLater(
            [bytes](TXmlTextOut& out, bool escaped) {
                // The lambda holds a shared reference to the bytes, so they stay alive until the
                // document is saved, after the serializer call has returned.
                Base64EncodeTo(bytes->Bytes(), true, escaped ? "&#13;\n" : "\r\n", out);
            },
            saved);
    }
    source.SetPosition(source.GetSize());
}

std::shared_ptr<const TMemoryStream> TROXMLSerializer::Taken(const TObject* aBinary) const {
    // A linear search by object address. Entries are only added while written values are freed.
    for (const auto& [binary, bytes] : fTakenBinaries)
        if (binary == aBinary)
            return bytes;
    return nullptr;
}

void TROXMLSerializer::ReadBinary(const String& aName, std::unique_ptr<TObject>& Ref, int ArrayElementId) {
    // The first structured or binary read remembers the node it started from. ResolveHref searches
    // it for targets outside any Body.
    if (!fRespNode)
        fRespNode = fNode;
    IXMLNodePtr node = fIsSimpleTypeExtension ? fNode : ResolveHref(FindElement(aName, ArrayElementId));
    if (IsNilNode(node)) {
        Ref.reset();
        return;
    }
    // The element's own type attribute decides between hex and base64. Without one, the
    // xsoHexBinary option decides.
    const String type =
        DeclaredLocalType(node, fSerializationOptions.Contains(xsoHexBinary) ? u"hexBinary" : u"base64Binary");
    const String text = VarToStr(node->GetValue());
    auto stream = std::make_unique<TROBinaryMemoryStream>();
    if (type == u"hexBinary") {
        std::vector<std::uint8_t> bytes;
        std::size_t i = 0;
        auto digit = [&](Char c) -> int {
            if (const int d = HexDigitValue(c); d >= 0)
                return d;
            throw EROException(u"incorrect hex byte is detected: %s", {String(1, c)});
        };
        // Pairs are read two characters at a time. "0aff" gives bytes 0x0A and 0xFF, and a
        // character that is no hex digit raises, quoting that character.
        while (i < text.size()) {
            // Line breaks between pairs are skipped; XML parsing has already turned CR LF into LF.
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                i += 2;
                continue;
            }
            if (text[i] == u'\n') {
                ++i;
                continue;
            }
            // An odd last digit is refused instead of being dropped.
            if (i + 1 >= text.size())
                throw EROException(u"incorrect hex byte is detected: %s", {text.substr(i)});
            int hi = digit(text[i]), lo = digit(text[i + 1]);
            bytes.push_back(std::uint8_t(hi << 4 | lo));
            i += 2;
        }
        stream->WriteBuffer(bytes);
    } else {
        // Base64DecodeStream skips characters outside the alphabet, including the line ends and
        // the 0x7F that Narrow puts for non-ASCII. Only a malformed group raises.
        std::string ascii = Narrow(text);
        TBytesStream encoded(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(ascii.data()), ascii.size()));
        Base64DecodeStream(encoded, *stream);
    }
    // The stream is rewound so that the caller reads the binary from its start.
    stream->SetPosition(0);
    Ref = std::move(stream);
}

// ---- Structures and arrays ------------------------------------------------------------------

namespace {

/// Restores the serializer state a structured operation changes, on every exit path.
struct StructState {
    // Members are references to the serializer's fields plus copies of their values at entry. The
    // destructor writes the copies back, whether the operation returns or throws.
    IXMLNodePtr& node;
    IXMLNodePtr savedNode;
    String& nameSpace;
    String savedNamespace;
    String& prefix;
    String savedPrefix;
    StructState(IXMLNodePtr& n, String& ns, String& p)
        : node(n), savedNode(n), nameSpace(ns), savedNamespace(ns), prefix(p), savedPrefix(p) {}
    ~StructState() {
        nameSpace = savedNamespace;
        prefix = savedPrefix;
        node = savedNode;
    }
};

// Copies the whole list at entry and assigns it back on exit. A nested structure's attribute lists
// therefore never leak into its parent's.
struct ListState {
    TStringList& list;
    TStringList saved;
    explicit ListState(TStringList& l) : list(l) { saved.Assign(l); }
    ~ListState() { list.Assign(saved); }
};

// Only exception and complex-type classes carry attributes. Any other class, or null, gives false
// with an empty value.
bool ClassAttribute(TClass cls, StringView name, String& value) {
    value.clear();
    if (cls && cls->InheritsFrom(&EROException::StaticClassInfo()))
        return EROException::TryGetAttribute(cls, name, value);
    return cls && cls->InheritsFrom(&TROComplexType::StaticClassInfo()) &&
           TROComplexType::TryGetAttribute(cls, name, value);
}

// A flag counts as set only when its value is exactly "1".
bool ClassFlag(TClass cls, StringView name) {
    String value;
    return ClassAttribute(cls, name, value) && value == u"1";
}

// Matches the full attribute name, prefix included, case-sensitively. A missing attribute gives
// empty text, as does an empty one.
String AttributeValue(const IXMLNodePtr& node, StringView name) {
    for (int i = 0, n = node->GetAttributeCount(); i < n; ++i) {
        IXMLNodePtr a = node->GetAttributes(i);
        if (a->GetName() == name)
            return VarToStr(a->GetValue());
    }
    return {};
}

// Case-sensitive on the full name, like AttributeValue. ResolveHref uses it so that an empty
// "href" still counts as present.
bool HasAttribute(const IXMLNodePtr& node, StringView name) {
    for (int i = 0, n = node->GetAttributeCount(); i < n; ++i)
        if (node->GetAttributes(i)->GetName() == name)
            return true;
    return false;
}

/// The first child whose first attribute named "id" holds `id`. The children are walked from
/// sibling to sibling: reaching each by its index would start from the first every time, the
/// square of the count for every reference into a Body padded with elements.
IXMLNodePtr ChildWithId(const IXMLNodePtr& parent, const String& id) {
    // A null parent yields null, so ResolveHref may pass BodyNode() or fRespNode unchecked.
    return parent ? parent->GetNodeByAttribute(u"id", id) : nullptr;
}

/// The xsd name of an item type ("xsd:int", "ro:TResultInfo"); empty for kinds without one.
String XsdTypeName(const TypeInfo& type) {
    // The name goes into an array's SOAP-ENC:arrayType and, via its local part, names items
    // without a class. TDateTime is a float kind, so it is told apart by name; any class derived
    // from TROBinaryMemoryStream is base64Binary.
    switch (type.Kind) {
    case tkInteger:
        return XsdIntegerType(OrdTypeOf(type));
    case tkEnumeration:
        return type.Name == u"Boolean" ? String(u"xsd:boolean") : u"ro:" + type.Name;
    case tkFloat:
        if (type.Name == u"TDateTime")
            return u"xsd:dateTime";
        return type.FloatType == ftSingle ? u"xsd:float" : u"xsd:double";
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
        return u"xsd:string";
    case tkClass:
        if (type.ClassType && type.ClassType->InheritsFrom(&TROBinaryMemoryStream::StaticClassInfo()))
            return u"xsd:base64Binary";
        return u"ro:" + type.Name;
    case tkVariant:
        return type.Name == u"Decimal" ? String(u"xsd:decimal") : String(u"xsd:anyType");
    case tkInterface:
        return u"xsd:any";
    case tkInt64:
        return u"xsd:long";
    default:
        return {};
    }
}

} // namespace

/// Marks an element as being read for the duration of its structure or array read.
class TROXMLSerializer::ReadScope {
public:
    /// `shared`: the element also holds other values (an anonymous array's parent), so only the
    /// depth is checked.
    ReadScope(TROXMLSerializer& s, const IXMLNodePtr& node, bool shared = false) : fS(s) { s.EnterRead(node, shared); }
    // Leaving always pops the entry EnterRead pushed, also when the read throws.
    ~ReadScope() { fS.LeaveRead(); }

private:
    TROXMLSerializer& fS;
};

void TROXMLSerializer::EnterRead(const IXMLNodePtr& node, bool shared) {
    // Each element being read is recorded by its node identity. An "href" chain that leads back to
    // an element still open therefore raises instead of recursing without end. Shared elements
    // push null and are counted only for depth.
    void* ref = shared ? nullptr : node->GetRef();
    for (void* r : fReading)
        if (ref && r == ref)
            throw EROException(u"Element \"%s\" refers to itself while being read", {node->GetLocalName()});
    // The depth check bounds recursion from deeply nested input at MaxNesting open structures and
    // arrays.
    if (int(fReading.size()) >= MaxNesting)
        throw EROException(u"Structures nested deeper than %d levels", {std::int64_t(MaxNesting)});
    fReading.push_back(ref);
}

IXMLNodePtr TROXMLSerializer::BodyNode() {
    // The result is cached once found. While there is no Body, each call walks the ancestors of
    // fNode again, matching "Body" case-insensitively.
    if (!fBodyNode)
        for (IXMLNodePtr p = fNode; p; p = p->GetParent())
            if (SameText(p->GetLocalName(), u"Body")) {
                fBodyNode = p;
                break;
            }
    return fBodyNode;
}

IXMLNodePtr TROXMLSerializer::ResolveHref(const IXMLNodePtr& node) {
    if (!node || !HasAttribute(node, u"href"))
        return node;
    const String href = AttributeValue(node, u"href");
    // The leading "#" is dropped, so "#5" looks for id "5". An empty href looks for an empty id.
    const String id = href.empty() ? String() : href.substr(1);
    IXMLNodePtr target;
    if (fRPCEncoding && fXMLDocumentCache)
        target = fXMLDocumentCache->GetCachedNode(id);
    else
        for (IXMLNodePtr p = node; p && !target; p = p->GetParent())
            target = ChildWithId(p, id);
    // A target that itself refers on is looked up once more by the same id, in the Body, then in
    // the response node. Only one such step is taken, and a failed lookup gives null, which the
    // callers treat as nil.
    if (target && HasAttribute(target, u"href")) {
        // Outside a Body (a header, say) there is none to search: only the response node is.
        IXMLNodePtr again = ChildWithId(BodyNode(), id);
        if (!again)
            again = ChildWithId(fRespNode, id);
        target = again;
    }
    return target;
}

IXMLNodePtr TROXMLSerializer::WriteReference(const String& name, const String& bodyName, int ArrayElementId) {
    IXMLNodePtr body = BodyNode();
    if (!body)
        throw EROException(u"Cannot write \"%s\" as a reference: there is no Body element", {name});
    // Both elements are written without a prefix. The prefix is put back on every exit, including
    // the exception path.
    const String savedPrefix = fPrefix;
    fPrefix.clear();
    const String number = IntToStr(fMaxRef);
    // The number is consumed before the elements are added, so ids stay unique even when adding
    // fails.
    ++fMaxRef;
    IXMLNodePtr element;
    try {
        element = AddElement(fNode, name, ArrayElementId >= 0);
        element->AddAttribute(u"href", Variant(u"#" + number));
        // The returned element is the one in the Body carrying the id. Callers write the
        // structure's content there, while the place of the value holds only the href.
        element = AddElement(body, bodyName, ArrayElementId >= 0);
        element->AddAttribute(u"id", Variant(number));
    } catch (...) {
        fPrefix = savedPrefix;
        throw;
    }
    fPrefix = savedPrefix;
    return element;
}

TClass TROXMLSerializer::ClassOfElement(const IXMLNodePtr& node, TClass aClass, bool allowSimpleExtension) const {
    const String type = TypeAttribute(node);
    // The declared class is kept when there is no type attribute, for SOAP arrays, under
    // xsoIgnoreStructureType, and for simple-type extensions when allowed. Any other type must
    // name a known complex class derived from the declared one, or the read raises.
    if (type.empty() || SameText(type, u"SOAP-ENC:Array") || SameText(type, u"soapenc:Array") ||
        fSerializationOptions.Contains(xsoIgnoreStructureType) || (allowSimpleExtension && fIsSimpleTypeExtension))
        return aClass;
    const String local = LocalPart(type);
    TClass cls = FindComplexClass(local, DefaultNamespaces());
    if (!cls)
        throw EROException(u"Unknown class \"%s\" found in stream.", {local});
    if (aClass && !cls->InheritsFrom(aClass))
        throw EROException(u"Unexpected class found in stream; class \"%s\" does not descend from \"%s\".",
                           {local, aClass->Name()});
    return cls;
}

void TROXMLSerializer::WriteStruct(const String& aName, const TObject* Ref, TClass aClass, int ArrayElementId) {
    // XsDateTime values are simple text. A null one writes an empty element, which reads back as
    // null.
    if (aClass && aClass->InheritsFrom(&XsDateTime::StaticClassInfo())) {
        if (Ref)
            WriteXSDateTime(aName, static_cast<const XsDateTime*>(Ref), ArrayElementId);
        else
            AddElement(fNode, aName, ArrayElementId >= 0);
        return;
    }
    if (!fRespNode)
        fRespNode = fNode;
    StructState state(fNode, fCurrentNamespace, fPrefix);
    ListState attributes(fAttributes), anonymous(fAnonymousAttributes);
    // The extension state is cleared on exit, not restored. A structure's fields written inside it
    // start with no extension unless they set one.
    struct ExtensionReset {
        TROXMLSerializer& s;
        ~ExtensionReset() {
            s.fIsSimpleTypeExtension = false;
            s.fSimpleType.clear();
        }
    } extensionReset{*this};

    const TClass cls = Ref ? Ref->ClassType() : aClass;
    String value;
    String elementName = StripUnderscore(aName);
    // The class's "SOAPName" replaces the element name only when it differs, after validation,
    // from the class name itself.
    if (ClassAttribute(cls, u"SOAPName", value) && GetValidElementName(value) != GetValidElementName(cls->Name()))
        elementName = value;
    if (ClassAttribute(cls, u"AttributesNames", value))
        fAttributes.SetCommaText(value);
    if (ClassAttribute(cls, u"AnonymousAttributesNames", value))
        fAnonymousAttributes.SetCommaText(value);
    fIsSimpleTypeExtension = ClassFlag(cls, u"IsSimpleTypeExtension");
    if (ClassAttribute(cls, u"SimpleType", value))
        fSimpleType = value;
    const String typeName = Ref ? u"ro:" + GetValidElementName(cls->Name()) : String();
    const bool nillable = ClassFlag(cls, u"Nillable");

    // Under multi-ref objects every non-nillable structure goes into the Body and is referred to
    // by href; a null one writes nothing. A nillable one is written in place instead.
    if (fSerializationOptions.Contains(xsoWriteMultiRefObject) && !nillable) {
        if (!Ref)
            return;
        fNode = WriteReference(elementName, typeName, ArrayElementId);
        if (Typed())
            fNode->AddAttribute(u"xsi:type", Variant(typeName));
    } else if (Ref) {
        fNode = AddElement(fNode, elementName, ArrayElementId >= 0);
        if (Typed())
            fNode->AddAttribute(u"xsi:type", Variant(fIsSimpleTypeExtension ? u"xs:" + fSimpleType : typeName));
        else if (cls != aClass)
            fNode->AddAttribute(u"xsi:type", Variant(typeName));
    } else {
        // A null value writes an xsi:nil element only for nillable classes; others are simply left
        // out.
        if (nillable)
            AddElement(fNode, elementName, ArrayElementId >= 0)->AddAttribute(u"xsi:nil", Variant(String(u"true")));
        return;
    }
    if (fSerializationOptions.Contains(xsoExternalTypesAsReferences) &&
        ClassAttribute(cls, u"ImportedFromNamespace", value))
        SetCurrentNamespace(value);
    auto* complex = dynamic_cast<const TROComplexType*>(Ref);
    if (!complex)
        throw EROException(u"Class \"%s\" is no structure", {cls->Name()});
    const_cast<TROComplexType*>(complex)->WriteComplex(*this);
}

bool TROXMLSerializer::ReadStruct(const String& aName, TClass aClass, std::unique_ptr<TObject>& Ref,
                                  int ArrayElementId) {
    // Ref is reset first, so a nil or missing element leaves it null. Every path returns false.
    Ref.reset();
    if (aClass && aClass->InheritsFrom(&XsDateTime::StaticClassInfo())) {
        std::unique_ptr<XsDateTime> value;
        ReadXsDateTime(aName, value, ArrayElementId);
        Ref = std::move(value);
        return false;
    }
    if (!fRespNode)
        fRespNode = fNode;
    StructState state(fNode, fCurrentNamespace, fPrefix);
    ListState attributes(fAttributes), anonymous(fAnonymousAttributes);
    const bool savedExtension = fIsSimpleTypeExtension;
    const String savedSimpleType = fSimpleType;
    // Unlike WriteStruct, the previous extension state is restored on exit. It holds a reference
    // to savedSimpleType, which is declared before it and so outlives it.
    struct ExtensionRestore {
        TROXMLSerializer& s;
        bool extension;
        const String& simpleType;
        ~ExtensionRestore() {
            s.fIsSimpleTypeExtension = extension;
            s.fSimpleType = simpleType;
        }
    } extensionRestore{*this, savedExtension, savedSimpleType};

    String value;
    // Attribute names come from the declared class, not the class the element's type attribute
    // names.
    if (ClassAttribute(aClass, u"AttributesNames", value))
        fAttributes.SetCommaText(value);
    if (ClassAttribute(aClass, u"AnonymousAttributesNames", value))
        fAnonymousAttributes.SetCommaText(value);
    if (ClassAttribute(aClass, u"SimpleType", value))
        fSimpleType = value;

    IXMLNodePtr node = ResolveHref(FindElement(aName, ArrayElementId));
    if (IsNilNode(node))
        return false;
    // Set only after the nil check, so a nil element leaves the caller's extension state
    // untouched.
    fIsSimpleTypeExtension = ClassFlag(aClass, u"IsSimpleTypeExtension");
    TClass cls = ClassOfElement(node, aClass, true);
    if (!cls || !cls->CanCreate())
        throw EROException(u"Cannot create an object of class \"%s\"", {cls ? cls->Name() : String(u"nil")});
    // Entered before the object is created, so a self-referring element or excessive depth raises
    // before any field is read.
    ReadScope scope(*this, node);
    std::unique_ptr<TObject> object = cls->Create();
    auto* complex = dynamic_cast<TROComplexType*>(object.get());
    if (!complex)
        throw EROException(u"Class \"%s\" is no structure", {cls->Name()});
    // Fields are then read relative to the structure's own element. StructState puts the previous
    // node back afterwards.
    fNode = node;
    complex->ReadComplex(*this);
    Ref = std::move(object);
    return false;
}

void TROXMLSerializer::WriteArray(const String& aName, const TObject* Ref, TClass aClass, int ArrayElementId) {
    if (!fRespNode)
        fRespNode = fNode;
    StructState state(fNode, fCurrentNamespace, fPrefix);
    const String savedItemName = fArrayElementName;
    struct ItemNameRestore {
        String& name;
        String saved;
        ~ItemNameRestore() { name = saved; }
    } itemNameRestore{fArrayElementName, savedItemName};

    const bool anonymous = ClassFlag(aClass, u"Anonymous");
    String itemName;
    const bool named = Ref && ClassAttribute(Ref->ClassType(), u"ElementName", itemName);
    auto* array = dynamic_cast<const TROArray*>(Ref);
    if (Ref && !array)
        throw EROException(u"Class \"%s\" is no array", {Ref->ClassName()});

    if (anonymous) {
        // An anonymous array has no wrapper element: its items are written straight into the
        // current node. Their name comes from the class's "ElementName", else from an enclosing
        // array's item name, else from the array's own name.
        fArrayElementName = named ? itemName : savedItemName.empty() ? aName : savedItemName;
    } else {
        const String elementName = StripUnderscore(aName);
        auto arrayType = [&] {
            // Example: an array of 3 integers gives "xsd:int[3]". The lambda is only called once
            // Ref is known to be an array.
            return Variant(XsdTypeName(array->GetItemType()) + u"[" + IntToStr(array->Count()) + u"]");
        };
        if (fSerializationOptions.Contains(xsoWriteMultiRefArray)) {
            // Under multi-ref arrays a null array is marked nil. Otherwise a null non-anonymous
            // array is left out.
            if (!Ref) {
                AddElement(fNode, elementName, ArrayElementId >= 0)->AddAttribute(u"xsi:nil", Variant(String(u"true")));
                return;
            }
            const String bodyName = u"ro:" + GetValidElementName(Ref->ClassName());
            fNode = WriteReference(elementName, bodyName, ArrayElementId);
        } else {
            if (!Ref)
                return;
            fNode = AddElement(fNode, elementName, ArrayElementId >= 0);
        }
        if (Typed()) {
            fNode->AddAttribute(u"xsi:type", Variant(String(u"SOAP-ENC:Array")));
            fNode->AddAttribute(u"SOAP-ENC:arrayType", arrayType());
        }
        // Items of this array are named by its own class, not by an enclosing array's.
        fArrayElementName = named ? itemName : String();
    }
    if (array)
        const_cast<TROArray*>(array)->WriteComplex(*this);
}

bool TROXMLSerializer::ReadArray(const String& aName, TClass aClass, std::unique_ptr<TObject>& Ref,
                                 int ArrayElementId) {
    Ref.reset();
    if (!fRespNode)
        fRespNode = fNode;
    StructState state(fNode, fCurrentNamespace, fPrefix);
    struct ItemNameRestore {
        String& name;
        String saved;
        ~ItemNameRestore() { name = saved; }
    } itemNameRestore{fArrayElementName, fArrayElementName};

    std::vector<int> positions;
    TClass cls = aClass;
    IXMLNodePtr node;
    // An anonymous array's items are children of the current node named after its "ElementName",
    // else after `aName`. No href is followed and no type attribute is read for them.
    if (ClassFlag(aClass, u"Anonymous")) {
        String itemName;
        if (!ClassAttribute(aClass, u"ElementName", itemName))
            itemName = aName;
        node = fNode;
        if (!node)
            return false;
        positions = NamedChildPositions(node, itemName);
        fArrayElementName = itemName;
    } else {
        // A named array's items are all element children of its own element, whatever their names.
        node = ResolveHref(FindElement(aName, ArrayElementId));
        if (IsNilNode(node))
            return false;
        cls = ClassOfElement(node, aClass, false);
        positions = ElementChildPositions(node);
        fArrayElementName.clear();
    }
    if (!cls || !cls->CanCreate())
        throw EROException(u"Cannot create an object of class \"%s\"", {cls ? cls->Name() : String(u"nil")});
    // The parent of an anonymous array also holds other values and stays open while it is read, so
    // only depth is checked there.
    ReadScope scope(*this, node, ClassFlag(aClass, u"Anonymous"));
    std::unique_ptr<TObject> object = cls->Create();
    auto* array = dynamic_cast<TROArray*>(object.get());
    if (!array)
        throw EROException(u"Class \"%s\" is no array", {cls->Name()});
    // The array is sized to the number of items found before reading. Each item's index then maps
    // through fElements to its child position.
    array->ResizeInternal(int(positions.size()), false);
    fElements.push_back(std::move(positions));
    // Pushed after the positions and popped on every exit, so FindElement always sees the list of
    // the innermost array being read.
    struct PositionsPop {
        std::vector<std::vector<int>>& lists;
        ~PositionsPop() { lists.pop_back(); }
    } positionsPop{fElements};
    fNode = node;
    array->ReadComplex(*this);
    Ref = std::move(object);
    return false;
}

// An item name set by the array wins. Otherwise simple kinds use their xsd local name ("int",
// "boolean"), and classes use the item's runtime class name, or the type's name when there is no
// item.
String TROXMLSerializer::GetArrayElementName(const TypeInfo& anItemType, const void* anItemReference) {
    if (!fArrayElementName.empty())
        return fArrayElementName;
    if (anItemType.Kind != tkClass)
        return LocalPart(XsdTypeName(anItemType));
    if (anItemReference)
        return GetValidElementName(static_cast<const TObject*>(anItemReference)->ClassName());
    return GetValidElementName(anItemType.Name);
}

String TROXMLSerializer::GetArrayElementName(const String& anItemType) {
    if (!fArrayElementName.empty())
        return fArrayElementName;
    // Matched case-insensitively. A type name not in the table is used as the item name unchanged.
    static const std::pair<const Char*, const Char*> names[] = {
        {u"Integer", u"int"},       {u"DateTime", u"dateTime"},   {u"Double", u"double"},      {u"Currency", u"double"},
        {u"WideString", u"string"}, {u"AnsiString", u"string"},   {u"Int64", u"long"},         {u"Boolean", u"boolean"},
        {u"Variant", u"anyType"},   {u"Binary", u"base64Binary"}, {u"Xml", u"anyType"},        {u"Guid", u"string"},
        {u"Decimal", u"decimal"},   {u"Utf8String", u"string"},   {u"XsDateTime", u"dateTime"}};
    for (const auto& [type, name] : names)
        if (SameText(anItemType, type))
            return SameText(anItemType, u"Binary") && fSerializationOptions.Contains(xsoHexBinary) ? u"hexBinary"
                                                                                                   : String(name);
    return anItemType;
}

void TROXMLSerializer::SetCurrentNamespace(const String& aNamespace) {
    if (aNamespace.empty())
        return;
    // "*" sets prefix "v0", which AddElement takes to mean elements in any namespace.
    if (aNamespace == u"*") {
        fCurrentNamespace = aNamespace;
        fPrefix = u"v0";
        return;
    }
    fCurrentNamespace = aNamespace;
    int index = -1;
    for (int i = 0; i < fPrefixMap.Count(); ++i)
        if (SameText(fPrefixMap[i], aNamespace)) {
            index = i;
            break;
        }
    // A namespace seen for the first time gets the next number and is declared once, on the
    // document node. The first namespace becomes "v1", the second "v2", and a namespace already
    // seen reuses its prefix.
    if (index < 0) {
        index = fPrefixMap.Add(aNamespace);
        if (fNode)
            if (auto doc = fNode->GetOwnerDocument())
                if (auto root = doc->GetDocumentNode())
                    root->AddAttribute(u"xmlns:v" + IntToStr(index + 1), Variant(aNamespace));
    }
    fPrefix = u"v" + IntToStr(index + 1);
}

String TROXMLSerializer::GetCurrentNamespace() const {
    // The "*" marker reads back as no namespace.
    return fCurrentNamespace == u"*" ? String() : fCurrentNamespace;
}

void TROXMLSerializer::WriteException(const String& aName, const TObject* Ref, int ArrayElementId) {
    if (!Ref)
        return;
    auto* exception = dynamic_cast<const EROException*>(Ref);
    if (!exception)
        throw EROException(u"Class \"%s\" is no framework exception", {Ref->ClassName()});
    if (!fRespNode)
        fRespNode = fNode;
    StructState state(fNode, fCurrentNamespace, fPrefix);
    const TClass cls = Ref->ClassType();
    String name = aName, value;
    if (ClassAttribute(cls, u"ElementName", value))
        name = value;
    if (ClassAttribute(cls, u"ElementNamespace", value))
        SetCurrentNamespace(value);
    // Writing omits the element whenever "Anonymous" is declared, whatever its value.
    if (!ClassAttribute(cls, u"Anonymous", value)) {
        fNode = AddElement(fNode, StripUnderscore(name), ArrayElementId >= 0);
        if (Typed())
            fNode->AddAttribute(u"xsi:type", Variant(u"ro:" + cls->Name()));
    }
    exception->WriteException(*this);
}

void TROXMLSerializer::ReadException(const String& aName, std::unique_ptr<TObject>& Ref, int ArrayElementId) {
    // Reading fills an exception object the caller has already created. A null Ref reads nothing.
    if (!Ref)
        return;
    auto* exception = dynamic_cast<EROException*>(Ref.get());
    if (!exception)
        throw EROException(u"Class \"%s\" is no framework exception", {Ref->ClassName()});
    if (!fRespNode)
        fRespNode = fNode;
    StructState state(fNode, fCurrentNamespace, fPrefix);
    // Reading treats an exception as anonymous only when the flag is "1", and then reads its
    // fields from the current node.
    if (ClassFlag(Ref->ClassType(), u"Anonymous")) {
        exception->ReadException(*this);
        return;
    }
    IXMLNodePtr node = ResolveHref(FindElement(aName, ArrayElementId));
    // A nil or missing element discards the exception the caller passed in.
    if (IsNilNode(node)) {
        Ref.reset();
        return;
    }
    ReadScope scope(*this, node);
    fNode = node;
    exception->ReadException(*this);
}

void TROXMLSerializer::ChangeClass(TClass aClass) {
    // In any-namespace mode, and for classes that carry no attributes, the namespace is left as it
    // is.
    if (fPrefix == u"v0" || !aClass)
        return;
    if (!aClass->InheritsFrom(&EROException::StaticClassInfo()) &&
        !aClass->InheritsFrom(&TROComplexType::StaticClassInfo()))
        return;
    String value;
    if (ClassAttribute(aClass, u"ImportedFromNamespace", value))
        SetCurrentNamespace(value);
    // Applied after "ImportedFromNamespace", so "ElementNamespace" wins when a class declares
    // both.
    if (ClassAttribute(aClass, u"ElementNamespace", value))
        SetCurrentNamespace(value);
}

} // namespace vgl
