/*
 * Builds a RODL library description from the program's run-time type information. FindAllROTypes
 * walks the RTTI context's types, optionally filtered by a service-group text. It collects
 * services, event sinks and the structures, arrays, enumerations and exceptions their operations
 * use, adds structures related by inheritance, and sorts all of them by name. BuildRODLLibrary
 * fills in the library's name and UID and feeds each type to a LibraryBuilder. The builder adds
 * one entity per type, skipping names already present, and places types that refer to a used RODL
 * into a TRODLUse. Those entities are then removed, leaving only the use. DoReadRODLResource
 * writes the finished library to a stream.
 */
#include "remoting/server/ro_rtti_rodl_reader.h"

#include <algorithm>
#include <optional>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_array.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_interfaces.h"
#include "remoting/core/ro_strings.h"
#include "remoting/core/ro_types.h"
#include "remoting/core/ro_utils.h"
#include "remoting/core/rodl_model.h"
#include "remoting/core/rodl_streams.h"
#include "remoting/server/ro_rtti_server.h"

namespace vgl {

VGL_DEFINE_CLASS(TRORTTIRODLReader) {}

namespace {

constexpr const char16_t* kServiceGroupsAttribute = u"ROServiceGroups";

/// The attributes of a type: a class's own table, else the type's.
const TAttributes& TypeAttributes(const TypeInfo& type) {
    // A class type with a ClassType reads its class's attribute table, and every other type uses
    // its own Attributes.
    return type.Kind == tkClass && type.ClassType ? type.ClassType->Attributes() : type.Attributes;
}

bool IsSkipped(const TAttributes& attributes) {
    return GetSkipAttribute(attributes) != nullptr;
}

bool IsAbstract(TClass cls) {
    return FindROAttribute(cls->Attributes(), ROAbstractAttribute().Kind()) != nullptr;
}

/// The classes the RTTI context holds from the start: bases and wire helpers of the framework.
bool IsFrameworkClass(TClass cls) {
    // These framework bases and helpers are never described as entities of their own, and neither
    // are the exception classes ROExceptionClasses returns.
    if (cls == &TROComplexType::StaticClassInfo() || cls == &TROArray::StaticClassInfo() ||
        cls == &XsDateTime::StaticClassInfo())
        return true;
    const auto classes = ROExceptionClasses();
    return std::find(classes.begin(), classes.end(), cls) != classes.end();
}

bool IsRTTIService(TClass cls) {
    // A service class counts here only when it is not skipped and carries a service attribute.
    return IsServiceClass(cls) && !IsSkipped(cls->Attributes()) && FindServiceAttribute(cls);
}

/// An interface that extends IROEventSink (IROEventSink itself carries ROSkipAttribute).
bool IsEventSinkInterface(const TypeInfo& type) {
    return type.Kind == tkInterface && type.InterfaceType &&
           type.InterfaceType->InheritsFrom(&IROEventSink::StaticInterfaceInfo());
}

bool IsRegisteredService(TClass cls) {
    // Such a service is recognised by a class factory registered under its name with one leading
    // "T" removed.
    return IsServiceClass(cls) && !IsSkipped(cls->Attributes()) && HasClassFactory(RemoveNamePrefix(cls->Name(), u"T"));
}

/// The item type of an array class (none when it cannot be made).
const TypeInfo* ArrayItemType(TClass cls) {
    // The Items property's type is preferred. Otherwise an instance is built only to ask for its
    // item type, and the instance is destroyed on return.
    if (const PropInfo* items = cls->FindProperty(u"Items"))
        return items->PropType;
    // A class that cannot be created yields null, and the array is then described without an
    // element type.
    if (!cls->CanCreate())
        return nullptr;
    std::unique_ptr<TObject> made = cls->Create();
    auto* array = dynamic_cast<TROArray*>(made.get());
    return array ? &array->GetItemType() : nullptr;
}

/// The case-insensitive include and exclude lists of a group text.
struct GroupFilter {
    std::vector<String> Include;
    std::vector<String> Exclude;

