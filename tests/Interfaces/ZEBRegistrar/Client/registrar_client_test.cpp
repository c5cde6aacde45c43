// The registrar client against the simulated registrar, over the in-process
// messaging provider (each test its own broker).
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/ZEBRegistrar/Client/ZEBRegistrarImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/Common/ZEBCommPYLImpl.h"
#include "Interfaces/Common/ZEBConfig.h"
#include "Interfaces/Common/ZEBPYLConfig.h"
#include "platform/pyl/inproc.h"
#include "sim_bus.h"
#include "sim_registrar.h"

using namespace ZEBRegistrar;
using namespace ZEBRegistrarED;
using holtar_sim::SimRegistrar;
namespace inproc = pyl::inproc;

namespace {

// Bound in milliseconds for waits that should end much sooner, used for WaitHeld, WaitRequests and
// future waits, so that a slow machine does not fail a test that is working.
constexpr int64_t kGenerousMs = 10000;
using Step = SimRegistrar::Step;
using Action = SimRegistrar::Action;

// The tests show what the number fixes: service n gets the description "service n" and the queue
// name "queue.n", and its id depends only on n.
ServiceInfo makeService(uint32_t n, const std::string& name, int16_t category)
{
    return holtar_sim::MakeService(n, name, category, "queue.");
}

// "<error class>:<text>", or "ok".
std::string outcome(const std::function<void()>& call)
{
    // Catch clauses are tried in order, so if one listed class derives from a later one, the
    // earlier name is reported. An exception of any other type passes on to the test, where gtest
    // reports it.
    try {
        call();
        return "ok";
    } catch (const RegistrationServices::UnknownService& e) {
        return std::string("UnknownService:") + e.what();
    } catch (const RegistrationServices::BadPath& e) {
        return std::string("BadPath:") + e.what();
    } catch (const LocationServices::LookupError& e) {
        return std::string("LookupError:") + e.what();
    } catch (const ZEB::GeneralError& e) {
        return std::string("GeneralError:") + e.what();
    } catch (const ZEBCommManagement::NetworkError& e) {
        return std::string("NetworkError:") + e.what();
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error:") + e.what();
    }
}

// Keeps the list's order, so a comparison against an expected vector also checks the order.
std::vector<std::string> names(const ServiceListPtr& list)
{
    std::vector<std::string> out;
    for (const ServiceInfo& s : *list)
        out.push_back(s.description);
    return out;
}

// Each test gets its own in-process broker, named after the test, so messages left over from one
// test cannot reach another.
class RegistrarClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_broker = std::string("R") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_url = "inproc://" + m_broker;
        inproc::Reset(m_broker);
        holtar_sim::UseProvider(m_url);
        // The request timeout is in seconds (a later test passes an hour in seconds), so a reply
        // normally has 10 s. The retry interval sets how soon a lost session is rebuilt.
        ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(10);
        ZEB::GetZEBConfig()->SetRetryInterval(1);
        // The simulator is made before any client. It starts with two services named "alpha" (HSDA
        // and TSDA) and one "beta". Many expectations below rely on this, for example that finding
        // "alpha" gives services 1 and 3.
        m_sim = std::make_unique<SimRegistrar>(m_url);
        m_sim->AddService(makeService(1, "alpha", CategoryHSDA));
        m_sim->AddService(makeService(2, "beta", CategoryHSDA));
        m_sim->AddService(makeService(3, "alpha", CategoryTSDA));
    }
    void TearDown() override
    {
        // The client goes first, while the simulator still exists, because its destructor waits
        // for pending requests. The shared communication layer is then destroyed and the broker
        // reset, so the next test starts with no connection.
        m_client.reset();
        m_sim.reset();
        ZEBCommManagement::DestroyCommManagement();
        ZEBCommManagement::TearDownConnection();
        inproc::Reset(m_broker);
    }
    RegistrarImpl& client()
    {
        // Built on first use. A test can therefore push simulator steps before the client
        // connects, and a test that never calls client() never makes one.
        if (!m_client)
            m_client = std::make_unique<RegistrarPYLImpl>();
        return *m_client;
    }
    // Runs a find on another thread; its outcome and the descriptions found.
    std::future<std::string> findAsync(const std::string& name)
    {
        // The raw pointer stays valid only while m_client holds the client. Each test collects the
        // future's result before the client goes, and the destructor waits for a pending request.
        RegistrarImpl* c = &client();
        return std::async(std::launch::async, [c, name] {
            std::string found;
            const std::string result = outcome([&] {
                for (const std::string& d : names(c->find_services_by_name(name, CategoryAll)))
                    found += d + ";";
            });
            // One string carries both cases: for example "service 1;service 3;" on success, or the
            // outcome text such as "GeneralError:No Session".
            return result == "ok" ? found : result;
        });
    }

    std::string m_broker;
    std::string m_url;
    std::unique_ptr<SimRegistrar> m_sim;
    std::unique_ptr<RegistrarImpl> m_client;
};

