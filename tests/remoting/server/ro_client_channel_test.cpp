// The client side against the server side: a channel over libcurl that posts to the test
// service on loopback ports, a hand-written proxy of the test service, TROProxy and the
// proxy-class registry.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_transport_channel.h"
#include "remoting/core/ro_url_schema.h"
#include "remoting/core/rodl_model.h"
#include "remoting/server/ro_proxy.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_soap_message.h"
#include "remoting/server/ro_socket_http_server.h"
#include "tests/remoting/server/ro_server_test_service.h"
#include "tests/support/ports.h"

namespace vgl {
namespace {

using srvtest::TGeoLabelData;
using srvtest::TResultArray;

// Passed to CURLOPT_TIMEOUT_MS, so a server that stalls fails the call after five seconds and does
// not hang the test.
constexpr long TimeoutMs = 5000;

/// Posts the request to the target address through libcurl and returns the body of a 200 or a
/// 500 (a fault); any other status, a refusal or a timeout raises EROException. The message
/// sets the request's headers and content type through the HTTP transport interface.
class THTTPChannel : public TROTransportChannel, public IROHTTPTransportEx {
    VGL_CLASS(THTTPChannel, TROTransportChannel)
    explicit THTTPChannel(TComponent* aOwner = nullptr) : TROTransportChannel(aOwner) {}
    ~THTTPChannel() override { FinishWork(); }

    // The channel acts as its own transport object, so the message's header and content-type calls
    // land on this object.
    TObject* GetTransportObject() override { return this; }
    // A client-side channel has no peer, so the client address is always empty.
    String GetClientAddress() override { return {}; }
    // Headers live in one map: a second value for the same name replaces the first. The lock is
    // needed because IntDispatch copies the map while messages may set headers.
    void SetHeader(const String& Name, const String& Value) override {
        std::lock_guard lock(fLock);
        fHeaders[Name] = Value;
    }
    // A name that was never set gives an empty String, not an exception.
    String GetHeader(const String& Name) override {
        std::lock_guard lock(fLock);
        auto it = fHeaders.find(Name);
        return it == fHeaders.end() ? String() : it->second;
    }
    // Content type and user agent are plain entries in the header map, under the fixed names
    // "Content-Type" and "User-Agent".
    String GetContentType() override { return GetHeader(u"Content-Type"); }
    void SetContentType(const String& aContentType) override { SetHeader(u"Content-Type", aContentType); }
    String GetUserAgent() override { return GetHeader(u"User-Agent"); }
    void SetUserAgent(const String& aUserAgent) override { SetHeader(u"User-Agent", aUserAgent); }
    String GetTargetUrl() override { return TargetUrl(); }
    // An empty address is ignored, so writing transport info with no target keeps the channel's
    // current address.
    void SetTargetUrl(const String& aTargetUrl) override {
        if (!aTargetUrl.empty())
            TROTransportChannel::SetTargetUrl(aTargetUrl);
    }
    // Path info can't be set here; GetPathInfo takes it from the path of the target URI.
    void SetPathInfo(const String&) override {}
    String GetPathInfo() override { return TargetUri().Path(); }
    String GetQueryString() override { return {}; }
    String GetLocation() override { return TargetUrl(); }
    String GetQueryParameter(const String&) override { return {}; }
    // The channel reports that content encoding can't be used, and the setter ignores requests to
    // turn it on, so bodies go out unencoded.
    bool GetCanUseContentEncoding() override { return false; }
    void SetCanUseContentEncoding(bool) override {}

protected:
    // The whole request is copied from position 0, whatever the stream's current position.
    // ReadBuffer is skipped for an empty request, whose buffer has no bytes to fill.
    void IntDispatch(TStream& aRequest, TStream& aResponse) override {
        std::string body(std::size_t(aRequest.GetSize()), '\0');
        aRequest.SetPosition(0);
        if (!body.empty())
            aRequest.ReadBuffer(body.data(), std::int64_t(body.size()));
        const std::string url = StringToUtf8(TargetUrl());
        // The headers are joined as "Name: Value" lines under the lock into a snapshot, so later
        // SetHeader calls don't affect a request already being built.
        curl_slist* headers = nullptr;
        {
            std::lock_guard lock(fLock);
            for (const auto& [name, value] : fHeaders)
                headers = curl_slist_append(headers, (StringToUtf8(name) + ": " + StringToUtf8(value)).c_str());
        }
        std::string answer;
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS. body must therefore stay alive until curl_easy_perform
        // returns, which it does as a local.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, TimeoutMs);
        // NOSIGNAL keeps libcurl from using signals for its timeout, which matters when several
        // threads dispatch at once.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        // The unary plus turns the captureless lambda into the plain function pointer that
        // curl_easy_setopt's varargs expect. Returning size*count tells libcurl that every chunk
        // was consumed.
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
                static_cast<std::string*>(out)->append(data, size * count);
                return size * count;
            });
        const CURLcode code = curl_easy_perform(curl);
        // The status is read before curl_easy_cleanup frees the handle. The handle and the header
        // list are both freed before either throw, so a failed call leaks neither.
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        curl_slist_free_all(headers);
        // Transport errors such as a refused connection on a closed port raise an error whose
        // message contains "failed". The failover test looks for that word.
        if (code != CURLE_OK)
            throw EROException(u"HTTP request to %s failed: %s", {TargetUrl(), Utf8ToString(curl_easy_strerror(code))});
        // A 500 is accepted because a SOAP fault comes back with that status, and the message
        // reads the fault from the body.
        if (status != 200 && status != 500)
            throw EROException(u"HTTP request to %s answered %d", {TargetUrl(), int(status)});
        // The body is appended at aResponse's current position.
        aResponse.WriteBuffer(answer.data(), std::int64_t(answer.size()));
    }

private:
    std::mutex fLock;
    std::map<String, String> fHeaders;
};

