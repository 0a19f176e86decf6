/*
 * Tests the remoting exception family: creating and raising classes by name, the parent of each
 * class, mapping fault names received from a server back to registered classes by namespace, the
 * RaiseError helpers, and class attributes looked up without regard to case. ETestFault and
 * EConcurrentFault are declared here with reflection data from VGL_DEFINE_CLASS, so registration
 * and attribute lookup can be tried on classes outside the family's own set. The fixture brackets
 * each test with InitializeRemotingCore and FinalizeRemotingCore, and the parameterized suites
 * inherit it.
 */
#include "remoting/core/ro_exceptions.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "remoting/core/initialization.h"
#include "remoting/core/ro_binary_memory_stream.h"
#include "tests/support/rows.h"

namespace vgl {

// A fault class of a service, with a class-level attribute of each origin.
class ETestFault : public EROException {
    VGL_CLASS(ETestFault, EROException)
    explicit ETestFault(String message) : EROException(std::move(message)) {}
    // Throws a copy with the static type ETestFault, so catch sites see this class rather than the
    // base.
    [[noreturn]] void Raise() const override { throw *this; }
    // Two own pairs: index 0 is Code=42 and index 1 is namespace=urn:override, which takes
    // precedence over the declared namespace attribute of the same name.
    int GetAttributeCount() const override { return 2; }
    String GetAttributeName(int index) const override { return index == 0 ? u"Code" : u"namespace"; }
    String GetAttributeValue(int index) const override { return index == 0 ? u"42" : u"urn:override"; }
    // Copies the base fields, then Detail only when the source is itself an ETestFault; Clone
    // relies on this to carry Detail over.
    void Assign(const EROException& source) override {
        EROException::Assign(source);
        if (auto* fault = dynamic_cast<const ETestFault*>(&source))
            Detail = fault->Detail;
    }
    String Detail;
};

// Declared attributes: namespace here is overridden by the class's own pair, while soapname is
// reachable only through this declaration.
VGL_DEFINE_CLASS(ETestFault) {
    b.ClassAttribute(u"ROCustomAttribute", u"namespace", u"urn:declared");
    b.ClassAttribute(u"ROCustomAttribute", u"soapname", u"TestFault");
}

// Asked for its attributes by many threads at once, before anyone else asked.
class EConcurrentFault : public EROException {
    VGL_CLASS(EConcurrentFault, EROException)
    explicit EConcurrentFault(String message) : EROException(std::move(message)) {}
    [[noreturn]] void Raise() const override { throw *this; }
};

// One declared attribute that eight threads read first at the same moment, so the first lookup
// happens under contention.
VGL_DEFINE_CLASS(EConcurrentFault) {
    b.ClassAttribute(u"ROCustomAttribute", u"Name", u"Value");
}

namespace {

class ROExceptionsTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeRemotingCore(); }
    void TearDown() override { FinalizeRemotingCore(); }
};

// Runs raise and returns "Class: message" for a caught Exception, or "(nothing raised)" when it
// returns normally; throws not derived from Exception pass through.
template <class F> String MessageOf(F&& raise) {
    try {
        raise();
    } catch (const Exception& e) {
        return e.ClassName() + u": " + e.Message();
    }
    return u"(nothing raised)";
}

TEST_F(ROExceptionsTest, EveryFamilyClassIsCreatedByNameWithItsMessage) {
    for (TClass cls : ROExceptionClasses()) {
        SCOPED_TRACE(StringToUtf8(cls->Name()));
        // Each family class must be built by name as exactly that class, with the message kept
        // unchanged, "%" included.
        std::unique_ptr<Exception> e = CreateException(cls->Name(), u"boom 100%");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->ClassName(), cls->Name());
        EXPECT_EQ(e->Message(), u"boom 100%");
        EXPECT_TRUE(e->InheritsFrom(&EROException::StaticClassInfo()));
        // Raising a by-name exception throws its actual class.
        try {
            // Raise is virtual, so the throw carries the concrete class and the catch by base type
            // still reports the concrete name.
            e->Raise();
        } catch (const EROException& raised) {
            EXPECT_EQ(raised.ClassName(), cls->Name());
        }
    }
}

struct TFamilyCase {
    const char* Name;
    TClass cls;
    TClass parent;
};

class ROExceptionsFamilyTree : public ROExceptionsTest, public ::testing::WithParamInterface<TFamilyCase> {};

TEST_P(ROExceptionsFamilyTree, ParentOfEachClass) {
    const TFamilyCase& c = GetParam();
    EXPECT_EQ(c.cls->Parent(), c.parent) << StringToUtf8(c.cls->Name());
}

