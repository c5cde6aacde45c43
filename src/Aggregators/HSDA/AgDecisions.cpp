/*
 * Pure decision functions of the real-time aggregator, each deciding from its arguments alone with
 * no shared state: command codes, rate bounds, remote error texts, the failover path, the fan-out
 * step and the worker's wake-up.
 */
#include "Aggregators/HSDA/AgDecisions.h"

#include <algorithm>

namespace HSDAClient {

bool IsRemoteCommand(int32_t code)
{
    // Relies on the command codes running contiguously from CmdConnectAll (0) to CmdFailover (4),
    // so 5 or -1 is rejected.
    return code >= CmdConnectAll && code <= CmdFailover;
}

uint32_t BoundedRemoteRate(uint32_t requested, uint32_t bound)
{
    return std::min(requested, bound);
}

const char* RemoteCreateErrorText(uint16_t code)
{
    switch (code) {
    case 2:
        return "Unknown Item ID";
    case 5:
        return "Unknown Pathname";
    case 6:
        return "Bad Type";
    case 7:
        return "Unknown Access Path";
    default:
        return "Unknown Error";
    }
}

int ChooseFailoverPath(const std::vector<PathChoice>& paths)
{
    // For paths [current and live, down, live], index 2 is returned.
    for (size_t i = 0; i < paths.size(); ++i)
        if (!paths[i].current && paths[i].live)
            return static_cast<int>(i);
    return -1;
}

FanOutStep DecideFanOut(int32_t status, int64_t nowMs, int64_t deadlineMs)
{
    switch (status) {
    case 0:
        // A pending group at 1000 ms with a deadline of 1500 waits; at 1500 or later it fails
        // after the wait.
        return nowMs < deadlineMs ? FanOutStep::Wait : FanOutStep::FailAfterWait;
    case 1:
        return FanOutStep::Forward;
    default:
        return FanOutStep::Fail;
    }
}

WorkerWake ClassifyWake(int waitResult)
{
    switch (waitResult) {
    case 0:
        return WorkerWake::RunCommands;
    case 1:
        return WorkerWake::Stop;
    case -2:
        return WorkerWake::WaitFailed;
    default: // time-out, or any other result
        return WorkerWake::Idle;
    }
}

} // namespace HSDAClient