VGL_DEFINE_CLASS(THTTPChannel) {}

// Reads the whole stream from position 0 and leaves the position at the end.
std::string StreamBytes(TStream& aStream) {
    std::string bytes(std::size_t(aStream.GetSize()), '\0');
    aStream.SetPosition(0);
    if (!bytes.empty())
        aStream.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
    return bytes;
}

String SoapUrl(int aPort) {
    return u"http://127.0.0.1:" + IntToStr(aPort) + u"/SOAP";
}

/// The test service's server with the SOAP message; counts the calls it reads.
struct TTestServer {
    TTestServer() {
        // Every request the message reads bumps Calls, so the tests can count how many calls
        // reached this server.
        Message.OnReadFromStream = [this](TStream&) { ++Calls; };
        // Port 0 is set and the server binds only to loopback; Url later asks GetPort for the port
        // in use after activation.
        Server.SetPort(0);
        Server.ListenerSettings().BindAddress = "127.0.0.1";
        Server.HTTPDispatchers().Add()->SetMessage(&Message);
        Server.SetActive(true);
    }
    String Url() { return SoapUrl(Server.GetPort()); }

    // Atomic because server threads increment it while the test thread reads it.
    std::atomic<int> Calls = 0;
    // Message is declared before Server, so Server is destroyed first and its dispatcher never
    // outlives the message it points to.
    TROSOAPMessage Message;
    TROSocketHTTPServer Server{nullptr};
};

/// A hand-written proxy of the test service over a SOAP message.
class TTestServiceProxy : public TROProxy {
public:
    using TROProxy::TROProxy;
    String ClassName() const override { return u"TTestServiceProxy"; }

