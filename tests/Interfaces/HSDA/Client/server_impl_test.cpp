// The real-time data client object against the simulated registrar and
// session manager: creation guard, connection and its loss and restore,
// transport check, registered result codes and destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "Interfaces/HSDA/Client/HSDAServerImpl.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "client_fixture.h"
#include "data_client_probe.h"
#include "log_capture.h"
#include "platform/pyl/inproc.h"

namespace {

using HSDAClient::HSDAServerImpl;
using holtar_test::kGenerousMs;

using ObjectGuard = holtar_test::ObjectGuard<DAIS::HSDAObject, &DestroyHSDAObject>;

HSDAServerImpl& Impl(DAIS::HSDAObject* object) { return *dynamic_cast<HSDAServerImpl*>(object); }

using ReachabilityProbe = holtar_test::ReachabilityProbe<HSDAServerImpl>;
using CreationWatch = holtar_test::CreationWatch<HSDAServerImpl>;
holtar_test::CreationSeen& seen = CreationWatch::seen;

class HSDAClientObject : public holtar_test::ClientObjectFixture {
protected:
    ZEB::ServiceInfo Target()
    {
        ZEB::ServiceInfo target;
        target.name = "alpha";
        target.category = ZEBRegistrarED::CategoryHSDA;
        return target;
    }
    std::string ReplyQueue(HSDAServerImpl& object) { return holtar_test::ReplyQueueOf(object); }
};

TEST_F(HSDAClientObject, ConnectsOnlyAfterTheFactoryReturns)
{
    seen.called = false;
    seen.mutexFree = true;
    HSDAClient::SetCreationObserver(&CreationWatch::Observe);
    DAIS::HSDAObject* object = GetHSDAObject(holtar_test::MakeClientInfo(), Target(), "operator1", 3);
    HSDAClient::SetCreationObserver(nullptr);
    ObjectGuard guard(object);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(seen.called.load());
    EXPECT_EQ(seen.state.load(), ZEB::NOT_CONNECTED);
    ASSERT_EQ(object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    EXPECT_TRUE(object->validState());
    EXPECT_EQ(object->GetConnState(), ZEB::CONNECTED);
    EXPECT_FALSE(Impl(object).IsUnreachable());
    EXPECT_EQ(object->server_kind(), 1);
    EXPECT_EQ(object->GetServerDescription().name, "alpha");
}

TEST_F(HSDAClientObject, RegistersTheErrorResultCodes)
{
    DAIS::HSDAObject* first = GetHSDAObject(Target(), 3);
    ObjectGuard g1(first);
    const size_t registered = ZEBMessageED::GetUserFaultCodes().size();
    DAIS::HSDAObject* second = GetHSDAObject(Target(), 3); // a second registration changes nothing
    ObjectGuard g2(second);
    EXPECT_EQ(ZEBMessageED::GetUserFaultCodes().size(), registered);
    for (int16_t code = 200; code <= 218; ++code) {
        auto entry = ZEBMessageED::FindUserFaultCodeByCode(code);
        ASSERT_TRUE(entry.has_value()) << code;
        EXPECT_EQ(entry->name, OPCDAXML::ResultIDName(code));
    }
    EXPECT_FALSE(ZEBMessageED::FindUserFaultCodeByName("S_CLAMP").has_value());
}

TEST_F(HSDAClientObject, ConnErrorMarksUnreachableAndRestoreClearsIt)
{
    DAIS::HSDAObject* object = GetHSDAObject(holtar_test::MakeClientInfo(), Target(), 3);
    ObjectGuard guard(object);
    HSDAServerImpl& impl = Impl(object);
    ReachabilityProbe probe(impl);
    ASSERT_EQ(object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    object->SetConnErrorHandler(&probe);
    object->SetConnRestoreHandler(&probe); // connected: hears a restore at once
    ASSERT_TRUE(probe.log.WaitCount("restore", 1, kGenerousMs));

    const std::string queue = ReplyQueue(impl);
    ASSERT_FALSE(queue.empty());
    pyl::inproc::FailNext(m_broker, pyl::inproc::Op::Receive, 1, queue);
    ASSERT_TRUE(probe.log.WaitCount("error", 1, kGenerousMs));
    EXPECT_FALSE(impl.IsSchemaLoaded());
    // The reconnection's restore follows the error.
    ASSERT_TRUE(holtar_test::eventually([&] {
        const int error = probe.log.Index("error", 1);
        const int restores = static_cast<int>(probe.log.Count("restore"));
        return error >= 0 && probe.log.Index("restore", static_cast<size_t>(restores)) > error;
    }));
    // Every error found the object unreachable, every restore reachable.
    for (const auto& event : probe.Seen())
        EXPECT_EQ(event.second, event.first == "error") << event.first;
    object->RemoveConnErrorHandler(&probe);
    object->RemoveConnRestoreHandler(&probe);
}

TEST_F(HSDAClientObject, StatusWithoutConnectionIsANetworkError)
{
    m_manager.reset(); // the service cannot be reached
    DAIS::HSDAObject* object = GetHSDAObject(Target(), 3);
    ObjectGuard guard(object);
    try {
        object->status();
        FAIL() << "no error";
    } catch (const ZEBCommManagement::NetworkError& e) {
        EXPECT_STREQ(e.what(), "Network Error");
    }
}

// The check the communication thread runs before each reply queue: kinds 2
// and 3 pass, any other is logged and refused with an exception that the
// calling thread gets (the process goes on).
TEST_F(HSDAClientObject, TransportCheck)
{
    for (int16_t kind : {int16_t(2), int16_t(3), int16_t(5), int16_t(0)}) {
        DAIS::HSDAObject* object = GetHSDAObject(Target(), kind);
        ObjectGuard guard(object);
        holtar_test::LineCapture lines;
        std::string error = "none";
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
        EXPECT_EQ(lines.has("Bad Transport Type"), !good) << kind;
    }
}

TEST_F(HSDAClientObject, DestroyForms)
{
    DAIS::HSDAObject* none = nullptr;
    DestroyHSDAObject(none);
    EXPECT_EQ(none, nullptr);

    // Set before any thread of this test runs; left on (the word is read
    // without a lock, so it is not written again while a destroyer may log).
    zebCommLogMask |= ZEB_COMM_HSDA_ED_MASK;
    holtar_test::LineCapture lines;
    DAIS::HSDAObject* object = GetHSDAObject(Target(), 3);
    EXPECT_TRUE(lines.has("HSDA Object instantiated successfully"));
    ASSERT_EQ(object->WaitForConnection(static_cast<uint32_t>(kGenerousMs)), 0);
    TAVREL::SystemObjects::Event done(true);
    DestroyHSDAObjectAsync(object, &done);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(done.Wait(static_cast<uint32_t>(kGenerousMs)), 0);
    EXPECT_TRUE(lines.has("HSDA Object destroyed"));

    DAIS::HSDAObject* sync = GetHSDAObject(Target(), 3);
    DestroyHSDAObject(sync);
    EXPECT_EQ(sync, nullptr);

    DAIS::HSDAObject* quiet = GetHSDAObject(Target(), 3);
    DestroyHSDAObjectAsync(quiet); // no completion event
    EXPECT_EQ(quiet, nullptr);
    // The destroyer ends by itself; the bus goes only after it.
    EXPECT_TRUE(holtar_test::eventually([&] { return lines.count("HSDA Object destroyed") == 3; }));
}

} // namespace