    // Items are split on commas, with single quotes as the quote character. A leading "!" moves an
    // item to Exclude, and case-insensitive repeats are dropped, so "A,!B,a" gives Include {A} and
    // Exclude {B}.
    explicit GroupFilter(const String& aServiceGroup) {
        if (aServiceGroup.empty())
            return;
        std::shared_ptr<IROStrings> items = SplitToROStrings(aServiceGroup, u",", u'\'');
        for (int i = 0; i < items->Count(); ++i) {
            String item = items->Items(i);
            if (item.empty())
                continue;
            std::vector<String>& list = item[0] == u'!' ? Exclude : Include;
            if (item[0] == u'!')
                item.erase(0, 1);
            if (!Contains(list, item))
                list.push_back(item);
        }
    }
    bool On() const { return !Include.empty() || !Exclude.empty(); }
    static bool Contains(const std::vector<String>& list, StringView name) {
        return std::any_of(list.begin(), list.end(), [&](const String& s) { return AnsiSameText(s, name); });
    }
    // Group names come from the service-group attributes and from every ROServiceGroups custom
    // attribute, whose value is split on commas and trimmed.
    bool Passes(const TAttributes& attributes) const {
        const std::vector<String> groups = GetServiceGroupNames(attributes);
        std::vector<String> customGroups;
        for (const ROCustomAttribute& a : GetROCustomAttributes(attributes))
            if (SameText(a.Name(), kServiceGroupsAttribute))
                for (const String& item : SplitTrimmed(a.Value(), u','))
                    customGroups.push_back(item);
        // Any group name found in Exclude rejects the type, whatever Include holds.
        for (const std::vector<String>* list : {&groups, static_cast<const std::vector<String>*>(&customGroups)})
            for (const String& name : *list)
                if (Contains(Exclude, name))
                    return false;
        auto found = [&](const std::vector<String>& names) {
            return size_t(
                std::count_if(names.begin(), names.end(), [&](const String& n) { return Contains(Include, n); }));
        };
        // Every Include entry must be matched within one of the two lists. With Include {A,B},
        // groups {A,B} pass but groups {A} fail. An empty Include always passes, because 0 equals
        // 0.
        return found(groups) == Include.size() || found(customGroups) == Include.size();
    }
};

/// Collects the described types (FindAllROTypes).
class TypeCollector {
public:
    std::vector<const TypeInfo*> Types;

    bool Has(const TypeInfo* type) const { return std::find(Types.begin(), Types.end(), type) != Types.end(); }

    void AddROType(const TypeInfo* type) {
        // The Has check before the recursion stops structures that refer to themselves, or to each
        // other, from looping.
        if (!type || !Definable(*type) || Has(type))
            return;
        Types.push_back(type);
        AddMemberTypes(*type);
    }

    void AddMethodTypes(TClass cls) {
        for (const MethodInfo* method : GetServiceMethods(cls, false)) {
            for (const ParamInfo& param : method->Params)
                AddROType(param.ParamType);
            AddROType(method->ResultType);
        }
    }

    void AddEventSinkTypes(TInterface sink) {
        for (const MethodInfo* method : sink->Methods()) {
            for (const ParamInfo& param : method->Params)
                AddROType(param.ParamType);
            AddROType(method->ResultType);
        }
    }

