/*
 * Defines reflection for the stream test classes, giving properties only to TStreamHolder, and
 * registers TStreamHolder with the type registry.
 */
#include "tests/remoting/server/ro_stream_test_types.h"

#include "platform/rtl/reflection_builder.h"
#include "remoting/core/ro_type_registry.h"

namespace vgl::srvtest {

VGL_DEFINE_CLASS(TStreamPoint) {}
VGL_DEFINE_CLASS(TStreamNumbers) {}
VGL_DEFINE_CLASS(TStreamColor) {}
VGL_DEFINE_CLASS(TStreamPlain) {}

VGL_DEFINE_CLASS(TStreamHolder) {
    b.Property(u"First", &TStreamHolder::FFirst);
    b.Property(u"Point", &TStreamHolder::FPoint);
    b.Property(u"Numbers", &TStreamHolder::FNumbers);
    b.Property(u"Color", &TStreamHolder::FColor);
    b.Property(u"Last", &TStreamHolder::FLast);
}

void RegisterStreamTestTypes() {
    // The function-local static runs RegisterROClass on the first call only, and the comma
    // expression supplies true, so later calls do nothing.
    static const bool registered = (RegisterROClass(&TStreamHolder::StaticClassInfo()), true);
    (void)registered;
}

} // namespace vgl::srvtest
