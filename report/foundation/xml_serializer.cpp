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

// ---- IfrxSerializableComponent defaults ----------------------------------------------------

void IfrxSerializableComponent::WriteNestedProperties(TfrxXMLItem&, TPersistent*) {}

bool IfrxSerializableComponent::ReadNestedProperty(TfrxXMLItem&) {
    return false;
}

TComponent* IfrxSerializableComponent::FindObject(StringView) const {
    return nullptr;
}

void IfrxSerializableComponent::SetMemoText(StringView) {}
void IfrxSerializableComponent::CheckMemoTextLength(std::size_t) {}

void IfrxSerializableComponent::ExpectObjects(std::size_t) {}

IfrxSerializableComponent* AsSerializable(TObject* obj) {
    return CachedCast<IfrxSerializableComponent>(obj);
}

namespace {

// Floats closer than this to the ancestor's value count as equal.
constexpr long double kFloatTolerance = 1e-6L;

bool IsUnsigned64(const PropInfo& prop) {
    return prop.PropType->OrdSize == 8 && !prop.PropType->OrdSigned;
}

// The list text with one final line end removed (lists store a line end after every line).
/// A list's text without the line end of its last line, which reading implies; a last line that
/// is empty keeps it, since without it that line would be lost.
String WithoutFinalLineEnd(String text) {
    const size_t n = text.size();
    if (n >= 2 && text[n - 2] == u'\r' && text[n - 1] == u'\n') {
        const bool lastLineEmpty = n == 2 || text[n - 3] == u'\n' || text[n - 3] == u'\r' || text[n - 3] == u'\u2028';
        if (!lastLineEmpty)
            text.resize(n - 2);
    }
    return text;
}

// Old documents held attribute text in the ANSI code page; a memo text written there as UTF-8 is
// turned back into its bytes and decoded.
String DecodeOldFormatUtf8(const String& text) {
    const AnsiString bytes = StringToAnsi(text);
    return IsValidUtf8(bytes) ? Utf8ToString(bytes) : text;
}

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

bool SameVariant(const Variant& a, const Variant& b) {
    try {
        return VarCompareValue(a, b) == vrEqual;
    } catch (const Exception&) {
        return false;
    }
}

String VariantText(const Variant& v) {
    try {
        return VarToStr(v);
    } catch (const Exception&) {
        return {}; // arrays and other values without a text form are not written
    }
}

void SetLoading(TComponent* c, bool value) {
    if (auto* s = AsSerializable(c))
        s->SetIsLoading(value);
    else
        c->UpdateComponentState(csLoading, value);
}

// Sets IsWriting of a report component for the lifetime of the guard (nested writes of one
// component keep it set until the outermost ends).
class WritingGuard {
public:
    explicit WritingGuard(TObject* obj) : WritingGuard(AsSerializable(obj)) {}
    explicit WritingGuard(IfrxSerializableComponent* comp) : FComp(comp) {
        if (FComp) {
            FWasWriting = FComp->IsWriting();
            FComp->SetIsWriting(true);
        }
    }
    ~WritingGuard() {
        if (FComp)
            FComp->SetIsWriting(FWasWriting);
    }
    WritingGuard(const WritingGuard&) = delete;
    WritingGuard& operator=(const WritingGuard&) = delete;

private:
    IfrxSerializableComponent* FComp;
    bool FWasWriting = false;
};

// How ObjToXMLAt writes a property: the groups its value visitor tells apart.
enum class TAttributeForm { Ordinal, Enumeration, Float, Text, Variant, Reference, SubObject };

// One property ObjToXMLAt may write, with what it asks of it on every object worked out once.
struct TWrittenProperty {
    const PropInfo* Prop;
    TAttributeForm Form;
    // "Name": a component's name is written by its item, never among its attributes.
    bool IsName;
    // Read back by its name alone: a name that AssignAttribute treats apart (one letter,
    // "PropData", "Text") or that does not find this very property.
    bool ByName;
    // Read through its accessor at once: the kind checks of GetOrdProp, GetFloatProp, GetStrProp
    // and GetObjectProp hold for it, and the value needs no conversion (no Currency, no 8-bit
    // text). The other checks hold for every listed property of an object of the listing class.
    bool Direct;
    // An enumeration's names as they were when the list was made, and whether they read back
    // (EnumNamesReadBack); asked again should the type's names have changed since.
    const String* EnumNames = nullptr;
    std::size_t EnumCount = 0;
    bool EnumReadBack = false;
};

using TWrittenProperties = std::vector<TWrittenProperty>;

// Whether every name of the enumeration reads back as its own value: no name equals an earlier
// one without regard to case, none reads as a number (AssignPropertyValue tries numbers first) and
// none holds a surrogate (a copy replaces lone ones in texts).
// Then a value kept as its ordinal is assigned as its name would be. Found once per type and
// name list, in a small table of each thread's recent types.
bool EnumNamesReadBack(const TypeInfo& type) {
    struct TKey {
        const TypeInfo* Type = nullptr;
        const String* Names = nullptr;
        std::size_t Count = 0;
        bool operator==(const TKey&) const = default;
        std::uint64_t Hash() const { return RecentHash(Type); }
    };
    thread_local TRecentTable<TKey, bool, 8> recent;
    const std::vector<String>& names = type.Enum.Names();
    return recent.Get(TKey{&type, names.data(), names.size()}, [&] {
        bool readBack = true;
        for (std::size_t i = 0; i < names.size() && readBack; ++i) {
            std::int64_t number;
            readBack = GetEnumValue(type, names[i]) == int(i) && !TryStrToInt64(names[i], number) &&
                       std::none_of(names[i].begin(), names[i].end(), [](Char c) { return IsSurrogate(c); });
        }
        return readBack;
    });
}

// The properties of a class that ObjToXMLAt looks at, in declaration order: readable ones,
// writable too unless they hold an object, of a kind that has an attribute form (events,
// interfaces, arrays and records have none). Made once per class and kept for the process, as
// the class tables are (never destroyed, so that objects may be written until the process ends).
const TWrittenProperties& MakeWrittenProperties(TClass cls) {
    static std::shared_mutex& lock = *new std::shared_mutex;
    static auto& lists = *new std::unordered_map<TClass, std::unique_ptr<const TWrittenProperties>>;
    {
        std::shared_lock read(lock);
        if (auto it = lists.find(cls); it != lists.end())
            return *it->second;
    }
    namespace k = valuekind;
    using F = std::optional<TAttributeForm>;
    auto list = std::make_unique<TWrittenProperties>();
    for (const PropInfo* prop : cls->Properties()) {
        if (!prop->Readable() || (prop->Kind() != tkClass && !prop->Writable()))
            continue;
        const F form = VisitProperty(*prop, ValueVisitor{
                                                [](k::Ordinal) -> F { return TAttributeForm::Ordinal; }, // and sets
                                                [](k::Enumeration) -> F { return TAttributeForm::Enumeration; },
                                                [](k::Float) -> F { return TAttributeForm::Float; },
                                                [](k::Text) -> F { return TAttributeForm::Text; },
                                                [](k::VariantValue) -> F { return TAttributeForm::Variant; },
                                                [](k::Reference) -> F { return TAttributeForm::Reference; },
                                                [](k::SubObject) -> F { return TAttributeForm::SubObject; },
                                                [](k::AnyValue) -> F { return std::nullopt; },
                                            });
        if (form) {
            const bool byName = prop->Name.size() == 1 || SameText(prop->Name, u"PropData") ||
                                SameText(prop->Name, u"Text") || cls->FindProperty(prop->Name) != prop;
            const TTypeKind kind = prop->Kind();
            bool direct = false;
            switch (*form) {
            case TAttributeForm::Ordinal:
            case TAttributeForm::Enumeration:
                direct = prop->PropType->IsOrdinal() || kind == tkSet;
                break;
            case TAttributeForm::Float:
                direct = kind == tkFloat && prop->PropType->FloatType != ftCurr;
                break;
            case TAttributeForm::Text:
                direct = kind == tkUString || kind == tkWString;
                break;
            case TAttributeForm::Reference:
            case TAttributeForm::SubObject:
                direct = kind == tkClass;
                break;
            case TAttributeForm::Variant:
                break;
            }
            TWrittenProperty& written =
                list->emplace_back(TWrittenProperty{prop, *form, SameText(prop->Name, u"Name"), byName, direct});
            if (*form == TAttributeForm::Enumeration) {
                const std::vector<String>& names = prop->PropType->Enum.Names();
                written.EnumNames = names.data();
                written.EnumCount = names.size();
                written.EnumReadBack = EnumNamesReadBack(*prop->PropType);
            }
        }
    }
    std::unique_lock write(lock);
    auto& slot = lists[cls];
    if (!slot)
        slot = std::move(list);
    return *slot;
}

// The same, through a small table of each thread's recent classes, which takes no lock.
const TWrittenProperties& WrittenProperties(TClass cls) {
    struct TKey {
        TClass Class = nullptr;
        bool operator==(const TKey&) const = default;
        std::uint64_t Hash() const { return RecentHash(Class); }
    };
    thread_local TRecentTable<TKey, const TWrittenProperties*, 6> recent;
    return *recent.Get(TKey{cls}, [cls] { return &MakeWrittenProperties(cls); });
}

// What WriteSubObject tells apart of a sub-object: a memo's text list, another list, or a
// persistent written in place (the first that applies; none for none). The casts of an object
// depend on its dynamic type and where it lies in it alone, so they are found at once, with the
// casts ObjToXMLAt makes of a persistent one, and kept in a small table of each thread's recent
// types: the sub-objects of a view come in turns of a few classes (font, frame, its lines, fill).
struct TSubObjectKinds {
    TfrxWideStrings* Wide = nullptr;
    TStrings* List = nullptr;
    TPersistent* Persistent = nullptr;
    // What ObjToXMLAt asks of a persistent one.
    IfrxSerializableComponent* Serializable = nullptr;
    TComponent* Component = nullptr;
};

TSubObjectKinds SubObjectKinds(TObject* value) {
    if (!value)
        return {};
    struct TKey {
        const std::type_info* Type = nullptr;
        std::ptrdiff_t From = 0; // the value's place in the complete object
        bool operator==(const TKey&) const = default;
        std::uint64_t Hash() const { return RecentHash(RecentHash(Type), std::uint64_t(From)); }
    };
    struct TPlaces {
        std::ptrdiff_t Wide = -1, List = -1, Persistent = -1, Serializable = -1, Component = -1; // -1: none
    };
    thread_local TRecentTable<TKey, TPlaces, 5> recent;
    auto* top = static_cast<const volatile char*>(dynamic_cast<const volatile void*>(value));
    const auto placeOf = [top](const void* cast) {
        return cast ? static_cast<const volatile char*>(cast) - top : std::ptrdiff_t(-1);
    };
    const TPlaces& places = recent.Get(TKey{&typeid(*value), reinterpret_cast<const volatile char*>(value) - top}, [&] {
        return TPlaces{placeOf(dynamic_cast<TfrxWideStrings*>(value)), placeOf(dynamic_cast<TStrings*>(value)),
                       placeOf(dynamic_cast<TPersistent*>(value)),
                       placeOf(dynamic_cast<IfrxSerializableComponent*>(value)),
                       placeOf(dynamic_cast<TComponent*>(value))};
    });
    const auto at = [top]<class T>(std::ptrdiff_t place, T*) {
        return place < 0 ? nullptr : reinterpret_cast<T*>(const_cast<char*>(top) + place);
    };
    return {at(places.Wide, static_cast<TfrxWideStrings*>(nullptr)), at(places.List, static_cast<TStrings*>(nullptr)),
            at(places.Persistent, static_cast<TPersistent*>(nullptr)),
            at(places.Serializable, static_cast<IfrxSerializableComponent*>(nullptr)),
            at(places.Component, static_cast<TComponent*>(nullptr))};
}

// The define-properties output of an object, as a component writer produces it.
void CaptureDefinedProperties(TPersistent& obj, TComponent* root, TMemoryStream& out) {
    TWriter writer(out);
    writer.SetRoot(root);
    obj.DefineProperties(writer);
}

// FloatToStr and TextToFloat depend on nothing but their argument (the process's format settings
// never change), and a template writes and reads the same few dozen numbers over and over: their
// results are kept in small tables of each thread's recent arguments.

static_assert(std::numeric_limits<long double>::digits == 64, "80-bit long double expected");

// The ten bytes that hold a long double's value (the rest of its storage is padding).
std::uint64_t ExtendedKey(const long double& value, std::uint16_t& high) {
    std::uint64_t low;
    std::memcpy(&low, &value, sizeof low);
    std::memcpy(&high, reinterpret_cast<const unsigned char*>(&value) + sizeof low, sizeof high);
    return low;
}

// A value's text as ObjToXML writes it, and that text read back as XMLToObj reads it.
struct TFloatText {
    String Text;
    bool Readable = false; // the text reads back; a text that does not is assigned as text
    long double Read = 0;
};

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

// TextToFloat of an attribute value. Texts longer than a number's usual form are read directly;
// a text that does not read raises as TextToFloat does and is not kept.
long double ReadFloat(StringView text) {
    using TKey = TRecentText<24>;
    if (!TKey::Fits(text))
        return TextToFloat(text);
    thread_local TRecentTable<TKey, long double, 9> recent;
    return recent.Get(TKey::TProbe{text}, [text] { return TextToFloat(text); });
}

} // namespace

