// The client channel through a scripted channel: answers, failures and a send that waits at a
// gate until the test opens it.

#include "remoting/core/ro_transport_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/initialization.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_login_provider.h"
#include "remoting/core/ro_message.h"
#include "remoting/core/ro_url_schema.h"
#include "remoting/core/rodl_model.h"
#include "tests/support/rows.h"

namespace vgl {
namespace {

using namespace std::chrono_literals;

// Copies the whole stream into a string whatever its current position, then rewinds to 0 so the
// stream can be read again from the start. A zero-size stream gives an empty string and is never
// read.
std::string StreamBytes(TStream& aStream) {
    std::string bytes(std::size_t(aStream.GetSize()), '\0');
    aStream.SetPosition(0);
    if (!bytes.empty())
        aStream.ReadBuffer(bytes.data(), std::int64_t(bytes.size()));
    aStream.SetPosition(0);
    return bytes;
}

/// Answers each request through Script (host of the target, request bytes); a send may wait at
/// the gate. Records the host of every send.
class TScriptedChannel : public TROTransportChannel {
    VGL_CLASS(TScriptedChannel, TROTransportChannel)
    explicit TScriptedChannel(TComponent* aOwner = nullptr) : TROTransportChannel(aOwner) {}
    // Opens the gate before FinishWork. A send still held at a closed gate would otherwise never
    // return, and FinishWork waits for it.
    ~TScriptedChannel() override {
        Open();
        FinishWork();
    }

    // Gets the host of the target URL at the time of the send and the full request bytes. Its
    // return value becomes the response, and anything it throws leaves IntDispatch as the send's
    // failure. When unset, every send answers "OK".
    std::function<std::string(const String& aHost, const std::string& aRequest)> Script;

