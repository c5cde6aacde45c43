// What an aggregated synchronous read answers around a failover: each item
// its own read's value (the simulated servers answer reads with values of
// fraction .25, subscriptions with .5) or an item error, never a value it
// did not read at good quality without an error.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aghsda_io_fixture.h"
#include "log_capture.h"

namespace aghsda_test {
namespace {

using DAIS::DataAccess::IO::ItemState;

class AgReadOutcome : public AgIOBus {
protected:
    // What a synchronous read gave one item: empty when it is its own read's
    // value at good quality or comes with an item error; else what is wrong.
    static std::string Judge(const std::vector<Point>& points, const ItemState& s,
                             const std::vector<DAIS::ItemError>& errors)
    {
        if (HasError(s, errors))
            return std::string();
        if (s.dais_quality.opc_quality != DAIS::QUALITY_GOOD)
            return "handle " + std::to_string(s.client_handle) + " at quality " +
                   std::to_string(s.dais_quality.opc_quality) + " without an error";
        return Belongs(points, s, 0.25);
    }
    static bool HasError(const ItemState& s, const std::vector<DAIS::ItemError>& errors)
    {
        for (const DAIS::ItemError& e : errors)
            if (e.client_handle == s.client_handle && e.err != 0)
                return true;
        return false;
    }
    static std::string Describe(const ItemState& s, const std::vector<DAIS::ItemError>& errors)
    {
        std::string text = "handle " + std::to_string(s.client_handle) + ": value " +
                           (s.value.type == SV_DOUBLE ? std::to_string(s.value.v.double_value) : "null") +
                           " quality " + std::to_string(s.dais_quality.opc_quality);
        for (const DAIS::ItemError& e : errors)
            if (e.client_handle == s.client_handle)
                text += ", error " + std::to_string(e.err) + " \"" + e.reason + "\"";
        return text;
    }
    // Two items of remote server 1 (paths A and B), their values flowing from A.
    void Start()
    {
        m_group = MakeGroupOf(m_points, m_rec, m_handles);
        ASSERT_EQ(m_handles.size(), m_points.size());
        m_remote = Remote("HSDA1A;HSDA1B");
        ASSERT_NE(m_remote, nullptr);
        ASSERT_TRUE(Eventually([&] {
            return Ready(m_group) && m_remote->PathLive(0) && m_remote->PathLive(1) && Flowing(m_rec, m_points, 0);
        }));
        ASSERT_EQ(m_remote->CurrentQueue(), "HSDA1A");
    }
    void TearDown() override
    {
        if (m_group != nullptr)
            Connection(m_group).cllbck(nullptr);
        AgIOBus::TearDown();
    }

    const std::vector<Point> m_points = {{1, 1, 11}, {1, 2, 12}};
    HSDAagManagerImpl* m_group = nullptr;
    std::vector<uint64_t> m_handles;
    AgRemServer* m_remote = nullptr;
    IORecorder m_rec;
};

INSTANTIATE_TEST_SUITE_P(Providers, AgReadOutcome, ::testing::ValuesIn(db_test::AllTargets()),
                         agmapped_test::ProviderName);

// A read sent on path A and held there by A's server while A is lost and the
// items move to B: A answers it once the failover has reset the items, and
// the read ends only when B's subscription values are in the items. Each
// item answers its own read's value or an error, not B's values.
TEST_P(AgReadOutcome, AReadHeldAcrossAFailoverAnswersItsOwnValuesOrAnError)
{
    ASSERT_NO_FATAL_FAILURE(Start());

    Path("HSDA1A").data->Push(holtar_sim::SimHSDAServer::Action::Hold, "Read");
    ReadHold held;
    m_group->SetApplyHook(held.Hook());
    ReadAside reader(m_group, m_handles);
    ASSERT_TRUE(Path("HSDA1A").data->WaitHeld(1, kGenerousMs));

    const size_t before = m_rec.Reports().size();
    LoseCurrentPath(m_remote);
    ASSERT_TRUE(Eventually([&] { return Resets(m_rec, before).size() == m_points.size(); }));
    EXPECT_EQ(Path("HSDA1A").data->ReleaseHeld(false), 1u);
    ASSERT_TRUE(held.WaitReached());
    const size_t afterReset = m_rec.Reports().size();
    EXPECT_TRUE(Eventually([&] { return m_remote->CurrentQueue() == "HSDA1B" && Flowing(m_rec, m_points, afterReset); }));
    held.Let();
    reader.Join();
    m_group->SetApplyHook({});

    ASSERT_TRUE(reader.states);
    ASSERT_EQ(reader.states->size(), m_points.size());
    for (const ItemState& s : *reader.states) {
        std::printf("held read: %s\n", Describe(s, reader.errors).c_str());
        EXPECT_EQ(Judge(m_points, s, reader.errors), "") << Describe(s, reader.errors);
    }
}

// Reads from three threads while the items move from path to path ten
// times: no item answers a value it did not read at good quality without an
// error.
TEST_P(AgReadOutcome, ReadsAroundRepeatedFailoversNeverAnswerUnreadValuesAsGood)
{
    ASSERT_NO_FATAL_FAILURE(Start());

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::map<std::string, size_t> figures;
    std::string wrong;
    auto note = [&](const std::string& what, const std::string& w = std::string()) {
        std::lock_guard<std::mutex> lock(mutex);
        ++figures[what];
        if (!w.empty() && wrong.empty())
            wrong = w;
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                std::vector<DAIS::ItemError> errors;
                try {
                    const auto states = m_group->sync_read(1, m_handles, errors);
                    note("reads");
                    for (const ItemState& s : *states) {
                        const std::string w = Judge(m_points, s, errors);
                        if (!w.empty())
                            note("items with an unread value as good", w);
                        else
                            note(HasError(s, errors) ? "items with an error" : "items with their own read value");
                    }
                } catch (const std::exception& e) {
                    note("reads that threw", std::string("read threw: ") + e.what());
                }
            }
        });

    holtar_test::LineCapture capture;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::string from = m_remote->CurrentQueue();
        const std::string to = from == "HSDA1A" ? "HSDA1B" : "HSDA1A";
        const size_t index = from == "HSDA1A" ? 0 : 1;
        size_t reads = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            reads = figures["reads"];
        }
        const size_t before = m_rec.Reports().size();
        LoseCurrentPath(m_remote);
        ASSERT_TRUE(Eventually(
            [&] { return m_remote->CurrentQueue() == to && Ready(m_group) && Flowing(m_rec, m_points, before); }));
        // The lost path comes back at once, to be taken again next round.
        m_remote->HandleClientConnRestore(dynamic_cast<ZEB::ClientObject*>(m_remote->PathObject(index)));
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return figures["reads"] >= reads + 5;
        }));
    }
    stop.store(true);
    for (auto& t : readers)
        t.join();
    for (const auto& entry : figures)
        std::printf("%s: %zu\n", entry.first.c_str(), entry.second);
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(capture.count("Failover to path"), 10u);
}

} // namespace
} // namespace aghsda_test