    // The record goes in by pointer, through value.Object. The same message object carries both
    // the request and, after Dispatch, the response that "Result" is read from. ReleaseObject
    // hands the result's ownership to the returned unique_ptr.
    std::unique_ptr<TResultArray> MakeLabels(TGeoLabelData& aGeoLabelData) {
        std::shared_ptr<IROMessage> message = CallMessage(u"MakeLabels");
        TROValue value;
        value.Object = &aGeoLabelData;
        message->Write(u"aGeoLabelData", TGeoLabelData::StaticClassInfo().Type(), value);
        Finish(*message);
        __TransportChannel()->Dispatch(*message);
        TROValue result;
        message->Read(u"Result", TResultArray::StaticClassInfo().Type(), result);
        return std::unique_ptr<TResultArray>(static_cast<TResultArray*>(result.ReleaseObject().release()));
    }
    // No result is read. The test expects the server's fault to come out of Dispatch as an
    // exception.
    void Fail(const String& aText) {
        std::shared_ptr<IROMessage> message = CallMessage(u"Fail");
        TROValue value;
        value.Text = aText;
        message->Write(u"aText", TypeInfoFor(TypeTag<String>{}), value);
        Finish(*message);
        __TransportChannel()->Dispatch(*message);
    }

protected:
    String GetDefaultInterfaceName() const override { return u"TestService"; }

private:
    // The aliasing constructor with an empty owner gives a non-owning shared_ptr. The message
    // never frees the channel, so the channel must outlive the call.
    std::shared_ptr<IROTransport> Transport() {
        return std::shared_ptr<IROTransport>(std::shared_ptr<void>(),
                                             static_cast<IROTransport*>(__TransportChannel()->GetChannelObject()));
    }
    // With CloneMessage set and a cloneable message, each call works on its own clone. Otherwise
    // the proxy's one message is reused. "TestServiceLib" matches the library name set in
    // SetUpTestSuite and shows up in the SOAPAction header.
    std::shared_ptr<IROMessage> CallMessage(const String& anOperation) {
        std::shared_ptr<IROMessage> message = __Message();
        if (CloneMessage())
            if (auto cloneable = std::dynamic_pointer_cast<IROMessageCloneable>(message))
                message = cloneable->Clone();
        message->InitializeRequestMessage(Transport(), u"TestServiceLib", __InterfaceName(), anOperation);
        return message;
    }
    /// The headers go to the channel before Finalize ends the call's action.
    void Finish(IROMessage& aMessage) {
        aMessage.WriteTransportInfo(Transport());
        aMessage.Finalize();
    }
};

/// A proxy made from an address.
class TUrlProxy : public TROBaseProxy {
public:
    using TROBaseProxy::TROBaseProxy;

protected:
    // The name the test expects from a proxy built only from an address.
    String GetDefaultInterfaceName() const override { return u"TestService"; }
};

/// The four values a proxy takes over.
class TTestRemoteService : public IRORemoteService {
public:
    // The values the proxy reads at creation. Message may be null, which makes creation fail.
    std::shared_ptr<IROMessage> Message;
    IROTransportChannel* Channel = nullptr;
    String ServiceName = u"TestService";
    bool Clone = false;

    std::shared_ptr<IROMessage> GetMessage() override { return Message; }
    IROTransportChannel* GetTransportChannel() override { return Channel; }
    String GetServiceName() override { return ServiceName; }
    bool GetCloneMessage() override { return Clone; }
};

// Its signature fits RegisterProxyClass, as the registry test shows.
TROIntf<TROProxy> MakeTestServiceProxy(IRORemoteService& aService) {
    return ROCreate<TTestServiceProxy>(aService);
}

// The test service's answers echo these fields: the first result holds the parcel number, and the
// second starts with "Lyon;3;".
std::unique_ptr<TGeoLabelData> Record(const String& aNumber) {
    auto record = std::make_unique<TGeoLabelData>();
    record->FParcelNumber = aNumber;
    record->FParcelRank = 3;
    record->FRTown = u"Lyon";
    return record;
}

