// A serializer's objects that stream themselves (arrays, structures and enumerations that write
// and read their own parts): the state each one changes while its parts are streamed, saved
// when it starts and restored when it finishes.

#include "remoting/server/ro_xml_serializer.h"

#include "remoting/server/ro_xml_serializer_detail.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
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

using ro_xml_detail::ElementChildPositions;
using ro_xml_detail::LocalPart;
using ro_xml_detail::NamedChildPositions;
using ro_xml_detail::StripUnderscore;
using ro_xml_detail::TypeAttribute;

// ---- Objects that stream themselves ---------------------------------------------------------

namespace {

/// What a stream object's element changed: the node it was written or read below.
class TObjectState_Node : public TROObjectStreamState {
public:
    // Holds only the node that was current before the object, for null objects and enumerations;
    // those two cases never move the current node, and the Finish methods put it back unchanged.
    explicit TObjectState_Node(IXMLNodePtr node) : Node(std::move(node)) {}
    IXMLNodePtr Node;
};

} // namespace

/// An array object being written: the node, item name and namespace before it.
class TWriteObject_Array : public TROObjectStreamState {
public:
    // FinishWriteObject copies all four fields back into the serializer: ItemName into
    // fArrayElementName, Node into fNode.
    IXMLNodePtr Node;
    String ItemName, Namespace, Prefix;
};

/// An array object being read: the node and item name before it, and whether its item
/// positions and its read mark were pushed.
class TReadObject_Array : public TROObjectStreamState {
public:
    IXMLNodePtr Node;
    String ItemName;
    // Each flag is set only after its step has succeeded. If reading stops early (a nil element)
    // or EnterRead throws, FinishReadObject pops nothing it did not push.
    bool PushedPositions = false, Entered = false;
};

/// A structure object being written or read: the node, namespace and attribute lists before it,
/// its element name, and (reading) whether its read mark was pushed.
class TReadObject_struct : public TROObjectStreamState {
public:
    // Shared by writing and reading. ElementName is set only when writing, and Entered only when
    // reading.
    IXMLNodePtr Node;
    String Namespace, Prefix, ElementName;
    TStringList Attributes, AnonymousAttributes;
    bool Entered = false;
};

namespace {

// True only when the attribute exists and its text is exactly "1". A missing attribute, "true" or
// "0" all give false.
bool StreamFlag(const IROStreamableObject& obj, const String& name) {
    String value;
    return obj.TryGetStreamAttribute(name, value) && value == u"1";
}

// Assign copies the lists. The SetCommaText calls that follow on the serializer's own lists
// therefore leave the saved copies intact for RestoreStructState.
std::unique_ptr<TReadObject_struct> SaveStructState(const IXMLNodePtr& node, const String& nameSpace,
                                                    const String& prefix, const TStringList& attributes,
                                                    const TStringList& anonymous) {
    auto state = std::make_unique<TReadObject_struct>();
    state->Node = node;
    state->Namespace = nameSpace;
    state->Prefix = prefix;
    state->Attributes.Assign(attributes);
    state->AnonymousAttributes.Assign(anonymous);
    return state;
}

// Puts back everything SaveStructState took. ElementName and Entered are left for the caller.
void RestoreStructState(const TReadObject_struct& state, IXMLNodePtr& node, String& nameSpace, String& prefix,
                        TStringList& attributes, TStringList& anonymous) {
    nameSpace = state.Namespace;
    prefix = state.Prefix;
    attributes.Assign(state.Attributes);
    anonymous.Assign(state.AnonymousAttributes);
    node = state.Node;
}

} // namespace

// Nothing is checked for an untyped element, an array type (either prefix, any letter case) or
// under xsoIgnoreStructureType. Otherwise the local part must be a type name the object knows,
// e.g. "ro:Customer" needs "Customer", and the object then takes on that name.
void TROXMLSerializer::CheckStreamType(const IXMLNodePtr& node, IROStreamableObject& obj) const {
    const String type = TypeAttribute(node);
    if (type.empty() || SameText(type, u"SOAP-ENC:Array") || SameText(type, u"soapenc:Array") ||
        fSerializationOptions.Contains(xsoIgnoreStructureType))
        return;
    const String local = LocalPart(type);
    if (!obj.KnowsStreamTypeName(local))
        throw EROException(u"Unknown class \"%s\" found in stream.", {local});
    obj.SetStreamTypeName(local);
}

