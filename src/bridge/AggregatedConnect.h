// The connect of the aggregated factories: the parameter block a factory
// hands to its worker thread, the worker routines and the connect functions
// that get the per-user wrapper of the shared aggregated server. The worker
// runs on a thread of its own with a 2 MiB stack; the factory waits for it
// without a limit.
#pragma once

#include <cstddef>
#include <string>

#include "Interfaces/HSDA/Generic/DAISInterfaces.h"
#include "Interfaces/TSDA/Client/DAISHDAInterfaces.h"
#include "bridge/JavaException.h"

namespace HOLTAR {

constexpr size_t AGGREGATED_TEXT_CAPACITY = 250;
// The stack of an aggregated factory's worker thread.
constexpr size_t AGGREGATED_WORKER_STACK = 0x200000;

// The parameter block of one aggregated creation, in the factory's frame.
// name: model pair (HSDA) or application (TSDA); then the mapping database's
// data source, user and password.
struct AggregatedConnectBlock {
    char name[AGGREGATED_TEXT_CAPACITY] = {};
    char dataSource[AGGREGATED_TEXT_CAPACITY] = {};
    char dbUser[AGGREGATED_TEXT_CAPACITY] = {};
    char dbPassword[AGGREGATED_TEXT_CAPACITY] = {};
    char clientUser[AGGREGATED_TEXT_CAPACITY] = {};
    void* result = nullptr;  // DAIS::Server* or DAIS::HDAServer*
    char error[ERROR_TEXT_CAPACITY] = {};
};

// The block for these texts (null: empty), each cut to 249 characters; result
// null, error text empty.
void FillAggregatedConnectBlock(AggregatedConnectBlock& block, const char* name, const char* dataSource,
                                const char* dbUser, const char* dbPassword, const char* clientUser);

// The aggregated HSDA object's DAIS::Server (the client user's wrapper);
// throws std::runtime_error with the ladder's text
// ("runtime_error: initPYLAggregateHSDAZeb: ...").
DAIS::Server* initPYLAggregateHSDAZeb(const std::string& pairName, const std::string& dataSource,
                                      const std::string& dbUser, const std::string& dbPassword,
                                      const std::string& clientUser);
// The aggregated TSDA object's DAIS::HDAServer, or null (the reason logged).
DAIS::HDAServer* initPYLAggregateTSDAZeb(const std::string& appName, const std::string& dataSource,
                                         const std::string& dbUser, const std::string& dbPassword,
                                         const std::string& clientUser);

// The worker routines (arg: the block): exit code 0 with the result in the
// block, 1 after an exception, whose ladder text is then the block's error
// text and the result null.
unsigned callPYLHSDAAggregate(void* block);
unsigned callPYLTSDAAggregate(void* block);

// Runs worker with the block on a new thread with a 2 MiB stack and waits for
// its end without a limit; the thread is joined. Throws std::runtime_error
// when the thread cannot be started.
void RunAggregatedConnect(unsigned (*worker)(void*), AggregatedConnectBlock& block);

}  // namespace HOLTAR
