// Model-change events against the simulated GDA server on the in-process
// broker: enabling once per callback, delivery of PubChangeEvents (including
// those an update causes), withdrawal, a missing queue name, bad messages on
// the event queue, and enabling again after the connection comes back (a
// restore waiting for an enabling that is running, a dropped connection), and
// enabling again when the server restarts alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/Common/ZEBErrors.h"
#include "gda_event_recorder.h"
#include "gda_sim_fixture.h"
#include "platform/pyl/inproc.h"

namespace {

using namespace GDA;
using holtar_sim::SimGdaServer;
using holtar_test::EventRecorder;
using holtar_test::kGenerousMs;

const char* const kQueue = "gda.events.client1";

class GDAEventsTest : public holtar_test::GDASimFixture {
protected:
    bool WaitSeen(int32_t msgClass, size_t n)
    {
        return m_server->WaitFor(
            [&](const auto& seen) {
                size_t count = 0;
                for (const auto& s : seen)
                    count += s.msgClass == msgClass ? 1 : 0;
                return count >= n;
            },
            kGenerousMs);
    }
};

TEST_F(GDAEventsTest, ACallbackEnablesOnceAndHearsTheChanges)
{
    GDAObjectImpl& object = Connected(kQueue);
    EventRecorder recorder;
    object.set_callback(&recorder);
    object.set_callback(&recorder);
    EXPECT_EQ(Seen(DAF_DReqEnableEvents), 1u);
    EXPECT_EQ(m_server->EventPath(), kQueue);
    EXPECT_EQ(object.get_callback(), &recorder);

    const uint32_t version = m_server->Version();
    m_server->PublishChange("", {"cim:Breaker_1_1_1", "cim:Substation_1"}, {DAF_VERB_Created, DAF_VERB_Deleted});
    ASSERT_TRUE(recorder.WaitCount(1, kGenerousMs));
    const GDAEvents::ResourceChangeEvent event = recorder.Events().front();
    ASSERT_EQ(event.affected.size(), 2u);
    EXPECT_TRUE(DAFIdentifiers::Equals(event.affected[0], Id("cim:Breaker_1_1_1")));
    EXPECT_TRUE(DAFIdentifiers::Equals(event.affected[1], Id("cim:Substation_1")));
    EXPECT_EQ(event.verbs, (GDAEvents::VerbSequence{1, 5}));
    EXPECT_EQ(event.original_version, version);
    EXPECT_EQ(event.current_version, version + 1);

    // An update the server applies is published to the client.
    DAFUpdate::DifferenceModel model;
    DAFDescriptions::ResourceDescription change;
    change.id = Id("cim:Breaker_1_1_2");
    model.forwardDifferences.push_back(change);
    object.apply_updates(model);
    ASSERT_TRUE(recorder.WaitCount(2, kGenerousMs));
    const GDAEvents::ResourceChangeEvent updated = recorder.Events()[1];
    ASSERT_EQ(updated.affected.size(), 1u);
    EXPECT_TRUE(DAFIdentifiers::Equals(updated.affected[0], change.id));
    EXPECT_EQ(updated.verbs, (GDAEvents::VerbSequence{DAF_VERB_Changed}));

    // Withdrawn: the server is told to stop.
    object.set_callback(nullptr);
    EXPECT_EQ(Seen(DAF_DReqDisableEvents), 1u);
    EXPECT_EQ(m_server->EventPath(), "");
    EXPECT_EQ(object.get_callback(), nullptr);
}

TEST_F(GDAEventsTest, BadEventMessagesAreDroppedAndHarmNoPendingRequest)
{
    GDAObjectImpl& object = Connected(kQueue);
    EventRecorder recorder;
    object.set_callback(&recorder);

    // A request whose answer the server holds while garbage arrives on the event queue.
    const uint32_t version = m_server->Version();
    m_server->Push(SimGdaServer::Step(SimGdaServer::Action::Hold).For(DAF_DReqGetCurrentVersion));
    auto pending = std::async(std::launch::async, [&object] { return object.current_version(); });
    ASSERT_TRUE(holtar_test::eventually([&] { return m_server->HeldCount() == 1; }));
    m_server->SendRaw(kQueue, "<Envelope><Body>not an event", true);
    m_server->SendRaw(kQueue, SimGdaServer::Envelope("<ZebDafMsg><Hdr/><PubChangeEvent>"), true);
    m_server->SendRaw(kQueue, SimGdaServer::FaultEnvelope("event fault"), true);
    // Two affected ids with one verb cannot be paired: dropped.
    m_server->PublishChange("", {"cim:Breaker_1_1_1", "cim:Substation_1"}, {DAF_VERB_Created});
    m_server->PublishChange("", {"cim:Substation_1"}, {DAF_VERB_Changed});
    ASSERT_TRUE(recorder.WaitCount(1, kGenerousMs));
    EXPECT_EQ(recorder.Events().size(), 1u);
    EXPECT_EQ(recorder.Events().front().verbs, (GDAEvents::VerbSequence{DAF_VERB_Changed}));

    EXPECT_EQ(object.PendingCount(), 1u);
    m_server->ReleaseHeld(false);
    EXPECT_EQ(pending.get(), version);
}

TEST_F(GDAEventsTest, WithoutAQueueNameEveryEnablingFails)
{
    GDAObjectImpl& object = Connected("");
    EventRecorder first;
    EventRecorder second;
    for (EventRecorder* callback : {&first, &second}) {
        try {
            object.set_callback(callback);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "The name of the client Model Change Event queue is not set.");
        }
        EXPECT_EQ(object.get_callback(), callback);
    }
    EXPECT_EQ(Seen(DAF_DReqEnableEvents), 0u);
    object.set_callback(nullptr);
}

