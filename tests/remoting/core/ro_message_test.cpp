/*
 * Tests the message base class. It covers how received faults become exception objects through the
 * exception-class registry and the message's namespace list, and how parameters pass through the
 * serializer with events around them. It also covers initialization events, HTTP transport info,
 * cloning into reference-counted copies, Assign, RODL reader links and the message-class and
 * URL-scheme registries. TTestMessage supplies an integer-only serializer and a fault given by two
 * fields. LiveMessages counts living instances so the clone test can see when a clone is freed.
 * Fixture tests run between InitializeRemotingCore and FinalizeRemotingCore.
 */
#include "remoting/core/ro_message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/initialization.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/core/ro_url_schema.h"
#include "tests/remoting/core/http_transport_stub.h"

namespace vgl {

/// Integers only: writes are recorded, reads come from a queue (an empty queue fails).
class TIntSerializer : public TROSerializer {
public:
    // Records the name and value instead of encoding them; the type and index arguments are
    // ignored.
    void WriteInteger(const String& aName, TOrdType, std::int64_t Ref, int) override {
        Log.push_back(u"write " + aName + u"=" + IntToStr(Ref));
    }
    // Values are consumed in the order they were pushed; the conversion error on an empty queue is
    // how tests see the message wrap a failing read.
    void ReadInteger(const String& aName, TOrdType, std::int64_t& Ref, int) override {
        if (Queue.empty())
            throw EConvertError(u"'%s' is not a valid integer value", {String(u"x")});
        Ref = Queue.front();
        Queue.pop_front();
        Log.push_back(u"read " + aName);
    }
    // Write and read entries in call order.
    std::vector<String> Log;
    // Values for later reads; each successful read removes one from the front.
    std::deque<std::int64_t> Queue;
};

// Raised by every TTestMessage constructor and lowered by its destructor, subclasses included;
// atomic because the clone test drops copies on several threads.
std::atomic<int> LiveMessages{0};

class TTestMessage : public TROMessage {
    VGL_CLASS(TTestMessage, TROMessage)
    explicit TTestMessage(TComponent* aOwner = nullptr) : TROMessage(aOwner) { ++LiveMessages; }
    ~TTestMessage() override { --LiveMessages; }
    // The cast holds because CreateSerializer below always makes a TIntSerializer.
    TIntSerializer& Ints() { return static_cast<TIntSerializer&>(GetSerializer()); }
    // A fault exists only while Fault is nonempty; FaultClass and Fault then go through the base
    // class's CreateException.
    std::unique_ptr<Exception> ReadException() override {
        return Fault.empty() ? nullptr : CreateException(FaultClass, Fault);
    }
    String FaultClass;
    String Fault;

protected:
    // The base class calls this hook for its serializer, which is what Ints relies on.
    std::unique_ptr<TROSerializer> CreateSerializer() override { return std::make_unique<TIntSerializer>(); }
};

VGL_DEFINE_CLASS(TTestMessage) {}

/// A message class without a table of its own cannot be cloned.
class TTablelessMessage : public TTestMessage {};

// Exception class that tests register under a namespace; Raise throws it as EMessageTestFault, so
// handlers for that class catch it.
class EMessageTestFault : public EROException {
    VGL_CLASS(EMessageTestFault, EROException)
    explicit EMessageTestFault(String message) : EROException(std::move(message)) {}
    [[noreturn]] void Raise() const override { throw *this; }
};

VGL_DEFINE_CLASS(EMessageTestFault) {}

// A reader class that can be installed as the process-wide RTTI reader class; it reads nothing.
class TTestRttiReader : public TROBaseRTTIRODLReader {
    VGL_CLASS(TTestRttiReader, TROBaseRTTIRODLReader)
    explicit TTestRttiReader(TComponent* aOwner) : TROBaseRTTIRODLReader(aOwner) {}

protected:
    void DoReadRODLResource(TStream&, const String&) override {}
};

VGL_DEFINE_CLASS(TTestRttiReader) {}

// A reader not derived from the RTTI base, used as a message's own reader and as the base reader
// of the RTTI one.
class TPlainReader : public TROCustomRODLReader {
public:
    explicit TPlainReader(TComponent* aOwner) : TROCustomRODLReader(aOwner) {}

protected:
    void DoReadRODLResource(TStream&, const String&) override {}
};

namespace {

class ROMessageTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeRemotingCore(); }
    void TearDown() override { FinalizeRemotingCore(); }
};

