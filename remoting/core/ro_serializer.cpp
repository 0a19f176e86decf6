/*
 * Implements the base of a named-field serializer. Write and Read look at a value's type info and
 * send it to one typed WriteX/ReadX method, which the base leaves abstract so that a concrete
 * format supplies the wire encoding. Values travel in a TROValue, and each branch uses the member
 * that fits its kind: Ord, Float, Ansi, Text, Var, Xml, or Object/Owned. Guid, Decimal, DateTime
 * and IXMLNode are told apart from their underlying kinds only by the address of their static type
 * info. ReadObject and WriteObject walk a plain object's properties through the same typed calls;
 * registry types go to the RTTI struct helpers, and other classes go through the Start/Finish
 * stream-object hooks.
 */
#include "remoting/core/ro_serializer.h"

#include <cstring>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/reflection_visitor.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_array.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_stream_objects.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/core/ro_types.h"

namespace vgl {

// Reflection names for the parameter attributes, their set type and the ordinal widths.
// TParamAttributes picks how WriteLegacyString/ReadLegacyString encode a string, and TOrdType
// tells WriteInteger/ReadInteger the integer width.
VGL_DEFINE_ENUM(TParamAttribute, u"paIsDateTime", u"paIsArrayElement", u"paIsTValue", u"paAsAnsiString",
                u"paAsUTF8String")
VGL_DEFINE_SET(TParamAttributes, TParamAttribute)
VGL_DEFINE_ENUM(TOrdType, u"otSByte", u"otUByte", u"otSWord", u"otUWord", u"otSLong", u"otULong")

VGL_DEFINE_CLASS(TROBaseSerializer) {}
VGL_DEFINE_CLASS(TROSerializer) {}

// Guid is an alias of the String type info with its own identity. Write, Read, ReadObject and
// WriteObject compare addresses against this object, so only type info that is this exact instance
// is handled as a Guid; any other String type info is plain Unicode text. The function-local
// static is built once, on first call.
const TypeInfo& GuidTypeInfo() {
    static const TypeInfo info = AliasTypeInfo(TypeInfoFor(TypeTag<String>{}), u"Guid");
    return info;
}

// Decimal aliases the Variant type info the same way. Only this instance, matched by address,
// sends a variant to WriteDecimal/ReadDecimal instead of WriteVariant/ReadVariant.
const TypeInfo& DecimalTypeInfo() {
    static const TypeInfo info = AliasTypeInfo(TypeInfoFor(TypeTag<Variant>{}), u"Decimal");
    return info;
}

// A bare interface type info named IXMLNode, built once. Write and Read accept an interface value
// only when its type info is this instance, and refuse every other interface as an unknown type.
const TypeInfo& XmlNodeTypeInfo() {
    static const TypeInfo info = [] {
        TypeInfo t;
        t.Kind = tkInterface;
        t.Name = u"IXMLNode";
        return t;
    }();
    return info;
}

// Maps ordinal width and sign to a TOrdType; for example, OrdSize 2 unsigned gives otUWord. Any
// size other than 1 or 2, including 4 or 8, falls to the 32-bit pair, so signed gives otSLong.
TOrdType OrdTypeOf(const TypeInfo& type) {
    switch (type.OrdSize) {
    case 1:
        return type.OrdSigned ? otSByte : otUByte;
    case 2:
        return type.OrdSigned ? otSWord : otUWord;
    default:
        return type.OrdSigned ? otSLong : otULong;
    }
}

namespace {

// Throws EROUnknownType carrying the kind's name. Write uses it for every refused kind, while Read
// uses it only for refused classes and interfaces.
[[noreturn]] void RaiseUnknownType(TTypeKind kind) {
    throw EROUnknownType(STypeNotSupported, {TypeKindName(kind)});
}

// Same message as RaiseUnknownType, but raised through RaiseError instead of throwing
// EROUnknownType directly. It is used for Read's catch-all kinds and for WriteObject's refused
// properties.
[[noreturn]] void RaiseUnsupported(TTypeKind kind) {
    RaiseError(STypeNotSupported, {TypeKindName(kind)});
}

// Default body of every typed reader and writer that a concrete serializer has to override.
[[noreturn]] void RaiseAbstract() {
    throw EAbstractError(u"Abstract Error");
}

// Code page 65001 selects the UTF-8 conversions in AnsiText and AnsiBytes and the UTF-8 reader and
// writer in Read and Write.
bool IsUtf8Type(const TypeInfo& type) {
    return type.CodePage == 65001;
}

/// The text of 8-bit string bytes, decoded by the type's code page.
String AnsiText(const TypeInfo& type, const AnsiString& bytes) {
    // A code page of 0 falls back to 1252, so an 8-bit string type with no code page set is
    // decoded as 1252 text.
    return IsUtf8Type(type) ? Utf8ToString(bytes) : CodePageToString(bytes, type.CodePage ? type.CodePage : 1252);
}

// Inverse of AnsiText with the same fallback. Text is encoded into the type's code page, or into
// UTF-8 for 65001, so text returned by ReadLegacyString is stored as bytes in the form the field's
// type expects.
AnsiString AnsiBytes(const TypeInfo& type, const String& text) {
    return IsUtf8Type(type) ? AnsiString(StringToUtf8(text))
                            : StringToCodePage(text, type.CodePage ? type.CodePage : 1252);
}

// False for type info without a class, so non-class type info never matches any of the special
// object bases.
bool IsClassOf(const TypeInfo& type, TClass base) {
    return type.ClassType && type.ClassType->InheritsFrom(base);
}

/// Runs a reader; an Exception becomes EROException naming the field.
template <class F> decltype(auto) WithErrorHandling(const String& aName, F&& reader) {
    // decltype(auto) passes the bool from ReadStruct/ReadArray back unchanged and yields void for
    // the other readers.
    try {
        return reader();
    } catch (const Exception& e) {
        // Only Exception-derived errors are rewrapped. The message carries the original class
        // name, its message and aName; for example, a failed read of field Count ends with
        // 'reading field "Count"'.
        RaiseError(u"Exception \"%s\" with message \"%s\" happens during reading field \"%s\".",
                   {e.ClassName(), e.Message(), aName});
    }
}

} // namespace

// ---- Dispatch -----------------------------------------------------------------------------

void TROSerializer::Write(const String& aName, const TypeInfo& aTypeInfo, const TROValue& Ref, int ArrayElementId,
                          TParamAttributes Attributes) {
    namespace k = valuekind;
    // The Guid check has to come first. Guid aliases String, so VisitValue would otherwise send it
    // to the Unicode text branch and WriteUnicodeString.
    if (&aTypeInfo == &GuidTypeInfo())
        return WriteGuid(aName, Ref.Text, ArrayElementId);
    // VisitValue calls the one lambda matching the kind of aTypeInfo. Each branch reads only the
    // TROValue member for that kind and passes ArrayElementId unchanged to the typed writer.
    VisitValue(aTypeInfo,
               ValueVisitor{
                   [&](k::Integer) { WriteInteger(aName, OrdTypeOf(aTypeInfo), Ref.Ord, ArrayElementId); },
                   [&](k::Enumeration) { WriteEnumerated(aName, aTypeInfo, Ref.Ord, ArrayElementId); },
                   [&](k::Int64) { WriteInt64(aName, Ref.Ord, ArrayElementId); },
                   [&](k::Float) {
                       // DateTime shares the Float kind, so it is recognised by the address of its
                       // type info and converted from Ref.Float.
                       if (&aTypeInfo == &DateTimeTypeInfo())
                           return WriteDateTime(aName, TDateTime(Ref.Float), ArrayElementId);
                       // FloatType tells the writer the field's floating width, while the value
                       // itself is passed as long double.
                       WriteDouble(aName, aTypeInfo.FloatType, Ref.Float, ArrayElementId);
                   },
                   [&](k::AnsiText) {
                       // Any attribute sends 8-bit text through WriteLegacyString as decoded text,
                       // and the attributes pick the encoding. Without attributes the raw bytes go
                       // to the UTF-8 writer for code page 65001 and to the Ansi writer otherwise.
                       if (!Attributes.Empty())
                           return WriteLegacyString(aName, AnsiText(aTypeInfo, Ref.Ansi), Attributes, ArrayElementId);
                       if (IsUtf8Type(aTypeInfo))
                           return WriteUTF8String(aName, Ref.Ansi, ArrayElementId);
                       WriteAnsiString(aName, Ref.Ansi, ArrayElementId);
                   },
                   [&](k::UnicodeText) {
                       // A WideString ignores the string attributes.
                       if (aTypeInfo.Kind == tkUString && !Attributes.Empty())
                           return WriteLegacyString(aName, Ref.Text, Attributes, ArrayElementId);
                       WriteUnicodeString(aName, Ref.Text, ArrayElementId);
                   },
                   [&](k::VariantValue) {
                       // Decimal is told apart from a plain Variant only by type-info identity.
                       if (&aTypeInfo == &DecimalTypeInfo())
                           return WriteDecimal(aName, Ref.Var, ArrayElementId);
                       WriteVariant(aName, Ref.Var, ArrayElementId);
                   },
                   [&](k::Object) {
                       // The checks run in a fixed order: array, then struct, binary stream,
                       // exception. A class deriving from more than one of these bases is written
                       // as the first match, and any other class goes to the stream-object hooks.
                       if (IsClassOf(aTypeInfo, &TROArray::StaticClassInfo()))
                           return WriteArray(aName, Ref.Object, aTypeInfo.ClassType, ArrayElementId);
                       if (IsClassOf(aTypeInfo, &TROComplexType::StaticClassInfo()))
                           return WriteStruct(aName, Ref.Object, aTypeInfo.ClassType, ArrayElementId);
                       if (IsClassOf(aTypeInfo, &TROBinaryMemoryStream::StaticClassInfo()))
                           return WriteBinary(aName, Ref.Object, ArrayElementId);
                       if (IsClassOf(aTypeInfo, &Exception::StaticClassInfo()))
                           return WriteException(aName, Ref.Object, ArrayElementId);
                       WriteStreamObject(aName, aTypeInfo.ClassType, Ref.Object, ArrayElementId);
                   },
                   [&](k::Interface) {
                       if (&aTypeInfo == &XmlNodeTypeInfo())
                           return WriteXml(aName, Ref.Xml, ArrayElementId);
                       // Any interface other than IXMLNode is refused.
                       RaiseUnknownType(aTypeInfo.Kind);
                   },
                   [&](k::AnyValue) { RaiseUnknownType(aTypeInfo.Kind); }, // characters, sets, events, records
               });
}

// Mirror of Write with the same routing. Each typed reader fills the matching member of Ref in
// place, and object reads create a new object and hand it over through Ref.Owned.
void TROSerializer::Read(const String& aName, const TypeInfo& aTypeInfo, TROValue& Ref, int ArrayElementId,
                         TParamAttributes Attributes) {
    namespace k = valuekind;
    if (&aTypeInfo == &GuidTypeInfo())
        return ReadGuid(aName, Ref.Text, ArrayElementId);
    VisitValue(aTypeInfo,
               ValueVisitor{
                   [&](k::Integer) { ReadInteger(aName, OrdTypeOf(aTypeInfo), Ref.Ord, ArrayElementId); },
                   [&](k::Enumeration) { ReadEnumerated(aName, aTypeInfo, Ref.Ord, ArrayElementId); },
                   [&](k::Int64) { ReadInt64(aName, Ref.Ord, ArrayElementId); },
                   [&](k::Float) {
                       // The current Ref.Float is copied in first so ReadDateTime starts from the
                       // caller's value. The result is then copied back into Ref.Float.
                       if (&aTypeInfo == &DateTimeTypeInfo()) {
                           TDateTime value = TDateTime(Ref.Float);
                           ReadDateTime(aName, value, ArrayElementId);
                           Ref.Float = value;
                           return;
                       }
                       ReadDouble(aName, aTypeInfo.FloatType, Ref.Float, ArrayElementId);
                   },
                   [&](k::AnsiText) {
                       // With attributes, the text comes back decoded and AnsiBytes re-encodes it
                       // into the field's code page; for example, 65001 gives UTF-8 bytes.
                       // Throughout Read, -1 is passed as the maximum length.
                       if (!Attributes.Empty()) {
                           String text;
                           ReadLegacyString(aName, text, Attributes, ArrayElementId, -1);
                           Ref.Ansi = AnsiBytes(aTypeInfo, text);
                           return;
                       }
                       if (IsUtf8Type(aTypeInfo))
                           return ReadUTF8String(aName, Ref.Ansi, ArrayElementId, -1);
                       ReadAnsiString(aName, Ref.Ansi, ArrayElementId, -1);
                   },
                   [&](k::UnicodeText) {
                       // A WideString ignores the string attributes.
                       if (aTypeInfo.Kind == tkUString && !Attributes.Empty())
                           return ReadLegacyString(aName, Ref.Text, Attributes, ArrayElementId, -1);
                       ReadUnicodeString(aName, Ref.Text, ArrayElementId, -1);
                   },
                   [&](k::VariantValue) {
                       if (&aTypeInfo == &DecimalTypeInfo())
                           return ReadDecimal(aName, Ref.Var, ArrayElementId);
                       ReadVariant(aName, Ref.Var, ArrayElementId);
                   },
                   [&](k::Object) {
                       // All four bases are tested up front so the plain stream-object case can
                       // leave before the guard below is set up. ReadStreamObject clears and fills
                       // Ref.Owned itself.
                       bool isArray = IsClassOf(aTypeInfo, &TROArray::StaticClassInfo());
                       bool isStruct = IsClassOf(aTypeInfo, &TROComplexType::StaticClassInfo());
                       bool isBinary = IsClassOf(aTypeInfo, &TROBinaryMemoryStream::StaticClassInfo());
                       bool isException = IsClassOf(aTypeInfo, &Exception::StaticClassInfo());
                       if (!isArray && !isStruct && !isBinary && !isException) {
                           ReadStreamObject(aName, aTypeInfo.ClassType, Ref.Owned, ArrayElementId);
                           Ref.Object = Ref.Owned.get();
                           return;
                       }
                       // When a typed reader leaves by an exception, the guard drops whatever it
                       // left in Ref.Owned and clears Ref.Object, so the caller is not left
                       // holding a partly read object.
                       const TScopeFail dropObject([&] {
                           Ref.Owned.reset();
                           Ref.Object = nullptr;
                       });
                       // Same priority as Write: array, then struct, binary, exception.
                       if (isArray)
                           ReadArray(aName, aTypeInfo.ClassType, Ref.Owned, ArrayElementId);
                       else if (isStruct)
                           ReadStruct(aName, aTypeInfo.ClassType, Ref.Owned, ArrayElementId);
                       else if (isBinary)
                           ReadBinary(aName, Ref.Owned, ArrayElementId);
                       else
                           ReadException(aName, Ref.Owned, ArrayElementId);
                       // Ref.Object points at the object Ref.Owned now owns, so both members stay
                       // in step.
                       Ref.Object = Ref.Owned.get();
                   },
                   [&](k::Interface) {
                       if (&aTypeInfo == &XmlNodeTypeInfo())
                           return ReadXml(aName, Ref.Xml, ArrayElementId);
                       RaiseUnknownType(aTypeInfo.Kind);
                   },
                   [&](k::AnyValue) { RaiseUnsupported(aTypeInfo.Kind); }, // characters, sets, events, records
               });
}

// ---- Objects ------------------------------------------------------------------------------

namespace {

// Complex types and remoting exceptions are not walked property by property. They go to
// RttiReadStruct/RttiWriteStruct instead.
bool GoesThroughRegistry(const TObject& obj) {
    return obj.InheritsFrom(&TROComplexType::StaticClassInfo()) || obj.InheritsFrom(&EROException::StaticClassInfo());
}

// Strict record order keeps the class's declared property order, and otherwise the sorted list is
// used. A reader and a writer must agree on GetRecordStrictOrder to see fields in the same
// sequence.
std::span<const PropInfo* const> PropertyOrder(const TObject& obj, bool strict) {
    return strict ? obj.ClassInfo().Properties() : obj.ClassInfo().SortedProperties();
}

} // namespace

// Fills an existing object's properties from the stream; a null obj is a no-op.
void TROSerializer::ReadObject(TObject* obj) {
    if (!obj)
        return;
    if (GoesThroughRegistry(*obj))
        return RttiReadStruct(*this, obj);
    namespace k = valuekind;
    // Each property is read into a fresh TROValue and stored before the next one is read. An
    // exception part-way therefore leaves the earlier properties already set on obj.
    for (const PropInfo* prop : PropertyOrder(*obj, GetRecordStrictOrder())) {
        const TypeInfo& type = *prop->PropType;
        TROValue value;
        VisitValue(type, ValueVisitor{
                             [&](k::Integer) { ReadInteger(prop->Name, OrdTypeOf(type), value.Ord, -1); },
                             [&](k::Enumeration) { ReadEnumerated(prop->Name, type, value.Ord, -1); },
                             [&](k::Int64) { ReadInt64(prop->Name, value.Ord, -1); },
                             [&](k::Float) {
                                 if (&type == &DateTimeTypeInfo()) {
                                     TDateTime d = 0;
                                     ReadDateTime(prop->Name, d, -1);
                                     value.Float = d;
                                 } else
                                     ReadDouble(prop->Name, type.FloatType, value.Float, -1);
                             },
                             [&](k::AnsiText) {
                                 // 8-bit string properties always travel as UTF-8 legacy strings,
                                 // whatever their code page, and AnsiBytes re-encodes them into
                                 // the property's code page. WriteObject uses the matching
                                 // encoding.
                                 String text;
                                 ReadLegacyString(prop->Name, text, {paAsUTF8String}, -1, -1);
                                 value.Ansi = AnsiBytes(type, text);
                             },
                             [&](k::UnicodeText) {
                                 // Read checks for Guid before dispatch, but here the Guid test
                                 // sits inside the Unicode branch.
                                 if (&type == &GuidTypeInfo())
                                     ReadGuid(prop->Name, value.Text, -1);
                                 else
                                     ReadUnicodeString(prop->Name, value.Text, -1, -1);
                             },
                             [&](k::VariantValue) {
                                 if (&type == &DecimalTypeInfo())
                                     ReadDecimal(prop->Name, value.Var, -1);
                                 else
                                     ReadVariant(prop->Name, value.Var, -1);
                             },
                             [&](k::Object) { Read(prop->Name, type, value, -1); },
                             [&](k::AnyValue) { RaiseUnknownType(type.Kind); },
                         });
        StorePropValue(*obj, *prop, value);
    }
}

// Writes a plain object's properties in the same order ReadObject reads them; a null obj writes
// nothing.
void TROSerializer::WriteObject(const TObject* obj) {
    if (!obj)
        return;
    if (GoesThroughRegistry(*obj))
        return RttiWriteStruct(*this, obj);
    namespace k = valuekind;
    for (const PropInfo* prop : PropertyOrder(*obj, GetRecordStrictOrder())) {
        const TypeInfo& type = *prop->PropType;
        // The kinds written below; anything else is refused before the value is read.
        const bool supported = VisitValue(type, ValueVisitor{
                                                    [](k::Integer) { return true; },
                                                    [](k::Enumeration) { return true; },
                                                    [](k::Int64) { return true; },
                                                    [](k::Float) { return true; },
                                                    [](k::Text) { return true; },
                                                    [](k::VariantValue) { return true; },
                                                    [](k::Object) { return true; },
                                                    [](k::AnyValue) { return false; },
                                                });
        if (!supported)
            RaiseUnsupported(type.Kind);
        TROValue value;
        LoadPropValue(*obj, *prop, value);
        // The property's kind decides which TROValue member is written, matching ReadObject branch
        // for branch so that the two round-trip.
        VisitValue(type, ValueVisitor{
                             [&](k::Integer) { WriteInteger(prop->Name, OrdTypeOf(type), value.Ord, -1); },
                             [&](k::Enumeration) { WriteEnumerated(prop->Name, type, value.Ord, -1); },
                             [&](k::Int64) { WriteInt64(prop->Name, value.Ord, -1); },
                             [&](k::Float) {
                                 if (&type == &DateTimeTypeInfo())
                                     WriteDateTime(prop->Name, TDateTime(value.Float), -1);
                                 else
                                     WriteDouble(prop->Name, type.FloatType, value.Float, -1);
                             },
                             [&](k::AnsiText) {
                                 // Decoded with the property's code page and always written with
                                 // paAsUTF8String, which is the form ReadObject expects.
                                 WriteLegacyString(prop->Name, AnsiText(type, value.Ansi), {paAsUTF8String}, -1);
                             },
                             [&](k::UnicodeText) {
                                 if (&type == &GuidTypeInfo())
                                     WriteGuid(prop->Name, value.Text, -1);
                                 else
                                     WriteUnicodeString(prop->Name, value.Text, -1);
                             },
                             [&](k::VariantValue) {
                                 if (&type == &DecimalTypeInfo())
                                     WriteDecimal(prop->Name, value.Var, -1);
                                 else
                                     WriteVariant(prop->Name, value.Var, -1);
                             },
                             [&](k::Object) { Write(prop->Name, type, value, -1); },
                             [&](k::AnyValue) { RaiseUnsupported(type.Kind); },
                         });
    }
}

// Default hook that declines every object: returning false makes WriteStreamObject raise an
// unknown-class error. A serializer that streams other objects overrides the Start hooks; these
// may set the out flag to have content streamed and leave a state to be handed to Finish.
bool TROSerializer::StartWriteObject(const String&, TClass, const TObject*, int, bool&,
                                     std::unique_ptr<TROObjectStreamState>&) {
    return false;
}
// Default Finish hooks do nothing. They are called only when Start left a state behind.
void TROSerializer::FinishWriteObject(const String&, TClass, const TObject*, std::unique_ptr<TROObjectStreamState>&) {}
bool TROSerializer::StartReadObject(const String&, TClass, TObject*, int, bool&,
                                    std::unique_ptr<TROObjectStreamState>&) {
    return false;
}
void TROSerializer::FinishReadObject(const String&, TClass, TObject*, std::unique_ptr<TROObjectStreamState>&) {}

// Streams an object that the array, struct, binary and exception writers do not handle.
// StartWriteObject decides whether the object is accepted and whether its content follows; if so,
// and obj implements IROStreamableObject, the object writes its own content through this
// serializer.
void TROSerializer::WriteStreamObject(const String& aName, TClass aClass, const TObject* obj, int ArrayElementId) {
    bool writeFields = false;
    std::unique_ptr<TROObjectStreamState> state;
    // What Start saved is restored on every path, also when Start itself fails half-way.
    const TScopeExit finish([&] {
        if (state)
            FinishWriteObject(aName, aClass, obj, state);
    });
    if (!StartWriteObject(aName, aClass, obj, ArrayElementId, writeFields, state))
        RaiseUnknownType(tkClass);
    // A null obj, or one that does not implement IROStreamableObject, writes no content even when
    // Start asks for fields.
    if (writeFields)
        if (auto* streamable = dynamic_cast<const IROStreamableObject*>(obj))
            streamable->WriteStreamContent(*this);
}

// Creates a new instance of aClass and lets it read itself. Ref receives the object only after
// Start, the content read and Finish have all completed; if any of them throws, Ref stays empty
// and the local unique_ptr deletes the half-built object.
void TROSerializer::ReadStreamObject(const String& aName, TClass aClass, std::unique_ptr<TObject>& Ref,
                                     int ArrayElementId) {
    // Clearing first means Ref is empty on every failure path below.
    Ref.reset();
    // Only a class whose objects stream themselves is made: any other is refused unmade.
    if (!aClass || !aClass->CanCreate())
        RaiseUnknownType(tkClass);
    // The local owner keeps the object until the end, so every exception below destroys it.
    std::unique_ptr<TObject> object = aClass->Create();
    auto* streamable = dynamic_cast<IROStreamableObject*>(object.get());
    bool readFields = false;
    std::unique_ptr<TROObjectStreamState> state;
    {
        const TScopeExit finish([&] {
            if (state)
                FinishReadObject(aName, aClass, object.get(), state);
        });
        // Objects that cannot stream themselves are refused before Start is called, because of the
        // short-circuit.
        if (!streamable || !StartReadObject(aName, aClass, object.get(), ArrayElementId, readFields, state))
            RaiseUnknownType(tkClass);
        // streamable is non-null here, since a null one already raised above.
        if (readFields)
            streamable->ReadStreamContent(*this);
    }
    // Assigned after the scope block closes, so Finish has run against the object before the
    // caller sees it.
    Ref = std::move(object);
}

// ---- Typed operations ---------------------------------------------------------------------

void TROSerializer::WriteInteger(const String&, TOrdType, std::int64_t, int) {
    RaiseAbstract();
}
void TROSerializer::WriteInt64(const String&, std::int64_t, int) {
    RaiseAbstract();
}
void TROSerializer::WriteEnumerated(const String&, const TypeInfo&, std::int64_t, int) {
    RaiseAbstract();
}
void TROSerializer::WriteUTF8String(const String& aName, const AnsiString& Ref, int ArrayElementId) {
    // UTF-8 bytes are decoded to text and handed to WriteLegacyString with paAsUTF8String, so a
    // format only needs WriteLegacyString to write 8-bit strings.
    WriteLegacyString(aName, Utf8ToString(Ref), {paAsUTF8String}, ArrayElementId);
}
void TROSerializer::WriteAnsiString(const String& aName, const AnsiString& Ref, int ArrayElementId) {
    // Same route for bytes converted with AnsiToString, tagged paAsAnsiString.
    WriteLegacyString(aName, AnsiToString(Ref), {paAsAnsiString}, ArrayElementId);
}
void TROSerializer::WriteWideString(const String& aName, const String& Ref, int ArrayElementId) {
    // A wide string is written exactly like a Unicode string.
    WriteUnicodeString(aName, Ref, ArrayElementId);
}
void TROSerializer::WriteUnicodeString(const String&, const String&, int) {
    RaiseAbstract();
}
void TROSerializer::WriteLegacyString(const String&, const String&, TParamAttributes, int) {
    RaiseAbstract();
}
void TROSerializer::WriteDateTime(const String&, TDateTime, int) {
    RaiseAbstract();
}
void TROSerializer::WriteDouble(const String&, TFloatType, long double, int) {
    RaiseAbstract();
}
void TROSerializer::WriteVariant(const String&, const Variant&, int) {
    RaiseAbstract();
}
void TROSerializer::WriteXml(const String&, const std::shared_ptr<IXMLNode>&, int) {
    RaiseAbstract();
}
void TROSerializer::WriteGuid(const String&, const String&, int) {
    RaiseAbstract();
}
void TROSerializer::WriteDecimal(const String&, const Variant&, int) {
    RaiseAbstract();
}
void TROSerializer::WriteBinary(const String&, const TObject*, int) {
    RaiseAbstract();
}
void TROSerializer::WriteStruct(const String&, const TObject*, TClass, int) {
    RaiseAbstract();
}
void TROSerializer::WriteArray(const String&, const TObject*, TClass, int) {
    RaiseAbstract();
}
void TROSerializer::WriteException(const String&, const TObject*, int) {
    RaiseAbstract();
}

void TROSerializer::ReadInteger(const String&, TOrdType, std::int64_t&, int) {
    RaiseAbstract();
}
void TROSerializer::ReadInt64(const String&, std::int64_t&, int) {
    RaiseAbstract();
}
void TROSerializer::ReadEnumerated(const String&, const TypeInfo&, std::int64_t&, int) {
    RaiseAbstract();
}
void TROSerializer::ReadUTF8String(const String& aName, AnsiString& Ref, int ArrayElementId, int) {
    String text;
    // The maximum-length argument is dropped here, and -1 is passed on instead.
    ReadLegacyString(aName, text, {paAsUTF8String}, ArrayElementId, -1);
    // The text comes back decoded and is re-encoded into UTF-8 bytes.
    Ref = StringToUtf8(text);
}
void TROSerializer::ReadAnsiString(const String& aName, AnsiString& Ref, int ArrayElementId, int) {
    String text;
    ReadLegacyString(aName, text, {paAsAnsiString}, ArrayElementId, -1);
    // Re-encoded with StringToAnsi, the counterpart of WriteAnsiString's AnsiToString.
    Ref = StringToAnsi(text);
}
void TROSerializer::ReadWideString(const String& aName, String& Ref, int ArrayElementId, int aMaxLength) {
    // Unlike the 8-bit readers, this one forwards the maximum length.
    ReadUnicodeString(aName, Ref, ArrayElementId, aMaxLength);
}
void TROSerializer::ReadUnicodeString(const String&, String&, int, int) {
    RaiseAbstract();
}
void TROSerializer::ReadLegacyString(const String&, String&, TParamAttributes, int, int) {
    RaiseAbstract();
}
void TROSerializer::ReadDateTime(const String&, TDateTime&, int) {
    RaiseAbstract();
}
void TROSerializer::ReadDouble(const String&, TFloatType, long double&, int) {
    RaiseAbstract();
}
void TROSerializer::ReadVariant(const String&, Variant&, int) {
    RaiseAbstract();
}
void TROSerializer::ReadXml(const String&, std::shared_ptr<IXMLNode>&, int) {
    RaiseAbstract();
}
void TROSerializer::ReadGuid(const String&, String&, int) {
    RaiseAbstract();
}
void TROSerializer::ReadDecimal(const String&, Variant&, int) {
    RaiseAbstract();
}
void TROSerializer::ReadBinary(const String&, std::unique_ptr<TObject>&, int) {
    RaiseAbstract();
}
bool TROSerializer::ReadStruct(const String&, TClass, std::unique_ptr<TObject>&, int) {
    // Declared to return bool, but the base body never returns because RaiseAbstract always
    // throws.
    RaiseAbstract();
}
bool TROSerializer::ReadArray(const String&, TClass, std::unique_ptr<TObject>&, int) {
    RaiseAbstract();
}
void TROSerializer::ReadException(const String&, std::unique_ptr<TObject>&, int) {
    RaiseAbstract();
}

String TROSerializer::GetArrayElementName(const TypeInfo&, const void*) {
    // Both default element names are the fixed "item", whatever type, storage or name is passed
    // in.
    return u"item";
}
String TROSerializer::GetArrayElementName(const String&) {
    return u"item";
}
// No-op by default.
void TROSerializer::ChangeClass(TClass) {}

String TROSerializer::GetValidElementName(StringView name) {
    // Turns an arbitrary name into an identifier through MakeValidIdent.
    return MakeValidIdent(name);
}

// ---- Readers with error handling ----------------------------------------------------------

void TROSerializer::ReadIntegerWithErrorHandling(const String& aName, TOrdType anOrdType, std::int64_t& Ref,
                                                 int ArrayElementId) {
    // Each wrapper runs the matching reader inside WithErrorHandling, so only the error message
    // changes; results still land in Ref.
    WithErrorHandling(aName, [&] { ReadInteger(aName, anOrdType, Ref, ArrayElementId); });
}
void TROSerializer::ReadInt64WithErrorHandling(const String& aName, std::int64_t& Ref, int ArrayElementId) {
    WithErrorHandling(aName, [&] { ReadInt64(aName, Ref, ArrayElementId); });
}
void TROSerializer::ReadEnumeratedWithErrorHandling(const String& aName, const TypeInfo& anEnumTypeInfo,
                                                    std::int64_t& Ref, int ArrayElementId) {
    WithErrorHandling(aName, [&] { ReadEnumerated(aName, anEnumTypeInfo, Ref, ArrayElementId); });
}
void TROSerializer::ReadUTF8StringWithErrorHandling(const String& aName, AnsiString& Ref, int ArrayElementId,
                                                    int aMaxLength) {
    WithErrorHandling(aName, [&] { ReadUTF8String(aName, Ref, ArrayElementId, aMaxLength); });
}
void TROSerializer::ReadAnsiStringWithErrorHandling(const String& aName, AnsiString& Ref, int ArrayElementId,
                                                    int aMaxLength) {
    WithErrorHandling(aName, [&] { ReadAnsiString(aName, Ref, ArrayElementId, aMaxLength); });
}
void TROSerializer::ReadWideStringWithErrorHandling(const String& aName, String& Ref, int ArrayElementId,
                                                    int aMaxLength) {
    WithErrorHandling(aName, [&] { ReadWideString(aName, Ref, ArrayElementId, aMaxLength); });
}
void TROSerializer::ReadUnicodeStringWithErrorHandling(const String& aName, String& Ref, int ArrayElementId,
                                                       int aMaxLength) {
    WithErrorHandling(aName, [&] { ReadUnicodeString(aName, Ref, ArrayElementId, aMaxLength); });
}
void TROSerializer::ReadLegacyStringWithErrorHandling(const String& aName, String& Ref,
                                                      TParamAttributes ExtraAttributes, int ArrayElementId,
                                                      int aMaxLength) {
    WithErrorHandling(aName, [&] { ReadLegacyString(aName, Ref, ExtraAttributes, ArrayElementId, aMaxLength); });
}
void TROSerializer::ReadDateTimeWithErrorHandling(const String& aName, TDateTime& Ref, int ArrayElementId) {
    WithErrorHandling(aName, [&] { ReadDateTime(aName, Ref, ArrayElementId); });
}
void TROSerializer::ReadDoubleWithErrorHandling(const String& aName, TFloatType aFloatType, long double& Ref,
                                                int ArrayElementId) {
    WithErrorHandling(aName, [&] { ReadDouble(aName, aFloatType, Ref, ArrayElementId); });
}
void TROSerializer::ReadVariantWithErrorHandling(const String& aName, Variant& Ref, int ArrayElementId) {
    WithErrorHandling(aName, [&] { ReadVariant(aName, Ref, ArrayElementId); });
}
void TROSerializer::ReadXmlWithErrorHandling(const String& aName, std::shared_ptr<IXMLNode>& Ref, int ArrayElementId) {
    WithErrorHandling(aName, [&] { ReadXml(aName, Ref, ArrayElementId); });
}
void TROSerializer::ReadGuidWithErrorHandling(const String& aName, String& Ref, int ArrayElementId) {
    WithErrorHandling(aName, [&] { ReadGuid(aName, Ref, ArrayElementId); });
}
void TROSerializer::ReadDecimalWithErrorHandling(const String& aName, Variant& Ref, int ArrayElementId) {
    WithErrorHandling(aName, [&] { ReadDecimal(aName, Ref, ArrayElementId); });
}
void TROSerializer::ReadDecimalWithErrorHandling_cpp(const String& aName, Variant& Ref, int ArrayElementId) {
    // Same body as ReadDecimalWithErrorHandling.
    WithErrorHandling(aName, [&] { ReadDecimal(aName, Ref, ArrayElementId); });
}
void TROSerializer::ReadBinaryWithErrorHandling(const String& aName, std::unique_ptr<TObject>& Ref,
                                                int ArrayElementId) {
    WithErrorHandling(aName, [&] { ReadBinary(aName, Ref, ArrayElementId); });
}
bool TROSerializer::ReadStructWithErrorHandling(const String& aName, TClass aClass, std::unique_ptr<TObject>& Ref,
                                                int ArrayElementId) {
    // Returns the reader's bool when no exception occurs.
    return WithErrorHandling(aName, [&] { return ReadStruct(aName, aClass, Ref, ArrayElementId); });
}
bool TROSerializer::ReadArrayWithErrorHandling(const String& aName, TClass aClass, std::unique_ptr<TObject>& Ref,
                                               int ArrayElementId) {
    return WithErrorHandling(aName, [&] { return ReadArray(aName, aClass, Ref, ArrayElementId); });
}
void TROSerializer::ReadExceptionWithErrorHandling(const String& aName, std::unique_ptr<TObject>& Ref,
                                                   int ArrayElementId) {
    WithErrorHandling(aName, [&] { ReadException(aName, Ref, ArrayElementId); });
}

// ---- Enumeration storage ------------------------------------------------------------------

std::int64_t GetEnumOrdValue(const TypeInfo& anEnumType, const void* storage) {
    // Reads OrdSize bytes from storage and zero-extends them; for example, a one-byte enum holding
    // 0xFF returns 255. Any other size reads four bytes, so storage must hold at least that many.
    // memcpy avoids an unaligned or type-punned load.
    switch (anEnumType.OrdSize) {
    case 1: {
        std::uint8_t v;
        std::memcpy(&v, storage, 1);
        return v;
    }
    case 2: {
        std::uint16_t v;
        std::memcpy(&v, storage, 2);
        return v;
    }
    default: {
        std::uint32_t v;
        std::memcpy(&v, storage, 4);
        return v;
    }
    }
}

// Truncates to OrdSize bytes before storing; for example, value 300 with OrdSize 1 stores 44 (300
// minus 256). Any size other than 1 or 2 writes four bytes.
void SetEnumOrdValue(std::int64_t value, const TypeInfo& anEnumType, void* storage) {
    switch (anEnumType.OrdSize) {
    case 1: {
        auto v = static_cast<std::uint8_t>(value);
        std::memcpy(storage, &v, 1);
        break;
    }
    case 2: {
        auto v = static_cast<std::uint16_t>(value);
        std::memcpy(storage, &v, 2);
        break;
    }
    default: {
        auto v = static_cast<std::uint32_t>(value);
        std::memcpy(storage, &v, 4);
        break;
    }
    }
}

} // namespace vgl