// A server that refuses the enabling: set_callback fails with "Network Error".
TEST_F(GDAEventsTest, ARefusedEnablingFailsSetCallback)
{
    GDAObjectImpl& object = Connected(kQueue);
    EventRecorder recorder;
    m_server->Push(SimGdaServer::Step::Result(3, "events refused").For(DAF_DReqEnableEvents));
    try {
        object.set_callback(&recorder);
        ADD_FAILURE() << "no error";
    } catch (const ZEBCommManagement::NetworkError& e) {
        EXPECT_STREQ(e.what(), "Network Error");
    }
    // At least the refused one (a retry may follow once the retry interval passed).
    EXPECT_GE(Seen(DAF_DReqEnableEvents), 1u);
    object.set_callback(nullptr);
}

TEST_F(GDAEventsTest, EventsAreEnabledAgainAfterTheConnectionComesBack)
{
    GDAObjectImpl& object = Connected(kQueue);
    EventRecorder recorder;
    object.set_callback(&recorder);
    ASSERT_EQ(Seen(DAF_DReqEnableEvents), 1u);

    // The reply queue fails as a lost link would; the connection is built
    // again and the server told once more, without a call from the caller.
    const std::string queue = ReplyQueue();
    ASSERT_FALSE(queue.empty());
    pyl::inproc::FailNext(m_broker, pyl::inproc::Op::Receive, 1, queue);
    ASSERT_TRUE(WaitSeen(DAF_DReqEnableEvents, 2));
    ASSERT_TRUE(holtar_test::eventually([&] { return object.validState() && !m_server->EventPath().empty(); }));
    m_server->PublishChange("", {"cim:Substation_1"}, {DAF_VERB_Changed});
    ASSERT_TRUE(recorder.WaitCount(1, kGenerousMs));
    object.set_callback(nullptr);
}