// Type info for a 32-bit integer, the parameter type passed to Read and Write.
const TypeInfo& IntType() {
    return TypeInfoFor(TypeTag<std::int32_t>{});
}

TEST_F(ROMessageTest, FaultsBecomeExceptionsOfTheFiledClass) {
    TTestMessage message;
    // An unregistered class name maps to EROUnknownExceptionReceivedFromServer, and by default the
    // text gains a server prefix.
    std::unique_ptr<Exception> e = message.CreateException(u"ENoSuchFault", u"disk full");
    EXPECT_EQ(e->ClassType(), &EROUnknownExceptionReceivedFromServer::StaticClassInfo());
    EXPECT_EQ(e->Message(), u"An exception was raised on the server: disk full");
    // With the prefix turned off, the server text passes through unchanged.
    message.SetAddServerExceptionPrefix(false);
    EXPECT_EQ(message.CreateException(u"ENoSuchFault", u"disk full")->Message(), u"disk full");
    // A class filed in a namespace is found through the message's namespace list.
    RegisterExceptionClass(&EMessageTestFault::StaticClassInfo(), u"urn:labels");
    // The class is registered under the second namespace only, so the lookup must try each entry
    // of the semicolon-separated list.
    message.SetDefaultNamespaces(u"urn:other;urn:labels");
    EXPECT_EQ(message.CreateException(u"EMessageTestFault", u"x")->ClassType(), &EMessageTestFault::StaticClassInfo());
    UnregisterExceptionClass(&EMessageTestFault::StaticClassInfo(), u"urn:labels");
}

TEST_F(ROMessageTest, ExceptionFilingLivesInTheTypeRegistry) {
    const TClass fault = &EMessageTestFault::StaticClassInfo();
    TStringList nameSpaces;
    nameSpaces.Add(u"urn:labels");
    RegisterExceptionClass(fault, u"urn:labels");
    // The same class is found through three lookups; the RTTI one ignores case, as the lowercase
    // name shows.
    EXPECT_EQ(FindExceptionClass(u"EMessageTestFault", {u"urn:labels"}), fault);
    EXPECT_EQ(RttiFindExceptionClass(u"emessagetestfault", &nameSpaces), fault);
    EXPECT_EQ(GetRttiClientCache()->GetExceptionClass(u"EMessageTestFault", &nameSpaces), fault);
    UnregisterExceptionClass(fault, u"urn:labels");
    // After unregistering, both lookup functions fall back to the unknown-server-exception class,
    // while the client cache returns null.
    EXPECT_EQ(FindExceptionClass(u"EMessageTestFault", {u"urn:labels"}),
              &EROUnknownExceptionReceivedFromServer::StaticClassInfo());
    EXPECT_EQ(RttiFindExceptionClass(u"EMessageTestFault", &nameSpaces),
              &EROUnknownExceptionReceivedFromServer::StaticClassInfo());
    EXPECT_EQ(GetRttiClientCache()->GetExceptionClass(u"EMessageTestFault", &nameSpaces), nullptr);
}