    void AddServiceTypes(TClass cls) {
        AddMethodTypes(cls);
        // Ancestors contribute their operations' types as long as they are RTTI services
        // themselves.
        for (TClass base = cls->Parent(); base && IsRTTIService(base); base = base->Parent())
            AddMethodTypes(base);
    }

private:
    static bool Definable(const TypeInfo& type) {
        // Boolean is left out both as the bool type and by name, so it is never described as an
        // enumeration.
        if (type.Kind == tkEnumeration)
            return &type != &TypeInfoFor(TypeTag<bool>{}) && !SameText(type.Name, u"Boolean");
        if (type.Kind != tkClass || !type.ClassType)
            return false;
        TClass cls = type.ClassType;
        if (IsFrameworkClass(cls) || IsSkipped(cls->Attributes()))
            return false;
        // Only complex types and remoting exceptions that are not framework classes and not
        // skipped become entities.
        return cls->InheritsFrom(&TROComplexType::StaticClassInfo()) ||
               cls->InheritsFrom(&EROException::StaticClassInfo());
    }

    void AddMemberTypes(const TypeInfo& type) {
        if (type.Kind != tkClass)
            return;
        TClass cls = type.ClassType;
        // An array contributes only its item type. Other classes contribute the types of their
        // readable and writable properties.
        if (cls->InheritsFrom(&TROArray::StaticClassInfo())) {
            AddROType(ArrayItemType(cls));
            return;
        }
        for (const PropInfo* prop : cls->Properties())
            if (prop->Readable() && prop->Writable())
                AddROType(prop->PropType);
    }
};

/// Builds the entities of one library (BuildRODLLibrary).
class LibraryBuilder {
public:
    explicit LibraryBuilder(TRODLLibrary& aLibrary) : fLibrary(aLibrary) {}

    void Read(const TypeInfo& type) {
        if (type.Kind == tkEnumeration) {
            ReadEnum(type);
            return;
        }
        if (IsEventSinkInterface(type)) {
            ReadEventSink(*type.InterfaceType);
            return;
        }
        if (type.Kind != tkClass || !type.ClassType)
            return;
        TClass cls = type.ClassType;
        // Arrays are tested before structures, so an array class is never read as a structure.
        if (cls->InheritsFrom(&TROArray::StaticClassInfo()))
            ReadArray(cls);
        else if (cls->InheritsFrom(&TROComplexType::StaticClassInfo()))
            ReadStruct(cls);
        else if (cls->InheritsFrom(&EROException::StaticClassInfo()))
            ReadException(cls);
        else if (IsServiceClass(cls))
            ReadService(cls);
    }

private:
    /// Where a type's entity goes: nowhere (left out), here, or into a used definition.
    struct Placement {
        bool LeftOut = false;
        TRODLUse* Use = nullptr;
    };

    /// The used definition a type belongs to (its ROUsedRodlAttribute), found by its file name or
    /// added to the library.
    Placement CheckUsedDefinition(const TAttributes& attributes) {
        // A type without the attribute gets an empty placement and is added to this library
        // directly.
        const std::optional<ROUsedRodlAttribute> reference = FindTypeReferenceAttribute(attributes);
        if (!reference)
            return {};
        TClass described = FindClass(reference->Name());
        // A referenced class that is skipped leaves the type out entirely.
        if (IsSkipped(described->Attributes()))
            return {true, nullptr};
        // Each text comes from a class method of the referenced class, or is empty when that
        // method does not exist.
        auto classText = [&](const char16_t* method) {
            if (!described->FindMethod(method))
                return String();
            std::vector<Variant> none;
            return InvokeClassMethod(described, method, none).AsString();
        };
        const String rodlName = classText(u"RodlName");
        const String libraryName = classText(u"LibraryName");
        const String libraryUID = classText(u"LibraryUID");
        // The GUID is parsed only when a LibraryUID method exists, and is otherwise the null GUID.
        const TGUID uid = described->FindMethod(u"LibraryUID") ? StringToGUID(libraryUID) : GUID_NULL;
        // An existing use is matched by an exact comparison of its RODL file name, so each file
        // yields one use.
        for (int i = 0; i < fLibrary.UseCount(); ++i)
            if (TRODLUse* use = fLibrary.Use(i); use->RodlFile == rodlName)
                return {false, use};
        auto* use = fLibrary.AddNew<TRODLUse>();
        use->RodlFile = rodlName;
        use->AbsoluteRodlFile = rodlName;
        use->LoadedRodlLibraryName = libraryName;
        use->SetName(libraryName);
        use->LoadedRodlLibraryGUID = uid;
        return {false, use};
    }

