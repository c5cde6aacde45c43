// The group engine's less common ways of reporting: report mode 2, where a
// pushed change is delivered by the async event thread before OnDataChange
// returns; the integrity scan, where the scan timer reads the active items
// from the server of a group whose values are otherwise pushed; and reports
// large enough for the group to keep their buffer between reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/HSDA/Generic/DAISGroupImpl.h"
#include "fake_server.h"
#include "log_capture.h"

// Batched with the folder's other files: this file's names stay its own.
namespace file_group_engine_modes_test {

namespace {

using namespace hsdatest;
using DAIS::DataAccess::Group::ManagerImpl;
using DAIS::DataAccess::IO::ItemState;
using TAVREL::SystemObjects::Lock;

// Keeps the data-change reports (value of each state, by client handle).
class ChangeLog : public DAIS::DataAccess::IO::Callback {
public:
    void on_data_change(uint64_t, bool, const std::vector<ItemState>& states) override
    {
        std::lock_guard<std::mutex> l(m_mutex);
        std::vector<std::pair<uint64_t, int32_t>> report;
        for (const ItemState& s : states)
            report.emplace_back(s.client_handle, s.value.v.int_value);
        m_reports.push_back(report);
        m_cv.notify_all();
    }
    void on_read_complete(uint64_t, bool, const std::vector<ItemState>&, const std::vector<ItemError>&) override {}
    void on_write_complete(uint64_t, const std::vector<ItemError>&) override {}
    void on_cancel_complete(uint64_t) override {}

    size_t Count()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_reports.size();
    }
    // The n-th report (from 1), waiting a generous time for it.
    std::vector<std::pair<uint64_t, int32_t>> WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> l(m_mutex);
        EXPECT_TRUE(m_cv.wait_for(l, std::chrono::seconds(30), [&] { return m_reports.size() >= n; }));
        return m_reports.size() >= n ? m_reports[n - 1] : std::vector<std::pair<uint64_t, int32_t>>{};
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::vector<std::pair<uint64_t, int32_t>>> m_reports;
};

class GroupEngineModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        Lock lock(server->GetMutex());
        for (int i = 0; i < 2; ++i)
            tags.push_back(server->AddTag(ByPath("m" + std::to_string(i)), SV_INT, 3));
    }
    void TearDown() override
    {
        if (manager)
            manager->destroy();
    }
    // A pushed-value group at an hour's rate (no manager tick in the test)
    // with m0 to m<count-1> active and the log connected.
    void Make(int16_t reportMode, bool integrityScan, int32_t scanSeconds, size_t count = 2,
              bool largePages = true)
    {
        {
            Lock lock(server->GetMutex());
            for (size_t i = tags.size(); i < count; ++i)
                tags.push_back(server->AddTag(ByPath("m" + std::to_string(i)), SV_INT, 3));
        }
        DAIS::DataAccess::Group::State state;
        state.name = "M1";
        state.active = true;
        state.update_rate = 3600000;
        uint32_t revised = 0;
        manager = std::make_unique<ManagerImpl>(state, revised, server.get(), 1, reportMode, false, integrityScan,
                                                scanSeconds);
        manager->UseLargePages(largePages);
        manager->Start();
        std::vector<DAIS::DataAccess::GroupEntry::Description> entries(count);
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].server_item_id = ByPath("m" + std::to_string(i));
            entries[i].client_handle = 10 + i;
            entries[i].active = true;
        }
        std::vector<ItemError> errors;
        ASSERT_EQ(manager->create_entries(entries, errors)->size(), count);
        manager->cllbck(&log);
        ASSERT_EQ(log.WaitFor(1).size(), count); // connecting reports every active item
    }
    DAIS::TagState Pushed(size_t tag, int32_t value)
    {
        DAIS::TagState s(tags[tag]);
        s.value.type = SV_INT;
        s.value.v.int_value = value;
        s.dais_quality.opc_quality = 0xC0;
        return s;
    }

    ServerPtr<FakeServer> server{new FakeServer()};
    std::vector<CTag*> tags;
    ChangeLog log;
    std::unique_ptr<ManagerImpl> manager;
};

