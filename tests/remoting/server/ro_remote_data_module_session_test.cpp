// The session half of the remote data module, with the in-memory manager of the tests. Calls
// are driven the way the invoker drives them: activation, dispatch information, the operation's
// work, deactivation.

#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/reflection_builder.h"
#include "platform/rtl/synchronize.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/server/ro_remote_data_module.h"
#include "remoting/server/ro_rtti_server.h"
#include "tests/remoting/server/ro_memory_session_manager.h"
#include "tests/remoting/server/ro_server_test_service.h"
#include "tests/support/rows.h"

namespace vgl::srvtest {

// A concrete module registered with the reflection macros. It adds nothing to the base and gives
// the tests an instance to drive.
class TSessionModule : public TRORemoteDataModule {
    VGL_CLASS(TSessionModule, TRORemoteDataModule)
    explicit TSessionModule(TComponent* aOwner = nullptr) : TRORemoteDataModule(aOwner) {}
};
VGL_DEFINE_CLASS(TSessionModule) {}

namespace {

// Gives each n its own client id: Client(0) has D1 = 1 and Client(7) has D1 = 8. D2 is fixed and
// the other fields are left zero.
TGUID Client(int n) {
    TGUID id{};
    id.D1 = std::uint32_t(n + 1);
    id.D2 = 0x5E5;
    return id;
}

// Notifications can arrive from several threads in the concurrency test, so each access to the
// list takes the lock.
class TRecordingListener : public IROSessionsChangesListener {
public:
    void SessionsChangedNotification(const TGUID&, TROSessionsActions anAction, const Variant&) override {
        std::lock_guard lock(fLock);
        Heard.push_back(anAction);
    }
    std::vector<TROSessionsActions> Taken() {
        std::lock_guard lock(fLock);
        // Hands back the actions heard so far and empties the list, so each check sees only what
        // happened since the previous call.
        return std::exchange(Heard, {});
    }

private:
    std::mutex fLock;
    std::vector<TROSessionsActions> Heard;
};

class ModuleSessionTest : public ::testing::Test {
protected:
    ModuleSessionTest() {
        // The listener is registered before the module is bound, so the test hears every session
        // action from the first call on.
        fManager.SetSessionCheckInterval(0);
        fManager.RegisterSessionsChangesListener(fListener);
        fModule.SetName(u"Module");
        fModule.SetSessionManager(&fManager);
    }

    // Each call gets a message built from the prototype and named after the method. The module
    // reads that name, and, as the first test shows, a descriptor call binds no session.
    std::shared_ptr<IROMessage> Message(const String& aName) {
        auto message = TROMessage::CreateRefCountedClone(fPrototype);
        message->SetMessageName(aName);
        return message;
    }

    /// One call: activation, `work`, deactivation (also after a failure, as the invoker does).
    void Call(const TGUID& aClient, const std::function<void()>& work, const String& aMethod = u"Ping") {
        // Deactivation runs on both paths. On failure it runs first and the exception is then
        // rethrown, so a test can still catch it.
        try {
            fModule._OnActivate(aClient, Message(aMethod));
            work();
        } catch (...) {
            fModule._OnDeactivate(aClient);
            throw;
        }
        fModule._OnDeactivate(aClient);
    }