class ClientChannelTest : public ::testing::Test {
protected:
    // Runs once for the suite. curl_global_init has to come before the first curl_easy_init.
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        InitializeRemotingServer();
        srvtest::RegisterTestServices();
        SetRODLLibraryName(u"TestServiceLib");
    }

    /// A proxy over a new SOAP message and the channel.
    TROIntf<TROProxy> Proxy(THTTPChannel& aChannel) {
        // The service is local. The proxy keeps its message and channel, so only aChannel has to
        // outlive the proxy.
        TTestRemoteService service;
        service.Message = std::make_shared<TROSOAPMessage>();
        service.Channel = &aChannel;
        return MakeTestServiceProxy(service);
    }
    // The static_cast is valid only for proxies built by MakeTestServiceProxy, as Proxy does.
    static TTestServiceProxy& Calls(TROIntf<TROProxy>& aProxy) { return static_cast<TTestServiceProxy&>(*aProxy); }
};

// ---- Addresses find messages and channels -------------------------------------------------

TEST_F(ClientChannelTest, TheSchemeRegistryFindsMessagesByPath) {
    std::unique_ptr<TROMessage> message = TROMessage::MessageMatchingTargetUrl(u"http://127.0.0.1:8099/SOAP");
    EXPECT_NE(dynamic_cast<TROSOAPMessage*>(message.get()), nullptr);
    // A path with no registered message gives null until a default message handler is set. The
    // handler is reset right away so that later tests see the registry unchanged.
    EXPECT_EQ(TROMessage::MessageMatchingTargetUrl(u"http://127.0.0.1:8099/other"), nullptr);
    UrlSchemaParser()->SetDefaultMessageHandler(&srvtest::TTestXmlMessage::StaticClassInfo());
    message = TROMessage::MessageMatchingTargetUrl(u"http://127.0.0.1:8099/other");
    UrlSchemaParser()->SetDefaultMessageHandler(nullptr);
    EXPECT_NE(dynamic_cast<srvtest::TTestXmlMessage*>(message.get()), nullptr) << "the default message";

    try {
        // No channel class is registered for http yet, so creation fails after the SOAP message
        // was found.
        ROCreate<TUrlProxy>(u"http://127.0.0.1:8099/SOAP");
        FAIL() << "no channel is filed for http";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Channel must be assigned.");
    }
    try {
        // Here both message and channel are missing, yet the message error is raised. The message
        // is therefore checked before the channel.
        ROCreate<TUrlProxy>(u"http://127.0.0.1:8099/other");
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Message must be assigned.");
    }
    // The http handler is registered only around this creation, keeping the registry unchanged for
    // other tests.
    UrlSchemaParser()->SetProtocolHandler(u"http", &THTTPChannel::StaticClassInfo());
    TROIntf<TUrlProxy> proxy = ROCreate<TUrlProxy>(u"http://127.0.0.1:8099/SOAP");
    UrlSchemaParser()->SetProtocolHandler(u"http", nullptr);
    EXPECT_NE(dynamic_cast<TROSOAPMessage*>(proxy->__Message().get()), nullptr);
    EXPECT_EQ(proxy->__TransportChannel()->GetChannelObject()->TargetUrl(), u"http://127.0.0.1:8099/SOAP");
    EXPECT_NE(proxy->__Message()->GetClientID(), GUID_NULL);
    EXPECT_EQ(proxy->__InterfaceName(), u"TestService");
}

// ---- Probes and the service definition ----------------------------------------------------