TEST_F(GroupEngineModes, ReportModeTwoDeliversAPushedChangeBeforeOnDataChangeReturns)
{
    Make(2, false, 60);
    std::vector<DAIS::TagState> pushed{Pushed(1, 42)};
    manager->OnDataChange(pushed);
    // No tick ran: the async event thread reported while OnDataChange waited.
    ASSERT_EQ(log.Count(), 2u);
    EXPECT_EQ(log.WaitFor(2), (std::vector<std::pair<uint64_t, int32_t>>{{11, 42}}));
    // Reported once: a tick afterwards finds nothing changed.
    manager->OnManagerTimer();
    std::vector<DAIS::TagState> next{Pushed(0, 7)};
    manager->OnDataChange(next);
    EXPECT_EQ(log.WaitFor(3), (std::vector<std::pair<uint64_t, int32_t>>{{10, 7}}));
}

TEST_F(GroupEngineModes, TheIntegrityScanReadsTheActiveItemsAndReportsWhatChanged)
{
    std::atomic<int> reads{0};
    server->onExecute = [&](Request* request) {
        ++reads;
        {
            Lock lock(server->GetMutex());
            for (DAIS::TagState& state : request->m_items) {
                DAIS::TagState r = state;
                r.value.type = SV_INT;
                r.value.v.int_value = state.GetTag() == tags[0] ? 5 : 6;
                r.dais_quality.opc_quality = 0xC0;
                request->m_results.push_back(r);
            }
        }
        request->Complete();
    };
    holtar_test::LineCapture lines;
    Make(1, true, 3600);
    EXPECT_EQ(reads.load(), 0);
    manager->OnScanTimer(); // what a tick of the scan timer ("HSDAScanTimer") does
    const auto report = log.WaitFor(2);
    EXPECT_GE(reads.load(), 1);
    EXPECT_EQ(report, (std::vector<std::pair<uint64_t, int32_t>>{{10, 5}, {11, 6}}));
    EXPECT_TRUE(lines.has("ManagerImpl: changes detected during integrity scan")); // logged before the report
}

class LargeReports : public GroupEngineModes, public ::testing::WithParamInterface<bool> {};

TEST_P(LargeReports, CarryOnlyTheirOwnStatesReportAfterReport)
{
    // 60,000 states are over 32 MB: each of these reports, whichever thread
    // makes it, builds in a block advised to large pages, or in the buffer
    // the group keeps between reports.
    constexpr size_t kCount = 60000;
    ASSERT_GE(kCount * sizeof(ItemState), DAIS::DataAccess::Group::kLargeReportBytes);
    Make(2, false, 60, kCount, GetParam()); // with the connecting report
    const auto expectAll = [&](size_t report, int32_t base) {
        const auto states = log.WaitFor(report);
        ASSERT_EQ(states.size(), kCount) << "report " << report;
        for (size_t i = 0; i < kCount; ++i)
            ASSERT_EQ(states[i], (std::pair<uint64_t, int32_t>{10 + i, base + static_cast<int32_t>(i)}))
                << "report " << report << ", state " << i;
    };
    // The next large one, reported by the async event thread, holds only its own states.
    std::vector<DAIS::TagState> pushed;
    for (size_t i = 0; i < kCount; ++i)
        pushed.push_back(Pushed(i, 100000 + static_cast<int32_t>(i)));
    manager->OnDataChange(pushed);
    expectAll(2, 100000);
    // A small report afterwards has its own buffer and only its own state.
    std::vector<DAIS::TagState> one{Pushed(7, -1)};
    manager->OnDataChange(one);
    EXPECT_EQ(log.WaitFor(3), (std::vector<std::pair<uint64_t, int32_t>>{{17, -1}}));
}

INSTANTIATE_TEST_SUITE_P(GroupEngineModes, LargeReports, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "InAdvisedBlocks" : "InTheKeptBuffer";
                         });

} // namespace

}  // namespace file_group_engine_modes_test
