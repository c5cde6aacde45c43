/*
 * Keeps one map from address to record, under one mutex, for two uses: logging objects as they are
 * created and released, and checking the handles given to Java. Every insert goes through
 * insertLocked, which keeps the running totals. Every check of a handle goes through findLocked,
 * by address and kind name. A call in flight raises a shared counter and is noted in a
 * thread-local list. A release is claim, then waitForCalls, then release or restore; each of the
 * last two does nothing once the claim is closed.
 */
#include "bridge/ObjectRegister.h"

#include <cinttypes>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "bridge/JNILog.h"

static const char* const thisFileName = __FILE__;

namespace HOLTAR {

// Pairs the key with the record moved out of the map, so restore can put it back under the same
// address and release can count its stored size and name.
struct ObjectRegister::Claim::Taken {
    const void* address;
    Record record;
};

namespace {

// "0x%p" of the original: the address's hexadecimal digits once.
uintptr_t addr(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}
// Prints the address as 16 zero-padded uppercase hexadecimal digits after "0x".
#define ADDR_FMT "0x%016" PRIXPTR

// The text of every refused handle check, e.g. "Invalid handle: " followed by the kind's name.
std::string invalid(const HandleKind& kind)
{
    return std::string("Invalid handle: ") + kind.name;
}

// The handles the calling thread is inside a call on (its register and address).
thread_local std::vector<std::pair<const ObjectRegister*, const void*>> callsOnThread;

// A linear scan; the list holds only the guards still alive on this thread, so nested calls make
// it longer.
bool inCallOnThread(const ObjectRegister* reg, const void* address)
{
    for (const auto& c : callsOnThread) {
        if (c.first == reg && c.second == address)
            return true;
    }
    return false;
}

// Locks for its lifetime, and the annotations let the lock analysis see mutex_ held in the Locked
// helpers.
class SCOPED_CAPABILITY Hold {
public:
    explicit Hold(RegisterMutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
    ~Hold() RELEASE() { m_.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    RegisterMutex& m_;
};

}  // namespace

// ---------------------------------------------------------------- diagnostic register

bool ObjectRegister::insertLocked(const ObjectInfo& info, std::shared_ptr<void> keep, const void* parent)
{
    // Logged before the insert, so a duplicate address gives this line and the failure line.
    JNI_LOG_MEMORY("ObjectRegister::add - addr: " ADDR_FMT ", size: %" PRIu32 ", name: '%s', file: '%s:%" PRIu32 "'",
                   addr(info.address), info.size, info.name, info.file, info.line);
    // Each record starts with its own call counter at 0 and no dependents. The counter is shared,
    // so guards and claims can still use it after the record is erased.
    Record record{info, std::move(keep), std::make_shared<uint32_t>(0), parent, {}};
    // emplace leaves an existing record untouched, and then no total changes.
    if (!records_.emplace(info.address, std::move(record)).second) {
        JNI_LOG_MEMORY("ObjectRegister::add - Failed to add new object at addr " ADDR_FMT " (%s)", addr(info.address),
                       info.name);
        return false;
    }
    activeBytes_ += info.size;
    bytesCreated_ += info.size;
    ++objectsCreated_;
    return true;
}

void ObjectRegister::countRemoveLocked(const ObjectInfo& stored, uint32_t size, const char* name)
{
    JNI_LOG_MEMORY("ObjectRegister::remove - addr: " ADDR_FMT ", size: %" PRIu32 ", name: '%s', file: '%s:%" PRIu32
                   "'",
                   addr(stored.address), stored.size, stored.name, stored.file, stored.line);
    // A mismatch is only logged. A null name compares as the empty string.
    if (stored.size != size || std::strcmp(stored.name, name != nullptr ? name : "") != 0)
        JNI_LOG_MEMORY("ObjectRegister::remove - ERROR: Object mismatch : new = '%s'(%" PRIu32 "); del = '%s'(%" PRIu32
                       ")",
                       stored.name, stored.size, name != nullptr ? name : "", size);
    // The totals move by the caller's size, not the stored one, so a mismatched size skews
    // activeBytes_.
    activeBytes_ -= size;
    bytesReleased_ += size;
    ++objectsReleased_;
}

void ObjectRegister::add(const void* address, uint32_t size, const char* name, const char* file, uint32_t line)
{
    Hold hold(mutex_);
    insertLocked(ObjectInfo{address, size, name, file, line}, nullptr, nullptr);
}

void ObjectRegister::remove(const void* address, uint32_t size, const char* name, const char* file, uint32_t line)
{
    Hold hold(mutex_);
    auto it = records_.find(address);
    if (it == records_.end()) {
        JNI_LOG_MEMORY("ObjectRegister::remove - ERROR: Failed to remove object from objMap at addr " ADDR_FMT
                       " (%s) %s:%" PRIu32,
                       addr(address), name, file, line);
        return;
    }
    // Copied out because erasing the entry destroys the record that holds it.
    const ObjectInfo stored = it->second.info;
    records_.erase(it);
    countRemoveLocked(stored, size, name);
}

void ObjectRegister::statsLocked(const char* label) const
{
    // Byte totals are shown in KB, e.g. 3072 active bytes prints as 3.00KB.
    JNI_LOG_MEMORY("ObjectRegister::%s - active objects: %" PRIu32 " (%.2lfKB); total # objects created: %" PRIu32
                   " (%.2lfKB); total # objects released: %" PRIu32 " (%.2lfKB)",
                   label, static_cast<uint32_t>(records_.size()), activeBytes_ / 1024.0, objectsCreated_,
                   bytesCreated_ / 1024.0, objectsReleased_, bytesReleased_ / 1024.0);
}

void ObjectRegister::stats()
{
    Hold hold(mutex_);
    statsLocked("stats");
}

void ObjectRegister::dump()
{
    Hold hold(mutex_);
    statsLocked("dump");
    // Counted once for the "[n/count]" prefix. The map gives the lines in address order.
    const uint32_t count = static_cast<uint32_t>(records_.size());
    uint32_t position = 0;
    for (const auto& [address, record] : records_) {
        const ObjectInfo& i = record.info;
        ++position;
        JNI_LOG_MEMORY("ObjectRegister::dump - [%" PRIu32 "/%" PRIu32 "] addr: " ADDR_FMT ", size: %" PRIu32
                       ", name: '%s', file: '%s:%" PRIu32 "'",
                       position, count, addr(address), i.size, i.name, i.file, i.line);
    }
}

ObjectRegister::Counters ObjectRegister::counters() const
{
    Hold hold(mutex_);
    return Counters{static_cast<uint32_t>(records_.size()), activeBytes_, bytesCreated_, bytesReleased_,
                    objectsCreated_, objectsReleased_};
}

// ---------------------------------------------------------------- checked handles

bool ObjectRegister::addHandle(const void* address, const HandleKind& kind, std::shared_ptr<void> keep,
                               const char* file, uint32_t line)
{
    Hold hold(mutex_);
    // The size and name come from kind, so later checks match this record by the text of
    // kind.name.
    return insertLocked(ObjectInfo{address, kind.size, kind.name, file, line}, std::move(keep), nullptr);
}

const ObjectRegister::Record& ObjectRegister::findLocked(int64_t handle, const HandleKind& kind) const
{
    // Handle 0 is refused without a search. AddressOf turns the handle into the map key.
    auto it = handle == 0 ? records_.end() : records_.find(AddressOf(handle));
    // Kinds are compared by name text, so two kinds with equal names pass each other's check.
    if (it == records_.end() || std::strcmp(it->second.info.name, kind.name) != 0)
        throw std::runtime_error(invalid(kind));
    return it->second;
}

const void* ObjectRegister::addDependent(int64_t parent, const HandleKind& parentKind, const void* address,
                                         const HandleKind& kind, std::shared_ptr<void> keep, const char* file,
                                         uint32_t line)
{
    Hold hold(mutex_);
    const Record& owner = findLocked(parent, parentKind);
    // If the parent already lists a live dependent of this kind, its address is returned, and the
    // given address and keep are not registered. Dependents whose records are gone are skipped.
    for (const void* dep : owner.dependents) {
        auto it = records_.find(dep);
        if (it != records_.end() && std::strcmp(it->second.info.name, kind.name) == 0)
            return dep;
    }
    // A duplicate address throws the kind's invalid-handle error.
    if (!insertLocked(ObjectInfo{address, kind.size, kind.name, file, line}, std::move(keep), AddressOf(parent)))
        throw std::runtime_error(invalid(kind));
    // The lock has been held since the parent was found, so its record is still there. Listing the
    // address here makes a claim on the parent take this record too.
    records_.find(AddressOf(parent))->second.dependents.push_back(address);
    return address;
}

std::shared_ptr<void> ObjectRegister::lookup(int64_t handle, const HandleKind& kind) const
{
    Hold hold(mutex_);
    // Copied under the lock, so the object stays alive for the caller even if it is claimed right
    // after.
    return findLocked(handle, kind).keep;
}

ObjectRegister::CallGuard::CallGuard(ObjectRegister* owner, const void* address, std::shared_ptr<uint32_t> calls,
                                     std::shared_ptr<void> keep)
    : owner_(owner), address_(address), calls_(std::move(calls)), keep_(std::move(keep))
{
    // Noted for this thread, so a claim on the same handle from inside this call is refused.
    callsOnThread.emplace_back(owner_, address_);
}

// The moved-from guard gets a null owner, so only one destructor decrements the counter.
ObjectRegister::CallGuard::CallGuard(CallGuard&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), address_(other.address_), calls_(std::move(other.calls_)),
      keep_(std::move(other.keep_))
{
}

ObjectRegister::CallGuard::~CallGuard()
{
    if (owner_ == nullptr)
        return;
    // Searched from the back, so nested guards on the same handle each remove their own latest
    // entry. std::next(it).base() is the forward iterator to the same element.
    for (auto it = callsOnThread.rbegin(); it != callsOnThread.rend(); ++it) {
        if (it->first == owner_ && it->second == address_) {
            callsOnThread.erase(std::next(it).base());
            break;
        }
    }
    // The shared counter is decremented even when the record has already been claimed.
    owner_->endCall(address_, calls_);
}

void ObjectRegister::endCall(const void*, const std::shared_ptr<uint32_t>& calls)
{
    {
        Hold hold(mutex_);
        // Decremented under the lock, so the wait's predicate cannot miss it. The notify comes
        // after unlocking.
        --*calls;
    }
    idle_.notify_all();
}

ObjectRegister::CallGuard ObjectRegister::enterCall(int64_t handle, const HandleKind& kind)
{
    Hold hold(mutex_);
    const Record& record = findLocked(handle, kind);
    // Counted under the same hold as the check, so no claim can come between the two.
    ++*record.calls;
    return CallGuard(this, AddressOf(handle), record.calls, record.keep);
}

ObjectRegister::Claim ObjectRegister::claim(int64_t handle, const HandleKind& kind)
{
    // Checked before locking. A destroy inside a call on the same handle would otherwise wait
    // forever in waitForCalls on its own count.
    if (handle != 0 && inCallOnThread(this, AddressOf(handle)))
        throw std::runtime_error(std::string("Destroy refused inside a call on the same handle: ") + kind.name);
    Hold hold(mutex_);
    const Record& found = findLocked(handle, kind);
    Claim claim;
    claim.keep = found.keep;
    claim.calls = found.calls;
    claim.address = AddressOf(handle);
    claim.kind = &kind;
    // The handle's record comes first, then its dependents. Addresses whose records are already
    // gone are skipped below.
    std::vector<const void*> order{claim.address};
    order.insert(order.end(), found.dependents.begin(), found.dependents.end());
    for (const void* address : order) {
        auto it = records_.find(address);
        if (it == records_.end())
            continue;
        // Once moved out and erased, the record fails every later check, so a second claim throws.
        claim.taken.push_back(std::make_shared<Claim::Taken>(Claim::Taken{address, std::move(it->second)}));
        records_.erase(it);
    }
    claim.open = true;
    return claim;
}

void ObjectRegister::waitForCalls(const Claim& claim)
{
    // A closed claim, or one without a counter, has nothing to wait for.
    if (!claim.open || !claim.calls)
        return;
    Hold hold(mutex_);
    // Waiting releases mutex_, and the counter is checked again after each notify from endCall.
    idle_.wait(mutex_, [&] { return *claim.calls == 0; });
}

void ObjectRegister::release(Claim& claim)
{
    if (!claim.open)
        return;
    Hold hold(mutex_);
    for (const auto& taken : claim.taken)
        countRemoveLocked(taken->record.info, taken->record.info.size, taken->record.info.name);
    claim.open = false;
    claim.taken.clear();
}

void ObjectRegister::restore(Claim& claim)
{
    if (!claim.open)
        return;
    Hold hold(mutex_);
    for (auto& taken : claim.taken)
        records_.emplace(taken->address, std::move(taken->record));
    claim.open = false;
    claim.taken.clear();
}

// ---------------------------------------------------------------- process-wide register

ObjectRegister& TheObjectRegister()
{
    // Created on first use; C++ makes that initialisation thread-safe.
    static ObjectRegister reg;
    return reg;
}

// These four functions forward to the process-wide register.
void RegisterObject(const void* address, uint32_t size, const char* name, const char* file, uint32_t line)
{
    TheObjectRegister().add(address, size, name, file, line);
}

void UnregisterObject(const void* address, uint32_t size, const char* name, const char* file, uint32_t line)
{
    TheObjectRegister().remove(address, size, name, file, line);
}

void LogObjectStats()
{
    TheObjectRegister().stats();
}

void DumpObjects()
{
    TheObjectRegister().dump();
}

}  // namespace HOLTAR