TEST_F(ClientChannelTest, ProbesEnableLiveServersAndDisableClosedPorts) {
    TTestServer live;
    THTTPChannel channel;
    // alive starts disabled so that a probe has to re-enable it. closed points at a free port.
    // unprobed has empty probing options and must be skipped.
    TROServerLocator* alive = channel.ServerLocators().Add();
    alive->SetHost(live.Url());
    alive->SetEnabled(false);
    TROServerLocator* closed = channel.ServerLocators().Add();
    closed->SetHost(SoapUrl(test::FreeLoopbackPort()));
    TROServerLocator* unprobed = channel.ServerLocators().Add();
    unprobed->SetHost(SoapUrl(test::FreeLoopbackPort()));
    unprobed->SetProbingOptions({});

    TMemoryStream probe, answer;
    probe.WriteBuffer("PROBE", 5);
    channel.SetTargetUrl(live.Url());
    // A plain dispatch to the live server: the test service answers a "PROBE" body with
    // "PROBEDOK".
    channel.Dispatch(probe, answer);
    EXPECT_EQ(StreamBytes(answer), "PROBEDOK");

    std::vector<std::pair<String, bool>> probed;
    channel.OnAfterProbingServer = [&](TROTransportChannel*, TROServerLocator* l, bool failed) {
        probed.emplace_back(l->Host(), failed);
    };
    // passes is atomic because with unsynchronized probing the callbacks run on the probing
    // thread.
    std::atomic<int> passes = 0;
    int counts[3] = {};
    channel.OnAfterProbingServers = [&](TROTransportChannel*, int probedCount, int enabled, int disabled) {
        counts[0] = probedCount;
        counts[1] = enabled;
        counts[2] = disabled;
        ++passes;
    };
    channel.SetSynchronizedProbing(false);
    channel.SetProbeFrequency(100);
    channel.SetProbeServers(true);
    // Waits up to 500 × 10 ms = 5 s for the first full probing pass.
    for (int i = 0; i < 500 && passes == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Probing stops before the asserts, so the callbacks stop writing to probed and counts while
    // they are read.
    channel.SetProbeServers(false);
    ASSERT_GE(passes, 1);
    EXPECT_EQ(counts[0], 2) << "the locator without options is not probed";
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 1);
    ASSERT_GE(probed.size(), 2u);
    EXPECT_EQ(probed[0], std::make_pair(alive->Host(), false));
    EXPECT_EQ(probed[1], std::make_pair(closed->Host(), true));
    EXPECT_TRUE(alive->Enabled());
    EXPECT_FALSE(closed->Enabled());
    EXPECT_TRUE(unprobed->Enabled());
}

TEST_F(ClientChannelTest, TheServiceDefinitionComesFromTheServer) {
    TTestServer live;
    THTTPChannel channel;
    channel.SetTargetUrl(live.Url());
    // The service definition is fetched from the server through this channel.
    std::unique_ptr<TRODLLibrary> library = channel.ReadRODLLibrary();
    ASSERT_NE(library, nullptr);
    TRODLService* service = library->GetService(u"TestService");
    ASSERT_NE(service, nullptr);
    ASSERT_NE(service->Default(), nullptr);
    for (const char16_t* operation : {u"MakeLabels", u"GetCode", u"Fail"})
        EXPECT_NE(service->Default()->FindOperation(operation), nullptr) << StringToUtf8(operation);
}

// ---- Calls --------------------------------------------------------------------------------

TEST_F(ClientChannelTest, AProxyCallReturnsTheOperationsValuesAndFailuresComeBack) {
    TTestServer live;
    THTTPChannel channel;
    channel.SetTargetUrl(live.Url());
    TROIntf<TROProxy> proxy = Proxy(channel);
    std::unique_ptr<TGeoLabelData> record = Record(u"P-42");
    std::unique_ptr<TResultArray> results = Calls(proxy).MakeLabels(*record);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->Count(), 2);
    EXPECT_EQ(results->GetItems(0)->FResultType, srvtest::resGeoLabel);
    EXPECT_EQ(StreamBytes(*results->GetItems(0)->FResultBase64), "P-42");
    EXPECT_EQ(results->GetItems(1)->FResultType, srvtest::resSWAPLabel);
    EXPECT_EQ(StreamBytes(*results->GetItems(1)->FResultBase64).substr(0, 7), "Lyon;3;");
    // The message set this header through the channel's SetHeader. The value is quoted and built
    // from library, interface and operation.
    EXPECT_EQ(channel.GetHeader(u"SOAPAction"), u"\"urn:TestServiceLib-TestService#MakeLabels\"");
    EXPECT_EQ(channel.GetContentType(), SoapContentType);

    try {
        Calls(proxy).Fail(u"broken & gone");
        FAIL() << "no failure";
    } catch (const Exception& e) {
        // The fault's class has no registered exception class, so the client raises the generic
        // one. The text keeps the server's message, including the "&".
        EXPECT_EQ(e.ClassName(), u"EROUnknownExceptionReceivedFromServer") << "the fault's class is not filed";
        EXPECT_EQ(e.Message(), u"An exception was raised on the server: broken & gone");
    }
    // Both calls, the failing one included, reached the server's message.
    EXPECT_EQ(live.Calls, 2);
}

