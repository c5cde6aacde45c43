#include "bridge/AggregatedHandles.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "Aggregators/HSDA/AggregatedHSDAObjectManager.h"
#include "Aggregators/TSDA/AggregatedTSDAObjectManager.h"
#include "bridge/HandleKinds.h"
#include "bridge/ObjectRegister.h"
#include "platform/thread_annotations.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

namespace {

class CAPABILITY("mutex") AggregatedCountMutex {
public:
    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }

private:
    std::mutex m_;
};

class SCOPED_CAPABILITY AggregatedCountHold {
public:
    explicit AggregatedCountHold(AggregatedCountMutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
    ~AggregatedCountHold() RELEASE() { m_.unlock(); }
    AggregatedCountHold(const AggregatedCountHold&) = delete;
    AggregatedCountHold& operator=(const AggregatedCountHold&) = delete;

private:
    AggregatedCountMutex& m_;
};

// The handles given out per registered wrapper address. Taken before the
// register's own lock.
struct AggregatedHandleCounts {
    AggregatedCountMutex mutex;
    std::map<const void*, uint32_t> counts GUARDED_BY(mutex);
};

AggregatedHandleCounts& AggregatedCounts()
{
    static AggregatedHandleCounts counts;
    return counts;
}

jlong RegisterCounted(const void* object, const HandleKind& kind)
{
    AggregatedHandleCounts& c = AggregatedCounts();
    AggregatedCountHold hold(c.mutex);
    uint32_t& count = c.counts[object];
    if (count == 0 && !TheObjectRegister().addHandle(object, kind, nullptr, thisFileName, __LINE__)) {
        c.counts.erase(object);
        throw std::runtime_error(std::string("Invalid handle: ") + kind.name);
    }
    ++count;
    return HandleOf(object);
}

// One count of the handle less; the last takes its record out and waits for
// the calls on it.
void ReleaseCounted(jlong handle, const HandleKind& kind)
{
    ObjectRegister& reg = TheObjectRegister();
    ObjectRegister::Claim claim;
    {
        AggregatedHandleCounts& c = AggregatedCounts();
        AggregatedCountHold hold(c.mutex);
        reg.lookup(handle, kind);
        auto it = c.counts.find(AddressOf(handle));
        if (it != c.counts.end() && it->second > 1) {
            --it->second;
            return;
        }
        claim = reg.claim(handle, kind);
        if (it != c.counts.end())
            c.counts.erase(it);
    }
    reg.waitForCalls(claim);
    reg.release(claim);
}

}  // namespace

jlong RegisterAggregatedHSDA(DAIS::Server* object)
{
    try {
        return RegisterCounted(object, Kind::AggregatedHSDA);
    } catch (...) {
        DestroyAggregatedHSDAObject(object);
        throw;
    }
}

jlong RegisterAggregatedTSDA(DAIS::HDAServer* object)
{
    try {
        return RegisterCounted(object, Kind::AggregatedTSDA);
    } catch (...) {
        DestroyAggregatedTSDAObject(object);
        throw;
    }
}

void ReleaseAggregatedHSDA(jlong handle)
{
    ReleaseCounted(handle, Kind::AggregatedHSDA);
    auto* object = static_cast<DAIS::Server*>(const_cast<void*>(AddressOf(handle)));
    DestroyAggregatedHSDAObject(object);
}

void ReleaseAggregatedTSDA(jlong handle)
{
    ReleaseCounted(handle, Kind::AggregatedTSDA);
    auto* object = static_cast<DAIS::HDAServer*>(const_cast<void*>(AddressOf(handle)));
    DestroyAggregatedTSDAObject(object);
}

}  // namespace HOLTAR