// UnknownServiceMethodException and SessionNotFoundException derive from EROUnknownServiceMethod
// and EROSessionNotFound, EROSessionExpired sits under EROSessionNotFound, and the family root
// derives from Exception.
const TFamilyCase kFamilyCases[] = {
    {"ServerException", &EROServerException::StaticClassInfo(), &EROException::StaticClassInfo()},
    {"UnknownServiceMethod", &UnknownServiceMethodException::StaticClassInfo(),
     &EROUnknownServiceMethod::StaticClassInfo()},
    {"UnknownExceptionReceived", &EROUnknownExceptionReceivedFromServer::StaticClassInfo(),
     &EROUnregisteredServerException::StaticClassInfo()},
    {"SessionExpired", &EROSessionExpired::StaticClassInfo(), &EROSessionNotFound::StaticClassInfo()},
    {"SessionNotFound", &SessionNotFoundException::StaticClassInfo(), &EROSessionNotFound::StaticClassInfo()},
    {"UnknownType", &EROUnknownType::StaticClassInfo(), &EROUnknownItem::StaticClassInfo()},
    {"FamilyRoot", &EROException::StaticClassInfo(), &Exception::StaticClassInfo()},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROExceptionsFamilyTree, ::testing::ValuesIn(kFamilyCases), test::RowName());

struct TFaultNameCase {
    const char* Name;
    const char16_t* fault;
    TClass expected; // none: the class for unknown faults
};

class ROExceptionsFaultNames : public ROExceptionsTest, public ::testing::WithParamInterface<TFaultNameCase> {};

TEST_P(ROExceptionsFaultNames, MapBackToRegisteredClasses) {
    const TFaultNameCase& c = GetParam();
    // A null expected in a row stands for the fallback class
    // EROUnknownExceptionReceivedFromServer.
    const TClass expected = c.expected ? c.expected : &EROUnknownExceptionReceivedFromServer::StaticClassInfo();
    EXPECT_EQ(FindExceptionClass(c.fault), expected) << StringToUtf8(c.fault);
}

// Lookup ignores case, so the all-lowercase name still finds SessionNotFoundException, while
// unknown names map to the fallback.
const TFaultNameCase kFaultNameCases[] = {
    {"FamilyClass", u"EROUnknownType", &EROUnknownType::StaticClassInfo()},
    {"NameWithoutCase", u"sessionnotfoundexception", &SessionNotFoundException::StaticClassInfo()},
    {"UnknownName", u"EBarcodeException", nullptr},
    // Known to the class registry, but outside the family.
    {"OutsideTheFamily", u"EConvertError", nullptr},
    // Family classes that opt out of transfer by name.
    {"FamilyRootOptsOut", u"EROException", nullptr},
    {"ServerExceptionOptsOut", u"EROServerException", nullptr},
    // A family class the class registry knows counts as filed in the default namespace.
    {"DefaultNamespace", u"EROChannelBusy", &EROChannelBusy::StaticClassInfo()},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROExceptionsFaultNames, ::testing::ValuesIn(kFaultNameCases), test::RowName());

// An unregistered ETestFault maps to the fallback; once registered under urn:service it is found
// with that namespace second in the list and also with no list; after unregistering it maps to the
// fallback again; removing an unused namespace does nothing; and a class outside the family is
// refused with EArgumentException.
TEST_F(ROExceptionsTest, NamespacesAreSearchedInOrderThenEverywhere) {
    const TClass fault = &ETestFault::StaticClassInfo();
    const TClass unknown = &EROUnknownExceptionReceivedFromServer::StaticClassInfo();
    EXPECT_EQ(FindExceptionClass(u"ETestFault"), unknown);
    RegisterExceptionClass(fault, u"urn:service");
    EXPECT_EQ(FindExceptionClass(u"ETestFault", {u"urn:other", u"urn:service"}), fault);
    EXPECT_EQ(FindExceptionClass(u"ETestFault"), fault);
    UnregisterExceptionClass(fault, u"urn:service");
    EXPECT_EQ(FindExceptionClass(u"ETestFault", {u"urn:service"}), unknown);
    UnregisterExceptionClass(fault, u"urn:never-used"); // nothing to remove
    EXPECT_THROW(RegisterExceptionClass(&EConvertError::StaticClassInfo()), EArgumentException);
}