    // Only sends that reach the gate after this call are held. Sends already past it run on.
    void CloseGate() {
        std::lock_guard lock(fLock);
        fGateClosed = true;
    }
    // notify_all wakes held sends and WaitForWaiting callers alike, since both wait on fChanged.
    void Open() {
        std::lock_guard lock(fLock);
        fGateClosed = false;
        fChanged.notify_all();
    }
    /// Waits until n sends are at the gate at once.
    bool WaitForWaiting(int n) {
        // Gives up after five seconds and returns false, so an ASSERT on it fails instead of
        // hanging the test. The predicate reads fWaiting under the same lock IntDispatch uses to
        // change it.
        std::unique_lock lock(fLock);
        return fChanged.wait_for(lock, 5s, [&] { return fWaiting >= n; });
    }
    std::vector<String> Hosts() const {
        std::lock_guard lock(fLock);
        return fHosts;
    }
    // The highest number of sends ever held at the gate together. It is 1 when sends never
    // overlap.
    int MostAtOnce() const {
        std::lock_guard lock(fLock);
        return fMostAtOnce;
    }

protected:
    // The host is read from TargetUrl on each send, so it reflects whichever locator or base
    // target the channel is using for this attempt. The host is recorded before the gate, so a
    // held send already shows in Hosts.
    void IntDispatch(TStream& aRequest, TStream& aResponse) override {
        const String host = TROUri(TargetUrl()).Host();
        {
            std::unique_lock lock(fLock);
            fHosts.push_back(host);
            ++fWaiting;
            fMostAtOnce = std::max(fMostAtOnce, fWaiting);
            fChanged.notify_all();
            // fWaiting is lowered only after the gate opens, so WaitForWaiting(n) sees every send
            // held at once. With the gate open the predicate is true and the wait returns at once.
            fChanged.wait(lock, [&] { return !fGateClosed; });
            --fWaiting;
        }
        // Runs outside the lock, so thread-safe sends can answer concurrently and a throwing
        // Script leaves no mutex held.
        const std::string answer = Script ? Script(host, StreamBytes(aRequest)) : "OK";
        aResponse.WriteBuffer(answer.data(), std::int64_t(answer.size()));
    }

private:
    // mutable so the const readers Hosts and MostAtOnce can lock it.
    mutable std::mutex fLock;
    std::condition_variable fChanged;
    bool fGateClosed = false;
    int fWaiting = 0;
    int fMostAtOnce = 0;
    std::vector<String> fHosts;
};

VGL_DEFINE_CLASS(TScriptedChannel) {}

/// Writes "call:<name>" and keeps the answer it reads.
class TChannelTestMessage : public TROMessage {
public:
    // The default name "m" produces the request "call:m", which MessageDispatchTest checks on
    // every send.
    explicit TChannelTestMessage(String aName = u"m") : fName(std::move(aName)) {}
    // Truncates first so the stream holds only this text, and rewinds so the reader starts at its
    // beginning.
    void WriteToStream(TStream& aStream) override {
        const std::string text = "call:" + StringToUtf8(fName);
        aStream.SetSize(0);
        aStream.WriteBuffer(text.data(), std::int64_t(text.size()));
        aStream.SetPosition(0);
    }
    // Keeps the whole response. Answer stays empty when the dispatch fails before any read, which
    // the failing retry rows check.
    void ReadFromStream(TStream& aStream) override { Answer = StreamBytes(aStream); }
    std::string Answer;

private:
    String fName;
};

// A login provider that records the client ID it is handed, counts logins and reports Succeeds.
// The name "Login1" appears in its error messages.
class TTestLoginProvider : public TROCustomLoginProvider {
public:
    explicit TTestLoginProvider(TComponent* aOwner = nullptr) : TROCustomLoginProvider(aOwner) {
        SetName(u"Login1");
        SetServiceName(u"LoginService");
    }
    void SetClientID(const TGUID& aClientID) override { ClientID = aClientID; }
    bool Login() override {
        // The base Login runs first so its property checks still apply; an empty ServiceName makes
        // it throw before Logins is raised.
        TROCustomLoginProvider::Login();
        ++Logins;
        return Succeeds;
    }
    TGUID ClientID{};
    bool Succeeds = false;
    int Logins = 0;
};

// DisableOnFailure defaults to true, so a failing locator is switched off. The all-fail test
// passes false to keep all three enabled.
TROServerLocator* AddLocator(TROTransportChannel& aChannel, const String& aHost, bool aDisableOnFailure = true) {
    TROServerLocator* locator = aChannel.ServerLocators().Add();
    locator->SetHost(aHost);
    locator->SetDisableOnFailure(aDisableOnFailure);
    return locator;
}

// A synchronous round trip through a fresh request and response. Exceptions from Dispatch reach
// the caller.
std::string Send(TROTransportChannel& aChannel, const std::string& aText = "x") {
    TMemoryStream request, response;
    request.WriteBuffer(aText.data(), std::int64_t(aText.size()));
    aChannel.Dispatch(request, response);
    return StreamBytes(response);
}

class TransportChannelTest : public ::testing::Test {
protected:
    // Runs once before any test of the suite, ahead of the first channel being built.
    static void SetUpTestSuite() { InitializeRemotingCore(); }
};

// ---- Locators -----------------------------------------------------------------------------

struct DisplayCase {
    const char* Name;
    const char16_t* Host;
    std::int32_t Port;
    bool Enabled;
    bool LoadBalancing;
    bool DisableOnFailure;
    // Probing options shown at the end of the display name, comma-joined in declaration order.
    TROProbingOptions Options;
    // For example, a disabled "srv" on port 0 shows "(Disabled) srv" with no ":port".
    const char16_t* Expected;
};

class LocatorDisplayNameTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(LocatorDisplayNameTest, NamesTheLocator) {
    const DisplayCase& c = GetParam();
    TROServerLocatorCollection locators(nullptr);
    TROServerLocator* locator = locators.Add();
    locator->SetHost(c.Host);
    locator->SetPort(c.Port);
    locator->SetEnabled(c.Enabled);
    locator->SetLoadBalancingServer(c.LoadBalancing);
    locator->SetDisableOnFailure(c.DisableOnFailure);
    locator->SetProbingOptions(c.Options);
    EXPECT_EQ(locator->GetDisplayName(), c.Expected);
}

// Rows trace the name format. "srv", 8099, all flags and options gives "srv:8099 LBS, Disable On
// Failure, " followed by the four options. A blank host counts as disabled even with Enabled true
// and shows "!!Empty!!". Without Disable On Failure, "non-LBS" is followed by a lone comma before
// the options.
INSTANTIATE_TEST_SUITE_P(
    Locators, LocatorDisplayNameTest,
    ::testing::Values(
        DisplayCase{"Defaults", u"srv", 8099, true, true, true, AllProbingOptions,
                    u"srv:8099 LBS, Disable On Failure, "
                    u"poProbeWhenEnabled,poProbeWhenDisabled,poEnableIfProbeSucceeded,poDisableIfProbeFailed"},
        DisplayCase{"EmptyHostIsDisabled",
                    u"  ",
                    0,
                    true,
                    false,
                    false,
                    {poProbeWhenEnabled},
                    u"(Disabled) !!Empty!! non-LBS,, poProbeWhenEnabled"},
        DisplayCase{
            "DisabledNoOptions", u"srv", 0, false, true, true, {}, u"(Disabled) srv LBS, Disable On Failure, "}),
    [](const auto& info) { return std::string(info.param.Name); });

// Host and dispatcher are trimmed, and a negative port leaves the previous one. A host that
// carries a scheme and port is split into them. OnEnabledChanged fires only on a real change: the
// locator starts enabled, so only SetEnabled(false) counts. SetTargetUri splits a URI back into
// host, port and dispatcher.
TEST(ServerLocatorTest, HostPortAndDispatcherShapeTheAddress) {
    TROServerLocatorCollection locators(nullptr);
    TROServerLocator* locator = locators.Add();
    locator->SetHost(u" srv ");
    locator->SetPort(8099);
    locator->SetPort(-5);
    locator->SetHTTPDispatcher(u" SOAP ");
    EXPECT_EQ(locator->Host(), u"srv");
    EXPECT_EQ(locator->Port(), 8099) << "a negative port is ignored";
    EXPECT_EQ(locator->TargetUri().URI(), u"srv:8099/SOAP");
    locator->SetHost(u"https://Other:9/x");
    EXPECT_EQ(locator->TargetUri().Protocol(), u"https");
    EXPECT_EQ(locator->TargetUri().Port(), 9);
    int changes = 0;
    locator->OnEnabledChanged = [&](TROServerLocator*) { ++changes; };
    locator->SetEnabled(true);
    locator->SetEnabled(false);
    EXPECT_EQ(changes, 1);
    TROUri plain(u"h2:81/p");
    locator->SetTargetUri(plain);
    EXPECT_EQ(locator->Host(), u"h2");
    EXPECT_EQ(locator->Port(), 81);
    EXPECT_EQ(locator->HTTPDispatcher(), u"p");
}

// Arguments are the current index, whether only balancing servers count, and a stop index. The
// search starts after the current index, wraps, and skips disabled locators and, when asked,
// non-balancing ones. It returns -1 when nothing qualifies.
TEST(ServerLocatorTest, GetNextLocatorVisitsEachOnceAndEnds) {
    TROServerLocatorCollection locators(nullptr);
    EXPECT_EQ(locators.GetNextLocator(-1, false, -1), -1) << "an empty collection";
    for (const char16_t* host : {u"a", u"b", u"c"})
        locators.Add()->SetHost(host);
    locators.Items(1)->SetLoadBalancingServer(false);
    EXPECT_EQ(locators.GetNextLocator(-1, false, -1), 0);
    // From 0, b is skipped as non-balancing and c at 2 is found.
    EXPECT_EQ(locators.GetNextLocator(0, true, 0), 2) << "b is no balancing server";
    EXPECT_EQ(locators.GetNextLocator(2, false, 2), 0) << "wraps";
    locators.Items(0)->SetEnabled(false);
    // From 2 the search wraps: a is disabled and b is non-balancing, so it reaches c, the stop
    // index, which qualifies.
    EXPECT_EQ(locators.GetNextLocator(2, true, 2), 2) << "the stop index itself qualifies";
    EXPECT_EQ(locators.GetNextLocator(1, false, 2), 2) << "ends at the stop index";
    locators.DisableAll();
    EXPECT_EQ(locators.GetNextLocator(-1, false, -1), -1) << "no qualifying locator, with a stop never met";
    // Everything disabled: the search from 1 reaches the stop index 1 without a match and returns
    // -1.
    EXPECT_EQ(locators.GetNextLocator(1, true, 1), -1);
    locators.EnableAll();
    EXPECT_EQ(locators.GetNextLocator(-1, true, -1), 0);
}

// ---- Balancing and failover ---------------------------------------------------------------

TEST_F(TransportChannelTest, BalancingWalksTheLocatorsInTurn) {
    // With doLoadBalanced each send moves to the next locator. Four sends over three locators go
    // a, b, c, a and leave the balancer index at 0.
    TScriptedChannel channel;
    for (const char16_t* host : {u"a", u"b", u"c"})
        AddLocator(channel, host);
    channel.SetDispatchOptions({doLoadBalanced});
    std::vector<String> assigned;
    // Fires once per send with no exception, naming the locator that will be used, so its list
    // matches the recorded hosts.
    channel.OnServerLocatorAssignment = [&](TROTransportChannel*, TROServerLocator* aLocator, const Exception* e) {
        EXPECT_EQ(e, nullptr);
        assigned.push_back(aLocator->Host());
    };
    for (int i = 0; i < 4; ++i)
        Send(channel);
    EXPECT_EQ(channel.Hosts(), (std::vector<String>{u"a", u"b", u"c", u"a"}));
    EXPECT_EQ(assigned, channel.Hosts());
    EXPECT_EQ(channel.LoadBalancerLocatorIdx(), 0);
    EXPECT_EQ(channel.CurrentLocator(), channel.ServerLocators().Items(0));
}

// a throws, gets disabled because DisableOnFailure is on, and its exception reaches the assignment
// event. Failover then retries on b within the same Dispatch.
TEST_F(TransportChannelTest, AFailingLocatorIsDisabledAndTheNextAnswers) {
    TScriptedChannel channel;
    AddLocator(channel, u"a");
    AddLocator(channel, u"b");
    channel.SetDispatchOptions({doLoadBalanced, doFaultTolerant});
    channel.Script = [](const String& host, const std::string&) -> std::string {
        if (host == u"a")
            throw EROException(u"a is down");
        return "from " + StringToUtf8(host);
    };
    String failure;
    channel.OnServerLocatorAssignment = [&](TROTransportChannel*, TROServerLocator*, const Exception* e) {
        if (e)
            failure = e->Message();
    };
    EXPECT_EQ(Send(channel), "from b");
    EXPECT_FALSE(channel.ServerLocators().Items(0)->Enabled());
    EXPECT_EQ(failure, u"a is down");
    // Balancing now finds only b, so a is not tried again: the hosts read a, b, b.
    EXPECT_EQ(Send(channel), "from b") << "the disabled locator is left out";
    EXPECT_EQ(channel.Hosts(), (std::vector<String>{u"a", u"b", u"b"}));
}

struct TDispatchCase {
    const char* Name;
    bool balanced;
};

class TransportChannelAllFail : public TransportChannelTest, public ::testing::WithParamInterface<TDispatchCase> {};

// Every target fails, so each is tried exactly once and the last failure, from c, is the one
// rethrown. Without balancing the channel's own target "base" comes first; with balancing the walk
// starts at the locators. DisableOnFailure is off, so all three stay enabled.
TEST_P(TransportChannelAllFail, EachIsTriedOnceAndTheFailurePassesOn) {
    const bool balanced = GetParam().balanced;
    TScriptedChannel channel;
    channel.SetTargetUrl(u"scripted://base/x");
    for (const char16_t* host : {u"a", u"b", u"c"})
        AddLocator(channel, host, false);
    channel.SetDispatchOptions(balanced ? TRODispatchOptions{doFaultTolerant, doLoadBalanced}
                                        : TRODispatchOptions{doFaultTolerant});
    channel.Script = [](const String& host, const std::string&) -> std::string {
        throw EROException(host + u" is down");
    };
    try {
        Send(channel);
        FAIL() << "no failure";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"c is down");
    }
    const std::vector<String> expected =
        balanced ? std::vector<String>{u"a", u"b", u"c"} : std::vector<String>{u"base", u"a", u"b", u"c"};
    EXPECT_EQ(channel.Hosts(), expected);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(channel.ServerLocators().Items(i)->Enabled());
    EXPECT_FALSE(channel.Busy()) << "the busy flag is cleared after a failure";
}

const TDispatchCase kDispatchCases[] = {
    {"FaultTolerantOnly", false},
    {"Balanced", true},
};
INSTANTIATE_TEST_SUITE_P(Rows, TransportChannelAllFail, ::testing::ValuesIn(kDispatchCases), test::RowName());

// The only locator is disabled, so the balanced, fault-tolerant send falls back to the channel's
// own URL once. Its failure passes straight on.
TEST_F(TransportChannelTest, WithNoLocatorEnabledTheChannelsOwnTargetIsUsed) {
    TScriptedChannel channel;
    channel.SetTargetUrl(u"scripted://base/x");
    AddLocator(channel, u"a");
    channel.ServerLocators().DisableAll();
    channel.SetDispatchOptions({doFaultTolerant, doLoadBalanced});
    channel.Script = [](const String&, const std::string&) -> std::string { throw EROException(u"down"); };
    EXPECT_THROW(Send(channel), EROException);
    EXPECT_EQ(channel.Hosts(), std::vector<String>{u"base"});
}

// Making a locator current copies its address into TargetUrl. A locator owned by another channel
// is refused, and the current locator stays unchanged.
TEST_F(TransportChannelTest, CurrentLocatorTakesOnlyItsOwn) {
    TScriptedChannel channel, other;
    TROServerLocator* mine = AddLocator(channel, u"https://mine:9/p");
    TROServerLocator* foreign = AddLocator(other, u"x");
    channel.SetCurrentLocator(mine);
    EXPECT_EQ(channel.TargetUrl(), u"https://mine:9/p");
    EXPECT_THROW(channel.SetCurrentLocator(foreign), EROException);
    EXPECT_EQ(channel.CurrentLocator(), mine);
}

// ---- Busy ---------------------------------------------------------------------------------

struct TThreadSafeCase {
    const char* Name;
    bool threadSafe;
};

class TransportChannelEightThreads : public TransportChannelTest,
                                     public ::testing::WithParamInterface<TThreadSafeCase> {};

// The gate holds the first send. A thread-safe channel lets all eight in to wait together.
// Otherwise seven are refused with EROChannelBusy carrying the exact message; a busy error with
// another message counts nowhere, and the counts check fails.
TEST_P(TransportChannelEightThreads, GetAnswersOrBusyUnlessThreadSafe) {
    const bool threadSafe = GetParam().threadSafe;
    TScriptedChannel channel;
    channel.SetThreadSafe(threadSafe);
    channel.CloseGate();
    // Atomic because all eight threads bump the counters concurrently.
    std::atomic<int> answers = 0, busy = 0, other = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            try {
                if (Send(channel) == "OK")
                    ++answers;
            } catch (const EROChannelBusy& e) {
                if (e.Message() == u"Channel is busy. Try again later.")
                    ++busy;
            } catch (...) {
                ++other;
            }
        });
    // Thread-safe: all eight wait at the gate together; otherwise one waits and seven are
    // turned away.
    ASSERT_TRUE(channel.WaitForWaiting(threadSafe ? 8 : 1));
    // Waits for all seven refusals before opening. A thread arriving after the first send finished
    // would otherwise be answered, giving 2 answers and 6 busy.
    if (!threadSafe)
        while (busy < 7)
            std::this_thread::sleep_for(1ms);
    channel.Open();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(answers, threadSafe ? 8 : 1);
    EXPECT_EQ(busy, threadSafe ? 0 : 7);
    EXPECT_EQ(other, 0);
    EXPECT_FALSE(channel.Busy());
    // Busy must be cleared after the held send, so a ninth send is answered.
    EXPECT_EQ(Send(channel), "OK") << "the channel is free again";
}