// Returns false, with WriteFields false, for objects this serializer does not handle. WriteFields
// becomes true only for arrays and structures, whose parts the caller then writes below the new
// current node.
bool TROXMLSerializer::StartWriteObject(const String& aName, TClass, const TObject* obj, int ArrayElementId,
                                        bool& WriteFields, std::unique_ptr<TROObjectStreamState>& State) {
    WriteFields = false;
    auto* streamable = dynamic_cast<const IROStreamableObject*>(obj);
    if (!streamable)
        return false;
    const String elementName = StripUnderscore(aName);
    // A null nullable object gets an empty element with xsi:nil. It is never written as a
    // reference and the current node does not change.
    if (auto* nullable = dynamic_cast<const IRONullableObject*>(obj); nullable && nullable->IsNullValue()) {
        State = std::make_unique<TObjectState_Node>(fNode);
        AddElement(fNode, elementName, ArrayElementId >= 0)->AddAttribute(u"xsi:nil", Variant(String(u"true")));
        return true;
    }
    if (!fRespNode)
        fRespNode = fNode;
    if (auto* array = dynamic_cast<const IROArrayStreamObject*>(obj)) {
        auto saved = std::make_unique<TWriteObject_Array>();
        saved->Node = fNode;
        saved->ItemName = fArrayElementName;
        saved->Namespace = fCurrentNamespace;
        saved->Prefix = fPrefix;
        // A copy is needed because `saved` is moved into State on the next line.
        const String savedItemName = fArrayElementName;
        State = std::move(saved);
        String itemName;
        const bool named = array->TryGetStreamAttribute(u"ElementName", itemName);
        if (StreamFlag(*array, u"Anonymous")) {
            // An anonymous array gets no element of its own, and its items go straight below the
            // current node. The item name is ElementName if set, else the enclosing array's item
            // name, else aName. For example, "Lines" with neither set gives items named "Lines".
            fArrayElementName = named ? itemName : savedItemName.empty() ? aName : savedItemName;
        } else {
            // With xsoWriteMultiRefArray, the named element only carries an href. The items go
            // below the element that WriteReference appends to the Body.
            if (fSerializationOptions.Contains(xsoWriteMultiRefArray))
                fNode = WriteReference(elementName, u"ro:" + GetValidElementName(array->GetStreamTypeName()),
                                       ArrayElementId);
            else
                fNode = AddElement(fNode, elementName, ArrayElementId >= 0);
            if (Typed()) {
                fNode->AddAttribute(u"xsi:type", Variant(String(u"SOAP-ENC:Array")));
                // For example, item type "xsd:int" with 3 items gives "xsd:int[3]".
                fNode->AddAttribute(u"SOAP-ENC:arrayType",
                                    Variant(array->GetItemTypeName() + u"[" + IntToStr(array->GetItemCount()) + u"]"));
            }
            fArrayElementName = named ? itemName : String();
        }
        WriteFields = true;
        return true;
    }
    if (auto* structure = dynamic_cast<const IROStructStreamObject*>(obj)) {
        auto saved = SaveStructState(fNode, fCurrentNamespace, fPrefix, fAttributes, fAnonymousAttributes);
        // The element name is the non-empty SOAPName if there is one, else aName without its
        // leading underscore.
        String value, name = elementName;
        if (structure->TryGetStreamAttribute(u"SOAPName", value) && !value.empty())
            name = value;
        saved->ElementName = name;
        State = std::move(saved);
        // These lists replace the current ones only while this structure's fields are written;
        // FinishWriteObject restores the old ones.
        if (structure->TryGetStreamAttribute(u"AttributesNames", value))
            fAttributes.SetCommaText(value);
        if (structure->TryGetStreamAttribute(u"AnonymousAttributesNames", value))
            fAnonymousAttributes.SetCommaText(value);
        const String typeName = u"ro:" + GetValidElementName(structure->GetStreamTypeName());
        // A nillable object is never written as a reference.
        if (fSerializationOptions.Contains(xsoWriteMultiRefObject) && !StreamFlag(*structure, u"Nillable"))
            fNode = WriteReference(name, typeName, ArrayElementId);
        else
            fNode = AddElement(fNode, name, ArrayElementId >= 0);
        if (Typed())
            fNode->AddAttribute(u"xsi:type", Variant(typeName));
        WriteFields = true;
        return true;
    }
    // An enumeration is a single simple element under aName as given. The current node does not
    // move and WriteFields stays false.
    if (auto* enumeration = dynamic_cast<const IROEnumStreamObject*>(obj)) {
        State = std::make_unique<TObjectState_Node>(fNode);
        WriteSimple(aName, ArrayElementId, u"ro:" + GetValidElementName(enumeration->GetStreamTypeName()),
                    enumeration->GetValueText());
        return true;
    }
    return false;
}

// Chooses what to restore by the type of the state that StartWriteObject stored, then drops that
// state.
void TROXMLSerializer::FinishWriteObject(const String&, TClass, const TObject*,
                                         std::unique_ptr<TROObjectStreamState>& State) {
    if (auto* array = dynamic_cast<TWriteObject_Array*>(State.get())) {
        fCurrentNamespace = array->Namespace;
        fPrefix = array->Prefix;
        fArrayElementName = array->ItemName;
        fNode = array->Node;
    } else if (auto* structure = dynamic_cast<TReadObject_struct*>(State.get())) {
        RestoreStructState(*structure, fNode, fCurrentNamespace, fPrefix, fAttributes, fAnonymousAttributes);
    } else if (auto* node = dynamic_cast<TObjectState_Node*>(State.get())) {
        fNode = node->Node;
    }
    State.reset();
    // Any simple type extension begun inside the object ends with it, so a later simple value gets
    // its own element.
    fIsSimpleTypeExtension = false;
    fSimpleType.clear();
}