TEST_F(RegistrarClient, FindsReturnServicesInDocumentOrder)
{
    // Services come back in the order they were added: 1 before 3.
    const ServiceListPtr byName = client().find_services_by_name("alpha", CategoryAll);
    ASSERT_EQ(byName->size(), 2u);
    const ServiceInfo expected = makeService(3, "alpha", CategoryTSDA);
    EXPECT_EQ(names(byName), (std::vector<std::string>{"service 1", "service 3"}));
    // Index 1 is service 3. Its id, category, queue name and vendor version must survive the round
    // trip through the registrar.
    EXPECT_EQ((*byName)[1].id, expected.id);
    EXPECT_EQ((*byName)[1].category, CategoryTSDA);
    EXPECT_EQ((*byName)[1].servicePath.GetQueueName(), "queue.3");
    EXPECT_EQ((*byName)[1].vendorVersion, expected.vendorVersion);

    EXPECT_EQ(names(client().find_services_by_name("alpha", CategoryTSDA)), (std::vector<std::string>{"service 3"}));
    EXPECT_EQ(names(client().find_services_by_cat(CategoryHSDA)), (std::vector<std::string>{"service 1", "service 2"}));
    // The name and category passed here differ from service 2's, yet the id still finds it.
    EXPECT_EQ(names(client().find_services_by_ID(makeService(2, "", 0).id)), (std::vector<std::string>{"service 2"}));

    // By path: the first of two services.
    ServiceInfo twin = makeService(2, "beta", CategoryHSDA);
    twin.description = "twin";
    // The twin has service 2's id and path, so two services match the path lookup, and the
    // single-result find must return the one added first.
    m_sim->AddService(twin);
    const ServiceInfo beta = makeService(2, "beta", CategoryHSDA);
    EXPECT_EQ(client().find_service_by_path(beta.id, beta.servicePath)->description, "service 2");
    EXPECT_TRUE(client().get_service_state(beta.id, beta.servicePath));

    // An empty list is a valid result of the plural finds.
    m_sim->Push(Step{Action::Error, LookupSuccess, 0});
    EXPECT_TRUE(client().find_services_by_cat(CategoryGES)->empty());
}

TEST_F(RegistrarClient, RepliesInReverseOrderCompleteTheirOwnRequests)
{
    // Each Hold step makes the simulator keep the next request unanswered until ReleaseHeld.
    m_sim->Push(Step{Action::Hold, 0, 0});
    m_sim->Push(Step{Action::Hold, 0, 0});
    auto first = findAsync("alpha");
    // Waiting until the first request is held before sending the second fixes the order in which
    // the simulator holds them.
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
    auto second = findAsync("beta");
    ASSERT_TRUE(m_sim->WaitHeld(2, kGenerousMs));
    // Here true answers the held requests in reverse order, so beta's reply arrives first. Each
    // reply must still complete its own request, which leaves nothing pending.
    EXPECT_EQ(m_sim->ReleaseHeld(true), 2u);
    EXPECT_EQ(second.get(), "service 2;");
    EXPECT_EQ(first.get(), "service 1;service 3;");
    EXPECT_EQ(client().PendingCount(), 0u);
}