    /// A new entity of the kind, placed in its used definition when it has one.
    template <class T> T* AddEntity(const Placement& placement) {
        T* entity = fLibrary.AddNew<T>();
        if (placement.Use)
            entity->SetLocatedInRodlUse(placement.Use);
        return entity;
    }

    void ReadArray(TClass cls) {
        // An entity already present under the class name is not added again, which makes reading a
        // type twice harmless.
        if (fLibrary.FindArray(cls->Name()))
            return;
        const Placement placement = CheckUsedDefinition(cls->Attributes());
        if (placement.LeftOut)
            return;
        auto* array = AddEntity<TRODLArray>(placement);
        array->SetName(cls->Name());
        if (const TypeInfo* item = ArrayItemType(cls))
            array->SetElementType(RODLTypeName(GetTypeInfoName(*item), &cls->Attributes(), item));
        ReadEntityAnnotations(*array, cls->Attributes());
    }

    void ReadFields(TRODLBaseStruct& aStruct, TClass cls) {
        for (const PropInfo* prop : cls->Properties()) {
            // Only properties declared by this very class are written. Inherited fields are
            // reached through the ancestor.
            if (prop->Declarer != cls || !prop->Readable() || !prop->Writable())
                continue;
            auto* element = static_cast<TRODLTypedEntity*>(aStruct.Add());
            element->SetName(prop->Name);
            element->SetDataType(RODLTypeName(GetTypeInfoName(*prop->PropType), &prop->Attributes, prop->PropType));
            ReadEntityAnnotations(*element, prop->Attributes);
        }
    }

    /// The parameters of an operation and its result (named `resultName`).
    void ReadParameters(TRODLOperation& operation, const MethodInfo& method, const String& resultName,
                        const TAttributes* resultAnnotations) {
        for (const ParamInfo& param : method.Params) {
            auto* parameter = static_cast<TRODLOperationParam*>(operation.Add());
            parameter->SetName(param.Name);
            // A var parameter becomes InOut and an out parameter becomes Out; everything else is
            // In.
            parameter->SetFlag((param.Flags & pfVar) ? fInOut : (param.Flags & pfOut) ? fOut : fIn);
            parameter->SetDataType(RODLTypeName(GetTypeInfoName(*param.ParamType), &param.Attributes, param.ParamType));
            ReadEntityAnnotations(*parameter, param.Attributes);
        }
        if (!method.ResultType)
            return;
        TRODLOperationParam* result = operation.AddResult();
        result->SetName(resultName);
        // No member attributes are passed, so a string format for the result can come only from
        // its type.
        result->SetDataType(RODLTypeName(GetTypeInfoName(*method.ResultType), nullptr, method.ResultType));
        if (resultAnnotations)
            ReadEntityAnnotations(*result, *resultAnnotations);
    }

    void ReadStruct(TClass cls) {
        if (fLibrary.FindStruct(cls->Name()))
            return;
        const Placement placement = CheckUsedDefinition(cls->Attributes());
        if (placement.LeftOut)
            return;
        auto* entity = AddEntity<TRODLStruct>(placement);
        entity->SetName(cls->Name());
        // A direct child of TROComplexType gets no ancestor.
        if (cls->Parent() && cls->Parent() != &TROComplexType::StaticClassInfo())
            entity->SetAncestor(cls->Parent()->Name());
        ReadEntityAnnotations(*entity, cls->Attributes());
        ReadFields(*entity, cls);
    }

