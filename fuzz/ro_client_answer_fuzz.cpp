// A client reading what a server answers: a channel whose every dispatch answers with the input
// (after a settings byte) carries a SOAP call of the test service, and the message reads the
// answer and the call's results; or the channel reads the service definition from it. A fault
// or an unreadable answer raises a project exception; nothing else may leave, and no object
// read may be left behind.
// links: vgl_remoting_server
#include <memory>

#include "fuzz/fuzz_input.h"
#include "platform/rtl/reflection_builder.h"
#include "remoting/core/ro_transport_channel.h"
#include "remoting/core/rodl_model.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_server.h"
#include "remoting/server/ro_soap_message.h"
// The test service and its fixture types, compiled into this target.
#include "tests/remoting/server/ro_server_test_service.cpp"
#include "tests/remoting/server/ro_server_test_types.cpp"

using namespace vgl;

namespace {

/// Answers every dispatch with the bytes given.
class TAnsweringChannel : public TROTransportChannel {
    VGL_CLASS(TAnsweringChannel, TROTransportChannel)
    explicit TAnsweringChannel(TComponent* aOwner = nullptr) : TROTransportChannel(aOwner) {}
    ~TAnsweringChannel() override { FinishWork(); }
    TObject* GetTransportObject() override { return this; }
    std::span<const std::uint8_t> Answer;
    int Dispatches = 0;

protected:
    void IntDispatch(TStream&, TStream& aResponse) override {
        ++Dispatches;
        if (!Answer.empty())
            aResponse.WriteBuffer(Answer.data(), std::int64_t(Answer.size()));
    }
};

struct TCall {
    const char16_t* Operation;
    const char16_t* Result; // the result read back, or none
};

const TCall kCalls[] = {
    {u"MakeLabels", u"Result"}, {u"GetCode", u"Result"}, {u"Measure", u"aUpper"}, {u"Fail", nullptr}};

void Call(TAnsweringChannel& channel, const TCall& call, bool document) {
    auto message = std::make_shared<TROSOAPMessage>();
    if (!document)
        message->SetSerializationOptions(message->SerializationOptions() - TROXMLSerializationOptions{xsoDocument});
    const std::shared_ptr<IROTransport> transport(std::shared_ptr<void>(), static_cast<IROTransport*>(&channel));
    message->InitializeRequestMessage(transport, u"TestServiceLib", u"TestService", call.Operation);
    message->Finalize();
    channel.Dispatch(*message);
    if (!call.Result)
        return;
    TROValue value;
    if (std::u16string_view(call.Operation) == u"MakeLabels")
        message->Read(call.Result, srvtest::TResultArray::StaticClassInfo().Type(), value);
    else if (std::u16string_view(call.Operation) == u"GetCode")
        message->Read(call.Result, TROBinaryMemoryStream::StaticClassInfo().Type(), value);
    else
        message->Read(call.Result, TypeInfoFor(TypeTag<String>{}), value);
}

} // namespace

VGL_DEFINE_CLASS(TAnsweringChannel) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const bool ready = [] {
        InitializeRemotingServer();
        srvtest::RegisterTestServices();
        SetRODLLibraryName(u"TestServiceLib");
        return true;
    }();
    (void)ready;
    fuzz::FuzzInput in(data, size);
    const std::uint8_t flags = in.Byte();
    TAnsweringChannel channel;
    channel.Answer = in.Rest();
    if (flags & 8) {
        std::unique_ptr<TRODLLibrary> library;
        fuzz::Guarded([&] { library = channel.ReadRODLLibrary(); });
    } else {
        fuzz::Guarded([&] { Call(channel, kCalls[flags & 3], !(flags & 4)); });
    }
    // A session fault may ask for a login, which repeats the call once at most here (no provider).
    fuzz::Require(channel.Dispatches <= 1);
    fuzz::Require(srvtest::LiveFixtureObjects() == 0);
    return 0;
}