const TThreadSafeCase kThreadSafeCases[] = {
    {"NotThreadSafe", false},
    {"ThreadSafe", true},
};
INSTANTIATE_TEST_SUITE_P(Rows, TransportChannelEightThreads, ::testing::ValuesIn(kThreadSafeCases), test::RowName());

// ---- Message dispatch: login and exceptions -----------------------------------------------

enum class Failure { Session, Other, Busy };
// Unset means the provider or event handler is not installed at all.
enum class Answer { Unset, No, Yes };

struct RetryCase {
    const char* Name;
    Failure First;
    Answer Provider;
    Answer LoginEvent;
    Answer ExceptionEvent;
    // How many times Script runs: 2 when the dispatch retries after the first failure.
    int ExpectSends;
    bool ExpectSuccess;
    int ExpectLoginEvents;
    int ExpectExceptionEvents;
};

class MessageDispatchTest : public TransportChannelTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(MessageDispatchTest, RetriesAsTheHandlersDecide) {
    const RetryCase& c = GetParam();
    TScriptedChannel channel;
    int sends = 0;
    // Only the first send fails, with the row's exception. Any retry answers "answer".
    channel.Script = [&](const String&, const std::string& request) -> std::string {
        EXPECT_EQ(request, "call:m");
        if (++sends == 1) {
            switch (c.First) {
            case Failure::Session:
                throw EROSessionNotFound(u"no session");
            case Failure::Other:
                throw EROException(u"other");
            case Failure::Busy:
                throw EROChannelBusy(u"busy elsewhere");
            }
        }
        return "answer";
    };
    TTestLoginProvider provider;
    if (c.Provider != Answer::Unset) {
        // SetChannel links both ways; the channel then reports this provider as its login
        // provider.
        provider.SetChannel(&channel);
        provider.Succeeds = c.Provider == Answer::Yes;
        EXPECT_EQ(channel.LoginProvider(), &provider);
    }
    int loginEvents = 0, exceptionEvents = 0;
    if (c.LoginEvent != Answer::Unset)
        channel.OnLoginNeeded = [&](TROTransportChannel*, Exception& e, bool& retry) {
            EXPECT_EQ(e.Message(), u"no session");
            ++loginEvents;
            retry = c.LoginEvent == Answer::Yes;
        };
    if (c.ExceptionEvent != Answer::Unset)
        channel.OnException = [&](TROTransportChannel*, Exception&, bool& retry) {
            ++exceptionEvents;
            retry = c.ExceptionEvent == Answer::Yes;
        };
    TChannelTestMessage message;
    if (c.ExpectSuccess) {
        channel.Dispatch(message);
        EXPECT_EQ(message.Answer, "answer");
    } else {
        EXPECT_THROW(channel.Dispatch(message), EROException);
        EXPECT_EQ(message.Answer, "");
    }
    EXPECT_EQ(sends, c.ExpectSends);
    EXPECT_EQ(loginEvents, c.ExpectLoginEvents);
    EXPECT_EQ(exceptionEvents, c.ExpectExceptionEvents);
    // On a session failure the provider logs in once and receives the message's client ID through
    // SetClientID.
    if (c.Provider != Answer::Unset && c.First == Failure::Session) {
        EXPECT_EQ(provider.Logins, 1);
        EXPECT_EQ(provider.ClientID, message.GetClientID());
    }
}