    void ReadException(TClass cls) {
        if (fLibrary.FindException(cls->Name()))
            return;
        const Placement placement = CheckUsedDefinition(cls->Attributes());
        if (placement.LeftOut)
            return;
        auto* entity = AddEntity<TRODLException>(placement);
        entity->SetName(cls->Name());
        TClass base = cls->Parent();
        // Exceptions derived directly from EROException or EROServerException get no ancestor.
        if (base && base != &EROException::StaticClassInfo() && base != &EROServerException::StaticClassInfo())
            entity->SetAncestor(base->Name());
        ReadEntityAnnotations(*entity, cls->Attributes());
        ReadFields(*entity, cls);
    }

    void ReadEnum(const TypeInfo& type) {
        if (fLibrary.FindEnum(type.Name))
            return;
        const Placement placement = CheckUsedDefinition(type.Attributes);
        if (placement.LeftOut)
            return;
        auto* entity = AddEntity<TRODLEnum>(placement);
        entity->SetName(type.Name);
        const std::vector<String>& names = type.Enum.Names();
        const String prefix = type.Name + u"_";
        // When every value starts with the type name and "_", the prefix is stripped from all of
        // them. For an enumeration Color with Color_Red and Color_Blue, the values become Red and
        // Blue. A single unprefixed value, or an empty list, turns stripping off.
        const bool prefixed = !names.empty() && std::all_of(names.begin(), names.end(), [&](const String& n) {
            return n.size() >= prefix.size() && n.compare(0, prefix.size(), prefix) == 0;
        });
        entity->SetPrefixEnumValues(prefixed);
        const std::vector<ROEnumSoapNameAttribute> soapNames = GetEnumSoapNameAttributes(type.Attributes);
        for (const String& name : names) {
            TRODLEntity* value = entity->Add();
            value->SetName(prefixed ? name.substr(prefix.size()) : name);
            for (const ROEnumSoapNameAttribute& a : soapNames)
                if (SameText(a.Name(), name)) {
                    value->Attributes().SetValue(u"soapname", a.SoapName());
                    break;
                }
        }
        ReadEntityAnnotations(*entity, type.Attributes);
    }

    void ReadService(TClass cls) {
        // The duplicate check uses the class name without its "T", even when the service attribute
        // supplies a different entity name.
        const String firstName = RemoveNamePrefix(cls->Name(), u"T");
        if (fLibrary.FindService(firstName))
            return;
        const Placement placement = CheckUsedDefinition(cls->Attributes());
        if (placement.LeftOut)
            return;
        const AttributeInfo* serviceAttribute = FindServiceAttribute(cls);
        const std::optional<ROServiceAttribute> service =
            serviceAttribute ? ROServiceAttribute::From(*serviceAttribute) : std::nullopt;
        auto* entity = AddEntity<TRODLService>(placement);
        entity->SetName(service && !service->Name().empty() ? service->Name() : firstName);
        entity->SetAbstract(IsAbstract(cls));
        // The ancestor comes from the base's service-attribute name when one exists. Otherwise it
        // is the base's prefix-stripped name, but only if that service is already in the library.
        if (TClass base = cls->Parent()) {
            const AttributeInfo* baseAttribute = FindServiceAttribute(base);
            if (baseAttribute && !baseAttribute->Name.empty())
                entity->SetAncestor(baseAttribute->Name);
            else if (const String baseName = RemoveNamePrefix(base->Name(), u"T"); fLibrary.FindService(baseName))
                entity->SetAncestor(baseName);
        }
        entity->Roles = GetRoleNames(cls->Attributes());
        ReadEntityAnnotations(*entity, cls->Attributes());
        TRODLServiceInterface* defaultInterface = entity->Default();
        // The attribute's ID is used unless it is null, in which case a new GUID is made.
        defaultInterface->SetUID(service && !IsEqualGUID(service->ID(), GUID_NULL) ? service->ID() : NewRODLGuid());
        for (const MethodInfo* method : GetServiceMethods(cls, !entity->GetAncestor().empty())) {
            // Methods marked skipped produce no operation.
            if (IsSkipped(method->Attributes))
                continue;
            auto* operation = static_cast<TRODLOperation*>(defaultInterface->Add());
            operation->Roles = GetRoleNames(method->Attributes);
            const AttributeInfo* methodAttribute = FindServiceMethodAttribute(*method);
            operation->SetName(methodAttribute && !methodAttribute->Name.empty() ? methodAttribute->Name
                                                                                 : method->Name);
            ReadEntityAnnotations(*operation, method->Attributes);
            ReadParameters(*operation, *method, OperationResultName(*method), nullptr);
        }
    }