// The constructor builds the message from method and service, and both names are parsed back out
// of the message, so they survive transfer by name and message and become empty once the text no
// longer reads "Unknown method X for interface Y".
TEST_F(ROExceptionsTest, UnknownServiceMethodReadsItsNamesFromTheMessage) {
    EROUnknownServiceMethod e(u"Foo", u"Bar");
    EXPECT_EQ(e.Message(), u"Unknown method Foo for interface Bar");
    EXPECT_EQ(e.MethodName(), u"Foo");
    EXPECT_EQ(e.ServiceName(), u"Bar");
    // MethodName is reachable by name, so it is a published property.
    EXPECT_EQ(GetStrProp(e, u"MethodName"), u"Foo");

    // The same names come back after the exception travelled by name and message.
    std::unique_ptr<Exception> received = CreateException(u"UnknownServiceMethodException", e.Message());
    auto* typed = dynamic_cast<EROUnknownServiceMethod*>(received.get());
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->ServiceName(), u"Bar");

    e.SetMessage(u"Unknown method Foo of Bar");
    EXPECT_EQ(e.MethodName(), u"");
    EXPECT_EQ(e.ServiceName(), u"");
}

TEST_F(ROExceptionsTest, IncorrectUriHasADefaultMessage) {
    // An empty message is replaced by the default text, both from the constructor and when created
    // by name.
    EXPECT_EQ(EROIncorrectUri(u"").Message(), u"URI can not be parsed");
    EXPECT_EQ(EROIncorrectUri(u"bad host").Message(), u"bad host");
    EXPECT_EQ(CreateException(u"EROIncorrectUri", u"")->Message(), u"URI can not be parsed");
}

struct TRaiseCase {
    const char* Name;
    std::function<void()> raise;
    const char16_t* expected;
};

class ROExceptionsRaise : public ROExceptionsTest, public ::testing::WithParamInterface<TRaiseCase> {};

TEST_P(ROExceptionsRaise, RaisesTheStatedClassAndMessage) {
    const TRaiseCase& c = GetParam();
    EXPECT_EQ(MessageOf(c.raise), c.expected) << c.Name;
}

// EROException is the default class; a class not derived from Exception falls back to
// EROException; RaiseNotSupported puts its argument and a blank before "Not Supported".
const TRaiseCase kRaiseCases[] = {
    {"RaiseErrorFormats", [] { RaiseError(u"Invalid index %d", {7}); }, u"EROException: Invalid index 7"},
    {"RaiseErrorOfClass",
     [] { RaiseErrorOfClass(u"Type \"%s\" not supported", {u"tkRecord"}, &EROUnknownType::StaticClassInfo()); },
     u"EROUnknownType: Type \"tkRecord\" not supported"},
    {"RaiseErrorOfClassWithAClassThatIsNoException",
     [] { RaiseErrorOfClass(u"x", {}, &TROBinaryMemoryStream::StaticClassInfo()); }, u"EROException: x"},
    {"RaiseErrorIfTrue", [] { RaiseErrorIf(true, u"%s!", {u"a"}); }, u"EROException: a!"},
    {"RaiseErrorIfFalse", [] { RaiseErrorIf(false, u"%s!", {u"a"}); }, u"(nothing raised)"},
    {"RaiseErrorOfClassIf", [] { RaiseErrorOfClassIf(true, u"m", {}, &EROChannelBusy::StaticClassInfo()); },
     u"EROChannelBusy: m"},
    // A plain message is used verbatim: "%" is no format character in it.
    {"RaiseErrorMessage", [] { RaiseErrorMessage(u"50% done, %s missing"); }, u"EROException: 50% done, %s missing"},
    {"RaiseErrorMessageIf", [] { RaiseErrorMessageIf(true, u"100%"); }, u"EROException: 100%"},
    {"RaiseNotSupported", [] { RaiseNotSupported(u"IDispatch"); }, u"ENotSupportedException: IDispatch Not Supported"},
    {"RaiseNotSupportedEmpty", [] { RaiseNotSupported(); }, u"ENotSupportedException: Not Supported"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ROExceptionsRaise, ::testing::ValuesIn(kRaiseCases), test::RowName());

TEST_F(ROExceptionsTest, RaiseErrorMessageIfFalseReturnsFalse) {
    // With a false condition nothing is raised and the helper returns false.
    EXPECT_FALSE(RaiseErrorMessageIf(false, u"%s"));
}

TEST_F(ROExceptionsTest, InvalidStreamQuotesTheStartOfTheStream) {
    // RaiseInvalidStream appends two CRs and the stream's first bytes after the formatted message,
    // reading from the start and leaving the position at min(size, 500).
    auto messageFor = [](const std::string& bytes) {
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), std::int64_t(bytes.size()));
        try {
            RaiseInvalidStream(u"Invalid %s", {u"envelope"}, stream);
        } catch (const EROInvalidStream& e) {
            EXPECT_EQ(stream.GetPosition(), std::min<std::int64_t>(std::int64_t(bytes.size()), 500));
            return e.Message();
        }
        return String(u"(nothing raised)");
    };
    EXPECT_EQ(messageFor(""), u"Invalid envelope\r\r");
    // LF and tab become dots while CR is kept, as in the binary stream's readable form.
    EXPECT_EQ(messageFor("<a>\n\r\t</a>"), u"Invalid envelope\r\r<a>.\r.</a>");
    // UTF-8 is decoded first: one character, one dot; other bytes are read as Windows-1252.
    EXPECT_EQ(messageFor("x\xC3\x84y"), u"Invalid envelope\r\rx.y");
    EXPECT_EQ(messageFor("x\xC3y"), u"Invalid envelope\r\rx.y");

    // Of 10,000 bytes only 500 are quoted, so the message ends with byte 499 ('E') and leaves out
    // byte 500 ('Z'): 18 characters of prefix plus 500.
    std::string big(10000, 'q');
    big[499] = 'E';
    big[500] = 'Z';
    const String m = messageFor(big);
    EXPECT_EQ(m.size(), std::size(u"Invalid envelope\r\r") - 1 + 500);
    EXPECT_EQ(m.back(), u'E');
}