TEST_F(ROMessageTest, ProcessExceptionRaisesUnlessTheHandlerDeclines) {
    TTestMessage message;
    message.ProcessException(); // no fault: nothing
    message.FaultClass = u"EROSessionNotFound";
    message.Fault = u"gone";
    // With a fault set, the exception is raised as its own class.
    EXPECT_THROW(message.ProcessException(), EROSessionNotFound);
    String seen;
    // The handler receives the exception before it is raised and can clear raise to suppress it;
    // the message it sees already carries the server prefix.
    message.OnServerException = [&](Exception& e, bool& raise) {
        seen = e.Message();
        raise = false;
    };
    EXPECT_NO_THROW(message.ProcessException());
    EXPECT_EQ(seen, u"An exception was raised on the server: gone");
    // The base class does not implement ReadException, so processing raises EAbstractError.
    TROMessage base(nullptr);
    EXPECT_THROW(base.ProcessException(), EAbstractError);
}

/// Records which objects the exception hands over.
class TObjectRecorder : public TROSerializer {
public:
    void ReadObject(TObject* obj) override { Read = obj; }
    void WriteObject(const TObject* obj) override { Written = obj; }
    TObject* Read = nullptr;
    const TObject* Written = nullptr;
};

TEST_F(ROMessageTest, ExceptionsStreamThemselvesThroughTheSerializer) {
    EMessageTestFault fault(u"x");
    TObjectRecorder recorder;
    // An exception writes and reads itself as one whole object, handing its own address to the
    // serializer.
    fault.WriteException(recorder);
    fault.ReadException(recorder);
    EXPECT_EQ(recorder.Written, &fault);
    EXPECT_EQ(recorder.Read, &fault);
}

TEST_F(ROMessageTest, NamespaceListFollowsTheConfiguredText) {
    TTestMessage message;
    // With no default namespaces configured, SetNamespaceList splits its text into the list.
    message.SetNamespaceList(u"urn:a;urn:b");
    EXPECT_EQ(message.DefaultNamespacesList().Count(), 2);
    // Once DefaultNamespaces is set, the list follows it and a later SetNamespaceList no longer
    // replaces it.
    message.SetDefaultNamespaces(u"urn:c");
    message.SetNamespaceList(u"urn:d;urn:e");
    ASSERT_EQ(message.DefaultNamespacesList().Count(), 1);
    EXPECT_EQ(message.DefaultNamespacesList().Get(0), u"urn:c");
    // The serializer is given the message's own list object.
    EXPECT_EQ(message.Ints().DefaultNamespaces(), &message.DefaultNamespacesList());
}

TEST_F(ROMessageTest, ParameterEventsFireAroundTheSerializer) {
    TTestMessage message;
    std::vector<String> events;
    // Fires before the serializer runs, so the log is still empty when the event runs, and
    // whatever it leaves in v is what gets written: 5 becomes 7.
    message.OnWriteMessageParameter = [&](TROMessage* m, const String& name, const TypeInfo&, TROValue& v,
                                          TParamAttributes) {
        events.push_back(u"event " + name + u" log=" +
                         IntToStr(std::int64_t(static_cast<TTestMessage*>(m)->Ints().Log.size())));
        v.Ord = 7; // the event may change the value before it is written
    };
    // Fires only after a successful read, with the value just read.
    message.OnReadMessageParameter = [&](TROMessage*, const String& name, const TypeInfo&, TROValue& v,
                                         TParamAttributes) {
        events.push_back(u"read " + name + u"=" + IntToStr(v.Ord));
    };
    TROValue value;
    value.Ord = 5;
    message.Write(u"Count", IntType(), value);
    EXPECT_EQ(events, (std::vector<String>{u"event Count log=0"}));
    EXPECT_EQ(message.Ints().Log.back(), u"write Count=7");
    events.clear();
    // The empty queue makes the read fail; the conversion error comes back as a plain EROException
    // whose message names the parameter, and no read event fires.
    try {
        message.Read(u"Count", IntType(), value);
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.ClassType(), &EROException::StaticClassInfo());
        EXPECT_EQ(e.Message(), u"Error reading parameter Count: 'x' is not a valid integer value");
    }
    EXPECT_TRUE(events.empty());
    // One queued value lets the next read succeed.
    message.Ints().Queue.push_back(9);
    message.Read(u"Count", IntType(), value);
    EXPECT_EQ(events, (std::vector<String>{u"read Count=9"}));
}