    void ReadEventSink(const InterfaceInfo& sink) {
        // The event sink is named after its interface without the leading "I", unless its
        // attribute names it.
        const String firstName = RemoveNamePrefix(sink.Name(), u"I");
        if (fLibrary.IsValidEventSink(firstName))
            return;
        const Placement placement = CheckUsedDefinition(sink.Attributes());
        if (placement.LeftOut)
            return;
        auto* entity = AddEntity<TRODLEventSink>(placement);
        const AttributeInfo* sinkAttribute = FindROAttribute(sink.Attributes(), u"ROEventSinkAttribute");
        entity->SetName(sinkAttribute && !sinkAttribute->Name.empty() ? sinkAttribute->Name : firstName);
        if (TInterface base = sink.Base(); base && base != &IROEventSink::StaticInterfaceInfo())
            entity->SetAncestor(RemoveNamePrefix(base->Name(), u"I"));
        if (!IsNullGUID(sink.GUID()))
            entity->SetUID(sink.GUID());
        ReadEntityAnnotations(*entity, sink.Attributes());
        TRODLServiceInterface* defaultInterface = entity->Default();
        defaultInterface->SetUID(NewRODLGuid());
        for (const MethodInfo* method : sink.DeclaredMethods()) {
            auto* operation = static_cast<TRODLOperation*>(defaultInterface->Add());
            operation->SetName(method->Name);
            ReadEntityAnnotations(*operation, method->Attributes);
            // Event-sink results are always called "Result", and their annotations come from the
            // result type's attributes.
            ReadParameters(*operation, *method, u"Result",
                           method->ResultType ? &TypeAttributes(*method->ResultType) : nullptr);
        }
    }