TEST_F(ClientChannelTest, FailoverFromAClosedPortReachesALiveServer) {
    TTestServer live;
    THTTPChannel channel;
    // The target is a closed port, so the first attempt is refused. doFaultTolerant lets the
    // channel move to the one locator.
    channel.SetTargetUrl(SoapUrl(test::FreeLoopbackPort()));
    channel.ServerLocators().Add()->SetHost(live.Url());
    channel.SetDispatchOptions({doFaultTolerant});
    const Exception* seen = nullptr;
    String failure;
    // The callback gets the error that caused the switch. Only whether it was null is checked
    // afterwards, since the exception may be gone by then.
    channel.OnServerLocatorAssignment = [&](TROTransportChannel*, TROServerLocator*, const Exception* e) {
        seen = e;
        if (e)
            failure = e->Message();
    };
    TROIntf<TROProxy> proxy = Proxy(channel);
    std::unique_ptr<TGeoLabelData> record = Record(u"F-1");
    std::unique_ptr<TResultArray> results = Calls(proxy).MakeLabels(*record);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->Count(), 2);
    EXPECT_NE(seen, nullptr);
    EXPECT_NE(failure.find(u"failed"), String::npos) << StringToUtf8(failure);
    // After the failover the channel keeps the live server's address as its target.
    EXPECT_EQ(channel.TargetUrl(), live.Url());
}

TEST_F(ClientChannelTest, BalancingAlternatesBetweenTwoServers) {
    TTestServer first, second;
    THTTPChannel channel;
    // With no target address and doLoadBalanced, four calls over two locators come out as two per
    // server.
    channel.ServerLocators().Add()->SetHost(first.Url());
    channel.ServerLocators().Add()->SetHost(second.Url());
    channel.SetDispatchOptions({doLoadBalanced});
    TROIntf<TROProxy> proxy = Proxy(channel);
    std::unique_ptr<TGeoLabelData> record = Record(u"B-1");
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(Calls(proxy).MakeLabels(*record), nullptr);
    EXPECT_EQ(first.Calls, 2);
    EXPECT_EQ(second.Calls, 2);
}

// ---- TROProxy and its registry ------------------------------------------------------------

TEST_F(ClientChannelTest, AProxyTakesTheRemoteServicesValues) {
    THTTPChannel channel;
    TTestRemoteService service;
    auto message = std::make_shared<TROSOAPMessage>();
    // A null client ID is set on purpose to show that creating the proxy replaces it.
    message->SetClientID(GUID_NULL);
    service.Message = message;
    service.Channel = &channel;
    service.ServiceName = u"ITestService";
    service.Clone = false;
    TROIntf<TROProxy> proxy = ROCreate<TROProxy>(service);
    EXPECT_EQ(proxy->__Message(), service.Message);
    EXPECT_EQ(proxy->__TransportChannel(), &channel);
    EXPECT_EQ(proxy->__InterfaceName(), u"ITestService");
    EXPECT_FALSE(proxy->CloneMessage());
    EXPECT_NE(message->GetClientID(), GUID_NULL) << "a message without client identifier gets one";

    // A service without a channel can't make a proxy.
    service.Channel = nullptr;
    try {
        ROCreate<TROProxy>(service);
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Channel must be assigned.");
    }

    // Registry names match without regard to case: registered as "ITestService", found as
    // "itestservice" and removed as "ITESTSERVICE".
    RegisterProxyClass(u"ITestService", &MakeTestServiceProxy);
    EXPECT_EQ(FindProxyClass(u"itestservice"), &MakeTestServiceProxy);
    UnregisterProxyClass(u"ITESTSERVICE");
    EXPECT_EQ(FindProxyClass(u"ITestService"), nullptr);
}

} // namespace
} // namespace vgl