TEST_F(ROMessageTest, RttiParametersCarryTheTValueAttribute) {
    TTestMessage message;
    std::vector<String> events;
    // Builds a handler that logs the direction, the parameter name and whether the attributes are
    // exactly paIsTValue.
    auto record = [&](const char16_t* kind) {
        return [&, kind](TROMessage*, const String& name, const TypeInfo&, TROValue&, TParamAttributes a) {
            events.push_back(String(kind) + name + (a == TParamAttributes{paIsTValue} ? u" tvalue" : u" other"));
        };
    };
    message.OnWriteMessageParameter = record(u"write ");
    message.OnReadMessageParameter = record(u"read ");
    TROValue value;
    // The RTTI helpers pass paIsTValue to both events; the failed read of B fires nothing, so only
    // A and C are logged.
    RttiWriteParameter(message, u"A", IntType(), value);
    try {
        RttiReadParameter(message, u"B", IntType(), value);
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Error reading parameter B: 'x' is not a valid integer value");
    }
    message.Ints().Queue.push_back(3);
    RttiReadParameter(message, u"C", IntType(), value);
    EXPECT_EQ(value.Ord, 3);
    EXPECT_EQ(events, (std::vector<String>{u"write A tvalue", u"read C tvalue"}));
}

TEST_F(ROMessageTest, InitializeStoresNamesAndFiresEvents) {
    TTestMessage message;
    std::vector<String> events;
    message.OnInitializeMessage = [&](TROMessage*, const std::shared_ptr<IROTransport>&, const String& i,
                                      const String& m) {
        // The event sees an empty message name, so the names are stored only after it fires.
        events.push_back(i + u"." + m + u" was " + message.GetMessageName());
    };
    message.OnFinalizeMessage = [&](TROMessage*) { events.push_back(u"finalized"); };
    message.InitializeRequestMessage(nullptr, u"Lib", u"LabelService", u"Render");
    message.Finalize();
    EXPECT_EQ(message.GetInterfaceName(), u"LabelService");
    EXPECT_EQ(message.GetMessageName(), u"Render");
    EXPECT_EQ(events, (std::vector<String>{u"LabelService.Render was ", u"finalized"}));
    // A message initialized as a request keeps message type 0.
    EXPECT_EQ(message.GetMessageType(), 0);
}

// HTTP transport that also has the extended interface and logs header, encoding, content-type and
// agent calls in order; reporting encoding as off makes the message's choice to turn it on
// visible.
class TFakeTransportEx : public test::THttpTransportStub, public IROHTTPTransportEx {
public:
    void SetHeader(const String& n, const String& v) override { Calls.push_back(u"header " + n + u"=" + v); }
    void SetContentType(const String& v) override { Calls.push_back(u"content type " + v); }
    String GetUserAgent() override { return Agent; }
    void SetUserAgent(const String& v) override {
        Agent = v;
        Calls.push_back(u"agent " + v);
    }
    bool GetCanUseContentEncoding() override { return false; }
    void SetCanUseContentEncoding(bool v) override { Calls.push_back(v ? u"encoding on" : u"encoding off"); }
    std::vector<String> Calls;
    String Agent;
};

class TSoapLikeMessage : public TTestMessage {
    VGL_CLASS(TSoapLikeMessage, TTestMessage)
    explicit TSoapLikeMessage(TComponent* aOwner = nullptr) : TTestMessage(aOwner) {}
    // Fixes the content type that WriteTransportInfo later passes on, whatever the arguments.
    void InitializeContentType(const std::shared_ptr<IROTransport>&, const String&, const String&,
                               const String&) override {
        fhttp_ContentType = u"text/xml; charset=utf-8";
    }
};

VGL_DEFINE_CLASS(TSoapLikeMessage) {}

