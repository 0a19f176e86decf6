// TfrxXMLSerializer's writing of one object's attributes (ObjToXML and the forms it keeps them
// in: text, values in a record, or a copy read at once).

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

using xml_serializer_detail::FloatText;
using xml_serializer_detail::IsUnsigned64;
using xml_serializer_detail::TFloatText;

namespace {

// Floats closer than this to the ancestor's value count as equal.
constexpr long double kFloatTolerance = 1e-6L;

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
} // namespace

// ---- Writing one object's attributes ----------------------------------------------------------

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

} // namespace vgl
