// The register of the native objects handed to Java: every handle's record
// with its kind and nominal size, running totals and lines under
// "HOLTAR MEMORY TRACE" (bit 0x10 of JNILogMask; the bookkeeping runs whatever
// the bit). Handles are checked against it, never trusted: a look-up by
// address and kind refuses 0, unknown, released and foreign handles; a release
// first claims the record, so a second release fails; calls in flight are
// counted so that a release can wait for them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "bridge/HandleKinds.h"
#include "platform/thread_annotations.h"

namespace HOLTAR {

// The register's lock, for the lock analysis.
class CAPABILITY("mutex") RegisterMutex {
public:
    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }

private:
    std::mutex m_;
};

class ObjectRegister {
public:
    struct ObjectInfo {
        const void* address;
        uint32_t size;
        const char* name;  // a literal, not owned
        const char* file;  // a literal, not owned
        uint32_t line;
    };
    struct Counters {
        uint32_t records;
        uint32_t activeBytes;
        uint32_t bytesCreated;
        uint32_t bytesReleased;
        uint32_t objectsCreated;
        uint32_t objectsReleased;
    };

    ObjectRegister() = default;
    ObjectRegister(const ObjectRegister&) = delete;
    ObjectRegister& operator=(const ObjectRegister&) = delete;

    // ---- the diagnostic register
    // Records an object; an address already registered is only logged.
    void add(const void* address, uint32_t size, const char* name, const char* file, uint32_t line) EXCLUDES(mutex_);
    // Forgets an object, counting the given size; an unknown address is only
    // logged, a record of another name or size logged as a mismatch.
    void remove(const void* address, uint32_t size, const char* name, const char* file, uint32_t line)
        EXCLUDES(mutex_);
    void stats() EXCLUDES(mutex_);
    void dump() EXCLUDES(mutex_);
    Counters counters() const EXCLUDES(mutex_);

    // ---- checked handles
    // Records a handle of kind that keeps keep (the object's owner: a box's
    // shared pointer, or null) for its callers. False when the address is
    // already registered (logged as add does).
    bool addHandle(const void* address, const HandleKind& kind, std::shared_ptr<void> keep, const char* file,
                   uint32_t line) EXCLUDES(mutex_);
    // Records a handle that belongs to the handle parent (a session's group
    // home): once per parent and kind; a later call adds nothing and returns
    // the address registered first. It keeps keep and leaves the register
    // with its parent. Throws as lookup does for the parent.
    const void* addDependent(int64_t parent, const HandleKind& parentKind, const void* address,
                             const HandleKind& kind, std::shared_ptr<void> keep, const char* file, uint32_t line)
        EXCLUDES(mutex_);

    // What a handle of kind keeps, copied under the lock. std::runtime_error
    // "Invalid handle: <kind>" for 0, an unknown or released address or a
    // record of another kind.
    std::shared_ptr<void> lookup(int64_t handle, const HandleKind& kind) const EXCLUDES(mutex_);
    template <typename T>
    std::shared_ptr<T> lookupAs(int64_t handle, const HandleKind& kind) const
    {
        return std::static_pointer_cast<T>(lookup(handle, kind));
    }

    // A call in flight on a handle: counted from its look-up until the guard
    // ends; keeps what the record keeps.
    class CallGuard {
    public:
        CallGuard(CallGuard&& other) noexcept;
        CallGuard& operator=(CallGuard&&) = delete;
        CallGuard(const CallGuard&) = delete;
        ~CallGuard();
        const std::shared_ptr<void>& keep() const { return keep_; }

    private:
        friend class ObjectRegister;
        CallGuard(ObjectRegister* owner, const void* address, std::shared_ptr<uint32_t> calls,
                  std::shared_ptr<void> keep);
        ObjectRegister* owner_;
        const void* address_;
        std::shared_ptr<uint32_t> calls_;
        std::shared_ptr<void> keep_;
    };
    CallGuard enterCall(int64_t handle, const HandleKind& kind) EXCLUDES(mutex_);

    // A record taken out of the register for its release, with its dependents.
    struct Claim {
        std::shared_ptr<void> keep;
        const void* address = nullptr;
        const HandleKind* kind = nullptr;
        bool open = false;

    private:
        friend class ObjectRegister;
        struct Taken;
        std::vector<std::shared_ptr<Taken>> taken;  // the record first, then its dependents
        std::shared_ptr<uint32_t> calls;
    };
    // Takes a handle's record out (look-up and erase in one hold of the lock).
    // Refused with std::runtime_error, before anything changes: a release
    // from inside a call on the same handle on this thread, and every handle
    // lookup refuses.
    Claim claim(int64_t handle, const HandleKind& kind) EXCLUDES(mutex_);
    // Waits until no call is in flight on the claimed handle.
    void waitForCalls(const Claim& claim) EXCLUDES(mutex_);
    // The release went through: writes the remove lines and counts it.
    void release(Claim& claim) EXCLUDES(mutex_);
    // The release failed: the record and its dependents go back unchanged.
    void restore(Claim& claim) EXCLUDES(mutex_);

private:
    struct Record {
        ObjectInfo info;
        std::shared_ptr<void> keep;
        std::shared_ptr<uint32_t> calls;  // calls in flight, under mutex_
        const void* parent = nullptr;
        std::vector<const void*> dependents;
    };

    bool insertLocked(const ObjectInfo& info, std::shared_ptr<void> keep, const void* parent) REQUIRES(mutex_);
    void countRemoveLocked(const ObjectInfo& stored, uint32_t size, const char* name) REQUIRES(mutex_);
    const Record& findLocked(int64_t handle, const HandleKind& kind) const REQUIRES(mutex_);
    void statsLocked(const char* label) const REQUIRES(mutex_);
    void endCall(const void* address, const std::shared_ptr<uint32_t>& calls) EXCLUDES(mutex_);

    mutable RegisterMutex mutex_;
    std::condition_variable_any idle_;
    std::map<const void*, Record> records_ GUARDED_BY(mutex_);
    uint32_t activeBytes_ GUARDED_BY(mutex_) = 0;
    uint32_t bytesCreated_ GUARDED_BY(mutex_) = 0;
    uint32_t bytesReleased_ GUARDED_BY(mutex_) = 0;
    uint32_t objectsCreated_ GUARDED_BY(mutex_) = 0;
    uint32_t objectsReleased_ GUARDED_BY(mutex_) = 0;
};

// The process-wide register.
ObjectRegister& TheObjectRegister();

void RegisterObject(const void* address, uint32_t size, const char* name, const char* file, uint32_t line);
void UnregisterObject(const void* address, uint32_t size, const char* name, const char* file, uint32_t line);
void LogObjectStats();
void DumpObjects();

}  // namespace HOLTAR