TEST_F(ROMessageTest, TransportInfoWaitsForTheHeaderList) {
    TSoapLikeMessage message;
    auto transport = std::make_shared<TFakeTransportEx>();
    message.InitializeContentType(transport, u"", u"", u"");
    // Before Initialize, writing transport info makes no calls at all.
    message.WriteTransportInfo(transport);
    EXPECT_TRUE(transport->Calls.empty());
    // Header lines use the Name=value form; an empty value still produces a header call.
    message.GetHttpHeaders().Add(u"SOAPAction=\"urn:x#Render\"");
    message.GetHttpHeaders().Add(u"X-Empty=");
    message.Initialize(transport, u"S", u"Render", 0);
    message.WriteTransportInfo(transport);
    // The order is headers, encoding, content type, then user agent, which is set only because the
    // fake's agent starts empty.
    EXPECT_EQ(transport->Calls,
              (std::vector<String>{u"header SOAPAction=\"urn:x#Render\"", u"header X-Empty=", u"encoding on",
                                   u"content type text/xml; charset=utf-8", u"agent Remoting SDK"}));
    transport->Calls.clear();
    message.WriteTransportInfo(transport); // the agent name is set only while empty
    EXPECT_EQ(transport->Calls.back(), u"content type text/xml; charset=utf-8");
    // A plain HTTP transport (without the extension) gets nothing.
    message.WriteTransportInfo(std::make_shared<TFakeTransportEx>());
}

TEST_F(ROMessageTest, ClonesCopyTheConfigurationAndFreeThemselvesOnce) {
    const int before = LiveMessages.load();
    TComponent owner(nullptr);
    // Owned by owner, which outlives every check here, so the original stays alive to the end and
    // the final count is before + 1.
    auto* configured = new TTestMessage(&owner);
    TPlainReader reader(nullptr);
    configured->SetRODLReader(&reader);
    configured->SetDefaultNamespaces(u"urn:labels");
    configured->SetMaxStringSize(1000);
    configured->SetAddServerExceptionPrefix(false);
    TROMessageEnvelope envelope(nullptr);
    configured->Envelopes().Add()->SetEnvelope(&envelope);
    int finalized = 0;
    configured->OnFinalizeMessage = [&](TROMessage*) { ++finalized; };

    // The clone takes over the reader, namespaces, string limit (also pushed into its serializer),
    // prefix setting, envelopes and finalize handler, but gets a new client ID; only the clone is
    // reference counted.
    std::shared_ptr<IROMessage> clone = configured->Clone();
    auto* message = dynamic_cast<TTestMessage*>(clone.get());
    ASSERT_NE(message, nullptr);
    EXPECT_NE(message, configured);
    EXPECT_TRUE(message->ReferenceCounted());
    EXPECT_FALSE(configured->ReferenceCounted());
    EXPECT_EQ(message->RODLReader(), &reader);
    EXPECT_EQ(message->DefaultNamespaces(), u"urn:labels");
    EXPECT_EQ(message->MaxStringSize(), 1000);
    EXPECT_EQ(message->Ints().MaxStringSize(), 1000);
    EXPECT_FALSE(message->AddServerExceptionPrefix());
    EXPECT_EQ(message->Envelopes().GetEnvelope(0)->Envelope(), &envelope);
    EXPECT_FALSE(IsEqualGUID(message->GetClientID(), configured->GetClientID()));
    clone->Finalize();
    EXPECT_EQ(finalized, 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<IROModuleInfo>(clone));
    // The original and the clone are both alive at this point.
    EXPECT_EQ(LiveMessages.load(), before + 2);

    // Released on other threads; the last release frees it once.
    std::vector<std::thread> threads;
    // Four copies of the pointer are dropped on other threads while the local one is reset; the
    // count falling by exactly one shows the clone was destroyed once.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([copy = clone]() mutable { copy.reset(); });
    clone.reset();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(LiveMessages.load(), before + 1);

    TTablelessMessage tableless;
    // Cloning raises EROException instead of producing an instance of the parent class.
    EXPECT_THROW(tableless.Clone(), EROException);
}

