/*
 * Reads and writes report components as a tree of XML items: each component becomes an item named
 * after its class (or "inherited"), its published properties become the item's attribute text, and
 * its child objects become sub-items. Writing runs WriteRootComponent, then WriteItem for each
 * object, which ObjToXMLAt fills. Reading runs ReadRootComponent, then ReadItem, which finds or
 * creates each object and passes every attribute through XMLToObj and AssignAttributeFrom to the
 * property setters. Object references wait in fixup lists until the whole tree exists, and every
 * object read is listed once, so that FinishLoading clears its loading state and calls Loaded
 * afterwards. Failing attributes and items add a message to FErrors and the reading goes on.
 */
#include "report/foundation/xml_serializer.h"

#include "report/foundation/xml_serializer_detail.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/property_encoding.h"
#include "platform/rtl/recent_table.h"
#include "platform/rtl/reflection_cast.h"
#include "platform/rtl/reflection_visitor.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"
#include "report/foundation/report_collections.h"
#include "report/foundation/resource_strings.h"
#include "report/foundation/utilities.h"
#include "report/foundation/wide_strings.h"
#include "report/foundation/xml_document.h"
#include "report/foundation/xml_escaping.h"

namespace vgl {

using xml_serializer_detail::Attribute;
using xml_serializer_detail::FloatText;
using xml_serializer_detail::IsUnsigned64;
using xml_serializer_detail::TFloatText;

// ---- IfrxSerializableComponent defaults ----------------------------------------------------

void IfrxSerializableComponent::WriteNestedProperties(TfrxXMLItem&, TPersistent*) {}

// The default consumes no nested item, so ReadItem reads the child as a component of its own.
bool IfrxSerializableComponent::ReadNestedProperty(TfrxXMLItem&) {
    return false;
}

// The default finds nothing, which makes FindReference fall back to FindComponentByPath.
TComponent* IfrxSerializableComponent::FindObject(StringView) const {
    return nullptr;
}

void IfrxSerializableComponent::SetMemoText(StringView) {}
void IfrxSerializableComponent::CheckMemoTextLength(std::size_t) {}

void IfrxSerializableComponent::ExpectObjects(std::size_t) {}

// Null for an object that does not implement the interface; every caller here tests the result.
IfrxSerializableComponent* AsSerializable(TObject* obj) {
    return CachedCast<IfrxSerializableComponent>(obj);
}

namespace {

// Old documents held attribute text in the ANSI code page; a memo text written there as UTF-8 is
// turned back into its bytes and decoded.
String DecodeOldFormatUtf8(const String& text) {
    // The text's units go back to ANSI bytes; only when those bytes form valid UTF-8 is the text
    // decoded, otherwise it is returned unchanged.
    const AnsiString bytes = StringToAnsi(text);
    return IsValidUtf8(bytes) ? Utf8ToString(bytes) : text;
}

// Only decimal digits are accepted after trimming: no sign and no inner blank. An empty text, or a
// value above 18446744073709551615 (from_chars reports the overflow), raises EConvertError. So "
// 42 " reads as 42, while "-1" raises.
std::uint64_t ParseUInt64(StringView text) {
    const String trimmed = Trim(text);
    std::string digits;
    for (Char c : trimmed) {
        if (c < u'0' || c > u'9')
            throw EConvertError(u"'%s' is not a valid integer value", {String(text)});
        digits += char(c);
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw EConvertError(u"'%s' is not a valid integer value", {String(text)});
    return value;
}

// Components that implement the interface are told through SetIsLoading; any other component has
// csLoading set or cleared in its component state.
void SetLoading(TComponent* c, bool value) {
    if (auto* s = AsSerializable(c))
        s->SetIsLoading(value);
    else
        c->UpdateComponentState(csLoading, value);
}

// FloatToStr and TextToFloat depend on nothing but their argument (the process's format settings
// never change), and a template writes and reads the same few dozen numbers over and over: their
// results are kept in small tables of each thread's recent arguments.

static_assert(std::numeric_limits<long double>::digits == 64, "80-bit long double expected");

// The ten bytes that hold a long double's value (the rest of its storage is padding).
std::uint64_t ExtendedKey(const long double& value, std::uint16_t& high) {
    // Eight bytes go into the result and the next two into `high`. The padding bytes are left out,
    // so two equal values always give the same key, whatever their padding holds.
    std::uint64_t low;
    std::memcpy(&low, &value, sizeof low);
    std::memcpy(&high, reinterpret_cast<const unsigned char*>(&value) + sizeof low, sizeof high);
    return low;
}

// TextToFloat of an attribute value. Texts longer than a number's usual form are read directly;
// a text that does not read raises as TextToFloat does and is not kept.
long double ReadFloat(StringView text) {
    using TKey = TRecentText<24>;
    // A text too long for the key type is converted directly and never enters the table.
    if (!TKey::Fits(text))
        return TextToFloat(text);
    // The table belongs to each thread, so it needs no lock; the conversion runs only on a miss.
    thread_local TRecentTable<TKey, long double, 9> recent;
    return recent.Get(TKey::TProbe{text}, [text] { return TextToFloat(text); });
}

} // namespace

namespace xml_serializer_detail {

// Such a property's values above the int64 range arrive as negative ordinals, so they are written
// with UIntToStr and read with ParseUInt64.
bool IsUnsigned64(const PropInfo& prop) {
    return prop.PropType->OrdSize == 8 && !prop.PropType->OrdSigned;
}

// The key is the value's ten significant bytes, so values with different bits get different
// entries even when they compare equal. The entry holds the text FloatToStr gives and, when that
// text parses back, the value TextToFloat reads from it, with Readable set. A text that does not
// parse leaves Readable false.
const TFloatText& FloatText(long double value) {
    struct TKey {
        std::uint64_t Low = 0;
        std::uint16_t High = 0;
        bool operator==(const TKey&) const = default;
        std::uint64_t Hash() const { return RecentHash(Low, High); }
    };
    thread_local TRecentTable<TKey, TFloatText, 9> recent;
    TKey key;
    key.Low = ExtendedKey(value, key.High);
    // The conversion runs only when the value is not already in this thread's table.
    return recent.Get(key, [value] {
        TFloatText result{FloatToStr(value)};
        try {
            result.Read = TextToFloat(result.Text);
            result.Readable = true;
        } catch (const Exception&) {
        }
        return result;
    });
}

// Builds one attribute on its own, through the same AppendXMLAttribute call that the whole-item
// texts use.
String Attribute(StringView add, StringView name, StringView value) {
    String result;
    AppendXMLAttribute(result, add, name, value);
    return result;
}

} // namespace xml_serializer_detail

// ---- Attributes kept as values ----------------------------------------------------------------

String TfrxWrittenAttribute::Text() const {
    // The text each form would have had in an attribute string. afText escapes its value now,
    // afOrdinal writes decimal digits, afEnumeration writes the member's name, afFloat uses the
    // cached FloatToStr text, and afEscaped already holds the text as written.
    switch (Form) {
    case afText:
        return XMLEscapeText(Value);
    case afOrdinal:
        // For an unsigned 64-bit property the bits are read as uint64, so an Ordinal of -1 is
        // written as 18446744073709551615.
        return Prop && IsUnsigned64(*Prop) ? UIntToStr(std::uint64_t(Ordinal)) : IntToStr(Ordinal);
    case afEnumeration:
        return GetEnumName(*Prop->PropType, Ordinal);
    case afFloat:
        return FloatText(Float).Text;
    case afEscaped:
        break;
    }
    return Value;
}

// An attribute without a property carries its own name. One with a property is named by the
// property, prefixed by its path's Prefix; the dotted walk in ApplyAttributeAt relies on that
// prefix.
String TfrxItemAttributes::NameOf(const TfrxWrittenAttribute& a) const {
    if (!a.Prop)
        return a.Name;
    return a.Path < 0 ? a.Prop->Name : Paths[std::size_t(a.Path)].Prefix + a.Prop->Name;
}

// Joins all the attributes in their stored order, giving the text the item would have held without
// the store.
String TfrxItemAttributes::Text() const {
    String result;
    for (const TfrxWrittenAttribute& a : Attributes)
        AppendXMLAttribute(result, {}, NameOf(a), a.Text());
    return result;
}

const TfrxItemAttributes* TfrxAttributeStore::Find(const TfrxXMLItem* item) const {
    auto it = FItems.find(item);
    return it == FItems.end() ? nullptr : &it->second;
}

// operator[] finds or creates the entry, which is then reset, so an item that is written again
// starts with an empty record.
TfrxItemAttributes& TfrxAttributeStore::Add(const TfrxXMLItem* item) {
    TfrxItemAttributes& entry = FItems[item];
    entry = {};
    return entry;
}

// Only afEscaped and afText keep a string in Value; ordinals, enumerations and floats are left
// untouched.
void TfrxAttributeStore::TransformTexts(const std::function<void(String&)>& transform) {
    for (auto& [item, attributes] : FItems)
        for (TfrxWrittenAttribute& a : attributes.Attributes)
            if (a.Form == TfrxWrittenAttribute::afEscaped || a.Form == TfrxWrittenAttribute::afText)
                transform(a.Value);
}

// ---- TfrxXMLSerializer ---------------------------------------------------------------------

TfrxXMLSerializer::TfrxXMLSerializer(TStream* stream) : FStream(stream) {
    // Sorted with dupIgnore, so a message raised by many objects is kept once.
    FErrors.SetSorted(true);
    FErrors.Duplicates = dupIgnore;
}

TfrxXMLSerializer::~TfrxXMLSerializer() = default;

void TfrxXMLSerializer::AddError(const String& message) {
    FErrors.Add(message);
}

String TfrxXMLSerializer::ObjToXML(TPersistent* obj, const String& add, TPersistent* ancestor) {
    String result;
    ObjToXMLAt(obj, add, ancestor, 0, result);
    return result;
}

namespace {

/// The length of a memo text as the view prints it: without the line break that ends it.
std::size_t PrintedLength(std::size_t length, bool endsWithLineBreak) {
    // A true flag means the text ends with CR LF, which takes two units. For example, 10 units
    // ending in "\r\n" print as 8.
    return length - (endsWithLineBreak ? 2 : 0);
}

/// How many items lie below `item`, at any depth.
std::size_t DescendantCount(const TfrxXMLItem& item) {
    // Walks the tree with an explicit stack rather than recursion. Items unpacks packed children,
    // so counting a packed subtree turns its records into node objects.
    std::size_t count = 0;
    std::vector<const TfrxXMLItem*> pending = {&item};
    while (!pending.empty()) {
        const TfrxXMLItem* next = pending.back();
        pending.pop_back();
        count += std::size_t(next->Count());
        for (int i = 0; i < next->Count(); ++i)
            pending.push_back(next->Items(i));
    }
    return count;
}

} // namespace

// "x" and "u" match only in lower case; "Text" matches in any case.
bool TfrxXMLSerializer::IsMemoTextAttribute(StringView name) {
    return name == u"x" || name == u"u" || SameText(name, u"Text");
}

std::size_t TfrxXMLSerializer::MemoTextLength(StringView escaped) {
    bool endsWithLineBreak = false;
    const std::size_t length = XMLUnescapedLength(escaped, &endsWithLineBreak);
    return PrintedLength(length, endsWithLineBreak);
}

void TfrxXMLSerializer::ReadMemoText(IfrxSerializableComponent& view, StringView escaped, bool decode) {
    // A long text may be refused before it is unescaped; one in the old format only once it is
    // decoded, which makes it shorter.
    constexpr std::size_t kCountedFrom = 4096;
    // The check runs here only when CheckMemoTexts is set (ReadRootComponent sets it for a
    // report), the text is not in the old format, and the escaped text has at least kCountedFrom
    // units. Shorter texts that need no decoding are not checked at all.
    if (CheckMemoTexts && !decode && escaped.size() >= kCountedFrom) {
        bool endsWithLineBreak = false;
        const std::size_t length = XMLUnescapedLength(escaped, &endsWithLineBreak);
        view.CheckMemoTextLength(PrintedLength(length, endsWithLineBreak));
    }
    // A text without a reference reads as it stands: the view copies it once, into its lines.
    if (!decode && FindUnit(escaped, u'&') == StringView::npos) {
        view.SetMemoText(escaped);
        return;
    }
    // FMemoText is reused as the buffer on every call, so its capacity carries over from one memo
    // to the next.
    String& text = FMemoText;
    XMLUnescapeTextTo(escaped, text);
    // Decoding is asked for only for old-format documents, so the length check is made on the
    // decoded, shorter text.
    if (decode) {
        text = DecodeOldFormatUtf8(text);
        if (CheckMemoTexts)
            view.CheckMemoTextLength(PrintedLength(text.size(), text.ends_with(u"\r\n")));
    }
    view.SetMemoText(text);
}

bool NextXMLAttribute(StringView s, std::size_t& pos, StringView& name, StringView& value) {
    // Values are taken up to the next double quote, so a quote inside a value cuts the value
    // short; the writers send such items through their text form instead. Anything between '=' and
    // the opening quote is skipped. For example, ` Left="10" Name="A"` from position 0 gives
    // "Left" and "10", with pos just past the closing quote.
    const size_t n = s.size();
    size_t at = pos;
    while (at < n && s[at] <= u' ')
        ++at;
    // With no '=' left the scan ends, and XMLToObj ignores whatever text remains.
    const size_t eq = s.find(u'=', at);
    if (eq == StringView::npos)
        return false;
    // The name is trimmed: the blanks before it were skipped above, those before '=' here.
    size_t nameEnd = eq;
    while (nameEnd > at && s[nameEnd - 1] <= u' ')
        --nameEnd;
    // An empty name, as in `="x"`, stops the whole scan, not only this attribute.
    if (nameEnd == at)
        return false;
    const size_t open = s.find(u'"', eq + 1);
    if (open == StringView::npos)
        return false;
    const size_t close = s.find(u'"', open + 1);
    if (close == StringView::npos)
        return false;
    name = s.substr(at, nameEnd - at);
    value = s.substr(open + 1, close - open - 1);
    pos = close + 1;
    return true;
}

// Each match overwrites the result, so when a name appears twice the later value wins.
String XMLAttributeAsRead(StringView s, StringView name) {
    String result;
    size_t pos = 0;
    StringView attribute;
    StringView value;
    while (NextXMLAttribute(s, pos, attribute, value))
        if (SameText(attribute, name))
            result = XMLUnescapeText(value);
    return result;
}

// Each attribute has its own try, so a bad value only adds an error and the attributes after it
// still load.
void TfrxXMLSerializer::XMLToObj(StringView s, TPersistent& obj) {
    size_t pos = 0;
    StringView name;
    StringView value;
    while (NextXMLAttribute(s, pos, name, value)) {
        try {
            AssignAttribute(&obj, name, value);
        } catch (const Exception& e) {
            AddError(e.Message());
        }
    }
}

void TfrxXMLSerializer::AssignAttribute(TObject* obj, StringView fullName, StringView value) {
    AssignAttributeFrom(obj, fullName, fullName, value);
}

// For a name "A.B.c", while A and then B are class properties that hold objects, target moves into
// them and "c" is assigned there. When a part is not a property, the walk stops, and the rest of
// the name, dots included, finds no property in AssignProperty and is ignored.
void TfrxXMLSerializer::AssignAttributeFrom(TObject* target, StringView fullName, StringView name, StringView value) {
    // A dotted name walks the sub-objects; a part that is no property ends the walk and the rest
    // is taken as the name.
    for (size_t dot; (dot = name.find(u'.')) != StringView::npos;) {
        const StringView part = name.substr(0, dot);
        const PropInfo* prop = target->ClassType()->FindProperty(part);
        if (!prop)
            break;
        // A property that is not of class kind, is not readable, or holds nil raises
        // EPropertyError.
        TObject* sub = prop->Kind() == tkClass && prop->Readable() ? GetObjectProp(*target, *prop) : nullptr;
        if (!sub)
            throw EPropertyError(u"Cannot assign %s: %s holds no object", {String(fullName), String(part)});
        target = sub;
        name.remove_prefix(dot + 1);
    }

    // The cross-cast is looked up only for the attributes that need it.
    IfrxSerializableComponent* serializable = nullptr;
    bool serializableKnown = false;
    const auto asSerializable = [&] {
        if (!serializableKnown) {
            serializable = AsSerializable(target);
            serializableKnown = true;
        }
        return serializable;
    };
    // One-letter names are short forms. l, t, w and h set the float properties Left, Top, Width
    // and Height; x and u set a memo view's text. When the named property is missing or is not a
    // float, the letter goes on to the general assignment below.
    if (name.size() == 1 && asSerializable()) {
        const Char letter = name[0];
        const char16_t* bound = letter == u'l'   ? u"Left"
                                : letter == u't' ? u"Top"
                                : letter == u'w' ? u"Width"
                                : letter == u'h' ? u"Height"
                                                 : nullptr;
        if (bound) {
            if (const PropInfo* prop = target->ClassType()->FindProperty(bound); prop && prop->Kind() == tkFloat) {
                // TextToFloat is called directly here, without the per-thread table that ReadFloat
                // uses.
                SetFloatProp(*target, *prop, TextToFloat(value));
                return;
            }
        } else if ((letter == u'x' || letter == u'u') && serializable->IsMemoView()) {
            // Only "u" is decoded, and only when the document is in the old format.
            ReadMemoText(*serializable, value, letter == u'u' && OldFormat);
            return;
        }
    }
    // PropData holds hex-encoded binary property data for ReplayPropData; on a target that is not
    // a TPersistent it is dropped without an error.
    if (SameText(name, u"PropData")) {
        if (auto* persistent = CachedCast<TPersistent>(target))
            ReplayPropData(*persistent, value);
        return;
    }
    // A string list takes the whole unescaped text through SetText. A memo view takes it as memo
    // text, decoded whenever the document is in the old format (unlike "x").
    if (SameText(name, u"Text")) {
        if (auto* list = CachedCast<TStrings>(target)) {
            list->SetText(XMLUnescapeText(value));
            return;
        }
        if (asSerializable() && serializable->IsMemoView()) {
            ReadMemoText(*serializable, value, OldFormat);
            return;
        }
    }
    // A report's own Name is not changed by reading.
    if (SameText(name, u"Name") && asSerializable() && serializable->IsReport())
        return;
    AssignProperty(*target, name, value);
}

void TfrxXMLSerializer::AssignProperty(TObject& obj, StringView name, StringView value) {
    const PropInfo* prop = obj.ClassType()->FindProperty(name);
    if (!prop)
        return; // attributes of no published property are ignored
    AssignPropertyValue(obj, *prop, value);
}

// A non-writable property is skipped unless it is of class kind, since a reference is set later
// through SetObjectProp.
void TfrxXMLSerializer::AssignPropertyValue(TObject& obj, const PropInfo& property, StringView value) {
    namespace k = valuekind;
    const PropInfo* prop = &property;
    if (prop->Kind() != tkClass && !prop->Writable())
        return;
    VisitProperty(*prop, ValueVisitor{
                             [&](k::Ordinal) { SetOrdProp(obj, *prop, StrToInt64(value)); }, // also sets
                             [&](k::Int64) {
                                 SetOrdProp(obj, *prop,
                                            IsUnsigned64(*prop) ? std::int64_t(ParseUInt64(value)) : StrToInt64(value));
                             },
                             [&](k::Enumeration) { // Booleans too
                                 // A numeric text is used as the ordinal itself, so "1" sets
                                 // ordinal 1; any other text is looked up as a member name, and an
                                 // unknown name raises.
                                 std::int64_t number;
                                 if (TryStrToInt64(value, number))
                                     return SetOrdProp(obj, *prop, number);
                                 const int ordinal = GetEnumValue(*prop->PropType, value);
                                 if (ordinal < 0)
                                     throw EPropertyError(u"Invalid property value");
                                 SetOrdProp(obj, *prop, ordinal);
                             },
                             [&](k::Float) { SetFloatProp(obj, *prop, ReadFloat(value)); },
                             [&](k::Text) { SetStrProp(obj, *prop, XMLUnescapeText(value)); },
                             [&](k::VariantValue) { SetPropValue(obj, *prop, Variant(XMLUnescapeText(value))); },
                             [&](k::Reference) {
                                 // The reference is stored by name and set in ResolveFixups, once
                                 // every object has been read, since the named object may be read
                                 // later.
                                 if (auto* persistent = CachedCast<TPersistent>(&obj))
                                     FFixups.push_back({persistent, prop, String(value)});
                             },
                             [](k::AnyValue) {}, // sub-objects and other kinds are not read from attributes
                         });
}

// Each attribute is applied in its own try, as XMLToObj does for text.
void TfrxXMLSerializer::ApplyAttributes(const TfrxItemAttributes& attributes, TPersistent& obj) {
    for (const TfrxWrittenAttribute& a : attributes.Attributes) {
        try {
            ApplyAttribute(attributes, a, obj);
        } catch (const Exception& e) {
            AddError(e.Message());
        }
    }
}

// What AssignAttribute does with the attribute's text, without finding the property by name
// while the objects on the way are of the classes that wrote it.
void TfrxXMLSerializer::ApplyAttribute(const TfrxItemAttributes& attributes, const TfrxWrittenAttribute& a,
                                       TPersistent& obj) {
    // A Path below 0 means the property belongs to the object itself, so there are no steps to
    // walk.
    if (a.Prop && a.Path >= 0) {
        const TfrxAttributePath& path = attributes.Paths[std::size_t(a.Path)];
        ApplyAttributeAt(path.Steps, path.Prefix, a, obj);
    } else {
        ApplyAttributeAt({}, {}, a, obj);
    }
}

// The steps are walked with the properties' accessors for as long as each object is of exactly the
// class recorded. On the first difference byName takes over, passing AssignAttributeFrom the part
// of the full name not yet walked.
void TfrxXMLSerializer::ApplyAttributeAt(std::span<const TfrxAttributeStep> steps, StringView prefix,
                                         const TfrxWrittenAttribute& a, TPersistent& obj) {
    if (!a.Prop) {
        AssignAttribute(&obj, a.Name, a.Text());
        return;
    }
    TObject* target = &obj;
    std::size_t done = 0; // length of the name's part walked
    const auto fullName = [&] { return String(prefix) + a.Prop->Name; };
    const auto byName = [&] {
        const String name = fullName();
        AssignAttributeFrom(target, name, StringView(name).substr(done), a.Text());
    };
    // A step and an attribute hold a property of the class they were written from; on an object
    // of that class the checks of GetObjectProp, SetOrdProp and SetFloatProp hold (the property
    // belongs to the class, a value read from the property is within its range), so the
    // property's accessor is called directly.
    for (const TfrxAttributeStep& step : steps) {
        if (target->ClassType() != step.Class)
            return byName();
        const PropInfo* prop = step.Prop;
        TObject* sub = prop->Kind() == tkClass && prop->Readable() ? prop->Access->GetObj(*target) : nullptr;
        if (!sub)
            throw EPropertyError(u"Cannot assign %s: %s holds no object", {fullName(), prop->Name});
        target = sub;
        // The +1 skips the dot after the step's name, so `done` always marks where the rest of the
        // name starts.
        done += prop->Name.size() + 1;
    }
    if (target->ClassType() != a.Class)
        return byName();
    // The names AssignAttribute treats apart are written by name; of them only "Name" can be here.
    if (a.Prop->Name.size() == 4 && SameText(a.Prop->Name, u"Name"))
        if (IfrxSerializableComponent* s = AsSerializable(target); s && s->IsReport())
            return;
    const PropInfo& prop = *a.Prop;
    // The kinds below are those VisitProperty tells apart (ValueKindOf), taken from the type
    // kind directly.
    const TTypeKind kind = prop.Kind();
    switch (a.Form) {
    // An escaped value goes the full text path, just as reading it from attribute text would.
    case TfrxWrittenAttribute::afEscaped:
        AssignPropertyValue(*target, prop, a.Value);
        return;
    case TfrxWrittenAttribute::afText:
        if (kind != tkClass && !prop.Writable())
            return;
        // Unicode and wide strings are set through the accessor. Short and ANSI strings go through
        // SetStrProp for their conversion, a variant wraps the text, and any other kind reads the
        // attribute's text form.
        if (kind == tkUString || kind == tkWString)
            prop.Access->SetStr(*target, a.Value); // as SetStrProp does, its checks holding
        else if (kind == tkString || kind == tkLString)
            SetStrProp(*target, prop, a.Value);
        else if (kind == tkVariant)
            SetPropValue(*target, prop, Variant(a.Value));
        else
            AssignPropertyValue(*target, prop, a.Text());
        return;
    case TfrxWrittenAttribute::afOrdinal:
        if (kind != tkClass && !prop.Writable())
            return;
        // Every ordinal but an enumeration (also sets, Int64).
        if (kind == tkInteger || kind == tkInt64 || kind == tkSet || kind == tkChar || kind == tkWChar)
            prop.Access->SetOrd(*target, a.Ordinal);
        else
            AssignPropertyValue(*target, prop, a.Text());
        return;
    case TfrxWrittenAttribute::afEnumeration:
        if (kind != tkClass && !prop.Writable())
            return;
        if (kind == tkEnumeration)
            prop.Access->SetOrd(*target, a.Ordinal);
        else
            AssignPropertyValue(*target, prop, a.Text());
        return;
    case TfrxWrittenAttribute::afFloat:
        if (kind != tkClass && !prop.Writable())
            return;
        // A currency property goes through SetFloatProp, which scales the value to its integer;
        // other float types are set through the accessor.
        if (kind != tkFloat)
            AssignPropertyValue(*target, prop, a.Text());
        else if (prop.PropType->FloatType == ftCurr)
            SetFloatProp(*target, prop, a.FloatRead); // scaled to its integer
        else
            prop.Access->SetFloat(*target, a.FloatRead);
        return;
    }
}

// FReaderStream is reused for every PropData value, so it is cleared first. References resolve
// against FReaderRoot while a single component is read, and against FOwner otherwise.
void TfrxXMLSerializer::ReplayPropData(TPersistent& obj, StringView hex) {
    FReaderStream.Clear();
    HexTextToStream(hex, FReaderStream);
    FReaderStream.SetPosition(0);
    TReader reader(FReaderStream);
    reader.SetRoot(FReaderRoot ? FReaderRoot : FOwner);
    try {
        while (!reader.EndOfStream())
            reader.ReadProperty(obj);
    } catch (const Exception& e) {
        // The data cannot be resynchronised after a failure: the rest of it is dropped.
        AddError(e.Message());
    }
    // The reader's fixups are kept even after a failure, so the properties read before it still
    // get their references in ResolveFixups.
    for (const TPropFixup& f : reader.Fixups())
        FReaderFixups.push_back({f.Instance, f.Prop, f.Name});
}

// The search starts from the owner, or else from the reader root. A serializable start object's
// FindObject is tried first, then the component path.
TComponent* TfrxXMLSerializer::FindReference(const String& name) const {
    TComponent* from = FOwner ? FOwner : FReaderRoot;
    if (from)
        if (IfrxSerializableComponent* s = AsSerializable(from))
            if (TComponent* found = s->FindObject(name))
                return found;
    return FindComponentByPath(from, name);
}

// Both lists are moved out and emptied before any setter runs, so they are always empty
// afterwards. Attribute fixups are resolved before those from PropData.
void TfrxXMLSerializer::ResolveFixups() {
    std::vector<TfrxFixupItem> pending = std::move(FFixups);
    FFixups.clear();
    pending.insert(pending.end(), FReaderFixups.begin(), FReaderFixups.end());
    FReaderFixups.clear();
    for (const TfrxFixupItem& f : pending) {
        try {
            TComponent* found = FindReference(f.Value);
            // "nil" clears the property only when no object named "nil" is found.
            if (found)
                SetObjectProp(*f.Obj, *f.PropInfo, found);
            else if (SameText(f.Value, u"nil"))
                SetObjectProp(*f.Obj, *f.PropInfo, nullptr); // the ancestor's reference was removed
            // a name that finds nothing leaves the property as it is
        } catch (const Exception& e) {
            AddError(e.Message());
        }
    }
}

void TfrxXMLSerializer::DropFixups() {
    FFixups.clear();
    FReaderFixups.clear();
}

// Pointers are kept in an open-addressed table with linear probing, at most half full. Inserting
// the 33rd object into 64 slots gives (32 + 1) * 2 = 66 > 64, so the table doubles to 128 and
// everything is inserted again. Sizes stay powers of two, which `mask` requires, and the inner
// inserts never grow it again.
bool TfrxXMLSerializer::TObjectSet::Insert(const TComponent* object) {
    if ((FCount + 1) * 2 > FSlots.size()) {
        std::vector<const TComponent*> old = std::move(FSlots);
        FSlots.assign(old.empty() ? 64 : old.size() * 2, nullptr);
        FCount = 0;
        for (const TComponent* o : old)
            if (o)
                Insert(o);
    }
    const std::size_t mask = FSlots.size() - 1;
    // Objects lie at least 16 bytes apart: the bits above those, spread by a multiplication.
    std::size_t i =
        std::size_t((std::uint64_t(reinterpret_cast<std::uintptr_t>(object)) >> 4) * 0x9E3779B97F4A7C15ull >> 32) &
        mask;
    // A pointer already present returns false, so callers add each object to FLoaded only once.
    for (; FSlots[i]; i = (i + 1) & mask)
        if (FSlots[i] == object)
            return false;
    FSlots[i] = object;
    ++FCount;
    return true;
}

// The lists are taken and cleared first. Each object then leaves the loading state, and all but
// reports get Loaded, in the order they were first read (in ReadItem, parents before children). A
// failure is recorded and the remaining objects still finish.
void TfrxXMLSerializer::FinishLoading() {
    std::vector<TComponent*> loaded = std::move(FLoaded);
    FLoaded.clear();
    FLoadedSet.Clear();
    for (TComponent* c : loaded) {
        try {
            SetLoading(c, false);
            IfrxSerializableComponent* s = AsSerializable(c);
            if (!(s && s->IsReport()))
                c->Loaded();
        } catch (const Exception& e) {
            AddError(e.Message());
        }
    }
}

// Appends both pending lists, attribute fixups first; a null list is ignored.
void TfrxXMLSerializer::CopyFixupList(std::vector<TfrxFixupItem>* fixList) const {
    if (!fixList)
        return;
    fixList->insert(fixList->end(), FFixups.begin(), FFixups.end());
    fixList->insert(fixList->end(), FReaderFixups.begin(), FReaderFixups.end());
}

// ---- Component trees -----------------------------------------------------------------------

void TfrxXMLSerializer::WriteRootComponent(TComponent* root, bool saveChildren, TfrxXMLItem* xmlItem) {
    // The first root becomes FOwner for reference lookups. Without an item, a new auto-indented
    // document is filled and saved to FStream; with one, the caller's item is filled and nothing
    // is written to the stream. Custom data goes last, as the item's final child.
    if (!root)
        throw EArgumentException(u"No component to write");
    if (!FOwner)
        FOwner = root;
    std::unique_ptr<TfrxXMLDocument> document;
    if (!xmlItem) {
        if (!FStream)
            throw EInvalidOperation(u"The serializer has no stream to write to");
        document = std::make_unique<TfrxXMLDocument>();
        document->AutoIndent = true;
        xmlItem = document->Root();
    }
    WriteItem(root, *xmlItem, true, saveChildren);
    if (OnSaveCustomDataEvent)
        OnSaveCustomDataEvent(*xmlItem->Add(u"FrxCustomData"));
    if (document)
        document->SaveToStream(*FStream);
}

// An object with an ancestor, when OnGetAncestor is set, is written under the name "inherited";
// the ancestor found is passed on only to WriteNestedProperties.
void TfrxXMLSerializer::WriteItem(TComponent* c, TfrxXMLItem& item, bool isRoot, bool saveChildren) {
    IfrxSerializableComponent* s = AsSerializable(c);
    TPersistent* ancestor = nullptr;
    const bool inherited = s && s->IsAncestor() && OnGetAncestor;
    if (inherited)
        OnGetAncestor(c->Name(), ancestor);
    item.SetName(inherited ? String(u"inherited") : c->ClassName());
    String text;
    // The name is written unescaped, and never for the root or when IgnoreName is set.
    if (!isRoot && !IgnoreName) {
        text = u"Name=\"";
        text += c->Name();
        text += u'"';
    }
    // With a store, ObjToXMLAt keeps the attributes as values in the item's record and the text
    // holds little more than the name. More than the two quotes a Name attribute brings means a
    // quote in the name: Name="A"B" has three.
    if (Attributes) {
        TfrxItemAttributes& record = Attributes->Add(&item);
        record.Attributes.reserve(64); // a view writes some dozens
        ObjToXMLAt(c, {}, nullptr, 0, text, &record, -1);
        // A quote inside a value (or the name) ends its attribute early in text form: such an
        // item is read from its text, as it would be.
        const bool quoted =
            std::count(text.begin(), text.end(), u'"') > 2 ||
            std::any_of(record.Attributes.begin(), record.Attributes.end(), [](const TfrxWrittenAttribute& a) {
                return a.Form == TfrxWrittenAttribute::afEscaped && a.Value.find(u'"') != String::npos;
            });
        // A quoted item is written as text alone, and its record is removed, so reading uses the
        // text just as it would have.
        if (quoted) {
            text += record.Text();
            Attributes->Remove(&item);
        }
    } else {
        ObjToXMLAt(c, {}, nullptr, 0, text);
    }
    item.SetText(text);
    // Nested properties are written before the child objects; children come in ObjectAt order,
    // null entries skipped, each with its own children.
    if (s && HandleNestedProperties && s->HandlesNestedProperties())
        s->WriteNestedProperties(item, ancestor);
    if (saveChildren && s)
        for (int i = 0; i < s->ObjectCount(); ++i)
            if (TComponent* child = s->ObjectAt(i))
                WriteItem(child, *item.Add(), false, true);
}

// Without an item, the document is loaded from FStream and its OldVersion decides how memo texts
// are decoded. For a report, memo lengths are checked and ExpectObjects is told how many items lie
// below the root, custom-data and nested items included.
void TfrxXMLSerializer::ReadRootComponent(TComponent* root, TfrxXMLItem* xmlItem) {
    if (!root)
        throw EArgumentException(u"No component to read into");
    if (!FOwner)
        FOwner = root;
    std::unique_ptr<TfrxXMLDocument> document;
    if (!xmlItem) {
        if (!FStream)
            throw EInvalidOperation(u"The serializer has no stream to read from");
        document = std::make_unique<TfrxXMLDocument>();
        document->LoadFromStream(*FStream);
        OldFormat = document->OldVersion();
        xmlItem = document->Root();
    }
    if (IfrxSerializableComponent* s = AsSerializable(root)) {
        if (s->IsReport())
            CheckMemoTexts = true;
        s->ExpectObjects(DescendantCount(*xmlItem));
    }
    // FinishLoading runs on every exit; the fixups are dropped only when the reading fails, before
    // loading finishes. They are resolved after the whole tree, so references to objects read
    // later are found.
    const TScopeExit finishLoading([&] { FinishLoading(); });
    const TScopeFail dropFixups([&] { DropFixups(); });
    ReadItem(*xmlItem, root, nullptr);
    ResolveFixups();
}

// Copies the properties from source to target directly, through TfrxAttributeCopy, without
// building an item; `writer` writes and this serializer reads. It returns false, with the target's
// loading state undone, whenever reading an item would behave differently.
bool TfrxXMLSerializer::CopyRootComponent(TfrxXMLSerializer& writer, TComponent& source, TComponent& target) {
    // What the item would make the reading do differently: no class to read, an ancestor's
    // item, custom data, a report.
    const TClass cls = GetClass(source.ClassName());
    IfrxSerializableComponent* written = AsSerializable(&source);
    IfrxSerializableComponent* read = AsSerializable(&target);
    if (!cls || !cls->InheritsFrom(&TComponent::StaticClassInfo()) ||
        (written && written->IsAncestor() && writer.OnGetAncestor) || writer.OnSaveCustomDataEvent ||
        (read && read->IsReport()))
        return false;
    if (!writer.FOwner)
        writer.FOwner = &source;
    if (!FOwner)
        FOwner = &target;
    // No child objects are copied, so none are expected.
    if (read)
        read->ExpectObjects(0);
    SetLoading(&target, true);
    const bool listed = FLoadedSet.Insert(&target);
    if (listed)
        FLoaded.push_back(&target);
    TfrxAttributeCopy copy{*this, target, {}};
    try {
        String text;
        writer.ObjToXMLAt(&source, {}, nullptr, 0, text, nullptr, -1, &copy);
        if (written && writer.HandleNestedProperties && written->HandlesNestedProperties()) {
            // A scratch item shows whether the nested properties would write anything; any item
            // they write needs the item path.
            TfrxXMLItem nested;
            written->WriteNestedProperties(nested, nullptr);
            if (nested.Count() > 0)
                throw TfrxAttributeCopy::TNeedsItem();
        }
    } catch (const TfrxAttributeCopy::TNeedsItem&) {
        // DropFixups clears every pending fixup, not only the copy's. The set cannot remove one
        // entry, so it is rebuilt from FLoaded.
        DropFixups();
        if (listed) {
            FLoaded.pop_back();
            FLoadedSet.Clear();
            for (TComponent* c : FLoaded)
                FLoadedSet.Insert(c);
        }
        SetLoading(&target, false);
        return false;
    } catch (...) {
        // Any other failure still finishes whatever is loading before the exception goes on.
        DropFixups();
        FinishLoading();
        throw;
    }
    const TScopeExit finishLoading([&] { FinishLoading(); });
    const TScopeFail dropFixups([&] { DropFixups(); });
    ResolveFixups();
    return true;
}

void TfrxXMLSerializer::ReadItem(TfrxXMLItem& item, TComponent* root, TComponent* parent) {
    // Custom data goes to the event and is never read as a component.
    if (SameText(item.Name(), u"FrxCustomData")) {
        if (OnGetCustomDataEvent)
            OnGetCustomDataEvent(item);
        return;
    }
    const bool inherited = SameText(item.Name(), u"inherited");
    TComponent* obj = nullptr;
    try {
        TClass cls = nullptr;
        if (!inherited) {
            cls = GetClass(item.Name());
            // An unknown class is recorded as an error, and the item is skipped with its children.
            if (!cls || !cls->InheritsFrom(&TComponent::StaticClassInfo())) {
                AddError(frxResourcesInstance().Get(u"xrCantFindClass") + u" " + item.Name());
                return;
            }
            // A report is the root of what is read, never an object inside it: it would be saved
            // as an element that reads back as nothing.
            if (parent)
                for (TClass c = cls; c; c = c->Parent())
                    if (c->Name() == u"TfrxReport")
                        throw EReadError(u"%s cannot be read inside another object", {item.Name()});
        }
        if (!parent) {
            obj = root;
        } else {
            TComponent* found = nullptr;
            // With ReadOverNamedObjects set, a named item is read into the owner's existing object
            // of that name, provided that object is serializable, instead of creating a new one.
            if (!IgnoreName && ReadOverNamedObjects)
                if (const String name = item.GetProp(u"Name"); !name.empty()) {
                    IfrxSerializableComponent* owner = AsSerializable(FOwner);
                    found = owner ? owner->FindObject(name) : FOwner->FindComponent(name);
                    if (!AsSerializable(found))
                        found = nullptr;
                }
            if (found) {
                // An object may not become its own descendant.
                int steps = 0;
                // Walks up from the parent; finding the reused object there would make it its own
                // ancestor. The step cap also stops a parent chain that loops.
                for (TComponent* p = parent; p;
                     p = AsSerializable(p) ? AsSerializable(p)->GetParentComponent() : nullptr)
                    if (p == found || ++steps > 100000)
                        throw EReadError(u"Object %s cannot be read inside itself", {found->Name()});
            }
            if (!inherited) {
                // A new object is created with the parent component as the argument.
                obj = found ? found : &cls->CreateComponent(*parent);
            } else if (found) {
                IfrxSerializableComponent* s = AsSerializable(found);
                // The existing object is detached and then attached to the parent being read.
                s->SetParentComponent(nullptr);
                s->SetParentComponent(parent);
                obj = found;
            } else {
                // An inherited item whose object is not found is skipped with its children.
                return; // an inherited object that no longer exists
            }
        }
        // The loading state is set before any attribute is read; the set keeps the object listed
        // only once even when it is read again.
        SetLoading(obj, true);
        if (FLoadedSet.Insert(obj))
            FLoaded.push_back(obj);
        // Text attributes come first, then any values kept in the store for this item.
        XMLToObj(item.Text(), *obj);
        if (Attributes)
            if (const TfrxItemAttributes* attributes = Attributes->Find(&item))
                ApplyAttributes(*attributes, *obj);
    } catch (const Exception& e) {
        AddError(e.Message());
        return;
    }

    // Reached only when the item itself read without error; a failed item's children are skipped.
    IfrxSerializableComponent* s = AsSerializable(obj);
    for (int i = 0; i < item.Count(); ++i) {
        TfrxXMLItem& child = *item.Items(i);
        bool consumed = false;
        if (s && HandleNestedProperties && s->HandlesNestedProperties()) {
            try {
                // The object gets the first chance at each child. A failure counts as consumed, so
                // the child is not then read as an object.
                consumed = s->ReadNestedProperty(child);
            } catch (const Exception& e) {
                AddError(e.Message());
                consumed = true;
            }
        }
        if (!consumed)
            ReadItem(child, root, obj);
    }
}

// ---- One component as text -----------------------------------------------------------------

String TfrxXMLSerializer::WriteComponentStr(TComponent* c, TPersistent* ancestor) {
    if (!c)
        throw EArgumentException(u"No component to write");
    // The class name comes first; ReadComponentStr takes everything up to the first blank as the
    // class name.
    String text = c->ClassName();
    ObjToXMLAt(c, {}, ancestor, 0, text);
    return text;
}

// A blank text reads nothing and returns null. For `TA Left="1"`, "TA" is the class and `
// Left="1"` the attributes; text without a blank has no attributes at all.
TComponent* TfrxXMLSerializer::ReadComponentStr(TComponent* root, const String& s, bool dontFixup) {
    const String text = Trim(s);
    if (text.empty())
        return nullptr;
    if (!root)
        throw EArgumentException(u"A component read from text needs an owner");
    const size_t blank = text.find(u' ');
    return ReadComponentAs(root, text.substr(0, blank), dontFixup,
                           [&](TComponent& c) { XMLToObj(blank == String::npos ? String() : text.substr(blank), c); });
}

String TfrxWrittenComponent::Str() const {
    return ClassName + (Text ? *Text : Attributes.Text());
}

// Attributes are kept as values unless a value holds a quote or ObjToXMLAt wrote any text beside
// them. In either case the component is written again, entirely as text, and the record is
// emptied.
TfrxWrittenComponent TfrxXMLSerializer::WriteComponentRecord(TComponent* c) {
    if (!c)
        throw EArgumentException(u"No component to write");
    TfrxWrittenComponent written;
    written.ClassName = c->ClassName();
    String text;
    written.Attributes.Attributes.reserve(32); // without defaults a view writes a dozen or two
    ObjToXMLAt(c, {}, nullptr, 0, text, &written.Attributes, -1);
    // A quote inside a value ends its attribute early in text form: such a component keeps its
    // text, to be read as it would be.
    const bool quoted = std::any_of(
        written.Attributes.Attributes.begin(), written.Attributes.Attributes.end(), [](const TfrxWrittenAttribute& a) {
            return a.Form == TfrxWrittenAttribute::afEscaped && a.Value.find(u'"') != String::npos;
        });
    if (quoted || !text.empty()) {
        written.Attributes = {};
        written.Text = String();
        ObjToXMLAt(c, {}, nullptr, 0, *written.Text);
    }
    return written;
}

// Falls back to the text path when text was kept or the class name cannot stand as the first word.
// Otherwise the stored values are applied before `more`, so a repeated attribute in `more` wins,
// just as it would in the joined text.
TComponent* TfrxXMLSerializer::ReadComponentRecord(TComponent* root, const TfrxWrittenComponent& written,
                                                   const String& more) {
    // The class name holds no blank, so it is the text's first word; the attributes written as
    // values are well formed (no quote in a value), so reading them and then `more` is reading
    // the two texts joined.
    if (written.Text || written.ClassName.empty() || written.ClassName.find_first_of(u" \t\r\n") != String::npos)
        return ReadComponentStr(root, written.Str() + u" " + more);
    if (!root)
        throw EArgumentException(u"A component read from text needs an owner");
    return ReadComponentAs(root, written.ClassName, false, [&](TComponent& c) {
        ApplyAttributes(written.Attributes, c);
        XMLToObj(more, c);
    });
}

// Reads `more` into an existing component, with fixups resolved and Loaded called afterwards.
void TfrxXMLSerializer::ReadComponentAgain(TComponent* root, TComponent& c, StringView more) {
    if (!root)
        throw EArgumentException(u"A component read from text needs an owner");
    ReadInto(root, c, false, [&](TComponent& target) { XMLToObj(more, target); });
}

// Recognizes a single x or u attribute with only spaces around it; tabs do not count. ` x="abc" `
// gives 'x' with value abc, while ` x="a" y="b"` gives 0 because text follows the closing quote.
// From the first non-blank at least four units are needed: letter, '=', and both quotes.
Char TfrxXMLSerializer::MemoTextAloneLetter(StringView more, StringView& value) {
    std::size_t at = 0;
    while (at < more.size() && more[at] == u' ')
        ++at;
    if (more.size() - at < 4 || (more[at] != u'x' && more[at] != u'u') || more[at + 1] != u'=' || more[at + 2] != u'"')
        return 0;
    const std::size_t close = FindUnit(more, u'"', at + 3);
    if (close == StringView::npos || more.find_first_not_of(u' ', close + 1) != StringView::npos)
        return 0;
    value = more.substr(at + 3, close - at - 3);
    return more[at];
}

bool TfrxXMLSerializer::ReadMemoTextAlone(IfrxSerializableComponent& view, StringView more) {
    // Only the plain form: x="..." or u="..." with blanks around it.
    StringView value;
    const Char letter = MemoTextAloneLetter(more, value);
    if (!letter || !view.IsMemoView())
        return false;
    ReadMemoTextValue(view, value, letter);
    return true;
}

// A failure is recorded rather than raised, as it would be for the same attribute in XMLToObj.
void TfrxXMLSerializer::ReadMemoTextValue(IfrxSerializableComponent& view, StringView value, Char letter) {
    try {
        ReadMemoText(view, value, letter == u'u' && OldFormat);
    } catch (const Exception& e) {
        AddError(e.Message());
    }
}

// The new component gets `root` as its owner and is read through ReadInto.
TComponent* TfrxXMLSerializer::ReadComponentAs(TComponent* root, const String& className, bool dontFixup,
                                               const std::function<void(TComponent&)>& read) {
    TClass cls = FindClass(className);
    TComponent& c = cls->CreateComponent(*root);
    ReadInto(root, c, dontFixup, read);
    return &c;
}

// FReaderRoot is switched to `root` for the reading, so references and PropData resolve against
// it. The finishing steps run on every exit, failure included: fixups are resolved or dropped as
// dontFixup says, loading ends, Loaded is called except for a report, and the previous reader root
// is restored.
void TfrxXMLSerializer::ReadInto(TComponent* root, TComponent& c, bool dontFixup,
                                 const std::function<void(TComponent&)>& read) {
    TComponent* savedRoot = FReaderRoot;
    FReaderRoot = root;
    const auto finish = [&] {
        if (dontFixup)
            DropFixups();
        else
            ResolveFixups();
        SetLoading(&c, false);
        IfrxSerializableComponent* serializable = AsSerializable(&c);
        if (!(serializable && serializable->IsReport()))
            c.Loaded();
        FReaderRoot = savedRoot;
    };
    SetLoading(&c, true);
    const TScopeExit finishing([&] { finish(); });
    read(c);
}

void TfrxXMLSerializer::WriteComponent(TComponent* c, TPersistent* ancestor) {
    if (!FStream)
        throw EInvalidOperation(u"The serializer has no stream to write to");
    // One self-closing element in UTF-8, with no document header around it.
    const std::string bytes = "<" + StringToUtf8(WriteComponentStr(c, ancestor)) + "/>";
    FStream->WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

TComponent* TfrxXMLSerializer::ReadComponent(TComponent* root) {
    if (!FStream)
        throw EInvalidOperation(u"The serializer has no stream to read from");
    TfrxXMLItem item;
    {
        // Only the root item is read, and the reader is released before the component is built
        // from that item's name and text.
        TfrxXMLReader reader(*FStream);
        reader.ReadRootItem(item, false);
    }
    return ReadComponentStr(root, item.Name() + u" " + item.Text(), false);
}

// Fixups are resolved on every exit, even after a failure, and the previous reader root is
// restored.
void TfrxXMLSerializer::ReadPersistentStr(TComponent* root, TPersistent& obj, const String& s) {
    TComponent* savedRoot = FReaderRoot;
    FReaderRoot = root;
    const TScopeExit restore([&] {
        ResolveFixups();
        FReaderRoot = savedRoot;
    });
    XMLToObj(s, obj);
}

} // namespace vgl
