/*
 * Connects to aggregated HSDA and TSDA object managers, either directly through the init functions
 * or on a separate thread. For the thread path, a caller fills an AggregatedConnectBlock with
 * bounded copies of its texts. RunAggregatedConnect then starts one of the call functions as the
 * thread's entry and waits for it to end. The thread runs the matching init inside RunWorker and
 * writes back into the block either the object pointer, or null and the error text. Each entry
 * point initializes COM for multithreaded use on its own thread and runs its work inside
 * RunInLadder, which reports failure through a FrameError.
 */
#include "bridge/AggregatedConnect.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Aggregators/HSDA/AggregatedHSDAObjectManager.h"
#include "Aggregators/TSDA/AggregatedTSDAObjectManager.h"
#include "bridge/BusParams.h"
#include "bridge/JNILog.h"
#include "bridge/NativeFrame.h"
#include "platform/os.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

// Copies text into a fixed block field, bounded by the field's size.
void CopyCut(char (&field)[AGGREGATED_TEXT_CAPACITY], const char* text)
{
    AppendBounded(field, static_cast<int>(sizeof field), text, nullptr);
}

// The worker of one kind: connect's result into the block, or the ladder's
// text under name.
template <typename Connect>
unsigned RunWorker(const char* name, void* arg, Connect connect)
{
    // arg is the block passed to the thread start; it belongs to the caller, who waits for the
    // thread to end.
    auto& block = *static_cast<AggregatedConnectBlock*>(arg);
    FunctionTrace trace(name);
    os::com_initialize_multithreaded();
    FrameError err;
    const bool ok = RunInLadder(name, err, [&] {
        block.result = connect(std::string(block.name), std::string(block.dataSource), std::string(block.dbUser),
                               std::string(block.dbPassword), std::string(block.clientUser));
    });
    if (ok)
        return 0;
    JNI_LOG_ERR("%s", err.text);
    // On failure the result is reset to null and the ladder's text is written to error. Return 1
    // marks the failure, but RunAggregatedConnect reads only the block.
    block.result = nullptr;
    AppendBounded(block.error, static_cast<int>(sizeof block.error), err.text, nullptr);
    return 1;
}

}  // namespace

void FillAggregatedConnectBlock(AggregatedConnectBlock& block, const char* name, const char* dataSource,
                                const char* dbUser, const char* dbPassword, const char* clientUser)
{
    CopyCut(block.name, name);
    CopyCut(block.dataSource, dataSource);
    CopyCut(block.dbUser, dbUser);
    CopyCut(block.dbPassword, dbPassword);
    CopyCut(block.clientUser, clientUser);
    block.result = nullptr;
    // An error left all zero means the worker wrote no error text.
    std::memset(block.error, 0, sizeof block.error);
}

DAIS::Server* initPYLAggregateHSDAZeb(const std::string& pairName, const std::string& dataSource,
                                      const std::string& dbUser, const std::string& dbPassword,
                                      const std::string& clientUser)
{
    const char* const name = "initPYLAggregateHSDAZeb";
    FunctionTrace trace(name);
    os::com_initialize_multithreaded();
    DAIS::Server* result = nullptr;
    FrameError err;
    const bool ok = RunInLadder(name, err, [&] {
        const ClientInfo client = HSDAClientInfo();
        // An empty clientUser selects the overload without a client user.
        if (!clientUser.empty()) {
            JNI_LOG_FLOW("Calling GetAggregatedHSDAObject with clientUser=[%s]", clientUser.c_str());
            result = GetAggregatedHSDAObject(client, clientUser, pairName, dataSource, dbUser, dbPassword, '/', '/');
        } else {
            JNI_LOG_FLOW("Calling GetAggregatedHSDAObject with no clientUser");
            result = GetAggregatedHSDAObject(client, pairName, dataSource, dbUser, dbPassword, '/', '/');
        }
        // A null object is turned into an exception, so it fails through the same path as any
        // other error.
        if (result == nullptr)
            throw std::runtime_error("GetAggregatedHSDAObject returned no object");
    });
    if (ok)
        return result;
    JNI_LOG_ERR("%s", err.text);
    throw std::runtime_error(err.text);
}

DAIS::HDAServer* initPYLAggregateTSDAZeb(const std::string& appName, const std::string& dataSource,
                                         const std::string& dbUser, const std::string& dbPassword,
                                         const std::string& clientUser)
{
    const char* const name = "initPYLAggregateTSDAZeb";
    FunctionTrace trace(name);
    os::com_initialize_multithreaded();
    DAIS::HDAServer* result = nullptr;
    FrameError err;
    const bool ok = RunInLadder(name, err, [&] {
        const ClientInfo client = TSDAClientInfo();
        if (!clientUser.empty()) {
            JNI_LOG_FLOW("Calling GetAggregatedTSDAObject with clientUser=[%s]", clientUser.c_str());
            result = GetAggregatedTSDAObject(client, clientUser, appName, dataSource, dbUser, dbPassword, ':', ':');
        } else {
            JNI_LOG_FLOW("Calling GetAggregatedTSDAObject with no clientUser");
            result = GetAggregatedTSDAObject(client, appName, dataSource, dbUser, dbPassword, ':', ':');
        }
    });
    // Unlike the HSDA init, a failure here returns null without throwing, and a null object is
    // returned as it is. The worker then stores null with an empty error and returns 0.
    if (ok)
        return result;
    JNI_LOG_ERR("%s", err.text);
    return nullptr;
}

unsigned callPYLHSDAAggregate(void* block)
{
    // The lambda adapts the typed init to the void* result that the block holds.
    return RunWorker("callPYLHSDAAggregate", block,
                     [](const std::string& n, const std::string& ds, const std::string& u, const std::string& p,
                        const std::string& cu) -> void* { return initPYLAggregateHSDAZeb(n, ds, u, p, cu); });
}

unsigned callPYLTSDAAggregate(void* block)
{
    return RunWorker("callPYLTSDAAggregate", block,
                     [](const std::string& n, const std::string& ds, const std::string& u, const std::string& p,
                        const std::string& cu) -> void* { return initPYLAggregateTSDAZeb(n, ds, u, p, cu); });
}

void RunAggregatedConnect(unsigned (*worker)(void*), AggregatedConnectBlock& block)
{
    os::ThreadHandle thread;
    uint32_t id = 0;
    // Passes AGGREGATED_WORKER_STACK to the thread start. If the thread cannot start, errno's text
    // goes into the exception.
    if (!os::ThreadHandle::start(worker, &block, thread, id, AGGREGATED_WORKER_STACK))
        throw std::runtime_error(std::string("The aggregated connect thread could not be started: ") +
                                 std::strerror(errno));
    // Waits without limit for the worker, so the block can live on the caller's stack. The
    // worker's return value is not read; results come only through the block.
    thread.wait(os::INFINITE_WAIT);
    thread.close();
}

}  // namespace HOLTAR
