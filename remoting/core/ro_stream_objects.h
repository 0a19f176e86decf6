#pragma once
// Objects that stream themselves. A class-typed value that is no structure, array, binary or
// exception may still travel when its object offers IROStreamableObject: the serializer's hooks
// (TROSerializer::StartWriteObject and its three siblings) then make the element it travels in,
// and the object writes or reads what goes inside. Which kind of element depends on the further
// interface the object offers: an array (IROArrayStreamObject), a structure
// (IROStructStreamObject) or a single enumeration value (IROEnumStreamObject). An object that
// also offers IRONullableObject may stand for no value.
//
// Reading creates the object from the declared class (its parameterless constructor), so such a
// class must be creatable. No class of the program offers these interfaces; they are the
// framework's extension point.

#include "platform/rtl/sysutils.h"
#include "platform/rtl/ustring.h"

namespace vgl {

class TROSerializer;

/// The base interface: the type name the object travels under, the class attributes the
/// serializer asks for, and the content below its element.
class IROStreamableObject {
public:
    virtual ~IROStreamableObject() = default;
    /// The type name without prefix ("TPoint"); written as the element's type.
    virtual String GetStreamTypeName() const = 0;
    /// Whether a type name read from a message (without prefix) names this object's type.
    virtual bool KnowsStreamTypeName(const String& aTypeName) const { return SameText(aTypeName, GetStreamTypeName()); }
    /// Tells the object the type name it was read under (after KnowsStreamTypeName agreed).
    virtual void SetStreamTypeName(const String&) {}
    /// An attribute of the object's kind ("ElementName", "Anonymous", "Nillable", ...); false
    /// when it declares none of that name.
    virtual bool TryGetStreamAttribute(const String&, String&) const { return false; }
    /// Writes what goes inside the element through the serializer's typed operations; array
    /// items with their index.
    virtual void WriteStreamContent(TROSerializer&) const {}
    /// Reads the same back.
    virtual void ReadStreamContent(TROSerializer&) {}
};

/// An object that may stand for no value.
class IRONullableObject {
public:
    virtual ~IRONullableObject() = default;
    virtual bool IsNullValue() const = 0;
    /// Told when the message carries no value (a missing or nil element).
    virtual void SetNullValue() = 0;
};

/// An array: its items are written by WriteStreamContent with item indexes 0 .. count - 1.
class IROArrayStreamObject : public IROStreamableObject {
public:
    /// The qualified type of the items for the array type ("xsd:int", "ro:TPoint").
    virtual String GetItemTypeName() const = 0;
    virtual int GetItemCount() const = 0;
    /// Told the number of items found before they are read.
    virtual void SetItemCount(int aCount) = 0;
};

/// A structure: its fields are written by WriteStreamContent.
class IROStructStreamObject : public IROStreamableObject {};

/// One enumeration value: it travels as the text of its element.
class IROEnumStreamObject : public IROStreamableObject {
public:
    virtual String GetValueText() const = 0;
    virtual void SetValueText(const String& aText) = 0;
};

} // namespace vgl
