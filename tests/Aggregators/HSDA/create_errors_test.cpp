// Remote create errors of single items: each is kept as the item's remote
// status and logged as two headed lines, the remote server's and the item's
// with the text of its code. Code 2 comes from the simulated server; the
// codes the remote client cannot give for the aggregator's entries come
// through the filter on a remote create's answer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "Aggregators/HSDA/AgSeams.h"
#include "aghsda_fixture.h"
#include "log_capture.h"

namespace aghsda_test {
namespace {

std::atomic<int16_t> g_createErrorCode{0};

// Turns every result of a remote create into an item error of the code.
void RefuseEveryResult(std::shared_ptr<std::vector<DAIS::DataAccess::GroupEntry::Result>>& results,
                       std::vector<DAIS::ItemError>& errors)
{
    if (!results)
        return;
    for (const auto& r : *results) {
        DAIS::ItemError e;
        e.err = g_createErrorCode.load();
        e.client_handle = r.client_handle;
        e.reason = "refused";
        errors.push_back(e);
    }
    results->clear();
}

class AgCreateErrors : public AgBus {
protected:
    void TearDown() override
    {
        HSDAClient::SetRemoteCreateFilterForTests(nullptr);
        AgBus::TearDown();
    }
    uint16_t RemoteStatusOf(HSDAagManagerImpl* g)
    {
        TAVREL::SystemObjects::Lock lock(m_server->GetMutex());
        const auto groups = g->GetGroups();
        if (groups.empty() || groups[0]->GetItems().empty())
            return 0xFFFF;
        return groups[0]->GetItems()[0]->m_remoteStatus;
    }
};

INSTANTIATE_TEST_SUITE_P(Providers, AgCreateErrors, ::testing::ValuesIn(db_test::AllTargets()),
                         agmapped_test::ProviderName);

TEST_P(AgCreateErrors, EachRefusedItemGivesTheServerLineAndItsCodeText)
{
    ServeAll();
    MakeServer();
    struct Case {
        int16_t code;
        const char* text;
        bool fromServer; // the simulated server refuses the name
    };
    const Case cases[] = {
        {2, "Unknown Item ID", true},     {5, "Unknown Pathname", false}, {6, "Bad Type", false},
        {7, "Unknown Access Path", false}, {3, "Unknown Error", false},    {4, "Unknown Error", false},
    };
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + std::string(" ") + std::to_string(c.code));
        // Each case a group of its own; the server refuses measurement 1 only.
        const uint32_t m = c.fromServer ? 1 : 2;
        ++n;
        if (c.fromServer) {
            Path("HSDA2A").data->WithPoints([&](holtar_sim::SimHSDAPoints& p) {
                p.SetUnknown(SimItemName(2, m));
                return 0;
            });
        } else {
            g_createErrorCode.store(c.code);
            HSDAClient::SetRemoteCreateFilterForTests(&RefuseEveryResult);
        }
        holtar_test::LineCapture capture;
        auto* g = MakeGroup("E" + std::to_string(n));
        std::vector<DAIS::ItemError> errors;
        g->create_entries({Entry(Measurement(2, m), n)}, errors);
        EXPECT_TRUE(errors.empty()); // the aggregated entry stands; only its remote one is refused
        ASSERT_TRUE(Eventually([&] { return RemoteStatusOf(g) == static_cast<uint16_t>(c.code); }))
            << RemoteStatusOf(g);
        HSDAClient::SetRemoteCreateFilterForTests(nullptr);

        std::string path;
        {
            TAVREL::SystemObjects::Lock lock(m_server->GetMutex());
            path = g->GetGroups()[0]->GetItems()[0]->GetPathName();
        }
        const std::string itemLine = "HSDAAG_LOG_ERR|create_entries (" + path + ") failed -  " + c.text;
        const std::string serverLine = "HSDAAG_LOG_ERR|Remote Server:  HSDA2 HSDA2A";
        ASSERT_TRUE(Eventually([&] {
            for (const std::string& line : capture.typed())
                if (line == itemLine)
                    return true;
            return false;
        }));
        const std::vector<std::string> typed = capture.typed();
        int server = -1;
        int item = -1;
        for (size_t i = 0; i < typed.size(); ++i) {
            if (typed[i] == serverLine && item < 0)
                server = static_cast<int>(i);
            if (typed[i] == itemLine)
                item = static_cast<int>(i);
        }
        EXPECT_GE(server, 0);
        EXPECT_LT(server, item);
    }
}


// A remote remove error is logged as the server line and the error's line,
// both under the flow bit: with one of the two bits on and the other off,
// both lines appear or neither.
TEST_P(AgCreateErrors, ARemoteRemoveErrorLogsBothLinesUnderTheFlowBit)
{
    ServeAll();
    MakeServer();
    struct Case {
        uint32_t mask;
        bool shown;
    };
    const Case cases[] = {{HSDAAG_LOG_ERR_MASK, false}, {HSDAAG_LOG_FLOW_MASK, true}};
    uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        ++n;
        auto* g = MakeGroup("R" + std::to_string(n));
        std::vector<DAIS::ItemError> errors;
        const auto results = g->create_entries({Entry(Measurement(2, n), n)}, errors);
        ASSERT_EQ(results->size(), 1u);
        ASSERT_TRUE(Eventually([&] { return RemoteStatusOf(g) == 0; }));
        std::string path;
        {
            // A remote handle the remote group does not know: its remove fails.
            TAVREL::SystemObjects::Lock lock(m_server->GetMutex());
            HSDAagItem* item = g->GetGroups()[0]->GetItems()[0];
            item->m_remoteServerHandle ^= 0x5A5A0000u;
            path = item->GetPathName();
        }
        std::vector<std::string> typed;
        {
            holtar_test::LineCapture capture;
            HSDAagLogMask = c.mask;
            const auto removeErrors = g->remove_entries({(*results)[0].server_handle});
            HSDAagLogMask = HSDAAG_LOG_ERR_MASK | HSDAAG_LOG_FLOW_MASK;
            EXPECT_TRUE(removeErrors->empty());
            typed = capture.typed();
        }
        int server = -1;
        int error = -1;
        for (size_t i = 0; i < typed.size(); ++i) {
            if (typed[i].find("Remote Server:  HSDA2 HSDA2A") != std::string::npos) {
                EXPECT_EQ(typed[i], "HSDAAG_LOG_FLOW|Remote Server:  HSDA2 HSDA2A");
                server = static_cast<int>(i);
            }
            if (typed[i].find("     remove_entries error ") != std::string::npos) {
                EXPECT_NE(typed[i].find(" for tag " + path), std::string::npos) << typed[i];
                error = static_cast<int>(i);
            }
        }
        EXPECT_EQ(server >= 0, c.shown);
        EXPECT_EQ(error >= 0, c.shown);
        if (c.shown) {
            EXPECT_EQ(server + 1, error);
        }
    }
}

} // namespace
} // namespace aghsda_test