namespace xml_serializer_detail {

String Attribute(StringView add, StringView name, StringView value) {
    String result;
    AppendXMLAttribute(result, add, name, value);
    return result;
}

} // namespace xml_serializer_detail

// ---- Attributes kept as values ----------------------------------------------------------------

String TfrxWrittenAttribute::Text() const {
    switch (Form) {
    case afText:
        return XMLEscapeText(Value);
    case afOrdinal:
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

String TfrxItemAttributes::NameOf(const TfrxWrittenAttribute& a) const {
    if (!a.Prop)
        return a.Name;
    return a.Path < 0 ? a.Prop->Name : Paths[std::size_t(a.Path)].Prefix + a.Prop->Name;
}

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

TfrxItemAttributes& TfrxAttributeStore::Add(const TfrxXMLItem* item) {
    TfrxItemAttributes& entry = FItems[item];
    entry = {};
    return entry;
}

void TfrxAttributeStore::TransformTexts(const std::function<void(String&)>& transform) {
    for (auto& [item, attributes] : FItems)
        for (TfrxWrittenAttribute& a : attributes.Attributes)
            if (a.Form == TfrxWrittenAttribute::afEscaped || a.Form == TfrxWrittenAttribute::afText)
                transform(a.Value);
}

// ---- TfrxXMLSerializer ---------------------------------------------------------------------

TfrxXMLSerializer::TfrxXMLSerializer(TStream* stream) : FStream(stream) {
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

// ---- Writing one object's attributes ----------------------------------------------------------

// CopyRootComponent's state while ObjToXMLAt writes: the serializer that reads, the object the
// attributes go to and the sub-objects that lead from it to the object being written.
struct TfrxAttributeCopy {
    TfrxXMLSerializer& Reader;
    TPersistent& Target;
    std::vector<TfrxAttributeStep> Steps;
    /// Raised when the copy needs the item after all.
    struct TNeedsItem {};

    /// Reads `a`, an attribute of the object the steps lead to (names prefixed by `prefix`), as
    /// ReadItem reads the same attribute kept in a record: its value as a copy through the item
    /// leaves it, an error of the reading kept.
    void Read(TfrxWrittenAttribute& a, StringView prefix) {
        if (a.Form == TfrxWrittenAttribute::afEscaped && a.Value.find(u'"') != String::npos)
            throw TNeedsItem(); // the item's text would end the value early
        // The stored form is UTF-8, in which a lone surrogate reads back as U+FFFD.
        if ((a.Form == TfrxWrittenAttribute::afEscaped || a.Form == TfrxWrittenAttribute::afText) &&
            std::any_of(a.Value.begin(), a.Value.end(), [](Char c) { return IsSurrogate(c); }))
            a.Value = Utf8ToString(StringToUtf8(a.Value));
        try {
            if (a.Prop)
                Reader.ApplyAttributeAt(Steps, prefix, a, Target);
            else
                Reader.AssignAttribute(&Target, a.Name, a.Text());
        } catch (const Exception& e) {
            Reader.AddError(e.Message());
        }
    }
};

class TfrxObjectWriter;
struct TfrxPendingPath;

// How ObjToXMLAt came to a sub-object: through `Via` of the object `Outer` writes, which gives
// the prefix of its attribute names when one is needed; what the sub-object's casts give; and its
// entry in the record while that is not made yet.
struct TfrxSubObjectWay {
    TfrxObjectWriter& Outer;
    const PropInfo& Via;
    IfrxSerializableComponent* Serializable;
    TComponent* Component;
    TfrxPendingPath* Pending;
};

// The prefix of the attribute names of the object `writer` writes.
const String& WriterPrefix(TfrxObjectWriter& writer);

// A sub-object's entry in a record's Paths, made when the first attribute that names it is kept:
// written without defaults, most sub-objects of a view (a frame and its lines, a fill) keep none.
struct TfrxPendingPath {
    TfrxPendingPath* Outer; // the sub-object this one is reached through, when that waits too
    int OuterPath;          // else the entry of that one (-1: the item's object itself)
    TfrxAttributeStep Step;
    TfrxObjectWriter* Writer = nullptr; // the sub-object's, which names its attributes
    int Index = -1;

    int Resolve(TfrxItemAttributes& record) {
        if (Index >= 0)
            return Index;
        const int outer = Outer ? Outer->Resolve(record) : OuterPath;
        TfrxAttributePath path;
        if (outer >= 0) {
            const std::vector<TfrxAttributeStep>& steps = record.Paths[std::size_t(outer)].Steps;
            path.Steps.reserve(steps.size() + 1);
            path.Steps = steps;
        }
        path.Steps.push_back(Step);
        path.Prefix = WriterPrefix(*Writer);
        Index = int(record.Paths.size());
        record.Paths.push_back(std::move(path));
        return Index;
    }
};

// ObjToXMLAt's work on one object, in steps: each stored property in the form its kind takes,
// then the memo text and the define-properties data. Attributes are appended to the text, or,
// with a record, kept there: as values where the reader may apply them directly, else as text;
// or, with a copy, read into the copy's target one by one as they are made.
class TfrxObjectWriter {
public:
    TfrxObjectWriter(TfrxXMLSerializer& serializer, TPersistent& obj, bool isComponent, TPersistent* ancestor,
                     const String& add, int depth, String& result, TfrxItemAttributes* record, int path,
                     TfrxAttributeCopy* copy, const TfrxSubObjectWay* way)
        : FSerializer(serializer), FObj(obj), FIsComponent(isComponent), FAncestor(ancestor), FGivenAdd(add), FWay(way),
          FDepth(depth), FResult(result), FRecord(record), FPath(way && way->Pending ? -1 : path),
          FPending(way ? way->Pending : nullptr), FClass(obj.ClassType()), FCopy(copy) {
        if (FPending)
            FPending->Writer = this;
    }

    // The prefix of the object's attribute names: the one given, or for a sub-object the outer
    // object's followed by the property's name and a dot, made when first asked for (an object
    // whose attributes are kept as values or read into a copy seldom needs it).
    const String& Add() {
        if (!FWay)
            return FGivenAdd;
        if (!FAddMade) {
            const String& outer = FWay->Outer.Add();
            FOwnAdd.reserve(outer.size() + FWay->Via.Name.size() + 1);
            FOwnAdd += outer;
            FOwnAdd += FWay->Via.Name;
            FOwnAdd += u'.';
            FAddMade = true;
        }
        return FOwnAdd;
    }

    void WriteProperties();
    void WriteMemoText(IfrxSerializableComponent* serializable);
    void WriteDefinedProperties(IfrxSerializableComponent* serializable);

private:
    // The property at hand and the ancestor's property to compare it with (none: no ancestor, or
    // one whose property is of another kind or unreadable).
    struct TAtHand {
        const TWrittenProperty& Written;
        const PropInfo& Prop;
        const PropInfo* AncestorProp;
    };

    // Whether the property's attribute is kept as a value in the record (ApplyAttribute sets it
    // directly); else it is text, read back by its name.
    bool AsValue(const TWrittenProperty& written) const { return (FRecord || FCopy) && !written.ByName && FPath >= -1; }
    // With a copy: reads the attribute AddProperty handed out, once it is filled in.
    void Done(TfrxWrittenAttribute& a) {
        if (FCopy)
            FCopy->Read(a, Add());
    }
    const PropInfo* AncestorProperty(const PropInfo& prop) const;
    // An attribute read by its name alone.
    void AddByName(StringView name, String text);
    // A record entry for a property that ApplyAttribute may set directly.
    TfrxWrittenAttribute& AddProperty(const TWrittenProperty& written);
    // A property's attribute text, unless it is empty.
    void AddPropertyText(const TWrittenProperty& written, String text);
    // A text value: kept unescaped when escaping and unescaping give it back unchanged.
    void AddText(const TWrittenProperty& written, String value);
    // With a copy: the object that reading an attribute of this object's class gives its value
    // to, as ApplyAttributeAt finds it; none when it finds none there (the attribute then takes
    // that way, which reads it by name or fails as it would).
    TObject* CopyTarget() const {
        TObject* target = &FCopy->Target;
        for (const TfrxAttributeStep& step : FCopy->Steps) {
            if (target->ClassType() != step.Class)
                return nullptr;
            const PropInfo* prop = step.Prop;
            TObject* sub = prop->Kind() == tkClass && prop->Readable() ? prop->Access->GetObj(*target) : nullptr;
            if (!sub)
                return nullptr;
            target = sub;
        }
        return target->ClassType() == FClass ? target : nullptr;
    }
    // With a copy, for a property kept as a value whose kind ApplyAttributeAt sets through its
    // accessor: `set` applied to the copy's object at once, an error kept as reading keeps it,
    // without the attribute in between. False, with nothing done, when there is no copy or the
    // attribute must take the general way.
    template <class Set> bool CopyDirectly(const TWrittenProperty& written, Set&& set) {
        if (!FCopy || written.IsName)
            return false;
        TObject* target = CopyTarget();
        if (!target)
            return false;
        if (!written.Prop->Writable())
            return true;
        try {
            set(*target);
        } catch (const Exception& e) {
            FCopy->Reader.AddError(e.Message());
        }
        return true;
    }
    // The property's value on the object written (GetOrdProp, GetObjectProp).
    std::int64_t ReadOrdinal(const TAtHand& p) const {
        return p.Written.Direct ? p.Prop.Access->GetOrd(FObj) : GetOrdProp(FObj, p.Prop);
    }
    TObject* ReadObject(const TAtHand& p) const {
        return p.Written.Direct ? p.Prop.Access->GetObj(FObj) : GetObjectProp(FObj, p.Prop);
    }
    // The attribute at hand of a copy, made empty.
    TfrxWrittenAttribute& Scratch() {
        FScratch.Prop = nullptr;
        FScratch.Class = nullptr;
        FScratch.Path = -1;
        FScratch.Form = TfrxWrittenAttribute::afEscaped;
        FScratch.Ordinal = 0;
        FScratch.Float = 0;
        FScratch.FloatRead = 0;
        FScratch.Name.clear();
        FScratch.Value.clear();
        return FScratch;
    }
    // Whether an ordinal equals the ancestor's value or the declared default (and so is not written).
    bool OrdinalUnchanged(const TAtHand& p, std::int64_t value) const;

    void WriteOrdinal(const TAtHand& p);     // integers, characters, sets
    void WriteEnumeration(const TAtHand& p); // Booleans too
    void WriteFloat(const TAtHand& p);
    void WriteText(const TAtHand& p);
    void WriteVariant(const TAtHand& p);
    void WriteReference(const TAtHand& p);
    void WriteSubObject(const TAtHand& p); // in its own form, never as one attribute

    TfrxXMLSerializer& FSerializer;
    TPersistent& FObj;
    const bool FIsComponent;
    TPersistent* const FAncestor;
    const String& FGivenAdd;
    const TfrxSubObjectWay* const FWay;
    String FOwnAdd;
    bool FAddMade = false;
    const int FDepth;
    String& FResult;
    TfrxItemAttributes* const FRecord;
    // -2: the object is reached by name, so its attributes are read by name.
    int FPath;
    // The object's entry in the record while it is not made yet (see PathIndex); FPath is then -1.
    TfrxPendingPath* FPending;
    // The object's entry in the record, made now if it waits.
    int PathIndex() {
        if (FPending) {
            FPath = FPending->Resolve(*FRecord);
            FPending = nullptr;
        }
        return FPath;
    }
    const TClass FClass;
    TfrxAttributeCopy* const FCopy;
    TfrxWrittenAttribute FScratch; // the attribute at hand of a copy
};

const String& WriterPrefix(TfrxObjectWriter& writer) {
    return writer.Add();
}

void TfrxObjectWriter::WriteProperties() {
    for (const TWrittenProperty& written : WrittenProperties(FClass)) {
        const PropInfo& prop = *written.Prop;
        if ((FIsComponent && written.IsName) || !(prop.StoredPredicate ? prop.StoredPredicate(FObj) : prop.StoredConst))
            continue;
        const TAtHand p{written, prop, FAncestor ? AncestorProperty(prop) : nullptr};
        switch (written.Form) {
        case TAttributeForm::Ordinal:
            WriteOrdinal(p);
            break;
        case TAttributeForm::Enumeration:
            WriteEnumeration(p);
            break;
        case TAttributeForm::Float:
            WriteFloat(p);
            break;
        case TAttributeForm::Text:
            WriteText(p);
            break;
        case TAttributeForm::Variant:
            WriteVariant(p);
            break;
        case TAttributeForm::Reference:
            WriteReference(p);
            break;
        case TAttributeForm::SubObject:
            WriteSubObject(p);
            break;
        }
    }
}

const PropInfo* TfrxObjectWriter::AncestorProperty(const PropInfo& prop) const {
    const PropInfo* ancestorProp = FAncestor ? FAncestor->ClassType()->FindProperty(prop.Name) : nullptr;
    if (ancestorProp && (ancestorProp->Kind() != prop.Kind() || !ancestorProp->Readable()))
        return nullptr;
    return ancestorProp;
}

void TfrxObjectWriter::AddByName(StringView name, String text) {
    if (!FRecord && !FCopy) {
        AppendXMLAttribute(FResult, Add(), name, text);
        return;
    }
    TfrxWrittenAttribute& a = FCopy ? Scratch() : FRecord->Attributes.emplace_back();
    a.Name = Add();
    a.Name += name;
    a.Value = std::move(text);
    Done(a);
}

TfrxWrittenAttribute& TfrxObjectWriter::AddProperty(const TWrittenProperty& written) {
    TfrxWrittenAttribute& a = FCopy ? Scratch() : FRecord->Attributes.emplace_back();
    if (!written.ByName && FPath >= -1) {
        a.Prop = written.Prop;
        a.Class = FClass;
        a.Path = PathIndex();
    } else {
        a.Name = Add();
        a.Name += written.Prop->Name;
    }
    return a;
}

void TfrxObjectWriter::AddPropertyText(const TWrittenProperty& written, String text) {
    if (text.empty())
        return;
    if (AsValue(written)) {
        TfrxWrittenAttribute& a = AddProperty(written);
        a.Value = std::move(text);
        Done(a);
    } else {
        AddByName(written.Prop->Name, std::move(text));
    }
}

void TfrxObjectWriter::AddText(const TWrittenProperty& written, String value) {
    if (value.empty())
        return;
    if (!FRecord && !FCopy) {
        AppendXMLAttribute(FResult, Add(), written.Prop->Name, XMLEscapeText(value));
        return;
    }
    // (A lone surrogate reads back otherwise: such a text takes the general way.)
    const TTypeKind kind = written.Prop->Kind();
    if (FCopy && AsValue(written) && (kind == tkUString || kind == tkWString) &&
        value.find_first_of(StringView(u"\0&", 2)) == String::npos &&
        std::none_of(value.begin(), value.end(), [](Char c) { return IsSurrogate(c); }) &&
        CopyDirectly(written, [&](TObject& target) { written.Prop->Access->SetStr(target, value); }))
        return;
    TfrxWrittenAttribute& a = AddProperty(written);
    if (value.find_first_of(StringView(u"\0&", 2)) == String::npos) {
        a.Form = TfrxWrittenAttribute::afText;
        a.Value = std::move(value);
    } else {
        a.Value = XMLEscapeText(value);
    }
    Done(a);
}

bool TfrxObjectWriter::OrdinalUnchanged(const TAtHand& p, std::int64_t value) const {
    const bool same = p.AncestorProp ? value == GetOrdProp(*FAncestor, *p.AncestorProp)
                                     : p.Prop.HasDefault && value == p.Prop.Default;
    return same && !FSerializer.SerializeDefaultValues;
}

void TfrxObjectWriter::WriteOrdinal(const TAtHand& p) {
    const std::int64_t value = ReadOrdinal(p);
    if (OrdinalUnchanged(p, value))
        return;
    if (AsValue(p.Written)) {
        const TTypeKind kind = p.Prop.Kind();
        if ((kind == tkInteger || kind == tkInt64 || kind == tkSet || kind == tkChar || kind == tkWChar) &&
            CopyDirectly(p.Written, [&](TObject& target) { p.Prop.Access->SetOrd(target, value); }))
            return;
        TfrxWrittenAttribute& a = AddProperty(p.Written);
        a.Form = TfrxWrittenAttribute::afOrdinal;
        a.Ordinal = value;
        Done(a);
        return;
    }
    AddPropertyText(p.Written, IsUnsigned64(p.Prop) ? UIntToStr(std::uint64_t(value)) : IntToStr(value));
}

void TfrxObjectWriter::WriteEnumeration(const TAtHand& p) {
    const std::int64_t value = ReadOrdinal(p);
    if (OrdinalUnchanged(p, value))
        return;
    if (AsValue(p.Written)) {
        const std::vector<String>& names = p.Prop.PropType->Enum.Names();
        if (value >= 0 && value < std::int64_t(names.size()) && !names[std::size_t(value)].empty() &&
            (names.data() == p.Written.EnumNames && names.size() == p.Written.EnumCount
                 ? p.Written.EnumReadBack
                 : EnumNamesReadBack(*p.Prop.PropType))) {
            if (p.Prop.Kind() == tkEnumeration &&
                CopyDirectly(p.Written, [&](TObject& target) { p.Prop.Access->SetOrd(target, value); }))
                return;
            TfrxWrittenAttribute& a = AddProperty(p.Written);
            a.Form = TfrxWrittenAttribute::afEnumeration;
            a.Ordinal = value;
            Done(a);
            return;
        }
    }
    AddPropertyText(p.Written, GetEnumName(*p.Prop.PropType, value));
}

void TfrxObjectWriter::WriteFloat(const TAtHand& p) {
    const long double value = p.Written.Direct ? p.Prop.Access->GetFloat(FObj) : GetFloatProp(FObj, p.Prop);
    if (p.AncestorProp && !FSerializer.SerializeDefaultValues &&
        std::fabs(value - GetFloatProp(*FAncestor, *p.AncestorProp)) < kFloatTolerance)
        return;
    const TFloatText& floatText = FloatText(value);
    if (AsValue(p.Written) && floatText.Readable && !floatText.Text.empty()) {
        const long double read = floatText.Read;
        if (p.Prop.Kind() == tkFloat && p.Prop.PropType->FloatType != ftCurr &&
            CopyDirectly(p.Written, [&](TObject& target) { p.Prop.Access->SetFloat(target, read); }))
            return;
        TfrxWrittenAttribute& a = AddProperty(p.Written);
        a.Form = TfrxWrittenAttribute::afFloat;
        a.Float = value;
        a.FloatRead = read;
        Done(a);
        return;
    }
    AddPropertyText(p.Written, floatText.Text);
}

void TfrxObjectWriter::WriteText(const TAtHand& p) {
    String value = p.Written.Direct ? p.Prop.Access->GetStr(FObj) : GetStrProp(FObj, p.Prop);
    const bool same = p.AncestorProp ? value == GetStrProp(*FAncestor, *p.AncestorProp) : value.empty();
    if (same && !FSerializer.SerializeDefaultValues)
        return;
    AddText(p.Written, std::move(value));
}

void TfrxObjectWriter::WriteVariant(const TAtHand& p) {
    const Variant value = GetPropValue(FObj, p.Prop);
    if (p.AncestorProp && !FSerializer.SerializeDefaultValues &&
        SameVariant(value, GetPropValue(*FAncestor, *p.AncestorProp)))
        return;
    AddText(p.Written, VariantText(value));
}

void TfrxObjectWriter::WriteReference(const TAtHand& p) {
    auto* target = CachedCast<TComponent>(ReadObject(p));
    String text;
    if (p.AncestorProp) {
        auto* ancestorTarget = CachedCast<TComponent>(GetObjectProp(*FAncestor, *p.AncestorProp));
        if (!target && !ancestorTarget)
            return;
        if (target && ancestorTarget && SameText(target->Name(), ancestorTarget->Name()))
            return;
        text = target ? ComponentFullName(FSerializer.Owner(), target) : String(u"nil");
    } else if (target) {
        text = ComponentFullName(FSerializer.Owner(), target);
    }
    AddPropertyText(p.Written, std::move(text));
}

void TfrxObjectWriter::WriteSubObject(const TAtHand& p) {
    const TSubObjectKinds kinds = SubObjectKinds(ReadObject(p));
    TObject* ancestorValue = p.AncestorProp ? GetObjectProp(*FAncestor, *p.AncestorProp) : nullptr;
    if (kinds.Wide)
        return; // travels as the memo text, never as a property
    if (TStrings* list = kinds.List) {
        auto* ancestorList = CachedCast<TStrings>(ancestorValue);
        if (ancestorList && !FSerializer.SaveAncestorOnly && list->Text() == ancestorList->Text())
            return;
        AddByName(p.Prop.Name + u".Text", XMLEscapeText(WithoutFinalLineEnd(list->Text())));
        return;
    }
    TPersistent* sub = kinds.Persistent;
    if (!sub)
        return;
    TfrxSubObjectWay way{*this, p.Prop, kinds.Serializable, kinds.Component, nullptr};
    const String noAdd; // the way gives the prefix
    if (FCopy) {
        // The sub-object's attributes are read through it while the steps lead there.
        const bool stepped = AsValue(p.Written);
        if (stepped)
            FCopy->Steps.push_back({FClass, &p.Prop});
        const TScopeExit back([&] {
            if (stepped)
                FCopy->Steps.pop_back();
        });
        FSerializer.ObjToXMLAt(sub, noAdd, CachedCast<TPersistent>(ancestorValue), FDepth + 1, FResult, nullptr,
                               stepped ? 0 : -2, FCopy, &way);
        return;
    }
    if (AsValue(p.Written)) {
        TfrxPendingPath pending{FPending, FPath, {FClass, &p.Prop}};
        way.Pending = &pending;
        FSerializer.ObjToXMLAt(sub, noAdd, CachedCast<TPersistent>(ancestorValue), FDepth + 1, FResult, FRecord, -1,
                               nullptr, &way);
        return;
    }
    FSerializer.ObjToXMLAt(sub, noAdd, CachedCast<TPersistent>(ancestorValue), FDepth + 1, FResult, FRecord, -2,
                           nullptr, &way);
}

void TfrxObjectWriter::WriteMemoText(IfrxSerializableComponent* serializable) {
    if (!serializable || !serializable->IsMemoView())
        return;
    const String text = serializable->GetMemoText();
    IfrxSerializableComponent* ancestorMemo = AsSerializable(FAncestor);
    const bool same = FAncestor && !FSerializer.SaveAncestorOnly && ancestorMemo && ancestorMemo->IsMemoView() &&
                      ancestorMemo->GetMemoText() == text;
    if (same)
        return;
    if (FRecord || FCopy) {
        TfrxWrittenAttribute& a = FCopy ? Scratch() : FRecord->Attributes.emplace_back();
        a.Name = u"Text";
        a.Value = XMLEscapeText(WithoutFinalLineEnd(text));
        Done(a);
    } else {
        AppendXMLAttribute(FResult, {}, u"Text", XMLEscapeText(WithoutFinalLineEnd(text)));
    }
}

void TfrxObjectWriter::WriteDefinedProperties(IfrxSerializableComponent* serializable) {
    if (serializable && FSerializer.HandleNestedProperties && serializable->HandlesNestedProperties())
        return;
    TMemoryStream data;
    CaptureDefinedProperties(FObj, FSerializer.Owner(), data);
    if (data.GetSize() == 0)
        return;
    if (FAncestor && !FSerializer.SaveAncestorOnly) {
        TMemoryStream ancestorData;
        CaptureDefinedProperties(*FAncestor, FSerializer.Owner(), ancestorData);
        if (StreamCRC32(data) == StreamCRC32(ancestorData))
            return;
    }
    AddByName(u"PropData", StreamToHexText(data));
}

void TfrxXMLSerializer::ObjToXMLAt(TPersistent* obj, const String& add, TPersistent* ancestor, int depth,
                                   String& result, TfrxItemAttributes* record, int path, TfrxAttributeCopy* copy,
                                   const TfrxSubObjectWay* way) {
    if (!obj)
        return;
    if (depth > MaxSubObjectDepth)
        throw EWriteError(u"Sub-objects of %s nest deeper than %d levels",
                          {way ? WriterPrefix(way->Outer) + way->Via.Name + u"." : add, MaxSubObjectDepth});
    IfrxSerializableComponent* serializable = way ? way->Serializable : AsSerializable(obj);
    WritingGuard objWriting(serializable);
    TComponent* component = way ? way->Component : CachedCast<TComponent>(obj);
    if (component && !ancestor && OnGetAncestor)
        OnGetAncestor(component->Name(), ancestor);
    WritingGuard ancestorWriting(ancestor && ancestor != obj ? AsSerializable(ancestor) : nullptr);
    if (SaveAncestorOnly && ancestor) {
        obj = ancestor;
        component = CachedCast<TComponent>(obj);
        serializable = AsSerializable(obj);
    }
    TfrxObjectWriter writer(*this, *obj, component != nullptr, ancestor, add, depth, result, record, path, copy, way);
    writer.WriteProperties();
    writer.WriteMemoText(serializable);
    writer.WriteDefinedProperties(serializable);
}

namespace {

/// The length of a memo text as the view prints it: without the line break that ends it.
std::size_t PrintedLength(std::size_t length, bool endsWithLineBreak) {
    return length - (endsWithLineBreak ? 2 : 0);
}

/// How many items lie below `item`, at any depth.
std::size_t DescendantCount(const TfrxXMLItem& item) {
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

void TfrxXMLSerializer::ReadMemoText(IfrxSerializableComponent& view, StringView escaped, bool decode) {
    // A long text may be refused before it is unescaped; one in the old format only once it is
    // decoded, which makes it shorter.
    constexpr std::size_t kCountedFrom = 4096;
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
    String& text = FMemoText;
    XMLUnescapeTextTo(escaped, text);
    if (decode) {
        text = DecodeOldFormatUtf8(text);
        if (CheckMemoTexts)
            view.CheckMemoTextLength(PrintedLength(text.size(), text.ends_with(u"\r\n")));
    }
    view.SetMemoText(text);
}

bool NextXMLAttribute(StringView s, std::size_t& pos, StringView& name, StringView& value) {
    const size_t n = s.size();
    size_t at = pos;
    while (at < n && s[at] <= u' ')
        ++at;
    const size_t eq = s.find(u'=', at);
    if (eq == StringView::npos)
        return false;
    // The name is trimmed: the blanks before it were skipped above, those before '=' here.
    size_t nameEnd = eq;
    while (nameEnd > at && s[nameEnd - 1] <= u' ')
        --nameEnd;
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

void TfrxXMLSerializer::AssignAttributeFrom(TObject* target, StringView fullName, StringView name, StringView value) {
    // A dotted name walks the sub-objects; a part that is no property ends the walk and the rest
    // is taken as the name.
    for (size_t dot; (dot = name.find(u'.')) != StringView::npos;) {
        const StringView part = name.substr(0, dot);
        const PropInfo* prop = target->ClassType()->FindProperty(part);
        if (!prop)
            break;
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
    if (name.size() == 1 && asSerializable()) {
        const Char letter = name[0];
        const char16_t* bound = letter == u'l'   ? u"Left"
                                : letter == u't' ? u"Top"
                                : letter == u'w' ? u"Width"
                                : letter == u'h' ? u"Height"
                                                 : nullptr;
        if (bound) {
            if (const PropInfo* prop = target->ClassType()->FindProperty(bound); prop && prop->Kind() == tkFloat) {
                SetFloatProp(*target, *prop, TextToFloat(value));
                return;
            }
        } else if ((letter == u'x' || letter == u'u') && serializable->IsMemoView()) {
            ReadMemoText(*serializable, value, letter == u'u' && OldFormat);
            return;
        }
    }
    if (SameText(name, u"PropData")) {
        if (auto* persistent = CachedCast<TPersistent>(target))
            ReplayPropData(*persistent, value);
        return;
    }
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
                                 if (auto* persistent = CachedCast<TPersistent>(&obj))
                                     FFixups.push_back({persistent, prop, String(value)});
                             },
                             [](k::AnyValue) {}, // sub-objects and other kinds are not read from attributes
                         });
}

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
    if (a.Prop && a.Path >= 0) {
        const TfrxAttributePath& path = attributes.Paths[std::size_t(a.Path)];
        ApplyAttributeAt(path.Steps, path.Prefix, a, obj);
    } else {
        ApplyAttributeAt({}, {}, a, obj);
    }
}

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
    case TfrxWrittenAttribute::afEscaped:
        AssignPropertyValue(*target, prop, a.Value);
        return;
    case TfrxWrittenAttribute::afText:
        if (kind != tkClass && !prop.Writable())
            return;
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
        if (kind != tkFloat)
            AssignPropertyValue(*target, prop, a.Text());
        else if (prop.PropType->FloatType == ftCurr)
            SetFloatProp(*target, prop, a.FloatRead); // scaled to its integer
        else
            prop.Access->SetFloat(*target, a.FloatRead);
        return;
    }
}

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
    for (const TPropFixup& f : reader.Fixups())
        FReaderFixups.push_back({f.Instance, f.Prop, f.Name});
}

