// Event repositories, writers and the registry: the calling protocol, the reading of a store's
// output and the life of repositories under concurrent readers.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <set>
#include <thread>

#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/xml_document.h"
#include "remoting/server/ro_event_repository.h"
#include "remoting/server/ro_server.h"
#include "remoting/server/ro_xml_serializer.h"
#include "tests/remoting/server/ro_memory_event_repository.h"
#include "tests/remoting/server/ro_memory_session_manager.h"
#include "tests/remoting/server/ro_server_test_service.h"

namespace vgl::srvtest {
namespace {

/// A repository with a message and a session manager, named "Events".
struct Fixture {
    // Message and Manager are declared before Repository, so the repository is destroyed first and
    // never points to freed members.
    TTestXmlMessage Message;
    TMemorySessionManager Manager;
    TMemoryEventRepository Repository{nullptr};
    Fixture() {
        Repository.SetName(u"Events");
        Repository.SetMessage(&Message);
        Repository.SetSessionManager(&Manager);
    }
};

TEST(EventRepositoryTest, PropertiesAreCheckedBeforeAnySessionEvent) {
    TTestXmlMessage message;
    TMemoryEventRepository repository(nullptr);
    repository.SetName(u"Events");
    int before = 0;
    repository.OnBeforeAddSession = [&](TROEventRepository*, const TGUID&) { ++before; };
    repository.SetMessage(&message);
    // The properties are checked before OnBeforeAddSession fires, so a failed check fires no event
    // and before stays 0.
    try {
        repository.AddSession(CreateGUID());
        FAIL() << "no failure";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Events.SessionManager must be assigned.");
    }
    EXPECT_EQ(before, 0);

    {
        TMemorySessionManager manager;
        repository.SetSessionManager(&manager);
        // With the session manager set but no message, the message check fails instead, for
        // RemoveSession as well.
        repository.SetMessage(nullptr);
        try {
            repository.RemoveSession(CreateGUID());
            FAIL() << "no failure";
        } catch (const EROException& e) {
            EXPECT_EQ(e.Message(), u"Events.Message must be assigned.");
        }
        repository.SetMessage(&message);
        repository.AddSession(CreateGUID());
        EXPECT_EQ(before, 1);
    }
    // The freed manager is forgotten.
    EXPECT_EQ(repository.SessionManager(), nullptr);
}

TEST(EventRepositoryTest, AfterEventsFireWhenTheStoreFails) {
    Fixture f;
    std::vector<String> seen;
    f.Repository.OnBeforeRemoveSession = [&](TROEventRepository*, const TGUID&) { seen.push_back(u"before"); };
    f.Repository.OnAfterRemoveSession = [&](TROEventRepository* sender, const TGUID&) {
        EXPECT_EQ(sender, &f.Repository);
        seen.push_back(u"after");
    };
    const TGUID id = CreateGUID();
    f.Repository.AddSession(id);
    // The store is made to fail: the after event still fires, and then the error reaches the
    // caller.
    f.Repository.FailRemove = true;
    EXPECT_THROW(f.Repository.RemoveSession(id), EROException);
    EXPECT_EQ(seen, (std::vector<String>{u"before", u"after"}));
    EXPECT_EQ(f.Repository.Queued(id), 0);
}

TEST(EventRepositoryTest, StoredEventsReachTheSelectedSessionsOnce) {
    Fixture f;
    const TGUID sender = CreateGUID(), a = CreateGUID(), b = CreateGUID();
    for (const TGUID& id : {sender, a, b})
        f.Repository.AddSession(id);
    TROBinaryMemoryStream event(AnsiString("evt"));
    // The first store excludes the sender, so a and b get it. The second excludes the list holding
    // only a, so sender and b get it. That makes a = 1, b = 2, sender = 1, and a second fetch for
    // b is empty because a fetch removes what it hands out.
    f.Repository.StoreEventData(sender, event, true, false, String());
    f.Repository.StoreEventData(sender, event, false, true, GUIDToString(a));

    TROEventDataArray events;
    f.Repository.GetEventDataEx(a, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->Data().GetSize(), 3);
    EXPECT_EQ(std::memcmp(events[0]->Data().Memory(), "evt", 3), 0);
    f.Repository.GetEventDataEx(b, events);
    EXPECT_EQ(events.size(), 2u);
    f.Repository.GetEventDataEx(sender, events);
    EXPECT_EQ(events.size(), 1u);
    f.Repository.GetEventDataEx(b, events);
    EXPECT_TRUE(events.empty());
}

// ---- Reading a store's output ------------------------------------------------------------------

struct OutputCase {
    const char* Name;
    // Written with WriteLE before Tail, in order.
    std::vector<std::uint32_t> Words; // little-endian 32-bit values, then Tail
    std::string Tail;
    // What the store output reports as its entry count.
    std::int32_t Count;
    std::vector<std::int64_t> Sizes; // expected entry sizes; ignored when Raises
    bool Raises;
};

class EventDataExTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(EventDataExTest, GivesTheEntriesTheBytesHold) {
    const OutputCase& c = GetParam();
    Fixture f;
    // Output stands in for the store's output: it writes the case's bytes and returns its count.
    f.Repository.Output = [&](TStream& target) {
        for (std::uint32_t w : c.Words)
            TMemoryEventRepository::WriteLE(target, w);
        if (!c.Tail.empty())
            target.WriteBuffer(c.Tail.data(), std::int64_t(c.Tail.size()));
        return c.Count;
    };
    TROEventDataArray events;
    if (c.Raises) {
        EXPECT_THROW(f.Repository.GetEventDataEx(CreateGUID(), events), EROInvalidStream);
        EXPECT_TRUE(events.empty());
        return;
    }
    f.Repository.GetEventDataEx(CreateGUID(), events);
    std::vector<std::int64_t> sizes;
    for (const auto& e : events)
        sizes.push_back(e->Data().GetSize());
    EXPECT_EQ(sizes, c.Sizes);
}

// Read against the cases, the bytes are a leading 32-bit value, then for each entry a 32-bit
// length and that many bytes. For example, ThreeAndZeroBytes is value 2, length 3 "abc", then
// length 0 from the four zero bytes, giving {3, 0}. Bytes that end early stop the reading without
// an error, as in ShortSkippedValue and HugeCountFewEntries. A negative count, extra entries, a
// length past the end or a negative length raises.
INSTANTIATE_TEST_SUITE_P(
    Stores, EventDataExTest,
    ::testing::Values(OutputCase{"Nothing", {}, "", 0, {}, false},
                      OutputCase{"ThreeAndZeroBytes", {2, 3}, std::string("abc\0\0\0\0", 7), 2, {3, 0}, false},
                      OutputCase{"ShortSkippedValue", {}, "ab", 5, {}, false},
                      OutputCase{"HugeCountFewEntries", {1, 1}, "x", INT_MAX, {1}, false},
                      OutputCase{"NegativeCount", {0, 1}, "x", INT_MIN, {}, true},
                      OutputCase{"MoreEntriesThanCount", {0, 1}, std::string("x\1\0\0\0y", 6), 1, {}, true},
                      OutputCase{"LengthPastTheEnd", {1, 100}, "xyz", 1, {}, true},
                      OutputCase{"NegativeLength", {1, 0x80000000u}, "", 1, {}, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Proxies, writers and the registry ------------------------------------------------------

class TTestWriter : public TROEventWriter {
public:
    using TROEventWriter::TROEventWriter;
};

TEST(EventRepositoryTest, RegisteredWriterClassesAreHandedOutByGuid) {
    Fixture f;
    const TGUID sink = CreateGUID(), other = CreateGUID();
    // The factory gets the repository's message and the repository itself; the writer is looked up
    // by GUID.
    RegisterEventWriterClass(sink, [](const std::shared_ptr<IROMessage>& m, IROEventRepository* r) {
        return std::make_shared<TTestWriter>(m, r);
    });
    std::shared_ptr<IROEventWriter> writer = f.Repository.GetEventWriter(sink);
    ASSERT_NE(writer, nullptr);
    auto* concrete = dynamic_cast<TTestWriter*>(writer.get());
    ASSERT_NE(concrete, nullptr);
    EXPECT_EQ(concrete->Repository(), &f.Repository);
    EXPECT_EQ(concrete->Message().get(), static_cast<IROMessage*>(&f.Message));
    // A new writer clones the message, excludes the sender and uses the session list as an include
    // list.
    EXPECT_TRUE(concrete->CloneMessage());
    EXPECT_TRUE(writer->GetExcludeSender());
    EXPECT_FALSE(writer->GetExcludeSessionList());
    // The list keeps names sorted and drops duplicates: b, a, b gives two entries with "a" first.
    concrete->SessionList().Add(u"b");
    concrete->SessionList().Add(u"a");
    concrete->SessionList().Add(u"b");
    EXPECT_EQ(writer->GetSessionList().Count(), 2);
    EXPECT_EQ(writer->GetSessionList()[0], u"a");

    std::shared_ptr<IROEventWriter> queried;
    // Each query builds a new writer, so it differs from the one handed out before. An unknown
    // GUID gives false and clears the out parameter.
    EXPECT_TRUE(f.Repository.QueryEventWriter(sink, queried));
    EXPECT_NE(queried, writer);
    EXPECT_FALSE(f.Repository.QueryEventWriter(other, queried));
    EXPECT_EQ(queried, nullptr);
    EXPECT_EQ(f.Repository.GetEventWriter(other), nullptr);

    // A writer is handed out only by a repository with its properties set.
    f.Repository.SetSessionManager(nullptr);
    EXPECT_THROW(f.Repository.GetEventWriter(sink), EROException);
    UnregisterEventWriterClass(sink);
    EXPECT_EQ(FindEventWriterClass(sink), nullptr);
}

TEST(EventRepositoryTest, ProxyWithoutMessageFails) {
    try {
        // The constructor checks for a message and raises before anything else.
        TROEventWriter writer(nullptr, nullptr);
        FAIL() << "no failure";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Message is nil");
    }
}

TEST(EventRepositoryTest, EventDataCountsItsHolders) {
    TROBinaryMemoryStream source(AnsiString("abc"));
    // TROEventData keeps its own bytes: clearing the source leaves the size at 3. The count starts
    // at 1, and the last RemoveRef frees the object.
    auto* data = new TROEventData(source);
    source.Clear();
    EXPECT_EQ(data->Data().GetSize(), 3);
    EXPECT_EQ(data->AddRef(), 2);
    EXPECT_EQ(data->RemoveRef(), 1);
    EXPECT_EQ(data->RemoveRef(), 0); // freed (asan sees a leak or a double free otherwise)
}

TEST(EventRepositoryTest, LiveRepositoriesAreListedInOrder) {
    const std::int32_t before = GetEventRepositoryCount();
    auto first = std::make_unique<TMemoryEventRepository>(nullptr);
    auto second = std::make_unique<TMemoryEventRepository>(nullptr);
    EXPECT_EQ(GetEventRepositoryCount(), before + 2);
    {
        // Repositories are listed in creation order, so the two newest are last. The uses are
        // released at the end of the block, before first is reset.
        std::vector<TROEventRepositoryUse> uses = UseEventRepositories();
        ASSERT_GE(uses.size(), 2u);
        EXPECT_EQ(uses[uses.size() - 2].Get(), first.get());
        EXPECT_EQ(uses.back().Get(), second.get());
    }
    first.reset();
    EXPECT_EQ(GetEventRepositoryCount(), before + 1);

    const bool started = EventRegistryStarted();
    // Start and Stop nest: after two starts and one stop the registry is still running, and the
    // second stop restores its earlier state.
    StartEventRegistry();
    StartEventRegistry();
    StopEventRegistry();
    EXPECT_TRUE(EventRegistryStarted());
    StopEventRegistry();
    EXPECT_EQ(EventRegistryStarted(), started);
}

// ---- Concurrency -------------------------------------------------------------------------------

/// The events a poll through the server hands out for the client, as texts.
std::vector<std::string> Poll(const TTestXmlMessage& aPrototype, const TGUID& aClientID) {
    // Each poll works on its own clone of the prototype, so concurrent polls don't share message
    // state.
    std::shared_ptr<IROMessage> message = TROMessage::CreateRefCountedClone(aPrototype);
    // The call's type attribute and client id are passed through as written.
    std::unique_ptr<TMemoryStream> in =
        TextStream(u"<Call service=\"\" method=\"\" type=\"6\" clientid=\"" + GUIDToString(aClientID) +
                   u"\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>");
    TMemoryStream out;
    TROResponseOptions options;
    const bool ok = ServerProcessMessage(message, std::make_shared<TTestTransport>(), *in, out, options, true);
    EXPECT_TRUE(ok) << StringToUtf8(StreamText(out));
    std::vector<std::string> texts;
    if (!ok)
        return texts;
    IXMLDocumentPtr doc = CreateROXmlDocument();
    doc->SetXML(StreamText(out));
    TROXMLSerializer reader(doc->GetDocumentNode());
    std::int64_t count = 0;
    // The answer holds MessageCount and then one binary per event, named "Message_0", "Message_1"
    // and so on.
    reader.ReadInteger(u"MessageCount", otSLong, count, -1);
    for (std::int64_t i = 0; i < count; ++i) {
        std::unique_ptr<TObject> read;
        reader.ReadBinary(u"Message_" + IntToStr(i), read, -1);
        auto* bytes = dynamic_cast<TROBinaryMemoryStream*>(read.get());
        EXPECT_NE(bytes, nullptr);
        if (bytes)
            texts.push_back(StringToUtf8(StreamText(*bytes)));
    }
    return texts;
}

// A poll passes over a repository not set up yet (no session manager, or no message) and hands
// out what the others hold, in their order around it.
TEST(EventRepositoryTest, APollPassesOverARepositoryNotSetUp) {
    Fixture f;
    const TGUID id = CreateGUID();
    f.Repository.AddSession(id);
    // noManager lacks a session manager and noMessage lacks a message, so the poll must pass over
    // both.
    TMemoryEventRepository noManager(nullptr);
    noManager.SetMessage(&f.Message);
    TMemoryEventRepository noMessage(nullptr);
    noMessage.SetSessionManager(&f.Manager);
    Fixture later;
    later.Repository.AddSession(id);
    TROBinaryMemoryStream first{AnsiString("first")}, second{AnsiString("second")};
    // A sender of GUID_NULL with no exclusions sends the event only to id.
    f.Repository.StoreEventData(GUID_NULL, first, false, false, GUIDToString(id));
    later.Repository.StoreEventData(GUID_NULL, second, false, false, GUIDToString(id));
    EXPECT_EQ(Poll(f.Message, id), (std::vector<std::string>{"first", "second"}));
    // Each event is handed out once, so the second poll finds nothing.
    EXPECT_TRUE(Poll(f.Message, id).empty());
}

TEST(EventRepositoryTest, EveryStoredEventIsFetchedOnceWhileRepositoriesComeAndGo) {
    // Each of the 16 clients stores 60 events of its own while two threads keep creating and
    // destroying repositories that take part in polls.
    constexpr int Clients = 16, Rounds = 60, ChurnRounds = 150;
    Fixture f;
    std::vector<TGUID> ids(Clients);
    for (TGUID& id : ids) {
        id = CreateGUID();
        f.Repository.AddSession(id);
    }
    std::vector<std::multiset<std::string>> received(Clients);
    std::atomic<bool> stop{false};
    std::vector<std::thread> churn;
    for (int c = 0; c < 2; ++c)
        churn.emplace_back([&] {
            // stop ends the churn once the clients are done, even before 150 rounds.
            for (int n = 0; n < ChurnRounds && !stop.load(); ++n) {
                TMemoryEventRepository passing(nullptr);
                passing.SetMessage(&f.Message);
                passing.SetSessionManager(&f.Manager);
                passing.AddSession(ids[std::size_t(n) % ids.size()]);
                std::this_thread::yield();
            }
        });
    std::vector<std::thread> clients;
    for (int t = 0; t < Clients; ++t)
        clients.emplace_back([&, t] {
            const TGUID& id = ids[std::size_t(t)];
            auto take = [&](bool poll) {
                if (poll) {
                    for (std::string& text : Poll(f.Message, id))
                        received[std::size_t(t)].insert(std::move(text));
                    return;
                }
                TROEventDataArray events;
                f.Repository.GetEventDataEx(id, events);
                for (const auto& e : events)
                    received[std::size_t(t)].insert(std::string(reinterpret_cast<const char*>(e->Data().Memory()),
                                                                std::size_t(e->Data().GetSize())));
            };
            for (int n = 0; n < Rounds; ++n) {
                const std::string text = std::to_string(t) + ":" + std::to_string(n);
                TROBinaryMemoryStream event{AnsiString(text.c_str())};
                f.Repository.StoreEventData(GUID_NULL, event, false, false, GUIDToString(id));
                // Every third round takes events, alternating between a server poll and a direct
                // read: n = 2 polls, n = 5 reads, n = 8 polls.
                if (n % 3 == 2)
                    take(n % 2 == 0);
            }
            // A final direct read drains what the last store left behind.
            take(false);
        });
    for (std::thread& t : clients)
        t.join();
    stop = true;
    for (std::thread& t : churn)
        t.join();
    for (int t = 0; t < Clients; ++t) {
        const auto& got = received[std::size_t(t)];
        // received is a multiset, so an event handed out twice would show up as a count of 2. Each
        // client writes only its own slot, so no lock is needed.
        EXPECT_EQ(got.size(), std::size_t(Rounds)) << "client " << t;
        for (int n = 0; n < Rounds; ++n)
            EXPECT_EQ(got.count(std::to_string(t) + ":" + std::to_string(n)), 1u) << "client " << t << " event " << n;
    }
}

} // namespace
} // namespace vgl::srvtest
