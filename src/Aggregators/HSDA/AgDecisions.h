// The decisions of the real-time aggregator that need no threads: the rate a
// remote group is asked for, the texts of remote creation errors, the worker's
// command codes and what a wake-up of its wait means, which path a failed
// remote server moves to, and how long a read or write waits for a group.
#pragma once

#include <cstdint>
#include <vector>

namespace HSDAClient {

// Connection state of a remote server.
enum RemoteState : int32_t {
    RemoteConnecting = 0,
    RemoteConnected = 1,
    RemoteLost = 2,
    RemoteDisconnecting = 3,
    RemoteDisconnected = 4,
};

// Command codes of a remote server's worker queue.
enum RemoteCommand : int32_t {
    CmdConnectAll = 0,
    CmdDisconnectAll = 1,
    CmdLoadGroups = 2,
    CmdDumpGroups = 3,
    CmdFailover = 4,
};

// True for the codes the worker runs; any other code is ignored.
bool IsRemoteCommand(int32_t code);

// A remote group is never asked for a longer update rate than the bound.
uint32_t BoundedRemoteRate(uint32_t requested, uint32_t bound);

// The text logged for an item error code of a remote create_entries.
const char* RemoteCreateErrorText(uint16_t code);

// One path as the failover sees it.
struct PathChoice {
    bool current = false; // its client object is the current path
    bool live = false;    // its connection is up
};
// The first path in list order that is live and not the current one; -1 when none.
int ChooseFailoverPath(const std::vector<PathChoice>& paths);

// What the read and write fan-out does with one group: its status (0
// pending, 1 ready, 2 failed) at nowMs, while its wait for a pending group
// ends at deadlineMs (the group's request time-out after the wait began).
// A group still pending at the deadline fails as a failed group does.
enum class FanOutStep { Wait, Forward, Fail, FailAfterWait };
FanOutStep DecideFanOut(int32_t status, int64_t nowMs, int64_t deadlineMs);

// What one wait of the worker on (work event, stop event) asks for.
enum class WorkerWake { Idle, RunCommands, Stop, WaitFailed };
WorkerWake ClassifyWake(int waitResult);

} // namespace HSDAClient