TEST_F(GDAEventsTest, ARestoreWaitsForARunningEnablingAndRepeatsItOnlyWhenItFailed)
{
    GDAObjectImpl& object = Connected(kQueue);
    EventRecorder first;
    EventRecorder second;
    // The caller's enabling is held by the server while a restore comes; the
    // restore waits for it rather than take its word for it. Failed, it is
    // sent again by the restore; answered over this connection, it is not.
    const struct {
        EventRecorder* callback;
        bool answered;
        size_t enablings;
    } cases[] = {{&first, false, 2}, {&second, true, 3}};
    for (const auto& c : cases) {
        m_server->Push(SimGdaServer::Step(SimGdaServer::Action::Hold).For(DAF_DReqEnableEvents));
        auto enabling = std::async(std::launch::async, [&] { object.set_callback(c.callback); });
        ASSERT_TRUE(holtar_test::eventually([&] { return m_server->HeldCount() == 1; }));
        auto restore = std::async(std::launch::async, [&] { object.OnConnRestore(); });
        EXPECT_EQ(restore.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        if (c.answered) {
            m_server->ReleaseHeld(false);
            enabling.get();
        } else {
            object.FailAllPendingRequests("Session comm error or timeout");
            EXPECT_THROW(enabling.get(), ZEB::GeneralError);
            m_server->ReleaseHeld(false); // to a request nobody waits for any more
        }
        restore.get();
        EXPECT_EQ(Seen(DAF_DReqEnableEvents), c.enablings) << "answered " << c.answered;
    }
    object.set_callback(nullptr);
}

TEST_F(GDAEventsTest, EventsAreEnabledAgainAfterEveryConnectionIsDropped)
{
    GDAObjectImpl& object = Connected(kQueue);
    EventRecorder recorder;
    object.set_callback(&recorder);
    ASSERT_EQ(Seen(DAF_DReqEnableEvents), 1u);

    // The whole link goes: the connection's failure report reaches the client
    // object while holding the transport's locks, and the restore opens the
    // event queue again on a rebuilt connection. Neither may wait for the
    // other (the lock-order checker sees both orders in this one run).
    ASSERT_GT(pyl::inproc::DropConnections(m_broker), 0);
    ASSERT_TRUE(WaitSeen(DAF_DReqEnableEvents, 2));
    ASSERT_TRUE(holtar_test::eventually([&] { return object.validState() && !m_server->EventPath().empty(); }));
    // Published until one arrives: the event queue may come back a little
    // after the enabling.
    bool heard = false;
    for (int attempt = 0; attempt < 60 && !heard; ++attempt) {
        m_server->PublishChange("", {"cim:Substation_1"}, {DAF_VERB_Changed});
        heard = recorder.WaitCount(1, 500);
    }
    EXPECT_TRUE(heard);
    object.set_callback(nullptr);
}

TEST_F(GDAEventsTest, EventsAreEnabledAgainWhenTheServerRestartsAlone)
{
    GDAObjectImpl& object = Connected(kQueue);
    EventRecorder recorder;
    object.set_callback(&recorder);
    ASSERT_EQ(Seen(DAF_DReqEnableEvents), 1u);
    // The watch has taken the first server's start time.
    ASSERT_TRUE(WaitSeen(DAF_DReqGetStatus, 1));
    ASSERT_TRUE(holtar_test::eventually([&] { return object.PendingCount() == 0; }));
    const std::string firstStart = m_server->StartTime();

    // A new server on the same queue knows no event queue; the client's
    // connection never breaks, so only the server's new start time tells.
    m_server.reset();
    m_server = std::make_unique<SimGdaServer>(m_url, m_service.servicePath.GetQueueName() + ".data",
                                              HOLTAR_SIM_GDA_MODEL);
    ASSERT_NE(m_server->StartTime(), firstStart);
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitSeen(DAF_DReqEnableEvents, 1));
    ASSERT_TRUE(holtar_test::eventually([&] { return m_server->EventPath() == kQueue; }));
    const auto resumed = std::chrono::steady_clock::now();
    EXPECT_TRUE(object.validState());
    EXPECT_EQ(object.ServerRestartsSeen(), 1u);
    m_server->PublishChange("", {"cim:Substation_1"}, {DAF_VERB_Changed});
    ASSERT_TRUE(recorder.WaitCount(1, kGenerousMs));
    EXPECT_EQ(recorder.Events().front().verbs, (GDAEvents::VerbSequence{DAF_VERB_Changed}));
    std::printf("events enabled again %lld ms after the server restarted\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(resumed - restarted).count()));

    // The same server looked at again is no restart: enabled once.
    ASSERT_TRUE(WaitSeen(DAF_DReqGetStatus, 3));
    EXPECT_EQ(Seen(DAF_DReqEnableEvents), 1u);
    object.set_callback(nullptr);
}

} // namespace
