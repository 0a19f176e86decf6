#pragma once
// What the report serializer's sources share: xml_serializer.cpp (attributes kept as values,
// reading attributes and component trees), xml_serializer_writer.cpp (writing one object's
// attributes) and xml_serializer_collections.cpp (collections).

#include <algorithm>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/ustring.h"
#include "report/foundation/xml_serializer.h"

namespace vgl {

namespace xml_serializer_detail {

/// ` <add><name>="<value>"`: one attribute as it is written into an element's start tag.
String Attribute(StringView add, StringView name, StringView value);

/// A 64-bit property without a sign.
bool IsUnsigned64(const PropInfo& prop);

// A value's text as ObjToXML writes it, and that text read back as XMLToObj reads it.
struct TFloatText {
    String Text;
    bool Readable = false; // the text reads back; a text that does not is assigned as text
    long double Read = 0;
};

/// The value's text as ObjToXML writes it (kept for each thread's recent values).
const TFloatText& FloatText(long double value);

} // namespace xml_serializer_detail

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

} // namespace vgl
