#pragma once
// What the XML serializer's sources share: ro_xml_serializer.cpp (scalars, structures and arrays,
// exceptions) and ro_xml_stream_objects.cpp (objects that stream themselves).

#include <vector>

#include "platform/rtl/ustring.h"
#include "remoting/core/xml_document.h"

namespace vgl::ro_xml_detail {

/// The name without one leading underscore.
String StripUnderscore(const String& name);
StringView StripUnderscore(StringView name);
/// The value of the attribute whose local name is "type"; empty when there is none.
String TypeAttribute(const IXMLNodePtr& node);
/// The part of a qualified name after its prefix.
String LocalPart(const String& name);
/// The positions of an array's items among the node's children: those whose local name is
/// `itemName` (an anonymous array's items stand among its owner's other fields), or every child
/// that is neither text nor comment (an array of its own element).
std::vector<int> NamedChildPositions(const IXMLNodePtr& node, const String& itemName);
std::vector<int> ElementChildPositions(const IXMLNodePtr& node);

} // namespace vgl::ro_xml_detail