// Traced rows: when the provider logs in, the retry happens without OnLoginNeeded, giving 2 sends
// and 0 events. A failed login falls to OnLoginNeeded, whose Yes gives 2 sends. A session failure
// never consults OnException. A busy failure passes on whatever every handler would say.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageDispatchTest,
    ::testing::Values(
        RetryCase{"LoginProviderLogsIn", Failure::Session, Answer::Yes, Answer::Yes, Answer::Unset, 2, true, 0, 0},
        RetryCase{"FailedLoginLeavesItToTheEvent", Failure::Session, Answer::No, Answer::Yes, Answer::Unset, 2, true, 1,
                  0},
        RetryCase{"EventDeclines", Failure::Session, Answer::No, Answer::No, Answer::Unset, 1, false, 1, 0},
        RetryCase{"NoHandlerPassesOn", Failure::Session, Answer::Unset, Answer::Unset, Answer::Yes, 1, false, 0, 0},
        RetryCase{"OnExceptionRetries", Failure::Other, Answer::Unset, Answer::Unset, Answer::Yes, 2, true, 0, 1},
        RetryCase{"OnExceptionDeclines", Failure::Other, Answer::Unset, Answer::Unset, Answer::No, 1, false, 0, 1},
        RetryCase{"BusyAlwaysPassesOn", Failure::Busy, Answer::Yes, Answer::Yes, Answer::Yes, 1, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// CheckProperties(true) without a channel fails, naming the component. Login with an empty
// ServiceName fails too. Logout still does not throw.
TEST_F(TransportChannelTest, LoginProviderChecksItsProperties) {
    TTestLoginProvider provider;
    try {
        provider.CheckProperties(true);
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Login1.Channel must be assigned.");
    }
    {
        TScriptedChannel channel;
        provider.SetChannel(&channel);
        provider.SetServiceName(u"");
        try {
            provider.Login();
            FAIL();
        } catch (const EROException& e) {
            EXPECT_EQ(e.Message(), u"Login1.ServiceName must be specified.");
        }
        EXPECT_NO_THROW(provider.Logout());
    }
    // Destroying the channel at the end of the block clears the provider's link to it.
    EXPECT_EQ(provider.Channel(), nullptr) << "the freed channel is detached";
    TScriptedChannel first, second;
    provider.SetChannel(&first);
    provider.SetChannel(&second);
    // Moving the provider to another channel clears the first channel's link.
    EXPECT_EQ(first.LoginProvider(), nullptr);
    EXPECT_EQ(second.LoginProvider(), &provider);
}

// ---- Asynchronous calls -------------------------------------------------------------------

std::shared_ptr<TROAsyncRequest> AsyncCall(const String& aName) {
    // The call name equals the message name, so requests read "call:<name>".
    return std::make_shared<TROAsyncRequest>(std::make_shared<TChannelTestMessage>(aName), aName);
}

// Asynchronous calls go one at a time in queue order. The gate holds the first, and the 20 ms
// pause gives a wrongly parallel queue time to start a second send. After opening, MostAtOnce of 1
// and the ordered "re:call:" answers show serial, in-order handling.
TEST_F(TransportChannelTest, AsynchronousCallsRunOneAtATimeInOrder) {
    TScriptedChannel channel;
    channel.Script = [](const String&, const std::string& request) { return "re:" + request; };
    channel.CloseGate();
    std::vector<std::shared_ptr<TROAsyncRequest>> calls;
    for (const char16_t* name : {u"one", u"two", u"three"}) {
        calls.push_back(AsyncCall(name));
        channel.DispatchAsync(calls.back());
    }
    ASSERT_TRUE(channel.WaitForWaiting(1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(channel.Hosts().size(), 1u) << "the others wait in the queue";
    channel.Open();
    for (auto& call : calls)
        ASSERT_TRUE(call->WaitFor(5000));
    EXPECT_EQ(channel.MostAtOnce(), 1);
    EXPECT_EQ(StreamBytes(*calls[0]->Response()), "re:call:one");
    EXPECT_EQ(StreamBytes(*calls[1]->Response()), "re:call:two");
    EXPECT_EQ(StreamBytes(*calls[2]->Response()), "re:call:three");
    auto event = std::make_shared<TEvent>();
    auto last = AsyncCall(u"four");
    // A completion event, when set, is signalled as the call finishes.
    last->CompletionEvent = event;
    channel.DispatchAsync(last);
    EXPECT_EQ(event->WaitFor(5000), wrSignaled);
}

// The stored failure keeps its dynamic type EROSessionExpired and its message after the worker
// ends. The response stays null, and OnAsyncException runs once with the call.
TEST_F(TransportChannelTest, AFailedAsynchronousCallKeepsACopyOfItsException) {
    TScriptedChannel channel;
    channel.Script = [](const String&, const std::string&) -> std::string { throw EROSessionExpired(u"gone"); };
    int events = 0;
    channel.OnAsyncException = [&](TROTransportChannel*, TROAsyncRequest& call, const Exception& e) {
        EXPECT_EQ(call.CallName(), u"one");
        EXPECT_EQ(e.Message(), u"gone");
        ++events;
    };
    auto call = AsyncCall(u"one");
    channel.DispatchAsync(call);
    ASSERT_TRUE(call->WaitFor(5000));
    ASSERT_NE(call->Failure(), nullptr);
    EXPECT_NE(dynamic_cast<const EROSessionExpired*>(call->Failure()), nullptr);
    EXPECT_EQ(call->Failure()->Message(), u"gone");
    EXPECT_EQ(call->Response(), nullptr);
    EXPECT_EQ(events, 1);
}

TEST_F(TransportChannelTest, ACancelledCallGetsNoResponse) {
    TScriptedChannel channel;
    channel.CloseGate();
    auto first = AsyncCall(u"first");
    auto second = AsyncCall(u"second");
    channel.DispatchAsync(first);
    channel.DispatchAsync(second);
    ASSERT_TRUE(channel.WaitForWaiting(1));
    // Both calls are cancelled before the gate opens. The queued one is never sent, and the held
    // one finishes without a response.
    second->Cancel();
    first->Cancel();
    channel.Open();
    ASSERT_TRUE(first->WaitFor(5000));
    ASSERT_TRUE(second->WaitFor(5000));
    EXPECT_EQ(first->Response(), nullptr) << "cancelled while under way";
    EXPECT_EQ(second->Response(), nullptr);
    EXPECT_EQ(channel.Hosts().size(), 1u) << "the cancelled call was never sent";
}

TEST_F(TransportChannelTest, FreeingTheChannelMidCallWaitsForTheCall) {
    auto channel = std::make_unique<TScriptedChannel>();
    channel->CloseGate();
    auto running = AsyncCall(u"running");
    auto queued = AsyncCall(u"queued");
    channel->DispatchAsync(running);
    channel->DispatchAsync(queued);
    ASSERT_TRUE(channel->WaitForWaiting(1));
    std::atomic<bool> opened = false;
    // opened is set before Open, so a true value after FinishWork shows FinishWork waited rather
    // than returning early.
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        opened = true;
        channel->Open();
    });
    // FinishWork waits for the call at the gate, which the opener lets through.
    channel->FinishWork();
    EXPECT_TRUE(opened);
    opener.join();
    channel.reset();
    EXPECT_TRUE(running->Done());
    // Both the running and the queued call end as done with no response once the channel is gone.
    EXPECT_EQ(running->Response(), nullptr) << "a call whose thread was told to end gets no response";
    EXPECT_TRUE(queued->Done());
    EXPECT_EQ(queued->Response(), nullptr);
}

/// A scripted channel that counts as a network transport, so its address is validated.
class TNetworkChannel : public TScriptedChannel, public IROTCPTransport {
public:
    // Returns itself as the transport object; the client address is left empty.
    TObject* GetTransportObject() override { return this; }
    String GetClientAddress() override { return {}; }
};

// A network channel checks its address. Without fault tolerance the first locator's empty host
// fails with "Host must be set.". With doFaultTolerant the check moves on to the enabled "good"
// locator and makes it current. The plain channel has no address to check.
TEST_F(TransportChannelTest, CheckPropertiesValidatesTheAddressWithFailover) {
    TNetworkChannel channel;
    AddLocator(channel, u"");
    AddLocator(channel, u"good");
    try {
        channel.CheckProperties();
        FAIL() << "no host";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Host must be set.");
    }
    channel.SetDispatchOptions({doFaultTolerant});
    EXPECT_NO_THROW(channel.CheckProperties());
    EXPECT_EQ(channel.CurrentLocator(), channel.ServerLocators().Items(1)) << "the empty locator is never enabled";
    TScriptedChannel plain;
    EXPECT_NO_THROW(plain.CheckProperties()) << "only network transports have an address to check";
}

// ---- Copies, metadata and the registry ----------------------------------------------------

class TOtherChannel : public TROTransportChannel {
    VGL_CLASS(TOtherChannel, TROTransportChannel)
    explicit TOtherChannel(TComponent* aOwner = nullptr) : TROTransportChannel(aOwner) {}

protected:
    // Does nothing; this class exists only as an Assign target outside TScriptedChannel's class
    // line.
    void IntDispatch(TStream&, TStream&) override {}
};

VGL_DEFINE_CLASS(TOtherChannel) {}

// Assign copies options, probe frequency, target URL, locators with their enabled state, and event
// handlers; the copied OnSendStream fires on the copy's send. Assigning into a class outside the
// source's line throws, naming both classes.
TEST_F(TransportChannelTest, AssignCopiesSettingsWithinTheClassLine) {
    TScriptedChannel source;
    source.SetDispatchOptions({doFaultTolerant});
    source.SetProbeFrequency(1234);
    source.SetTargetUrl(u"http://src:81/p");
    AddLocator(source, u"a")->SetEnabled(false);
    int sent = 0;
    source.OnSendStream = [&](TStream&) { ++sent; };
    TScriptedChannel copy;
    copy.Assign(&source);
    EXPECT_EQ(copy.DispatchOptions(), TRODispatchOptions{doFaultTolerant});
    EXPECT_EQ(copy.ProbeFrequency(), 1234);
    EXPECT_EQ(copy.TargetUrl(), u"http://src:81/p");
    ASSERT_EQ(copy.ServerLocators().Count(), 1);
    EXPECT_FALSE(copy.ServerLocators().Items(0)->Enabled());
    Send(copy);
    EXPECT_EQ(sent, 1) << "events are copied";
    TOtherChannel other;
    try {
        other.Assign(&source);
        FAIL();
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Cannot Assign a TOtherChannel to a TScriptedChannel");
    }
}

// RetrieveMetadata sends "RODL" and returns the raw answer. ReadRODLLibrary gives null when that
// answer is not a readable service definition.
TEST_F(TransportChannelTest, ServiceDefinitionRequestAndUnreadableAnswer) {
    TScriptedChannel channel;
    channel.Script = [](const String&, const std::string& request) {
        EXPECT_EQ(request, "RODL");
        return std::string("not xml");
    };
    TMemoryStream response;
    channel.RetrieveMetadata(response);
    EXPECT_EQ(StreamBytes(response), "not xml");
    EXPECT_EQ(channel.ReadRODLLibrary(), nullptr);
}

// The protocol lookup ignores case: "TEST" finds the handler filed as "test", and the created
// channel keeps the URL as given while its URI reports the scheme lowercased.
TEST_F(TransportChannelTest, TheSchemeRegistryMakesTheChannelFiledForTheProtocol) {
    TROUrlSchemaParser* parser = UrlSchemaParser();
    ASSERT_NE(parser, nullptr);
    parser->SetProtocolHandler(u"test", &TScriptedChannel::StaticClassInfo());
    std::unique_ptr<TROTransportChannel> channel = TROTransportChannel::ChannelMatchingTargetUrl(u"TEST://h/x");
    // The filing is removed before any ASSERT, so a failure below cannot leave "test" filed for
    // later tests.
    parser->SetProtocolHandler(u"test", nullptr);
    ASSERT_NE(channel, nullptr);
    EXPECT_NE(dynamic_cast<TScriptedChannel*>(channel.get()), nullptr);
    EXPECT_EQ(channel->TargetUrl(), u"TEST://h/x");
    EXPECT_EQ(channel->TargetUri().Protocol(), u"test");
    EXPECT_EQ(TROTransportChannel::ChannelMatchingTargetUrl(u"test://h/x"), nullptr) << "the filing is gone";
}

} // namespace
} // namespace vgl
