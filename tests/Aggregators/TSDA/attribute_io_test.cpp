// Attribute reads of aggregated sessions against real TSDA clients and
// simulated TSDA servers on the in-process broker: each read registers a
// temporary item on the live path of the item's remote server, reads there
// under the caller's client handle, and removes the item again whatever the
// read did.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Aggregators/TSDA/AgAttributeIOHomeImpl.h"
#include "Interfaces/Common/ZEBErrors.h"
#include "Interfaces/Common/ZEBLog.h"
#include "Interfaces/TSDA/Client/TSDAProtocol.h"
#include "Interfaces/TSDA/Client/TSDASessionImpl.h"
#include "agtsda_fixture.h"
#include "log_capture.h"

namespace agtsda_test {
namespace {

using DAIS::HDA::ItemAttributeIO::ItemAttributeError;
using TSDAClient::HDA::kRemConnected;
using TSDAClient::HDA::kRemNotConnected;

constexpr uint32_t kDataType = 1;    // announced by the simulated server
constexpr uint32_t kDescription = 2; // not announced

class AgAttributeIO : public AgBus {
protected:
    void TearDown() override
    {
        session_.reset();
        AgBus::TearDown();
    }
    // Registers a bay's value in the session; its server handle.
    int64_t Register(const std::string& bay, int64_t clientHandle)
    {
        if (!session_)
            session_ = std::dynamic_pointer_cast<AggregatedSessionImpl>(
                Server().create_historical_data_access_session("attributes"));
        std::vector<DAIS::ItemError> errors;
        auto made = session_->create({ById(bay, clientHandle)}, errors);
        EXPECT_EQ(1u, made->size());
        return made->empty() ? 0 : made->front().server_handle;
    }
    DAIS::HDA::ItemAttributeIO::Home& Home() { return *session_->item_attribute_home(); }
    static DAIS::HDA::TimeInterval Hour()
    {
        DAIS::HDA::TimeInterval interval;
        interval.start.time = 1767225600; // 2026-01-01
        interval.end.time = interval.start.time + 3600;
        return interval;
    }
    // The client session of a path of the remote server serving a handle.
    TSDAClient::HDA::TSDASessionImpl& RemoteSession(int64_t handle, size_t path = 0)
    {
        AgRemServer* remote = session_->GetAgServer(handle);
        EXPECT_NE(nullptr, remote);
        auto* client =
            dynamic_cast<TSDAClient::HDA::TSDASessionImpl*>(remote->GetConnections().at(path)->GetSession().get());
        EXPECT_NE(nullptr, client);
        return *client;
    }
    // A handle drawn now by a session (handles of all sessions come from one
    // counter, so the items made between two probes lie between their handles).
    static int64_t Probe(TSDAClient::HDA::TSDASessionImpl& remote)
    {
        DAIS::HDA::SetUp setup;
        setup.server_id.type = 1;
        setup.server_id.pathName = "probe";
        std::vector<DAIS::ItemError> errors;
        const int64_t handle = remote.create({setup}, errors)->at(0).server_handle;
        remote.remove({handle}, errors);
        return handle;
    }
    // True when an item was made on the remote session between the probes
    // and none of them is left there.
    static bool MadeAndRemoved(TSDAClient::HDA::TSDASessionImpl& remote, int64_t before, int64_t after)
    {
        if (after <= before + 1)
            return false;
        for (int64_t h = before + 1; h < after; ++h)
            if (remote.FindTSDAItem(h).has_value())
                return false;
        return true;
    }

