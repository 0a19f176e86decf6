// The factory kinds that keep service objects between calls, alone and chosen through the RTTI
// factory by their attributes. Objects count themselves, so every test sees what lives.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/reflection_builder.h"
#include "remoting/core/ro_attributes.h"
#include "remoting/core/ro_exceptions.h"
#include "remoting/core/ro_type_registry.h"
#include "remoting/server/ro_remote_data_module.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_server.h"
#include "tests/remoting/server/ro_memory_session_manager.h"
#include "tests/support/serving_thread.h"

namespace vgl::srvtest {

/// A service object that counts the live ones and the calls running on it at once.
class TKindObject : public TRORemotable, public IROPerClientReleaseCheck, public IROPerClientTimeoutNotice {
    // VGL_CLASS ties TKindObject into the reflection system under TRORemotable. Its definition at
    // VGL_DEFINE_CLASS adds no attributes and no methods, so it is never registered as a service.
    // It is only made directly, by the fixture's creators.
    VGL_CLASS(TKindObject, TRORemotable)
    TKindObject() { ++Live; }
    // Together with the constructor, this keeps Live equal to the number of objects alive at that
    // moment. Creation adds one and destruction removes one, whichever factory or test owns the
    // object.
    ~TKindObject() override { --Live; }
    // The count is shared by every test in the file. The fixture's TearDown expects it back at
    // zero, so a test that leaves an object alive fails itself rather than a later test.
    static inline std::atomic<int> Live = 0;

    // The per-client factory consults this at release. Setting LoggedOut to true makes the release
    // drop the client and its object, which the PerClient test checks through ClientCount going
    // from 2 to 1.
    bool DropAfterCall() override { return LoggedOut; }
    // The hook runs on whichever thread does the timeout pass. The test that frees the factory
    // during a pass uses it to hold that thread inside the pass until told to go on.
    void ClientTimedOut() override {
        ++TimedOut;
        if (OnTimedOut)
            OnTimedOut();
    }

    /// Marks a call running; the most at once is kept.
    void Enter() {
        // The counter goes up first, then the peak is raised with a compare-and-swap loop. On
        // failure, compare_exchange_weak reloads max, so the loop ends once the store succeeds or
        // another thread has already stored a peak at least as high. For example, two overlapping
        // calls give now=2, and MaxRunning becomes 2.
        const int now = ++Running;
        int max = MaxRunning.load();
        while (now > max && !MaxRunning.compare_exchange_weak(max, now)) {
        }
    }
    // Only the running count goes down. MaxRunning is never lowered, so after any number of calls
    // it holds the highest overlap ever seen.
    void Leave() { --Running; }

