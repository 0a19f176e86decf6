/*
 * Registers the two tag interfaces; only the event-sink base gets ROSkipAttribute.
 */
#include "remoting/core/ro_interfaces.h"

#include "platform/rtl/reflection_builder.h"
#include "remoting/core/ro_attributes.h"

namespace vgl {

VGL_DEFINE_INTERFACE(IROService) {}

VGL_DEFINE_INTERFACE(IROEventSink) {
    AddROInterfaceAttribute(b, ROSkipAttribute());
}

} // namespace vgl