TEST_F(RegistrarClient, ReplyThatNeverComesTimesOutAndALateOneIsDropped)
{
    // One second, so the held request times out quickly.
    ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(1);
    m_sim->Push(Step{Action::Hold, 0, 0});
    // A timed-out request must also remove its pending entry, as the next line checks.
    EXPECT_EQ(outcome([&] { client().find_services_by_name("alpha", CategoryAll); }), "GeneralError:Request Timeout");
    EXPECT_EQ(client().PendingCount(), 0u);

    // The late reply reaches the client before the next request's reply and
    // must not be taken for it.
    ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(10);
    // The late alpha reply is sent before the beta request goes out. If the client matched it to
    // the beta find, the result would be services 1 and 3 instead of service 2.
    EXPECT_EQ(m_sim->ReleaseHeld(false), 1u);
    EXPECT_EQ(names(client().find_services_by_name("beta", CategoryAll)), (std::vector<std::string>{"service 2"}));
}

TEST_F(RegistrarClient, RegistrarErrorsBecomeTheirExceptions)
{
    const ServiceInfo s = makeService(1, "alpha", CategoryHSDA);
    const std::function<void()> findName = [&] { client().find_services_by_name("alpha", CategoryAll); };
    const std::function<void()> findPath = [&] { client().find_service_by_path(s.id, s.servicePath); };
    const std::function<void()> reg = [&] { client().register_service(s, false, ModeExclusive); };
    const std::function<void()> dereg = [&] { client().deregister_client(s, ClientInfo{}); };
    const std::function<void()> state = [&] { client().get_service_state(s.id, s.servicePath); };
    // Each row pushes one Error step and then makes one call. The same code can map to different
    // exceptions per call: RegBadPath is BadPath for register and deregister, but a GeneralError
    // for get_service_state.
    struct Case {
        const std::function<void()>* call;
        int16_t error;
        const char* expected;
    };
    const Case cases[] = {
        {&findName, LookupUnknownName, "LookupError:Unknown Name"},
        {&findName, LookupUnknownID, "LookupError:Unknown ID"},
        {&findName, LookupUnknownPath, "LookupError:Unknown Path"},
        {&findName, LookupOther, "GeneralError:Non-specific lookup error"},
        {&findPath, LookupSuccess, "LookupError:Unknown Service"}, // success with no service
        {&reg, RegUnknownService, "UnknownService:Unknown Service"},
        {&reg, RegBadPath, "BadPath:Bad Path"},
        {&reg, RegOther, "GeneralError:Non-specific register error"},
        {&dereg, RegSuccess, "ok"},
        {&dereg, RegBadPath, "BadPath:Bad Path"},
        {&state, RegUnknownService, "UnknownService:Unknown Service"},
        {&state, RegBadPath, "GeneralError:Non-specific lifecycle error"},
        {&state, RegOther, "GeneralError:Non-specific lifecycle error"},
    };
    for (const Case& c : cases) {
        m_sim->Push(Step{Action::Error, c.error, 0});
        // The streamed code names the failing row in the test output.
        EXPECT_EQ(outcome(*c.call), c.expected) << "error code " << c.error;
    }

    // A message too big for the encode buffer is refused before sending.
    const size_t seen = m_sim->Requests().size();
    EXPECT_EQ(outcome([&] { client().find_services_by_name(std::string(200000, 'x'), CategoryAll); }),
              "GeneralError:Encode Error: buffer too small?");
    EXPECT_EQ(outcome([&] { client().find_services_by_cat(77); }), "runtime_error:Unrecognized Category");
    EXPECT_EQ(client().PendingCount(), 0u);
    EXPECT_EQ(m_sim->Requests().size(), seen);
}