// Mirrors StartWriteObject. A true result with ReadFields false means the value is complete: null,
// nil or an enumeration.
bool TROXMLSerializer::StartReadObject(const String& aName, TClass, TObject* obj, int ArrayElementId, bool& ReadFields,
                                       std::unique_ptr<TROObjectStreamState>& State) {
    ReadFields = false;
    auto* streamable = dynamic_cast<IROStreamableObject*>(obj);
    if (!streamable)
        return false;
    auto* nullable = dynamic_cast<IRONullableObject*>(obj);
    // A missing or nil element counts as handled. A nullable object is marked null, and any other
    // object is left as it is.
    auto noValue = [&] {
        if (nullable)
            nullable->SetNullValue();
        return true;
    };
    if (!fRespNode)
        fRespNode = fNode;
    if (auto* array = dynamic_cast<IROArrayStreamObject*>(obj)) {
        auto saved = std::make_unique<TReadObject_Array>();
        saved->Node = fNode;
        saved->ItemName = fArrayElementName;
        TReadObject_Array& state = *saved;
        State = std::move(saved);
        std::vector<int> positions;
        IXMLNodePtr node;
        const bool anonymous = StreamFlag(*array, u"Anonymous");
        // An anonymous array's items are children of the current node with the item name. No href
        // is followed and no type is checked.
        if (anonymous) {
            String itemName;
            if (!array->TryGetStreamAttribute(u"ElementName", itemName))
                itemName = aName;
            node = fNode;
            if (!node)
                return noValue();
            positions = NamedChildPositions(node, itemName);
            fArrayElementName = itemName;
        } else {
            // A missing element reaches IsNilNode as no node, so it also takes the no-value path.
            node = ResolveHref(FindElement(aName, ArrayElementId));
            if (IsNilNode(node))
                return noValue();
            CheckStreamType(node, *array);
            positions = ElementChildPositions(node);
            fArrayElementName.clear();
        }
        // For an anonymous array the node is its owner, which is already being read, so only the
        // depth counts. If EnterRead throws, Entered stays false.
        EnterRead(node, anonymous);
        state.Entered = true;
        // The item count comes from the number of child positions found. The pushed positions are
        // what FindElement uses to locate item i while this array is current.
        array->SetItemCount(int(positions.size()));
        fElements.push_back(std::move(positions));
        state.PushedPositions = true;
        // Items and fields are then looked up below the array's element.
        fNode = node;
        ReadFields = true;
        return true;
    }
    if (auto* structure = dynamic_cast<IROStructStreamObject*>(obj)) {
        // The state is saved before the attribute lists change, so FinishReadObject restores them
        // even when the element turns out to be nil.
        auto saved = SaveStructState(fNode, fCurrentNamespace, fPrefix, fAttributes, fAnonymousAttributes);
        TReadObject_struct& state = *saved;
        State = std::move(saved);
        String value;
        if (structure->TryGetStreamAttribute(u"AttributesNames", value))
            fAttributes.SetCommaText(value);
        if (structure->TryGetStreamAttribute(u"AnonymousAttributesNames", value))
            fAnonymousAttributes.SetCommaText(value);
        IXMLNodePtr node = ResolveHref(FindElement(aName, ArrayElementId));
        if (IsNilNode(node))
            return noValue();
        CheckStreamType(node, *structure);
        // Marks the structure as being read, so a reference cycle back to this element, or nesting
        // deeper than MaxNesting, raises EROException.
        EnterRead(node, false);
        state.Entered = true;
        fNode = node;
        ReadFields = true;
        return true;
    }
    // ReadSimple returns false for a missing or nil element, and the enumeration is then left to
    // noValue.
    if (auto* enumeration = dynamic_cast<IROEnumStreamObject*>(obj)) {
        State = std::make_unique<TObjectState_Node>(fNode);
        String text;
        if (!ReadSimple(aName, ArrayElementId, text))
            return noValue();
        enumeration->SetValueText(text);
        return true;
    }
    return false;
}

// Undoes only the steps that StartReadObject recorded in the array state: the item positions, then
// the read mark.
void TROXMLSerializer::FinishReadObject(const String&, TClass, TObject*, std::unique_ptr<TROObjectStreamState>& State) {
    if (auto* array = dynamic_cast<TReadObject_Array*>(State.get())) {
        if (array->PushedPositions)
            fElements.pop_back();
        if (array->Entered)
            LeaveRead();
        fArrayElementName = array->ItemName;
        fNode = array->Node;
    } else if (auto* structure = dynamic_cast<TReadObject_struct*>(State.get())) {
        if (structure->Entered)
            LeaveRead();
        RestoreStructState(*structure, fNode, fCurrentNamespace, fPrefix, fAttributes, fAnonymousAttributes);
    } else if (auto* node = dynamic_cast<TObjectState_Node*>(State.get())) {
        fNode = node->Node;
    }
    State.reset();
    fIsSimpleTypeExtension = false;
    fSimpleType.clear();
}

} // namespace vgl
