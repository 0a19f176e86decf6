// Operations found through service interfaces: a service that implements IPingService publishes
// Ping without ROServiceMethodAttribute, and the cache, the invoker, the definition ("/rodl") and
// the WSDL (read by zeep) all see it once; an interface with ROSkipAttribute adds nothing. The
// service's attributed Echo names its result "Echoed", and the answer carries it under that name.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_interfaces.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/core/rodl_model.h"
#include "remoting/core/xml_to_rodl.h"
#include "remoting/server/ro_rtti_rodl_reader.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_soap_message.h"
#include "remoting/server/ro_socket_http_server.h"
#include "tests/platform/net/curl_runner.h"
#include "tests/remoting/server/ro_server_test_service.h"

namespace vgl::srvtest {

class IPingService : public virtual IROService {
    VGL_INTERFACE(IPingService, IROService, "{79A73DD7-9299-4848-BFD1-84486DAC519D}")
    /// "pong: " + aText.
    virtual String Ping(String aText) = 0;
    /// Also an attributed method of the service: listed once.
    virtual String Echo(String aText) = 0;
};

/// A service interface kept out of the operations.
class IHiddenService : public virtual IROService {
    VGL_INTERFACE(IHiddenService, IROService, "{A92F3608-4BF6-4996-A2F2-CA1FDE097352}")
    virtual void Hidden() = 0;
};

class TPingService : public TRORemoteDataModule, public IPingService, public IHiddenService {
    VGL_CLASS(TPingService, TRORemoteDataModule)
    explicit TPingService(TComponent* aOwner = nullptr) : TRORemoteDataModule(aOwner) {}
    String Ping(String aText) override { return u"pong: " + aText; }
    String Echo(String aText) override { return aText; }
    void Hidden() override {}
};

VGL_DEFINE_INTERFACE(IPingService) {
    b.Method(u"Ping", &IPingService::Ping, {u"aText"});
    b.Method(u"Echo", &IPingService::Echo, {u"aText"});
}
VGL_DEFINE_INTERFACE(IHiddenService) {
    AddROInterfaceAttribute(b, ROSkipAttribute());
    b.Method(u"Hidden", &IHiddenService::Hidden);
}
VGL_DEFINE_CLASS(TPingService) {
    AddROClassAttribute(b, ROServiceAttribute(u"PingService", u""));
    b.Implements<IPingService>();
    b.Implements<IHiddenService>();
    b.Method(u"Echo", &TPingService::Echo, {u"aText"});
    AddROAttribute(b, ROServiceMethodAttribute());
    AddROAttribute(b, ROResultNameAttribute(u"Echoed"));
    b.Method(u"Ping", &TPingService::Ping, {u"aText"});
    b.Method(u"Hidden", &TPingService::Hidden);
}

namespace {

class ServiceInterfacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeRemotingServer();
        SetRttiRODLReaderClass(&TRORTTIRODLReader::StaticClassInfo());
        SetRODLLibraryName(u"PingLib");
        for (const TypeInfo* t : Types())
            RegisterRttiType(*t);
        ClearRttiClientCache();
        RTTIServerCache().Clear();
    }
    void TearDown() override {
        Server.reset();
        for (const TypeInfo* t : Types())
            UnregisterRttiType(*t);
        ClearRttiClientCache();
        RTTIServerCache().Clear();
    }
    static std::vector<const TypeInfo*> Types() {
        return {&TPingService::StaticClassInfo().Type(), &IPingService::StaticInterfaceInfo().Type(),
                &IHiddenService::StaticInterfaceInfo().Type()};
    }

    void Start() {
        Server = std::make_unique<TROSocketHTTPServer>(nullptr);
        Server->SetPort(0);
        Server->ListenerSettings().BindAddress = "127.0.0.1";
        TROHTTPDispatcher* soap = Server->HTTPDispatchers().Add();
        soap->SetPathInfo(u"SOAP");
        soap->SetMessage(&Message);
        Server->SetActive(true);
        ASSERT_TRUE(Server->Active());
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(Server->GetPort()) + path;
    }