TEST_F(RegistrarClient, HeartbeatDoesNotWaitAndRequestIdsCountUp)
{
    const ServiceInfo s = makeService(2, "beta", CategoryHSDA);
    // Nothing answers a heartbeat: it returns once sent, with nothing pending.
    client().find_services_by_name("alpha", CategoryAll);
    // The heartbeat uses up request id 2 but creates no pending entry, and returns as soon as it
    // is sent.
    client().service_heartbeat(s.id, s.servicePath);
    EXPECT_EQ(client().PendingCount(), 0u);
    EXPECT_TRUE(client().get_service_state(s.id, s.servicePath));

    // The heartbeat gets no reply, so the test waits until the simulator has recorded all three
    // requests before reading them.
    ASSERT_TRUE(m_sim->WaitRequests(3, kGenerousMs));
    const auto requests = m_sim->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].request.primitive, PrimFindName);
    EXPECT_EQ(requests[0].request.requestId, 1);
    EXPECT_EQ(requests[1].request.primitive, PrimHeartbeat);
    EXPECT_EQ(requests[1].request.heartbeatId, s.id);
    EXPECT_EQ(requests[2].request.primitive, PrimGetState);
    EXPECT_EQ(requests[2].request.requestId, 3); // the heartbeat took 2
    // Each request names a reply queue, which the simulator answers to.
    EXPECT_FALSE(requests[0].replyTo.empty());
}

TEST_F(RegistrarClient, UndecodableMessageIsDroppedAndFaultsFailTheirRequest)
{
    m_sim->Push(Step{Action::Hold, 0, 0});
    auto held = findAsync("alpha");
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
    // Raw messages are sent to the queue where the client waits for replies.
    const std::string replyQueue = m_sim->Requests().at(0).replyTo;

    // Neither an envelope nor a reply in an envelope: dropped, nothing failed.
    m_sim->SendRaw(replyQueue, "this is no envelope");
    // A real registrar envelope with a reply body that has no request id. bodyLength 12 is the
    // length of "<FindReply/>". The client must drop it, and the held request must stay pending.
    ZEBMessageED::HeaderInfo envelope = RegistrarEnvelopeHeader();
    envelope.body = "<FindReply/>";
    envelope.bodyLength = 12;
    std::vector<char> buffer(4096);
    int32_t length = 0;
    ASSERT_TRUE(ZEBMessageED::EncodeMessage(envelope, buffer.data(), 4096, length));
    m_sim->SendRaw(replyQueue, std::string(buffer.data(), static_cast<size_t>(length)));

    // A fault that carries its request back fails that request only.
    const std::string faultText = "GeneralError:Fault Message received from ZEB Registrar: Request Encode problem?";
    // The simulator answers the next request with a fault that echoes that request. Only the beta
    // find fails; the held alpha find still completes once it is released.
    m_sim->Push(Step{Action::Fault, 0, 0});
    EXPECT_EQ(outcome([&] { client().find_services_by_name("beta", CategoryAll); }), faultText);

    EXPECT_EQ(m_sim->ReleaseHeld(false), 1u);
    EXPECT_EQ(held.get(), "service 1;service 3;");

    // A fault that names no request fails every pending one.
    m_sim->Push(Step{Action::Hold, 0, 0});
    auto victim = findAsync("alpha");
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
    // This fault names no request, so both the waiting beta find and the held alpha find fail with
    // the same text.
    m_sim->Push(Step{Action::FaultNoId, 0, 0});
    EXPECT_EQ(outcome([&] { client().find_services_by_name("beta", CategoryAll); }), faultText);
    EXPECT_EQ(victim.get(), faultText);
    EXPECT_EQ(client().PendingCount(), 0u);
}

TEST_F(RegistrarClient, ReplyThatNamesItsRequestButCannotBeDecodedFailsItAtOnce)
{
    // A time-out far beyond the wait below: the failure has to come from the
    // reply, not from the time-out.
    constexpr int32_t kLongTimeoutSeconds = 3600;
    // An hour is 3 600 000 ms, more than 100 × 10 000 = 1 000 000 ms. So a failure within the wait
    // cannot come from the timeout.
    static_assert(kLongTimeoutSeconds * int64_t{1000} > 100 * kGenerousMs);
    ZEB::GetZEBConfig()->SetConfirmedRequestTimeout(kLongTimeoutSeconds);
    // The next reply names its request id but cannot be decoded.
    m_sim->Push(Step{Action::Undecodable, 0, 0});
    auto call = findAsync("alpha");
    if (call.wait_for(std::chrono::milliseconds(kGenerousMs)) != std::future_status::ready) {
        // Dropping the connections fails the pending request. Without this, the future's
        // destructor would block for the whole hour-long timeout.
        inproc::DropConnections(m_broker); // ends the wait, so that the test can end
        FAIL() << "the request waits for its time-out";
    }
    EXPECT_EQ(call.get(), "GeneralError:Reply Decode Error");
    EXPECT_EQ(client().PendingCount(), 0u);
    // The client goes on: the next request gets its reply.
    EXPECT_EQ(names(client().find_services_by_name("beta", CategoryAll)), (std::vector<std::string>{"service 2"}));
}