    std::shared_ptr<AggregatedSessionImpl> session_;
};

TEST_F(AgAttributeIO, AReadRunsUnderTheCallersHandleAndLeavesNoRemoteItem)
{
    Serve("TSDA2A");
    const int64_t handle = Register(Bay(2, 1, 2), 77);
    // The remote server is made by the first read; a probe needs it first.
    ASSERT_NE(nullptr, session_->GetAgServer(handle));
    TSDAClient::HDA::TSDASessionImpl& remote = RemoteSession(handle);
    const int64_t before = Probe(remote);

    std::vector<ItemAttributeError> errors(1); // the remote home clears it
    auto series = Home().sync_read_attribute(Hour(), handle, {kDataType, kDescription}, errors);
    ASSERT_TRUE(series);
    ASSERT_EQ(1u, series->size()) << "the known attribute is read";
    EXPECT_EQ(kDataType, series->at(0).attribute_id);
    EXPECT_EQ(77, series->at(0).client_handle);
    EXPECT_FALSE(series->at(0).item_values.empty());
    ASSERT_EQ(1u, errors.size()) << "the unknown one is named";
    EXPECT_EQ(kDescription, errors[0].attribute_id);
    EXPECT_EQ(77u, errors[0].client_handle);
    EXPECT_EQ("Invalid Attribute ID", errors[0].reason);
    EXPECT_TRUE(MadeAndRemoved(remote, before, Probe(remote)));

    // A read the remote server refuses fails with the remote client's own
    // error, and its item goes as well.
    const int64_t beforeFault = Probe(remote);
    paths_.at("TSDA2A").server->Push(holtar_sim::SimTSDAServer::Action::Fault);
    EXPECT_THROW(Home().sync_read_attribute(Hour(), handle, {kDataType}, errors), TSDAClient::ProtocolFault);
    EXPECT_TRUE(MadeAndRemoved(remote, beforeFault, Probe(remote)));
    EXPECT_EQ(1u, session_->RegisteredCount()) << "the caller's item stays";
}

TEST_F(AgAttributeIO, AHandleWithoutRemoteServerIsRefusedWithoutACall)
{
    Serve("TSDA1A");
    Register(Bay(1, 1, 1), 1);
    std::vector<ItemAttributeError> errors;
    for (int64_t handle : {int64_t{0}, int64_t{0x1234}}) {
        SCOPED_TRACE(handle);
        try {
            Home().sync_read_attribute(Hour(), handle, {kDataType}, errors);
            ADD_FAILURE() << "read";
        } catch (const DAIS::HDA::ItemAttributeIO::InvalidServerHandle& e) {
            EXPECT_STREQ("Invalid Server Handle", e.what());
        }
    }
    EXPECT_EQ(0u, Server().RemServerCount());
    EXPECT_TRUE(paths_.at("TSDA1A").manager->Sessions().empty()) << "no connection was made";

    try {
        Home().async_read_attribute(Hour(), 0, {kDataType}, 1);
        ADD_FAILURE() << "accepted";
    } catch (const ZEB::GeneralError& e) {
        EXPECT_STREQ("Function not supported", e.what());
    }
}

TEST_F(AgAttributeIO, ARemoteServerWithEveryPathDownFailsTheRegistration)
{
    Serve("TSDA2A");
    const int64_t handle = Register(Bay(2, 2, 1), 5);
    std::vector<ItemAttributeError> errors;
    ASSERT_EQ(1u, Home().sync_read_attribute(Hour(), handle, {kDataType}, errors)->size());
    AgRemServer* remote = session_->GetAgServer(handle);
    TakeDown("TSDA2A");
    ASSERT_TRUE(Eventually([&] { return remote->GetConnections()[0]->GetState() == kRemNotConnected; }));

    holtar_test::LineCapture capture;
    try {
        Home().sync_read_attribute(Hour(), handle, {kDataType}, errors);
        ADD_FAILURE() << "read";
    } catch (const DAIS::HDA::ItemAttributeIO::InvalidServerHandle& e) {
        EXPECT_STREQ("Session Create failed", e.what());
    }
    EXPECT_LE(0, capture.index_of("Remote Server:  TSDA2A"));
    EXPECT_LT(
        capture.index_of("Remote Server:  TSDA2A"),
        capture.index_of("Runtime error during call to DAIS::HDA::DescriptionsSP::create:  No server connection"));

    // Back again: reads work.
    BringBack("TSDA2A");
    ASSERT_TRUE(Eventually([&] { return remote->GetConnections()[0]->GetState() == kRemConnected; }));
    EXPECT_EQ(1u, Home().sync_read_attribute(Hour(), handle, {kDataType}, errors)->size());
}

} // namespace
} // namespace agtsda_test