TComponent* TfrxXMLSerializer::FindReference(const String& name) const {
    TComponent* from = FOwner ? FOwner : FReaderRoot;
    if (from)
        if (IfrxSerializableComponent* s = AsSerializable(from))
            if (TComponent* found = s->FindObject(name))
                return found;
    return FindComponentByPath(from, name);
}

void TfrxXMLSerializer::ResolveFixups() {
    std::vector<TfrxFixupItem> pending = std::move(FFixups);
    FFixups.clear();
    pending.insert(pending.end(), FReaderFixups.begin(), FReaderFixups.end());
    FReaderFixups.clear();
    for (const TfrxFixupItem& f : pending) {
        try {
            TComponent* found = FindReference(f.Value);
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
    for (; FSlots[i]; i = (i + 1) & mask)
        if (FSlots[i] == object)
            return false;
    FSlots[i] = object;
    ++FCount;
    return true;
}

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

void TfrxXMLSerializer::CopyFixupList(std::vector<TfrxFixupItem>* fixList) const {
    if (!fixList)
        return;
    fixList->insert(fixList->end(), FFixups.begin(), FFixups.end());
    fixList->insert(fixList->end(), FReaderFixups.begin(), FReaderFixups.end());
}

// ---- Component trees -----------------------------------------------------------------------

void TfrxXMLSerializer::WriteRootComponent(TComponent* root, bool saveChildren, TfrxXMLItem* xmlItem) {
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

void TfrxXMLSerializer::WriteItem(TComponent* c, TfrxXMLItem& item, bool isRoot, bool saveChildren) {
    IfrxSerializableComponent* s = AsSerializable(c);
    TPersistent* ancestor = nullptr;
    const bool inherited = s && s->IsAncestor() && OnGetAncestor;
    if (inherited)
        OnGetAncestor(c->Name(), ancestor);
    item.SetName(inherited ? String(u"inherited") : c->ClassName());
    String text;
    if (!isRoot && !IgnoreName) {
        text = u"Name=\"";
        text += c->Name();
        text += u'"';
    }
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
        if (quoted) {
            text += record.Text();
            Attributes->Remove(&item);
        }
    } else {
        ObjToXMLAt(c, {}, nullptr, 0, text);
    }
    item.SetText(text);
    if (s && HandleNestedProperties && s->HandlesNestedProperties())
        s->WriteNestedProperties(item, ancestor);
    if (saveChildren && s)
        for (int i = 0; i < s->ObjectCount(); ++i)
            if (TComponent* child = s->ObjectAt(i))
                WriteItem(child, *item.Add(), false, true);
}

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
    const TScopeExit finishLoading([&] { FinishLoading(); });
    const TScopeFail dropFixups([&] { DropFixups(); });
    ReadItem(*xmlItem, root, nullptr);
    ResolveFixups();
}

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
            TfrxXMLItem nested;
            written->WriteNestedProperties(nested, nullptr);
            if (nested.Count() > 0)
                throw TfrxAttributeCopy::TNeedsItem();
        }
    } catch (const TfrxAttributeCopy::TNeedsItem&) {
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
                for (TComponent* p = parent; p;
                     p = AsSerializable(p) ? AsSerializable(p)->GetParentComponent() : nullptr)
                    if (p == found || ++steps > 100000)
                        throw EReadError(u"Object %s cannot be read inside itself", {found->Name()});
            }
            if (!inherited) {
                obj = found ? found : &cls->CreateComponent(*parent);
            } else if (found) {
                IfrxSerializableComponent* s = AsSerializable(found);
                s->SetParentComponent(nullptr);
                s->SetParentComponent(parent);
                obj = found;
            } else {
                return; // an inherited object that no longer exists
            }
        }
        SetLoading(obj, true);
        if (FLoadedSet.Insert(obj))
            FLoaded.push_back(obj);
        XMLToObj(item.Text(), *obj);
        if (Attributes)
            if (const TfrxItemAttributes* attributes = Attributes->Find(&item))
                ApplyAttributes(*attributes, *obj);
    } catch (const Exception& e) {
        AddError(e.Message());
        return;
    }

    IfrxSerializableComponent* s = AsSerializable(obj);
    for (int i = 0; i < item.Count(); ++i) {
        TfrxXMLItem& child = *item.Items(i);
        bool consumed = false;
        if (s && HandleNestedProperties && s->HandlesNestedProperties()) {
            try {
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
    String text = c->ClassName();
    ObjToXMLAt(c, {}, ancestor, 0, text);
    return text;
}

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

void TfrxXMLSerializer::ReadComponentAgain(TComponent* root, TComponent& c, StringView more) {
    if (!root)
        throw EArgumentException(u"A component read from text needs an owner");
    ReadInto(root, c, false, [&](TComponent& target) { XMLToObj(more, target); });
}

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

void TfrxXMLSerializer::ReadMemoTextValue(IfrxSerializableComponent& view, StringView value, Char letter) {
    try {
        ReadMemoText(view, value, letter == u'u' && OldFormat);
    } catch (const Exception& e) {
        AddError(e.Message());
    }
}

TComponent* TfrxXMLSerializer::ReadComponentAs(TComponent* root, const String& className, bool dontFixup,
                                               const std::function<void(TComponent&)>& read) {
    TClass cls = FindClass(className);
    TComponent& c = cls->CreateComponent(*root);
    ReadInto(root, c, dontFixup, read);
    return &c;
}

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
    const std::string bytes = "<" + StringToUtf8(WriteComponentStr(c, ancestor)) + "/>";
    FStream->WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
}

TComponent* TfrxXMLSerializer::ReadComponent(TComponent* root) {
    if (!FStream)
        throw EInvalidOperation(u"The serializer has no stream to read from");
    TfrxXMLItem item;
    {
        TfrxXMLReader reader(*FStream);
        reader.ReadRootItem(item, false);
    }
    return ReadComponentStr(root, item.Name() + u" " + item.Text(), false);
}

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
