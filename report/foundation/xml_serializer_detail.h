#pragma once
// What the report serializer's sources share: xml_serializer.cpp (objects and component trees)
// and xml_serializer_collections.cpp (collections).

#include "platform/rtl/ustring.h"

namespace vgl::xml_serializer_detail {

/// ` <add><name>="<value>"`: one attribute as it is written into an element's start tag.
String Attribute(StringView add, StringView name, StringView value);

} // namespace vgl::xml_serializer_detail
