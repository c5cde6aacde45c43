// The historical data client object against the simulated registrar and
// session manager: creation guard, the server operations it answers itself,
// connection loss and restore with the outstanding requests they fail,
// transport check, registered result codes, and destruction with and without
// sessions still holding it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TSDA/Client/TSDAServerImpl.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "client_fixture.h"
#include "data_client_probe.h"
#include "inert_client_object.h"
#include "log_capture.h"
#include "platform/pyl/inproc.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_server_impl_test {

namespace {

using holtar_test::kGenerousMs;
using TSDAClient::TSDAServerImpl;

// Wraps DestroyTSDAObject, which takes the address of the caller's pointer, in a plain function so
// ObjectGuard can take it as a template argument; DestroyFormsAndAWaiterAtDestruction shows that
// the entry sets that pointer to null.
void Destroy(DAIS::TSDAObject*& object)
{
    DestroyTSDAObject(&object);
}
using ObjectGuard = holtar_test::ObjectGuard<DAIS::TSDAObject, &Destroy>;

// Reaches the implementation's test-facing members (request engines, reply queue, reachability,
// status conversion) from the interface pointer; every pointer passed here comes from
// GetTSDAObject or GetTSDAObjectNoUser.
TSDAServerImpl& Impl(DAIS::TSDAObject* object) { return *dynamic_cast<TSDAServerImpl*>(object); }

using ReachabilityProbe = holtar_test::ReachabilityProbe<TSDAServerImpl>;
using CreationWatch = holtar_test::CreationWatch<TSDAServerImpl>;
// The record that CreationWatch::Observe fills when the factory reports a new object; tests clear
// it before installing the observer so that a value left by an earlier test cannot satisfy the
// check.
holtar_test::CreationSeen& seen = CreationWatch::seen;

// Another implementation of the interface, for the destroy entry to refuse.
class ForeignObject : public holtar_test::InertClientObject<DAIS::TSDAObject> {
public:
    DAIS::ServerStatus status() override { return {}; }
    // Reports the same kind 4 that the real object reports in the first test, so the destroy entry
    // cannot tell the two apart by this value.
    int16_t server_kind() override { return 4; }
    // Every factory and query here answers null or zero: the destroy test only needs an object of
    // another dynamic type and never calls them.
    std::shared_ptr<DAIS::DataAccess::Session> create_data_access_session(const std::string&) override
    {
        return nullptr;
    }
    std::shared_ptr<DAIS::DataAccess::Session> create_data_access_session(const std::string&,
                                                                          const std::string&) override
    {
        return nullptr;
    }
    std::shared_ptr<std::vector<std::string>> get_views() override { return nullptr; }
    DAIS::Inspection* inspection() override { return nullptr; }
    std::shared_ptr<DAIS::HDA::Session> create_historical_data_access_session(const std::string&) override
    {
        return nullptr;
    }
    std::shared_ptr<DAIS::HDA::Session> create_historical_data_access_session(const std::string&,
                                                                              const std::string&) override
    {
        return nullptr;
    }
    int32_t max_returned_values() override { return 0; }
};

class TSDAClientObject : public holtar_test::ClientObjectFixture {
protected:
    // Gives the name of the object's reply queue, so the broker can be told to fail a receive on
    // exactly that queue.
    std::string ReplyQueue(TSDAServerImpl& object) { return holtar_test::ReplyQueueOf(object); }
};

using holtar_test::ErrorText;

TEST_F(TSDAClientObject, ConnectsOnlyAfterTheFactoryReturnsAndAnswersWhatNeedsNoServer)
{
    seen.called = false;
    // The observer is installed only around the factory call and removed right after, so no other
    // creation reports to it.
    TSDAClient::SetCreationObserver(&CreationWatch::Observe);
    DAIS::TSDAObject* object = GetTSDAObject(holtar_test::MakeClientInfo(), m_service, "operator1", 3);
    TSDAClient::SetCreationObserver(nullptr);
    ObjectGuard guard(object);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(seen.called.load());
    // The observer saw NOT_CONNECTED, which shows the object was handed over before any connection
    // was made; the connection comes afterwards and is awaited next.
    EXPECT_EQ(seen.state.load(), ZEB::NOT_CONNECTED);
    // WaitForConnection answers 0 once the connection is up within the timeout.
    ASSERT_EQ(object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    EXPECT_TRUE(object->validState());
    EXPECT_EQ(object->GetConnState(), ZEB::CONNECTED);
    EXPECT_FALSE(Impl(object).IsUnreachable());
    EXPECT_EQ(object->GetServerDescription().name, "alpha");

    // The kind, the absent inspection and the empty view list are answered without a round trip,
    // so they hold even before any request reaches the service.
    EXPECT_EQ(object->server_kind(), 4);
    EXPECT_EQ(object->inspection(), nullptr);
    auto views = object->get_views();
    ASSERT_NE(views, nullptr);
    EXPECT_TRUE(views->empty());
    // Views are refused differently on the two session kinds: InvalidView for historical sessions,
    // GeneralError for data access sessions.
    EXPECT_EQ(ErrorText<DAIS::Server::InvalidView>(
                  [&] { object->create_historical_data_access_session("s", "view"); }),
              "Views not supported");
    EXPECT_EQ(ErrorText<DAIS::Server::GeneralError>([&] { object->create_data_access_session("s", "view"); }),
              "Data Access Views not supported");
}

TEST_F(TSDAClientObject, DefaultDescriptionAndNoUserForms)
{
    // Three factory forms: no user without client info, a user without client info, and no user
    // with client info; each must reach the connected state.
    DAIS::TSDAObject* first = GetTSDAObjectNoUser(m_service, 3);
    ObjectGuard g1(first);
    DAIS::TSDAObject* second = GetTSDAObject(m_service, "operator1", 3);
    ObjectGuard g2(second);
    DAIS::TSDAObject* third = GetTSDAObjectNoUser(holtar_test::MakeClientInfo(), m_service, 3);
    ObjectGuard g3(third);
    for (DAIS::TSDAObject* object : {first, second, third})
        EXPECT_EQ(object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
}

TEST_F(TSDAClientObject, RegistersTheTwentySevenResultCodes)
{
    DAIS::TSDAObject* first = GetTSDAObjectNoUser(m_service, 3);
    ObjectGuard g1(first);
    // Size after the first creation has registered the codes; the second creation must leave it
    // unchanged.
    const size_t registered = ZEBMessageED::GetUserFaultCodes().size();
    DAIS::TSDAObject* second = GetTSDAObjectNoUser(m_service, 3); // a second registration changes nothing
    ObjectGuard g2(second);
    EXPECT_EQ(ZEBMessageED::GetUserFaultCodes().size(), registered);
    size_t count = 0;
    // Scans 200 to 233: codes 200–219 (20), 222 (1) and 226–231 (6) make the 27 expected, while
    // 220, 221, 223–225, 232 and 233 must be missing.
    for (int16_t code = 200; code <= 233; ++code) {
        const bool expected = code <= 219 || code == 222 || (code >= 226 && code <= 231);
        auto entry = ZEBMessageED::FindUserFaultCodeByCode(code);
        EXPECT_EQ(entry.has_value(), expected) << code;
        if (entry) {
            // Each registered name is the one ResultIDName gives for the same code.
            EXPECT_EQ(entry->name, OPCHDAXML::ResultIDName(code));
            ++count;
        }
    }
    EXPECT_EQ(count, 27u);
}

TEST_F(TSDAClientObject, ConnErrorFailsOutstandingRequestsAndMarksUnreachable)
{
    DAIS::TSDAObject* object = GetTSDAObjectNoUser(m_service, 3);
    ObjectGuard guard(object);
    TSDAServerImpl& impl = Impl(object);
    // The probe serves as both connection error and restore handler and logs each event together
    // with the object's reachability at that moment.
    ReachabilityProbe probe(impl);
    ASSERT_EQ(object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    object->SetConnErrorHandler(&probe);
    object->SetConnRestoreHandler(&probe); // connected: hears a restore at once
    ASSERT_TRUE(probe.log.WaitCount("restore", 1, kGenerousMs));

    // One request is left open on each engine before the failure, so both must be failed by it.
    auto historical = impl.Requests().Open();
    auto browse = impl.BrowseRequests().Open();
    const std::string queue = ReplyQueue(impl);
    ASSERT_FALSE(queue.empty());
    // Makes the next receive on the reply queue fail once, which the object treats as a lost
    // connection.
    pyl::inproc::FailNext(m_broker, pyl::inproc::Op::Receive, 1, queue);
    ASSERT_TRUE(probe.log.WaitCount("error", 1, kGenerousMs));
    // The connection error also clears the schema-ready flag.
    EXPECT_FALSE(impl.IsSchemaReady());
    for (const auto& ticket : {historical}) {
        // An Await with timeout 0 returns at once, so Failed here shows the ticket was already
        // failed by the connection error.
        EXPECT_EQ(impl.Requests().Await(ticket, 0), ZEB::RequestOutcome::Failed);
        EXPECT_EQ(ticket->GetErrorText(), "TSDA Server is unreachable.");
    }
    EXPECT_EQ(impl.BrowseRequests().Await(browse, 0), ZEB::RequestOutcome::Failed);
    EXPECT_EQ(browse->GetErrorText(), "TSDA Server is unreachable.");
    // Failed requests leave the engine; none stay pending.
    EXPECT_EQ(impl.Requests().PendingCount(), 0u);

    // The reconnection's restore follows the error.
    ASSERT_TRUE(holtar_test::eventually([&] {
        // Restores are counted including the one heard at registration, so the latest restore must
        // come after the first error; only the reconnection can supply it.
        const int error = probe.log.Index("error", 1);
        const int restores = static_cast<int>(probe.log.Count("restore"));
        return error >= 0 && probe.log.Index("restore", static_cast<size_t>(restores)) > error;
    }));
    // Every error found the object unreachable, every restore reachable.
    for (const auto& event : probe.Seen())
        EXPECT_EQ(event.second, event.first == "error") << event.first;
    // Handlers are removed before the guard destroys the object, while the probe still lives.
    object->RemoveConnErrorHandler(&probe);
    object->RemoveConnRestoreHandler(&probe);
}

TEST_F(TSDAClientObject, ServerRoundTripsWithoutConnectionAreNetworkErrors)
{
    // Without the manager the service cannot be reached, yet the object is still created.
    m_manager.reset(); // the service cannot be reached
    DAIS::TSDAObject* object = GetTSDAObjectNoUser(m_service, 3);
    ObjectGuard guard(object);
    // status and max_returned_values need a round trip to the server, unlike the answers in the
    // first test, so here both throw NetworkError.
    EXPECT_EQ(ErrorText<ZEBCommManagement::NetworkError>([&] { object->status(); }), "Network Error");
    EXPECT_EQ(ErrorText<ZEBCommManagement::NetworkError>([&] { object->max_returned_values(); }), "Network Error");
}

// The check the communication thread runs before each reply queue: kinds 2
// and 3 pass, any other is logged and refused with an exception that the
// calling thread gets (the process goes on).
TEST_F(TSDAClientObject, TransportCheck)
{
    // Kinds 2 and 3 are accepted; 5 and 0 must be refused.
    for (int16_t kind : {int16_t(2), int16_t(3), int16_t(5), int16_t(0)}) {
        DAIS::TSDAObject* object = GetTSDAObjectNoUser(m_service, kind);
        ObjectGuard guard(object);
        holtar_test::LineCapture lines;
        // "none" stays in place only if CheckTransport returns normally.
        std::string error = "none";
        // CheckTransport runs on a thread of its own; its exception is caught there and copied
        // out, and the join comes before error is read.
        std::thread comm([&] {
            try {
                Impl(object).CheckTransport();
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        });
        comm.join();
        const bool good = kind == 2 || kind == 3;
        EXPECT_EQ(error, good ? "none" : "Bad Transport Type") << kind;
        // (The session layer may refuse kind 2 on a thread of its own and log it too.)
        if (!good) {
            EXPECT_TRUE(lines.has("Bad Transport Type")) << kind;
        }
    }
}

TEST_F(TSDAClientObject, DestroyFormsAndAWaiterAtDestruction)
{
    // A null pointer-to-pointer and a pointer that is already null are both accepted with result
    // 0.
    EXPECT_EQ(DestroyTSDAObject(nullptr), 0);
    DAIS::TSDAObject* none = nullptr;
    EXPECT_EQ(DestroyTSDAObject(&none), 0);
    EXPECT_EQ(none, nullptr);
    ForeignObject foreign;
    DAIS::TSDAObject* other = &foreign;
    // An object of another type is not deleted, but the caller's pointer is still nulled.
    EXPECT_EQ(DestroyTSDAObject(&other), 0); // not deleted: it lives on the stack
    EXPECT_EQ(other, nullptr);

    // Set before any thread of this test runs; left on.
    zebCommLogMask |= ZEB_COMM_TSDA_ED_MASK;
    holtar_test::LineCapture lines;
    DAIS::TSDAObject* object = GetTSDAObjectNoUser(m_service, 3);
    // The instantiation line appears under the log mask set above.
    EXPECT_TRUE(lines.has("TSDA Object instantiated successfully"));
    ASSERT_EQ(object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);

    // A request waited for while the object goes ends with the destruction's text.
    auto ticket = Impl(object).Requests().Open();
    // Starts as Replied, so Failed afterwards can only come from the waiter's Await.
    ZEB::RequestOutcome outcome = ZEB::RequestOutcome::Replied;
    TAVREL::SystemObjects::Event waiting(true);
    // The engine's address is captured before destruction, so the waiter never calls Impl on an
    // object that is being destroyed.
    std::jthread waiter([&, engine = &Impl(object).Requests()] {
        waiting.Set();
        outcome = engine->Await(ticket, static_cast<uint32_t>(kGenerousMs));
    });
    ASSERT_EQ(waiting.Wait(static_cast<uint32_t>(kGenerousMs)), 0);
    // Destruction fails the outstanding ticket with its own text, which wakes the waiter before
    // its timeout.
    EXPECT_EQ(DestroyTSDAObject(&object), 0);
    EXPECT_EQ(object, nullptr);
    // Joined before outcome is read, since the waiter writes it.
    waiter.join();
    EXPECT_EQ(outcome, ZEB::RequestOutcome::Failed);
    EXPECT_EQ(ticket->GetErrorText(), "TSDA Object being destroyed");
    EXPECT_TRUE(lines.has("TSDA Object destroyed"));
}

TEST_F(TSDAClientObject, ObjectOutlivesWhatHoldsIt)
{
    zebCommLogMask |= ZEB_COMM_TSDA_ED_MASK;
    holtar_test::LineCapture lines;
    DAIS::TSDAObject* object = GetTSDAObjectNoUser(m_service, 3);
    ASSERT_EQ(object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    // The hold stands for a session that keeps the object alive; held refers to the same
    // implementation.
    auto session = std::make_unique<TSDAClient::TSDAServerHold>(Impl(object));
    TSDAServerImpl& held = session->Get();

    // The entry still answers 0 and nulls the pointer even though the object itself lives on.
    EXPECT_EQ(DestroyTSDAObject(&object), 0);
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(lines.has("TSDA Object destroyed"));
    // The count of 1 is the single hold made above.
    EXPECT_TRUE(lines.has("TSDA Object destruction deferred: 1 sessions, iterators or browsers made from it still live"));
    // Still whole and connected for what holds it.
    EXPECT_EQ(held.server_kind(), 4);
    EXPECT_TRUE(held.validState());

    // Dropping the last holder carries out the deferred destruction, which logs the line it
    // withheld before.
    session.reset(); // the last holder goes, and the object with it
    EXPECT_TRUE(lines.has("TSDA Object destroyed"));
}

TEST(TSDAStatus, StatusFromAGetStatusReply)
{
    // Reply states 1, 2 and 3 map to 0, 1 and 2; any other value, such as 0 or 7, maps to 1.
    EXPECT_EQ(TSDAClient::ServerStateFromReply(1), 0u);
    EXPECT_EQ(TSDAClient::ServerStateFromReply(2), 1u);
    EXPECT_EQ(TSDAClient::ServerStateFromReply(3), 2u);
    EXPECT_EQ(TSDAClient::ServerStateFromReply(0), 1u);
    EXPECT_EQ(TSDAClient::ServerStateFromReply(7), 1u);

    struct Case {
        const char* text;
        uint32_t major, minor, build;
    };
    // Fields start at 90, 91, 92: a number that cannot be read leaves its field.
    const Case cases[] = {
        {"4.2.1", 4, 2, 1}, {"7", 7, 91, 92}, {"3-4", 3, 4, 92}, {"", 90, 91, 92}, {"v2.1", 90, 91, 92},
        {"5..6", 5, 91, 92}, {"4294967296.1.1", 90, 91, 92},
    };
    for (const auto& c : cases) {
        uint32_t major = 90, minor = 91, build = 92;
        // Reading stops at the first field that fails: "7" sets only major; "3-4" sets major and
        // minor; "5..6" stops at the empty field, so 6 is never read; "v2.1" and 4294967296 (one
        // past the uint32 range) set nothing at all.
        ZEB::ParseVersionText(c.text, major, minor, build);
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
        EXPECT_EQ(build, c.build) << c.text;
    }
}

TEST_F(TSDAClientObject, ApplyStatusReplyFillsTheStatusRecord)
{
    // ApplyStatusReply only converts a reply already in hand, so no connection is needed.
    m_manager.reset(); // no connection needed
    DAIS::TSDAObject* object = GetTSDAObjectNoUser(m_service, 3);
    ObjectGuard guard(object);
    OPCHDAXML::GetStatusResp reply;
    reply.Reply.ServerState = OPCHDAXML::HDA_SERVER_INDETERMINATE;
    // Seconds and microseconds are copied unchanged into start_time.
    reply.StartTime = qv_date_time{1700000000, 250, 0, true, true};
    reply.ProductVersion = "9";
    reply.VendorInfo = "vendor";
    int32_t usec = 0;
    // Taken before the call, so current_time must be at or after it; its microseconds come out as
    // 0.
    const int64_t before = get_utc_time_now(&usec);
    DAIS::ServerStatus status = Impl(object).ApplyStatusReply(reply);
    EXPECT_EQ(status.server_state, 2u);
    EXPECT_EQ(status.start_time.time, 1700000000);
    EXPECT_EQ(status.start_time.microseconds, 250);
    EXPECT_GE(status.current_time.time, before);
    EXPECT_EQ(status.current_time.microseconds, 0);
    EXPECT_EQ(status.major_version, 9u);
    // Minor is 0 rather than a leftover value, even though "9" gives only a major number.
    EXPECT_EQ(status.minor_version, 0u);
    EXPECT_EQ(status.vendor_info, "vendor");
    EXPECT_EQ(status.session_count, 0u);
}

} // namespace

}  // namespace file_server_impl_test
