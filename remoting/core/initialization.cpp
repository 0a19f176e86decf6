/*
 * Sets up and tears down the remoting core's process-wide registries. InitializeRemotingCore
 * registers the remoting exception classes and four framework classes with the class registry,
 * creates the URL scheme parser and the transport channel classes, and then files the
 * fault-carried exceptions for transfer by name. FinalizeRemotingCore undoes these steps in
 * reverse order.
 */
#include "remoting/core/initialization.h"

#include <span>

#include "platform/rtl/reflection.h"
#include "remoting/core/ro_base_connection.h"
#include "remoting/core/ro_binary_helpers.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_message.h"
#include "remoting/core/ro_message_envelope.h"
#include "remoting/core/ro_transport_channel.h"
#include "remoting/core/ro_url_schema.h"

namespace vgl {

namespace {

// A single static table of eight exception classes is used both to file and to unfile, so the two
// lists cannot drift apart.
std::span<const TClass> TransferredExceptions() {
    static const TClass classes[] = {
        &EROUnknownType::StaticClassInfo(),           &EROMessageTooLarge::StaticClassInfo(),
        &EROSessionNotFound::StaticClassInfo(),       &EROSessionExpired::StaticClassInfo(),
        &SessionNotFoundException::StaticClassInfo(), &SessionDoesNotHaveRequiredRolesException::StaticClassInfo(),
        &EROUnknownServiceMethod::StaticClassInfo(),  &UnknownServiceMethodException::StaticClassInfo(),
    };
    return classes;
}

} // namespace

void InitializeRemotingCore() {
    for (TClass cls : ROExceptionClasses())
        RegisterClass(cls);
    RegisterClass(&EROBinaryConversionException::StaticClassInfo());
    RegisterClasses({&TROBinaryMemoryStream::StaticClassInfo(), &TROEncryption::StaticClassInfo(),
                     &TROBaseConnection::StaticClassInfo(), &TROMessageEnvelope::StaticClassInfo()});
    CreateUrlSchemaParser();
    CreateTransportChannelClasses();
    for (TClass cls : TransferredExceptions())
        RegisterExceptionClass(cls, u"");
}

// The order mirrors InitializeRemotingCore: transfer entries are removed first, then the parser
// and channel classes are freed, and the class registrations are dropped last.
void FinalizeRemotingCore() {
    for (TClass cls : TransferredExceptions())
        UnregisterExceptionClass(cls, u"");
    FreeTransportChannelClasses();
    FreeUrlSchemaParser();
    UnRegisterClass(&TROMessageEnvelope::StaticClassInfo());
    UnRegisterClass(&TROBaseConnection::StaticClassInfo());
    UnRegisterClass(&TROEncryption::StaticClassInfo());
    UnRegisterClass(&TROBinaryMemoryStream::StaticClassInfo());
    UnRegisterClass(&EROBinaryConversionException::StaticClassInfo());
    for (TClass cls : ROExceptionClasses())
        UnRegisterClass(cls);
}

} // namespace vgl