    TRODLLibrary& fLibrary;
};

} // namespace

String OperationResultName(const MethodInfo& aMethod) {
    const AttributeInfo* name = FindROAttribute(aMethod.Attributes, u"ROResultNameAttribute");
    // The attribute's name is used when present and non-empty, and "Result" otherwise.
    return name && !name->Name.empty() ? name->Name : String(u"Result");
}

String RODLTypeName(const String& aTypeName, const TAttributes* aMember, const TypeInfo* aType) {
    struct Mapping {
        const char16_t* From;
        const char16_t* To;
    };
    static constexpr Mapping kMappings[] = {
        {u"ByteBool", u"Boolean"},      {u"WordBool", u"Boolean"},      {u"LongBool", u"Boolean"},
        {u"Byte", u"Integer"},          {u"Word", u"Integer"},          {u"SmallInt", u"Integer"},
        {u"ShortInt", u"Integer"},      {u"LongInt", u"Integer"},       {u"Cardinal", u"Integer"},
        {u"LongWord", u"Integer"},      {u"UInt64", u"Int64"},          {u"Single", u"Double"},
        {u"Extended", u"Double"},       {u"string", u"WideString"},     {u"UnicodeString", u"WideString"},
        {u"WideString", u"WideString"}, {u"TGUIDString", u"Guid"},      {u"TROBinaryMemoryStream", u"Binary"},
        {u"IXMLNode", u"Xml"},          {u"UTF8String", u"Utf8String"}, {u"TDateTime", u"DateTime"},
    };
    // For string and UnicodeString, a string-format attribute on the member wins over one on the
    // type. ANSI gives "AnsiString" and any other format gives "Utf8String". Without a format, the
    // table applies.
    if (SameText(aTypeName, u"string") || SameText(aTypeName, u"UnicodeString")) {
        std::optional<ROStringFormatAttribute> format;
        if (aMember)
            format = FindStringFormatAttribute(*aMember);
        if (!format && aType)
            format = FindStringFormatAttribute(TypeAttributes(*aType));
        if (format)
            return format->Format == sfANSI ? u"AnsiString" : u"Utf8String";
    }
    // Names are matched case-insensitively, so "cardinal" becomes "Integer". A name missing from
    // the table is returned unchanged.
    for (const Mapping& m : kMappings)
        if (SameText(aTypeName, m.From))
            return m.To;
    return aTypeName;
}

namespace {

/// What the obsolete note calls an entity of that kind.
const char16_t* EntityKindName(const TRODLEntity& anEntity) {
    if (dynamic_cast<const TRODLService*>(&anEntity))
        return u"service";
    if (dynamic_cast<const TRODLOperation*>(&anEntity))
        return u"method";
    if (dynamic_cast<const TRODLArray*>(&anEntity))
        return u"array";
    if (dynamic_cast<const TRODLStruct*>(&anEntity))
        return u"struct";
    if (dynamic_cast<const TRODLException*>(&anEntity))
        return u"exception";
    if (dynamic_cast<const TRODLEventSink*>(&anEntity))
        return u"event sink";
    return u"item";
}

} // namespace

void ReadEntityAnnotations(TRODLEntity& anEntity, const TAttributes& anAttributes) {
    if (const AttributeInfo* documentation = FindROAttribute(anAttributes, u"RODocumentationAttribute"))
        anEntity.SetDocumentation(documentation->Name);
    if (const AttributeInfo* obsolete = FindROAttribute(anAttributes, u"ROObsoleteAttribute")) {
        // An obsolete note is appended to any existing documentation on a new line. With no
        // documentation and no attribute text, a service reads "This service is marked as
        // obsolete."
        String text = anEntity.Documentation();
        if (!text.empty())
            text += u"\r\n";
        text += !obsolete->Name.empty() ? obsolete->Name
                                        : Format(u"This %s is marked as obsolete.", {String(EntityKindName(anEntity))});
        anEntity.SetDocumentation(text);
    }
    // Custom attributes replace the entity's attribute text, and group names are then added as one
    // comma-joined ROServiceGroups value.
    anEntity.Attributes().SetText(GetCustomAttributesText(anAttributes));
    const std::vector<String> groups = GetServiceGroupNames(anAttributes);
    if (!groups.empty())
        anEntity.Attributes().SetValue(kServiceGroupsAttribute, JoinStrings(groups, u','));
}

std::vector<const TypeInfo*> TRORTTIRODLReader::FindAllROTypes(const String& aServiceGroup) {
    const GroupFilter filter(aServiceGroup);
    // Without a group text, only services, registered services, server exceptions and event sinks
    // seed the search. With a filter, any passing type is offered to AddROType, which keeps only
    // definable ones.
    const bool filtering = filter.On();
    const std::vector<const TypeInfo*> programTypes = RttiContextTypes();
    TypeCollector collector;
    for (const TypeInfo* type : programTypes) {
        const TAttributes& attributes = TypeAttributes(*type);
        if ((filtering && !filter.Passes(attributes)) || IsSkipped(attributes))
            continue;
        if (type->Kind == tkClass && type->ClassType) {
            TClass cls = type->ClassType;
            if (IsRTTIService(cls)) {
                if (!IsAbstract(cls)) {
                    // Service classes are pushed directly because Definable rejects them. Their
                    // operations' types are then collected through the service's RTTI ancestors.
                    if (!collector.Has(type))
                        collector.Types.push_back(type);
                    collector.AddServiceTypes(cls);
                }
            } else if (IsRegisteredService(cls)) {
                // A service registered only by class factory adds its operations' types, but not
                // itself.
                if (!IsAbstract(cls))
                    collector.AddMethodTypes(cls);
            } else if (cls->InheritsFrom(&EROServerException::StaticClassInfo()) || filtering) {
                collector.AddROType(type);
            }
        } else if (IsEventSinkInterface(*type)) {
            if (!collector.Has(type))
                collector.Types.push_back(type);
            collector.AddEventSinkTypes(type->InterfaceType);
        } else if (type->Kind != tkInterface && filtering) {
            collector.AddROType(type);
        }
    }
    // The ancestors and descendants of the structures found are described as well.
    const TClass complexType = &TROComplexType::StaticClassInfo();
    const TClass arrayType = &TROArray::StaticClassInfo();
    for (const TypeInfo* type : programTypes) {
        // Only complex types not yet collected are considered here, and arrays are excluded just
        // below.
        if (type->Kind != tkClass || !type->ClassType || collector.Has(type))
            continue;
        TClass cls = type->ClassType;
        if (!cls->InheritsFrom(complexType) || cls->InheritsFrom(arrayType))
            continue;
        // A type is related when any collected complex type inherits from it or is inherited by
        // it. AddROType then also pulls in the member types of the newly added type.
        const bool related = std::any_of(collector.Types.begin(), collector.Types.end(), [&](const TypeInfo* t) {
            TClass other = t->Kind == tkClass ? t->ClassType : nullptr;
            return other && other->InheritsFrom(complexType) && (other->InheritsFrom(cls) || cls->InheritsFrom(other));
        });
        if (related)
            collector.AddROType(type);
    }
    // The stable sort orders names case-insensitively, and equal names keep the order they were
    // found in.
    std::stable_sort(collector.Types.begin(), collector.Types.end(), [](const TypeInfo* a, const TypeInfo* b) {
        return AnsiCompareText(GetTypeInfoName(*a), GetTypeInfoName(*b)) < 0;
    });
    return collector.Types;
}

void TRORTTIRODLReader::BuildRODLLibrary(TRODLLibrary& aLibrary, const String& aServiceGroup) {
    // An existing name is kept. The configured library ID and a new GUID are applied only to an
    // empty library, the GUID only when the UID is still null.
    if (aLibrary.Name().empty())
        aLibrary.SetName(RODLLibraryName());
    if (aLibrary.Count() == 0 && !RODLLibraryID().empty())
        aLibrary.SetUID(StringToGUID(RODLLibraryID()));
    if (aLibrary.Count() == 0 && IsEqualGUID(aLibrary.UID(), GUID_NULL))
        aLibrary.SetUID(NewRODLGuid());
    if (!RODLLibraryDocumentation().empty())
        aLibrary.SetDocumentation(RODLLibraryDocumentation());
    if (!RODLLibraryNamespace().empty())
        aLibrary.Namespace = RODLLibraryNamespace();
    LibraryBuilder builder(aLibrary);
    for (const TypeInfo* type : FindAllROTypes(aServiceGroup))
        builder.Read(*type);
    // The types of used definitions are described there: the library lists the use only.
    for (int i = aLibrary.Count() - 1; i >= 0; --i)
        if (aLibrary.Items(i)->IsFromUsedRodl())
            aLibrary.Delete(i);
}

void TRORTTIRODLReader::DoReadRODLResource(TStream& Dest, const String& aServiceGroup) {
    // A program without services (and without a stored definition) gets an empty definition
    // rather than an error, so that a server without services can still start.
    std::unique_ptr<TRODLLibrary> library = GetRODLLibrary(fRODLReader, true, false);
    BuildRODLLibrary(*library, aServiceGroup);
    // The same group text is passed to the writer as well.
    WriteRODLLibraryToStream(*library, Dest, true, true, aServiceGroup);
}

} // namespace vgl