    TTestXmlMessage fPrototype;
    TMemorySessionManager fManager;
    std::shared_ptr<TRecordingListener> fListener = std::make_shared<TRecordingListener>();
    // Declared last, so it is destroyed first, while the manager it points to still exists.
    TSessionModule fModule;
};

TEST_F(ModuleSessionTest, CallsBindTheClientsSessionOrMakeOneOnFirstUse) {
    fModule.SetRequiresSession(true);
    // The session is required and the manager holds none for this client, so activation fails with
    // the client's id in the message.
    try {
        Call(Client(1), [] {});
        ADD_FAILURE() << "no exception";
    } catch (const SessionNotFoundException& e) {
        EXPECT_EQ(e.Message(), u"Session " + GUIDToString(Client(1)) + u" could not be found");
    }
    // The descriptor call succeeds even though sessions are required, because it binds none.
    Call(
        Client(1), [] {}, u"GetDescriptor"); // binds none, so needs none

    // Without the requirement a session is made for the client during the call. It is not counted
    // in the manager, and the listener hears an add followed by a release.
    fModule.SetRequiresSession(false);
    Call(Client(1), [&] {
        EXPECT_EQ(fManager.GetSessionCount(), 0);
        EXPECT_EQ(fModule.GetSession()->SessionID(), Client(1));
        EXPECT_TRUE(fModule.IsSessionPresent());
    });
    EXPECT_EQ(fListener->Taken(), (std::vector<TROSessionsActions>{saAdd, saReleaseSession}));

    TROSession* seen = nullptr;
    fModule.OnActivate = [&](const TGUID&, TROSession* aSession, const std::shared_ptr<IROMessage>&) {
        seen = aSession;
    };
    Call(Client(1), [] {});
    EXPECT_NE(seen, nullptr);
    // The lowercase method name also binds no session, so OnActivate receives null: the name is
    // matched without regard to case.
    Call(
        Client(1), [] {}, u"getdescriptor");
    EXPECT_EQ(seen, nullptr);
    // Requiring the session no longer fails: by now the manager holds one session for this client,
    // and OnActivate and GetSession see the same object.
    fModule.SetRequiresSession(true);
    Call(Client(1), [&] { EXPECT_EQ(fModule.GetSession(), seen); }); // the stored one now
    EXPECT_EQ(fManager.GetSessionCount(), 1);
}

// One row of the role check. Name labels the generated test, Required is the role list passed in,
// and Allowed is whether the check must pass.
struct TSessionRoles {
    const char* Name;
    std::vector<String> Required;
    bool Allowed;
};

class ModuleSessionRoles : public ModuleSessionTest, public ::testing::WithParamInterface<TSessionRoles> {};

TEST_P(ModuleSessionRoles, OfTheSessionDecide) {
    const TSessionRoles& r = GetParam();
    // The stored session holds only the role "admin", so each row is judged against that one role.
    fManager.CreateSession(Client(1))->SetRoles({u"admin"});
    Call(Client(1), [&] {
        if (r.Allowed)
            EXPECT_NO_THROW(fModule.ServiceValidateRoles(r.Required));
        else
            EXPECT_THROW(fModule.ServiceValidateRoles(r.Required), SessionDoesNotHaveRequiredRolesException);
    });
}

// Rows: a role in other case still matches; a role prefixed with "!" (spaces allowed) fails when
// the session holds it; an unheld role fails; an empty list passes.
const TSessionRoles kSessionRoles[] = {
    {"HeldInOtherCase", {u"ADMIN"}, true},
    {"ExcludedButHeld", {u" ! admin"}, false},
    {"NotHeld", {u"clerk"}, false},
    {"NoneRequired", {}, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, ModuleSessionRoles, ::testing::ValuesIn(kSessionRoles), test::RowName());

TEST_F(ModuleSessionTest, CallWithoutASessionHoldsNoRole) {
    // Only client 1 has a session, so client 2's call runs with none.
    fManager.CreateSession(Client(1))->SetRoles({u"admin"});
    // A call without a session (an unknown client that makes none) holds no role.
    Call(Client(2),
         [&] { EXPECT_THROW(fModule.ServiceValidateRoles({u"admin"}), SessionDoesNotHaveRequiredRolesException); });
}

TEST_F(ModuleSessionTest, DestroySessionDeletesItAtDeactivation) {
    fManager.CreateSession(Client(1));
    // Discards the notifications from creating the session, so only this call's actions are
    // compared.
    fListener->Taken();
    Call(Client(1), [&] {
        // Destroying only marks the session; it is still present until the call's deactivation
        // deletes it.
        fModule.DestroySession();
        EXPECT_TRUE(fManager.IsSessionPresent(Client(1)));
    });
    EXPECT_FALSE(fManager.IsSessionPresent(Client(1)));
    EXPECT_EQ(fListener->Taken(), (std::vector<TROSessionsActions>{saReleaseSession, saRemove}));

    // A session made during the call goes as a temporary one.
    Call(Client(2), [&] {
        fModule.CreateSession();
        fModule.DestroySession();
    });
    EXPECT_FALSE(fManager.IsSessionPresent(Client(2)));
    EXPECT_EQ(fListener->Taken(), (std::vector<TROSessionsActions>{saAdd, saTemporarySessionRemoved}));
}

// 8 threads make 200 calls each on the one module, each thread with its own client and transport.
// A mix-up of per-call state between threads would show as a session, stored value, client id or
// transport that belongs to another thread.
TEST_F(ModuleSessionTest, ConcurrentCallsOnOneModuleSeeOnlyTheirOwnSession) {
    constexpr int Threads = 8, Calls = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            auto transport = std::make_shared<TTestTransport>();
            for (int i = 0; i < Calls; ++i) {
                fModule._OnActivate(Client(t), Message(u"Ping"));
                fModule.GetDispatchInfo(transport, nullptr);
                // Yields between binding and reading, so other threads' calls can interleave
                // there.
                std::this_thread::yield();
                TROSession* session = fModule.GetSession();
                // Only the first call stores the owner value; later calls check that it was kept
                // in that client's own session.
                if (i == 0)
                    session->SetValues(u"owner", Variant(t));
                if (session->SessionID() != Client(t) || session->GetValues(u"owner").AsInteger() != t ||
                    fModule.ClientID() != Client(t) || fModule.Transport() != transport)
                    ++wrong;
                fModule._OnDeactivate(Client(t));
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    // One stored session per client, made on each thread's first call.
    EXPECT_EQ(fManager.GetSessionCount(), Threads);
    EXPECT_EQ(fModule.ClientID(), TGUID{}); // outside a call
}

TEST_F(ModuleSessionTest, SynchronizeRunsOnTheThreadServingTheLoop) {
    // The loop is started before the caller thread exists, so its Synchronize request has a loop
    // to go to.
    StartSynchronizeLoop();
    std::atomic<bool> done{false};
    std::thread::id ranOn;
    std::thread caller([&] {
        Call(Client(1), [&] { fModule.Synchronize([&] { ranOn = std::this_thread::get_id(); }); });
        done = true;
    });
    // This thread serves queued work in slices of 10 until the caller finishes, so the callback
    // can only run here.
    while (!done)
        CheckSynchronize(10);
    caller.join();
    StopSynchronizeLoop();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

// Freeing the manager clears the module's reference to it. A later use then fails with a message
// built from the module's name, here "Other".
TEST_F(ModuleSessionTest, AFreedManagerIsForgotten) {
    auto manager = std::make_unique<TMemorySessionManager>();
    TSessionModule module;
    module.SetName(u"Other");
    module.SetSessionManager(manager.get());
    manager.reset();
    EXPECT_EQ(module.SessionManager(), nullptr);
    try {
        module.IsSessionPresent();
        ADD_FAILURE() << "no exception";
    } catch (const EROException& e) {
        EXPECT_EQ(e.Message(), u"Other.SessionManager property is set to nil.");
    }
}

} // namespace
} // namespace vgl::srvtest