TEST_F(RegistrarClient, SessionErrorFailsPendingThenReconnects)
{
    // Three retry intervals, so the disconnected state lasts long enough to check calls made while
    // it holds.
    ZEB::GetZEBConfig()->SetRetryInterval(3);
    m_sim->Push(Step{Action::Hold, 0, 0});
    auto pending = findAsync("alpha");
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));

    // Losing the session fails the held request with "No Session".
    EXPECT_GE(inproc::DropConnections(m_broker), 1);
    EXPECT_EQ(pending.get(), "GeneralError:No Session");
    EXPECT_FALSE(client().IsConnected());
    // While disconnected, both confirmed requests and heartbeats fail at once with NetworkError
    // instead of waiting.
    EXPECT_EQ(outcome([&] { client().find_services_by_name("alpha", CategoryAll); }),
              "NetworkError:Not Connected to ZEB Registrar");
    EXPECT_EQ(outcome([&] { client().service_heartbeat(GUSID{}, SAP()); }),
              "NetworkError:Not Connected to ZEB Registrar");

    // After the retry interval the session stands again.
    for (int i = 0; i < 200 && !client().IsConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The loop above allows up to 200 × 100 ms = 20 s for the client to reconnect.
    ASSERT_TRUE(client().IsConnected());
    EXPECT_EQ(names(client().find_services_by_name("beta", CategoryAll)), (std::vector<std::string>{"service 2"}));
}

TEST_F(RegistrarClient, DestructionWaitsForAPendingRequest)
{
    m_sim->Push(Step{Action::Hold, 0, 0});
    auto pending = findAsync("alpha");
    ASSERT_TRUE(m_sim->WaitHeld(1, kGenerousMs));
    // The client is destroyed on another thread, because its destructor blocks while the request
    // is pending.
    auto destroyed = std::async(std::launch::async, [this] { m_client.reset(); });
    // The destructor is still waiting: the reply completes the request.
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The released reply completes the request, and the destructor can then return.
    m_sim->ReleaseHeld(false);
    EXPECT_EQ(pending.get(), "service 1;service 3;");
    // get() also passes on any exception thrown during destruction.
    destroyed.get();
}

TEST_F(RegistrarClient, ProcessWideObject)
{
    // Only transport type 3 is accepted here; type 2 is refused both when building and when
    // destroying.
    EXPECT_EQ(outcome([] { GetRegistrarObject(2); }), "runtime_error:Unsupported Transport Type");

    // A first use that cannot connect leaves nothing; the next one builds it.
    inproc::RefuseConnections(m_broker, true);
    EXPECT_NE(outcome([] { GetRegistrarObject(3); }), "ok");
    inproc::RefuseConnections(m_broker, false);

    RegistrarObject* a = nullptr;
    RegistrarObject* b = nullptr;
    // Two threads race on first use and must both receive the same object.
    std::thread t([&] { a = GetRegistrarObject(3); });
    b = GetRegistrarObject(3);
    t.join();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->find_services_by_name("beta", CategoryAll)->size(), 1u);

    // The Terminator's hook is ours; it destroys the object.
    ZEB::RegistrarDestroyer destroyer = ZEB::SetRegistrarDestroyer(nullptr);
    EXPECT_EQ(destroyer, &DestroyRegistrarObject);
    // Destroying again, or destroying type 0, does nothing; type 2 still throws.
    destroyer(3);
    DestroyRegistrarObject(3); // a second time does nothing
    DestroyRegistrarObject(0);
    EXPECT_EQ(outcome([] { DestroyRegistrarObject(2); }), "runtime_error:Unsupported Transport Type");
}

} // namespace
