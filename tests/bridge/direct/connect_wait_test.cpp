// The factories' connect wait: it ends when the time it was given has passed,
// measured on the clock, not by adding up its slices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "bridge/ServerConnect.h"
#include "inert_client_object.h"

namespace {

// A client object that never connects and whose every wait runs 40 ms past
// what it was asked for, as on a loaded machine.
class SlowNeverConnected : public holtar_test::InertClientObject<ZEB::ClientObjectBase> {
public:
    int WaitForConnection(uint32_t timeoutMs) override
    {
        ++waits;
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs + 40));
        return -1;
    }

    int waits = 0;
};

// A wait of one second in slices of 100 ms that each last 140 ms or more is
// over after at most eight of them; adding up the slices' nominal lengths
// took ten, 1.4 s: a minute's wait then lasted long enough for an attempt of
// the same length to fail first and turn the time-out into a failure.
TEST(ConnectWait, EndsWhenItsTimeHasPassedHoweverLongItsSlicesRun)
{
    SlowNeverConnected object;
    HOLTAR::InitialHSDAClientConnErrorHandler handler(&object);
    EXPECT_EQ(HOLTAR::WaitForConnectionOrError(object, &handler, 1000), -1);
    EXPECT_LE(object.waits, 8);
}

} // namespace