TEST_F(ROExceptionsTest, ClassAttributesAreFoundWithoutRegardToCase) {
    const TClass fault = &ETestFault::StaticClassInfo();
    String value = u"stale";
    // Attribute names are matched without regard to case; SoapName comes from the declaration and
    // CODE from the class's own pairs.
    ASSERT_TRUE(EROException::TryGetAttribute(fault, u"SoapName", value));
    EXPECT_EQ(value, u"TestFault");
    ASSERT_TRUE(EROException::TryGetAttribute(fault, u"CODE", value));
    EXPECT_EQ(value, u"42");
    // The class's own pairs override its declared attributes of the same name.
    ASSERT_TRUE(EROException::TryGetAttribute(fault, u"Namespace", value));
    EXPECT_EQ(value, u"urn:override");
    // A miss returns false and replaces the old value with empty text; neither the family root nor
    // EConvertError has a code attribute.
    EXPECT_FALSE(EROException::TryGetAttribute(fault, u"missing", value));
    EXPECT_EQ(value, u"");
    EXPECT_FALSE(EROException::TryGetAttribute(&EROException::StaticClassInfo(), u"code", value));
    EXPECT_FALSE(EROException::TryGetAttribute(&EConvertError::StaticClassInfo(), u"code", value));
}

TEST_F(ROExceptionsTest, ClassAttributesFromManyThreads) {
    std::atomic<int> found = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&found] {
            for (int i = 0; i < 100; ++i) {
                String value;
                if (EROException::TryGetAttribute(&EConcurrentFault::StaticClassInfo(), u"name", value) &&
                    value == u"Value")
                    ++found;
            }
        });
    for (auto& t : threads)
        t.join();
    // Eight threads with 100 lookups each must all succeed: 800.
    EXPECT_EQ(found, 800);
}

TEST_F(ROExceptionsTest, CloneKeepsClassAndWhatAssignCopies) {
    ETestFault fault(u"failed");
    fault.Detail = u"disk full";
    // Clone keeps the concrete class and, through the Assign override, Detail.
    std::unique_ptr<EROException> copy = fault.Clone();
    EXPECT_EQ(copy->ClassName(), u"ETestFault");
    EXPECT_EQ(copy->Message(), u"failed");
    EXPECT_EQ(dynamic_cast<ETestFault&>(*copy).Detail, u"disk full");

    EROSessionExpired expired(u"gone");
    // A family class without its own Assign override still clones as its own class.
    EXPECT_EQ(expired.Clone()->ClassName(), u"EROSessionExpired");
}

TEST_F(ROExceptionsTest, ServerStackTraceIsAPublishedProperty) {
    EROServerException e(u"failed");
    EXPECT_EQ(e.ServerStackTrace(), u"");
    // SetStrProp reaches ServerStackTrace by name, so it is a published property, and it is empty
    // by default.
    SetStrProp(e, u"ServerStackTrace", u"at Foo");
    EXPECT_EQ(e.ServerStackTrace(), u"at Foo");
}

} // namespace
} // namespace vgl