    TROSOAPMessage Message;
    std::unique_ptr<TROSocketHTTPServer> Server;
};

std::vector<String> NamesOf(const std::vector<const MethodInfo*>& methods) {
    std::vector<String> names;
    for (const MethodInfo* m : methods)
        names.push_back(m->Name);
    return names;
}

TEST_F(ServiceInterfacesTest, TheInterfaceAddsWhatTheAttributesDidNotList) {
    EXPECT_TRUE(IsServiceInterface(&IPingService::StaticInterfaceInfo()));
    EXPECT_TRUE(IsServiceInterface(&IROService::StaticInterfaceInfo()));
    EXPECT_FALSE(IsServiceInterface(&IROEventSink::StaticInterfaceInfo()));
    EXPECT_FALSE(IsServiceInterface(nullptr));

    // Echo by its attribute, then Ping by the interface; Echo not twice, Hidden not at all. The
    // methods are the class's own, which the invoker calls.
    const std::vector<const MethodInfo*> methods = GetServiceMethods(&TPingService::StaticClassInfo(), false);
    EXPECT_EQ(NamesOf(methods), (std::vector<String>{u"Echo", u"Ping"}));
    EXPECT_EQ(methods[1]->Declarer, &TPingService::StaticClassInfo());
    // The declared-only list stays the attributed methods.
    EXPECT_EQ(NamesOf(GetServiceMethods(&TPingService::StaticClassInfo(), true)), std::vector<String>{u"Echo"});

    std::vector<String> roles;
    EXPECT_TRUE(RTTIServerCache().FindROServiceMethod(u"PingService", u"ping", roles));
    EXPECT_FALSE(RTTIServerCache().FindROServiceMethod(u"PingService", u"Hidden", roles));

    // The context lists the interface types, the framework's two among them.
    const std::vector<const TypeInfo*> context = RttiContextTypes();
    for (const TypeInfo* t : {&IPingService::StaticInterfaceInfo().Type(), &IROService::StaticInterfaceInfo().Type(),
                              &IROEventSink::StaticInterfaceInfo().Type()})
        EXPECT_NE(std::find(context.begin(), context.end(), t), context.end()) << StringToUtf8(t->Name);
}

TEST_F(ServiceInterfacesTest, ZeepCallsPingFromTheLiveWsdlAndTheDefinitionListsItOnce) {
    Start();
    // The service's own WSDL: other tests of this program may have registered more services.
    const auto [exit, output] = test::RunCommand("NO_PROXY=127.0.0.1 no_proxy=127.0.0.1 /usr/bin/python3 " +
                                                 test::ShellQuote(std::string(VGL_TEST_DATA_DIR) + "/zeep_ping.py") +
                                                 " " + test::ShellQuote(Url("/SOAP?service=PingService")) + " 2>&1");
    EXPECT_EQ(exit, 0) << output;
    EXPECT_NE(output.find("ok echo"), std::string::npos) << output;

    const test::TCurlAnswer rodl = test::Curl({Url("/rodl")});
    ASSERT_EQ(rodl.Status, 200);
    std::unique_ptr<TMemoryStream> stream = TextStream(Utf8ToString(rodl.Body));
    std::unique_ptr<TRODLLibrary> library = ReadRODLLibraryFromStream(*stream);
    const TRODLService* service = library->FindService(u"PingService");
    ASSERT_TRUE(service);
    const TRODLServiceInterface* operations = service->Default();
    ASSERT_EQ(operations->Count(), 2);
    EXPECT_EQ(operations->Items(0)->Name(), u"Echo");
    EXPECT_EQ(operations->Items(0)->Result()->Name(), u"Echoed");
    EXPECT_EQ(operations->Items(1)->Name(), u"Ping");
    EXPECT_EQ(operations->Items(1)->Items(0)->Name(), u"aText");
    EXPECT_EQ(operations->Items(1)->Result()->DataType(), u"WideString");
}

} // namespace
} // namespace vgl::srvtest