TEST_F(ROMessageTest, AssignRefusesOtherClasses) {
    TTestMessage message;
    // A null source is ignored.
    message.Assign(nullptr);
    TSoapLikeMessage derived;
    derived.SetDefaultNamespaces(u"urn:x");
    message.Assign(&derived); // a descendant is an instance of the class
    EXPECT_EQ(message.DefaultNamespaces(), u"urn:x");
    try {
        // An instance of the parent class is refused with an EROException that names both classes.
        derived.Assign(&message);
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Cannot Assign a TSoapLikeMessage to a TTestMessage");
    }
}

TEST_F(ROMessageTest, ReadersAreUnlinkedWhenTheyGo) {
    TTestMessage message;
    {
        TPlainReader reader(nullptr);
        message.SetRODLReader(&reader);
        EXPECT_EQ(message.RODLReader(), &reader);
    }
    // Destroying the reader clears the message's pointer to it.
    EXPECT_EQ(message.RODLReader(), nullptr);
}

TEST_F(ROMessageTest, RttiReaderComesFromTheProcessWideClass) {
    TTestMessage message;
    // Without a configured class there is no RTTI reader.
    EXPECT_EQ(GetRttiRODLReader(message), nullptr);
    // Only reader classes are accepted; a message class raises EArgumentException.
    EXPECT_THROW(SetRttiRODLReaderClass(&TTestMessage::StaticClassInfo()), EArgumentException);
    SetRttiRODLReaderClass(&TTestRttiReader::StaticClassInfo());
    TPlainReader base(nullptr);
    message.SetRODLReader(&base);
    // The created reader is owned by the message, wraps the message's current reader as its base,
    // and is returned again by later calls.
    TROCustomRODLReader* reader = GetRttiRODLReader(message);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Owner(), &message);
    EXPECT_EQ(static_cast<TTestRttiReader*>(reader)->BaseRODLReader(), &base);
    EXPECT_EQ(GetRttiRODLReader(message), reader);
    // Clears the process-wide class so that no later test inherits it.
    SetRttiRODLReaderClass(nullptr);
}

TEST_F(ROMessageTest, MessageClassesAndUrlSchemes) {
    // Registering twice keeps a single entry, and the class becomes findable by name.
    RegisterMessageClass(&TTestMessage::StaticClassInfo());
    RegisterMessageClass(&TTestMessage::StaticClassInfo());
    const std::vector<TClass> classes = MessageClasses();
    EXPECT_EQ(std::count(classes.begin(), classes.end(), &TTestMessage::StaticClassInfo()), 1);
    EXPECT_EQ(GetClass(u"TTestMessage"), &TTestMessage::StaticClassInfo());
    UnRegisterClass(&TTestMessage::StaticClassInfo());

    TROUrlSchemaParser* parser = UrlSchemaParser();
    ASSERT_NE(parser, nullptr);
    parser->SetMessageHandler(u"soap", &TTestMessage::StaticClassInfo());
    // Scheme lookup ignores case, unknown schemes give null, and setting the same scheme in other
    // case replaces its handler.
    EXPECT_EQ(parser->MessageHandler(u"SOAP"), &TTestMessage::StaticClassInfo());
    EXPECT_EQ(parser->MessageHandler(u"bin"), nullptr);
    parser->SetMessageHandler(u"Soap", &TSoapLikeMessage::StaticClassInfo());
    EXPECT_EQ(parser->MessageHandler(u"soap"), &TSoapLikeMessage::StaticClassInfo());
    // Finalizing drops the parser; reinitializing makes a fresh one without earlier handlers and
    // leaves the core ready for TearDown.
    FinalizeRemotingCore();
    EXPECT_EQ(UrlSchemaParser(), nullptr);
    InitializeRemotingCore();
    EXPECT_EQ(UrlSchemaParser()->MessageHandler(u"soap"), nullptr);
}

} // namespace
} // namespace vgl
