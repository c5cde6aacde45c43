// A sequence of fuzz_hsda_group's corpus files that the corpus run, which
// runs each file once, cannot replay: a poll reply reporting the subscription
// invalid, then ordinary inputs while the group's back-off passes, after
// which it subscribes again and its resubscribe thread polls on its own. The
// next input must answer that poll: the harness once waited for a poll of its
// own that never came. The back-off ends between two inputs here, so that the
// group's poll always falls outside an input.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hsda_group_client.h"

namespace {

using holtar_fuzz::HSDAGroupClient;
using holtar_sim::SimHSDAServer;

std::vector<uint8_t> CorpusFile(const std::string& name)
{
    std::ifstream in(std::string(HOLTAR_FUZZ_CORPUS) + "/hsda_group/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the server received a poll among the requests not yet taken.
bool PollReceived(SimHSDAServer& sim)
{
    for (const auto& seen : sim.Requests()) {
        if (seen.root == HSDAGroupClient::kRoots[2])
            return true;
    }
    return false;
}

TEST(HSDAGroupReplay, AnInputAnswersThePollOfTheResubscribeThread)
{
    const std::vector<uint8_t> invalid = CorpusFile("subscription_lost/poll-subscription-invalid.xml");
    const std::vector<uint8_t> ordinary = CorpusFile("poll-read-write.xml");
    ASSERT_FALSE(invalid.empty());
    ASSERT_FALSE(ordinary.empty());

    HSDAGroupClient client;
    std::atomic<int> polls{0}; // poll replies that met the group's poll
    client.Group().SetApplyHook([&](const char* what) {
        if (std::string(what) == "poll")
            ++polls;
    });
    const auto run = [&](const std::vector<uint8_t>& input) {
        holtar_fuzz::RunHSDAGroupInput(client, input.data(), input.size());
    };

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int before = polls.load();
        const auto start = std::chrono::steady_clock::now();
        run(invalid);
        ASSERT_EQ(polls.load(), before + 1);
        ASSERT_FALSE(client.Group().IsSubscribed());

        // The retry is a second away (its back-off, in real time): inputs run
        // for the first part of it.
        while (std::chrono::steady_clock::now() < start + std::chrono::milliseconds(300))
            run(ordinary);
        // The rest passes between inputs, with the ping timer's turns, until
        // the group has subscribed again and polled (a minute is ample on a
        // loaded machine).
        const auto deadline = start + std::chrono::minutes(1);
        while (!PollReceived(client.Sim()) || !client.Group().IsPollOutstanding()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the group did not subscribe again";
            client.Group().RunPingTimer();
            (void)client.Sim().WaitRequests(client.Sim().Requests().size() + 1, 50);
        }
        ASSERT_TRUE(client.Group().IsSubscribed());

        const int answered = polls.load();
        run(ordinary);
        EXPECT_EQ(polls.load(), answered + 1) << "the input did not answer the group's poll";
        EXPECT_TRUE(client.Group().IsSubscribed());
    }
}

} // namespace