    // These fields are atomic because worker threads call Enter and Leave, and the timeout thread
    // calls ClientTimedOut.
    std::atomic<int> Running{0}, MaxRunning{0}, TimedOut{0};
    // This is a plain bool, set by the test thread between calls, never while a call is running.
    bool LoggedOut = false;
    // This is empty unless a test installs a hook. ClientTimedOut checks it before calling.
    std::function<void()> OnTimedOut;
};
// The body is empty, so reflection sees only the class and its base.
VGL_DEFINE_CLASS(TKindObject) {}

// The macro declares a remotable with one Ping method and defines its reflection. That definition
// gives it a service attribute named from the stringized Name, plus whatever kind attribute the
// Attribute argument adds through the builder b. Joining u"" with #Name yields a char16_t literal:
// KindSingleton becomes u"KindSingleton".
#define VGL_KIND_SERVICE(Name, Attribute)                                                                              \
    class T##Name : public TRORemotable {                                                                              \
        VGL_CLASS(T##Name, TRORemotable)                                                                               \
        void Ping() {}                                                                                                 \
    };                                                                                                                 \
    VGL_DEFINE_CLASS(T##Name) {                                                                                        \
        AddROClassAttribute(b, ROServiceAttribute(u"" #Name, u""));                                                    \
        Attribute;                                                                                                     \
        b.Method(u"Ping", &T##Name::Ping);                                                                             \
        AddROAttribute(b, ROServiceMethodAttribute());                                                                 \
    }

// The five services span the kinds. KindPlain passes (void)b, so it gets no kind attribute at all.
// The pool size 3 with pbCreateAdditional and the per-client timeout 300 are the values
// AttributesSelectTheRealFactory checks for.
VGL_KIND_SERVICE(KindSingleton, AddROClassAttribute(b, ROSingletonAttribute()))
VGL_KIND_SERVICE(KindSynchronized, AddROClassAttribute(b, ROSynchronizedSingletonAttribute()))
VGL_KIND_SERVICE(KindPooled, AddROClassAttribute(b, ROPooledAttribute(3, pbCreateAdditional, true)))
VGL_KIND_SERVICE(KindPerClient, AddROClassAttribute(b, ROPerClientAttribute(300)))
VGL_KIND_SERVICE(KindPlain, (void)b)

namespace {

// Distinct n give distinct ids through D1, e.g. Client(0) has D1 1 and Client(9999) has D1 10000.
// The same n always gives an equal id, which is how a test makes a repeat call from the same
// client.
TGUID Client(int n) {
    TGUID id{};
    id.D1 = std::uint32_t(n + 1);
    id.D2 = 0x118;
    return id;
}

class FactoryKindsTest : public ::testing::Test {
protected:
    // Set-up and tear-down both use this one list, so every service registered for the suite is
    // also unregistered.
    static std::vector<TClass> Classes() {
        return {&TKindSingleton::StaticClassInfo(), &TKindSynchronized::StaticClassInfo(),
                &TKindPooled::StaticClassInfo(), &TKindPerClient::StaticClassInfo(), &TKindPlain::StaticClassInfo()};
    }
    // This runs once for the suite. The tests later fetch these services through GetClassFactory
    // by their service names.
    static void SetUpTestSuite() {
        InitializeRemotingServer();
        for (TClass cls : Classes())
            RegisterServiceClass(cls);
    }
    // Other suites of this program describe the registered services: leave none of these behind.
    static void TearDownTestSuite() {
        for (TClass cls : Classes())
            UnregisterRttiType(cls->Type());
        ClearRttiClientCache();
    }
    // ServiceSynchronize is not part of this fixture, so its stack object is outside this check.
    void TearDown() override { EXPECT_EQ(TKindObject::Live, 0); }

    /// A creator that makes counted objects and counts its calls; `fail` makes it raise.
    TRORemotableCreatorFunc Creator(std::atomic<int>* made = nullptr, std::atomic<bool>* fail = nullptr) {
        // The lambda captures both pointers by value, and either may be null. The fail check comes
        // before counting, so a creator call that throws is not counted in made. Each successful
        // call makes a new TKindObject, which is why Obj can cast the result.
        return [made, fail](TROServiceInstance& anInstance) {
            if (fail && *fail)
                throw EROException(u"cannot make it");
            if (made)
                ++*made;
            anInstance = MakeServiceInstance(std::make_unique<TKindObject>(), u"Kind");
        };
    }
    // This is an unchecked static_cast. It is only valid for a non-null instance that one of this
    // fixture's creators made.
    static TKindObject& Obj(const TROServiceInstance& anInstance) { return static_cast<TKindObject&>(*anInstance); }

    // Tests pass fClock.Fn() to a factory through SetClock and move it on with AddMinutes. That
    // drives timeouts without real waiting.
    TTestClock fClock{EncodeDateTime(2026, 6, 1, 12, 0, 0, 0)};
};

// ---- Pool ---------------------------------------------------------------------------------

TEST_F(FactoryKindsTest, PoolFailServesTwoCallsAndRefusesTheThird) {
    // A pool size of 0 is refused at creation. The inner catch checks the message and then
    // rethrows, so EXPECT_THROW still sees the EROException.
    EXPECT_THROW(
        {
            try {
                TROPooledClassFactory::Create(u"PoolZero", Creator(), nullptr, 0, pbFail, false);
            } catch (const EROException& e) {
                EXPECT_EQ(e.Message(), u"Pool Size must be 1 or higher");
                throw;
            }
        },
        EROException);

    // With pbFail and no pre-initialisation, objects are made on demand up to two. A third
    // concurrent call is refused instead of waiting.
    auto pool = TROPooledClassFactory::Create(u"PoolFail", Creator(), nullptr, 2, pbFail, false);
    TROServiceInstance a, b, c;
    pool->CreateInstance(Client(1), a);
    pool->CreateInstance(Client(2), b);
    EXPECT_NE(a, b);
    // Both objects are held, so this call must throw EROPoolNoFreeObjects. The ADD_FAILURE records
    // the case where it returns normally.
    try {
        pool->CreateInstance(Client(3), c);
        ADD_FAILURE() << "no exception";
    } catch (const EROPoolNoFreeObjects& e) {
        EXPECT_EQ(e.Message(),
                  u"There are no free objects in the pool for PoolFail, all 2 instances are in use. Please try "
                  u"again later.");
    }
    // The address is kept so the next assertion can show reuse rather than a new object.
    TKindObject* first = &Obj(a);
    pool->ReleaseInstance(Client(1), a);
    EXPECT_EQ(a, nullptr);
    // Client 3 now receives the freed entry. Because nothing new is made, Live stays at 2.
    pool->CreateInstance(Client(3), c);
    EXPECT_EQ(&Obj(c), first); // the freed entry's object serves again
    EXPECT_EQ(TKindObject::Live, 2);

    // Clearing drops the objects; a call that holds one keeps it until it ends.
    pool->ClearPool();
    // Clearing has not destroyed b's and c's objects, since both calls still hold them.
    EXPECT_EQ(TKindObject::Live, 2);
    pool->ReleaseInstance(Client(2), b);
    pool->ReleaseInstance(Client(3), c);
    // Each release after the clear destroys its object, because the pool no longer keeps it.
    EXPECT_EQ(TKindObject::Live, 0);
}

TEST_F(FactoryKindsTest, PoolWaitGetsTheReleasedObjectAndCreateAdditionalFreesItsExtra) {
    // With the pre-initialise flag true, both pooled objects exist before any call.
    auto waiting = TROPooledClassFactory::Create(u"PoolWait", Creator(), nullptr, 2, pbWait, true);
    EXPECT_EQ(TKindObject::Live, 2); // made at once
    TROServiceInstance a, b, c;
    waiting->CreateInstance(Client(1), a);
    waiting->CreateInstance(Client(2), b);
    TKindObject* released = &Obj(a);
    // The thread may reach its wait before or after the release below. Either way the only free
    // object is a's, so c receives it once the release happens.
    std::thread third([&] { waiting->CreateInstance(Client(3), c); });
    waiting->ReleaseInstance(Client(1), a);
    third.join();
    EXPECT_EQ(&Obj(c), released);
    waiting->ReleaseInstance(Client(2), b);
    waiting->ReleaseInstance(Client(3), c);
    // Dropping this pool's two idle objects here lets the Live counts below start from zero for
    // the second pool.
    waiting->ClearPool();

    std::atomic<int> made{0};
    // No pre-initialisation here, so made counts exactly the creator calls. That is 3 after the
    // three creates.
    auto extra = TROPooledClassFactory::Create(u"PoolExtra", Creator(&made), nullptr, 2, pbCreateAdditional, false);
    extra->CreateInstance(Client(1), a);
    extra->CreateInstance(Client(2), b);
    // Both pooled objects are in use, so pbCreateAdditional makes a third object outside the pool.
    extra->CreateInstance(Client(3), c);
    EXPECT_EQ(TKindObject::Live, 3);
    // The released object is the extra one, which is destroyed at release. The pool keeps only its
    // two.
    extra->ReleaseInstance(Client(3), c);
    EXPECT_EQ(TKindObject::Live, 2); // the extra one went with its call
    extra->ReleaseInstance(Client(1), a);
    // Client 4 gets a's pooled object back, so the creator is not called again and made stays at
    // 3.
    extra->CreateInstance(Client(4), c);
    EXPECT_EQ(made, 3); // the pooled object served again
    extra->ReleaseInstance(Client(2), b);
    extra->ReleaseInstance(Client(4), c);
    // This drops the remaining pooled objects so TearDown sees zero.
    extra->ClearPool();
}

// ---- Singletons ---------------------------------------------------------------------------

TEST_F(FactoryKindsTest, SingletonMakesOneObjectForAllCallsOnAllThreads) {
    std::atomic<int> made{0};
    auto single = TROSingletonClassFactory::Create(u"Single", Creator(&made), nullptr);
    std::vector<std::thread> threads;
    // Eight threads each run 125 create/release pairs, 1000 in all. They share client ids 0 to
    // 124, and the creator must still run only once.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 125; ++i) {
                TROServiceInstance instance;
                single->CreateInstance(Client(i), instance);
                single->ReleaseInstance(Client(i), instance);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(TKindObject::Live, 1); // lives as long as the factory
    // Both the factory list and the local pointer are let go before the object is expected gone.
    FreeClassFactoryList();
    single.reset();
    EXPECT_EQ(TKindObject::Live, 0);
}

TEST_F(FactoryKindsTest, SynchronizedSingletonRunsOneCallAtATimeAndGivesTheLockBackOnFailure) {
    std::atomic<bool> fail{true};
    // The creator refuses while fail is true. This factory is made directly, not through Create.
    auto sync = std::make_shared<TROSynchronizedSingletonClassFactory>(u"Sync", Creator(nullptr, &fail), nullptr);
    TROServiceInstance instance;
    // The creator's exception reaches the caller. The later threads show that a call failing this
    // way does not keep the factory's lock.
    EXPECT_THROW(sync->CreateInstance(Client(1), instance), EROException);
    fail = false;
    // A creator that makes nothing leaves no call to give the lock back either.
    auto empty = std::make_shared<TROSynchronizedSingletonClassFactory>(
        u"SyncEmpty", [](TROServiceInstance&) {}, nullptr);
    empty->CreateInstance(Client(1), instance);
    EXPECT_EQ(instance, nullptr);
    // Joining returns only if the empty first call left nothing held that would block a call from
    // another thread.
    std::thread([&] { empty->CreateInstance(Client(2), instance); }).join();

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) // another thread gets the lock after the failure
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                TROServiceInstance own;
                sync->CreateInstance(Client(t), own);
                Obj(own).Enter();
                std::this_thread::yield();
                Obj(own).Leave();
                sync->ReleaseInstance(Client(t), own);
            }
        });
    for (std::thread& t : threads)
        t.join();
    // The singleton is fetched again only to read the peak its object recorded.
    sync->CreateInstance(Client(1), instance);
    EXPECT_EQ(Obj(instance).MaxRunning, 1);
    sync->ReleaseInstance(Client(1), instance);
    // The factory made here is the last owner, so its object goes with it.
    sync.reset();
}

// ---- Attributes through the RTTI factory --------------------------------------------------

TEST_F(FactoryKindsTest, AttributesSelectTheRealFactory) {
    // Each row pairs a registered service name with a predicate on the factory the RTTI factory
    // picked for it.
    struct Row {
        const char16_t* Service;
        std::function<bool(const std::shared_ptr<IROClassFactory>&)> Kind;
    } rows[] = {
        {u"KindSingleton",
         [](const auto& f) {
             // The second cast keeps a synchronized singleton factory from passing as a plain
             // singleton.
             return std::dynamic_pointer_cast<TROSingletonClassFactory>(f) &&
                    !std::dynamic_pointer_cast<TROSynchronizedSingletonClassFactory>(f);
         }},
        {u"KindSynchronized",
         [](const auto& f) { return std::dynamic_pointer_cast<TROSynchronizedSingletonClassFactory>(f) != nullptr; }},
        {u"KindPooled",
         [](const auto& f) {
             auto pool = std::dynamic_pointer_cast<TROPooledClassFactory>(f);
             // The expected size 3 and behaviour pbCreateAdditional are the values given to
             // ROPooledAttribute for KindPooled.
             return pool && pool->PoolSize() == 3 && pool->PoolBehavior() == pbCreateAdditional;
         }},
        {u"KindPerClient",
         [](const auto& f) {
             auto perClient = std::dynamic_pointer_cast<TROPerClientClassFactory>(f);
             // Timeout 300 is KindPerClient's attribute value. The interval of 30 matches the 300
             // row of the interval table in the next test.
             return perClient && perClient->TimeoutSeconds() == 300 && perClient->TimeoutThreadInterval() == 30;
         }},
        {u"KindPlain",
         [](const auto& f) {
             // A service with no kind attribute must map to none of the three keeping kinds.
             return !std::dynamic_pointer_cast<TROSingletonClassFactory>(f) &&
                    !std::dynamic_pointer_cast<TROPooledClassFactory>(f) &&
                    !std::dynamic_pointer_cast<TROPerClientClassFactory>(f);
         }},
    };
    for (const Row& r : rows) {
        auto rtti = std::dynamic_pointer_cast<TRORTTIClassFactory>(GetClassFactory(r.Service));
        ASSERT_TRUE(rtti) << StringToUtf8(r.Service);
        // Before RealFactory is asked, MadeRealFactory reports no factory. The next line's call is
        // what yields one.
        EXPECT_EQ(rtti->MadeRealFactory(), nullptr) << StringToUtf8(r.Service);
        EXPECT_TRUE(r.Kind(rtti->RealFactory())) << StringToUtf8(r.Service);
        // The RTTI factory stays the listed one.
        EXPECT_EQ(GetClassFactory(r.Service), rtti) << StringToUtf8(r.Service);
    }
    auto single = GetClassFactory(u"KindSingleton");
    TROServiceInstance a, b;
    // Two different clients receive the same object through the singleton behind the RTTI factory.
    single->CreateInstance(Client(1), a);
    single->CreateInstance(Client(2), b);
    EXPECT_EQ(a, b);
    single->ReleaseInstance(Client(1), a);
    single->ReleaseInstance(Client(2), b);

    // An unknown behaviour name in the pool attribute text, or a non-numeric per-client timeout,
    // makes From throw.
    EXPECT_THROW(ROPooledAttribute::From({u"ROPooledAttribute", {}, u"3;pbSometimes;true"}), EROException);
    EXPECT_THROW(ROPerClientAttribute::From({u"ROPerClientAttribute", {}, u"soon"}), EROException);
    // An attribute's Info parsed back by From gives the same size, behaviour and flag.
    const ROPooledAttribute pool = ROPooledAttribute::From(ROPooledAttribute(4, pbWait, false).Info());
    EXPECT_EQ(pool.PoolSize, 4);
    EXPECT_EQ(pool.PoolBehavior, pbWait);
    EXPECT_FALSE(pool.PreInitializePool);
    FreeClassFactoryList(); // the pool and the singleton drop their objects
}

// ---- One object per client ----------------------------------------------------------------

TEST_F(FactoryKindsTest, PerClientKeepsOneObjectPerClientAndWakesByItsTimeout) {
    struct Row {
        int Timeout;
        unsigned Interval;
    } rows[] = {{60, 10}, {300, 30}, {5, 10}, {0, 10}, {-5, 10}};
    for (const Row& r : rows)
        EXPECT_EQ(std::make_shared<TROPerClientClassFactory>(u"Interval", Creator(), nullptr, r.Timeout)
                      ->TimeoutThreadInterval(),
                  r.Interval)
            << "timeout " << r.Timeout;

    auto factory = std::make_shared<TROPerClientClassFactory>(u"PerClient", Creator(), nullptr, 60);
    TROServiceInstance a1, a2, b;
    // The same client gets back its own object after releasing it, while a new client gets a new
    // object.
    factory->CreateInstance(Client(1), a1);
    TKindObject* first = &Obj(a1);
    factory->ReleaseInstance(Client(1), a1);
    factory->CreateInstance(Client(1), a2);
    factory->CreateInstance(Client(2), b);
    EXPECT_EQ(&Obj(a2), first);
    EXPECT_NE(&Obj(b), first);
    EXPECT_EQ(factory->ClientCount(), 2);

    // An object that asks to go at release goes with its client.
    Obj(b).LoggedOut = true;
    factory->ReleaseInstance(Client(2), b);
    EXPECT_EQ(factory->ClientCount(), 1);
    // The remaining client's object goes with the factory when the test ends, before TearDown
    // checks Live.
    factory->ReleaseInstance(Client(1), a2);
}

TEST_F(FactoryKindsTest, PerClientPassTimesOutIdleClientsButNeverABusyOne) {
    auto factory = std::make_shared<TROPerClientClassFactory>(u"PerClientPass", Creator(), nullptr, 60);
    // From here on, idle times are measured on fClock, not the real clock.
    factory->SetClock(fClock.Fn());
    TROServiceInstance idle, busy, twice1, twice2;
    factory->CreateInstance(Client(1), idle);
    factory->ReleaseInstance(Client(1), idle);
    factory->CreateInstance(Client(2), busy);
    // Two calls of one client side by side: the client is busy until both end.
    factory->CreateInstance(Client(3), twice1);
    factory->CreateInstance(Client(3), twice2);
    // Client 3 still holds twice2, so it remains busy.
    factory->ReleaseInstance(Client(3), twice1);

    fClock.AddMinutes(1);
    factory->TimeoutSessions();
    EXPECT_EQ(factory->ClientCount(), 3); // 60 s exactly is not later than the timeout
    fClock.AddMinutes(0.5);
    // At 90 seconds, idle client 1 exceeds the 60-second timeout and goes with its object. Client
    // 2 and client 3 are still held and stay.
    factory->TimeoutSessions();
    EXPECT_EQ(factory->ClientCount(), 2);
    EXPECT_EQ(TKindObject::Live, 2);

    factory->ReleaseInstance(Client(2), busy);
    factory->ReleaseInstance(Client(3), twice2);
    // Both remaining clients are now idle for 120 seconds, past 60, so the pass removes
    // everything.
    fClock.AddMinutes(2);
    factory->TimeoutSessions();
    EXPECT_EQ(factory->ClientCount(), 0);
    EXPECT_EQ(TKindObject::Live, 0);
}

TEST_F(FactoryKindsTest, TimeoutAllSessionsReachesEveryPerClientFactory) {
    auto one = TROPerClientClassFactory::Create(u"PerClientOne", Creator(), nullptr, 60);
    auto two = TROPerClientClassFactory::Create(u"PerClientTwo", Creator(), nullptr, 60);
    // The RTTI factory for KindPerClient makes TKindPerClient objects, which are not counted in
    // Live.
    auto rtti = GetClassFactory(u"KindPerClient");
    std::vector<std::shared_ptr<IROClassFactory>> factories{one, two, rtti};
    for (const auto& f : factories)
        for (int c : {1, 2}) {
            TROServiceInstance instance;
            f->CreateInstance(Client(c), instance);
            f->ReleaseInstance(Client(c), instance);
        }
    EXPECT_EQ(TKindObject::Live, 4); // the RTTI service makes its own class

    // Client 1 is dropped from both directly created factories and from the per-client factory
    // behind the RTTI one. Client 2 stays in each.
    TROPerClientClassFactory::TimeoutAllSessions(Client(1));
    EXPECT_EQ(one->ClientCount(), 1);
    EXPECT_EQ(two->ClientCount(), 1);
    // The static cast relies on GetClassFactory returning the RTTI factory for this service, which
    // the attribute test asserts.
    auto real = std::dynamic_pointer_cast<TROPerClientClassFactory>(
        std::static_pointer_cast<TRORTTIClassFactory>(rtti)->MadeRealFactory());
    ASSERT_TRUE(real);
    EXPECT_EQ(real->ClientCount(), 1);
    EXPECT_EQ(TKindObject::Live, 2);
    // This frees the listed factories together with the client-2 objects they still keep.
    FreeClassFactoryList();
}

TEST_F(FactoryKindsTest, FreeingTheFactoryDuringATimeoutPassIsClean) {
    auto factory = std::make_shared<TROPerClientClassFactory>(u"PerClientFree", Creator(), nullptr, 10);
    factory->SetClock(fClock.Fn());
    std::mutex m;
    std::condition_variable cv;
    bool inPass = false, goOn = false;
    for (int c = 0; c < 3; ++c) {
        TROServiceInstance instance;
        factory->CreateInstance(Client(c), instance);
        // Each of the three objects gets the same hook. It signals inPass and then blocks the
        // timeout thread until goOn is set. The captured m, cv and flags live until the test ends.
        Obj(instance).OnTimedOut = [&] {
            std::unique_lock lock(m);
            inPass = true;
            cv.notify_all();
            cv.wait(lock, [&] { return goOn; });
        };
        factory->ReleaseInstance(Client(c), instance);
    }
    // One minute is past the 10-second timeout, so all three clients are due.
    fClock.AddMinutes(1);
    // A 1 ms wake-up makes the timeout thread start its pass almost at once.
    factory->SetWakeUpInterval(std::chrono::milliseconds(1));
    {
        std::unique_lock lock(m);
        // The test waits until the pass is inside a ClientTimedOut call and held there.
        cv.wait(lock, [&] { return inPass; });
    }
    // The pass is under way on the timeout thread; the factory goes on another one.
    std::thread freeing([&] { factory.reset(); });
    {
        std::lock_guard lock(m);
        // goOn is set under the mutex so the hook's predicate check cannot miss it.
        goOn = true;
    }
    cv.notify_all();
    freeing.join();
    // The factory and all three timed-out objects must be gone once the reset has returned.
    EXPECT_EQ(TKindObject::Live, 0);
}

TEST_F(FactoryKindsTest, TenThousandClientsLeaveTenThousandObjectsUntilAPass) {
    auto factory = std::make_shared<TROPerClientClassFactory>(u"PerClientMany", Creator(), nullptr, 60);
    factory->SetClock(fClock.Fn());
    // Every client is released, yet none expires without a pass. Objects therefore pile up, one
    // per client.
    for (int c = 0; c < 10000; ++c) {
        TROServiceInstance instance;
        factory->CreateInstance(Client(c), instance);
        factory->ReleaseInstance(Client(c), instance);
    }
    EXPECT_EQ(factory->ClientCount(), 10000);
    EXPECT_EQ(TKindObject::Live, 10000);
    // Two minutes exceeds the 60-second timeout for every client, so one pass removes all 10000.
    fClock.AddMinutes(2);
    factory->TimeoutSessions();
    EXPECT_EQ(factory->ClientCount(), 0);
    EXPECT_EQ(TKindObject::Live, 0);
}

// ---- Synchronize of the two service bases ----------------------------------------------------

/// Where a method handed over by `synchronize` from a new worker ran, and whether the worker's
/// call returned only after it had run.
std::pair<std::thread::id, bool> FromWorker(const std::function<void(const TThreadMethod&)>& synchronize) {
    std::thread::id ranOn;
    bool returnedAfter = false;
    // The worker is joined before return, so the references to ranOn and returnedAfter stay valid.
    std::thread([&] {
        bool ran = false;
        synchronize([&] {
            // The sleep widens the window. If synchronize returned without waiting for the method,
            // ran would still be false when read.
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the worker waits meanwhile
            ranOn = std::this_thread::get_id();
            ran = true;
        });
        // This is read on the worker after synchronize returns, which shows whether the call
        // waited.
        returnedAfter = ran;
    }).join();
    return {ranOn, returnedAfter};
}

TEST(ServiceSynchronize, BothBasesRunTheMethodOnTheServingThreadAndWait) {
    // This object is made directly on the stack. It is outside the fixture, so no TearDown checks
    // Live here.
    TKindObject remotable;
    TRORemoteDataModule module(nullptr);
    const std::function<void(const TThreadMethod&)> bases[] = {
        [&](const TThreadMethod& m) { remotable.Synchronize(m); },
        [&](const TThreadMethod& m) { module.Synchronize(m); }};
    for (const auto& synchronize : bases) {
        {
            // The serving thread exists only within this block. Leaving the block ends it before
            // the no-serving-thread case below.
            test::TServingThread loop;
            // The method must run on the serving thread, not on the worker that called
            // synchronize.
            const auto [ranOn, returnedAfter] = FromWorker(synchronize);
            EXPECT_EQ(ranOn, loop.Id());
            EXPECT_TRUE(returnedAfter);
            // The method's failure reaches the caller.
            bool raised = false;
            // The exception is thrown on whichever thread runs the method, yet it is caught on the
            // worker that called synchronize.
            std::thread([&] {
                try {
                    synchronize([] { throw EROException(u"refused"); });
                } catch (const EROException&) {
                    raised = true;
                }
            }).join();
            EXPECT_TRUE(raised);
        }
        // Without a serving thread the caller runs it itself.
        std::thread::id worker;
        // The worker records its own id first, so ranOn can be compared against it.
        std::thread([&] {
            worker = std::this_thread::get_id();
            std::thread::id ranOn;
            synchronize([&] { ranOn = std::this_thread::get_id(); });
            EXPECT_EQ(ranOn, worker);
        }).join();
    }
}

} // namespace
} // namespace vgl::srvtest
