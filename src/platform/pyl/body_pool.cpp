// The recycled buffers of large message bodies (pyl.h, BodyBuffer and
// RecycleBody). A large body is filled on one thread (a sender's writeBytes,
// a provider's I/O thread) and released on another (a listener); through the
// heap each one comes back as fresh memory, page-faulted and zero-filled
// again. Kept here instead, a few at a time and none of them huge, they are
// reused warm.
#include "platform/pyl/pyl.h"
#include "platform/thread_annotations.h"

#include <memory>
#include <mutex>

namespace pyl {

namespace {

constexpr std::size_t kMinPooled = 16 * 1024;       // smaller bodies are cheap from the heap
constexpr std::size_t kMaxPooled = 4 * 1024 * 1024; // larger ones are rare: not kept
constexpr std::size_t kMaxBuffers = 16;

class CAPABILITY("mutex") PoolLock {
public:
    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }

private:
    std::mutex m_;
};

class SCOPED_CAPABILITY PoolGuard {
public:
    explicit PoolGuard(PoolLock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~PoolGuard() RELEASE() { lock_.unlock(); }
    PoolGuard(const PoolGuard&) = delete;
    PoolGuard& operator=(const PoolGuard&) = delete;

private:
    PoolLock& lock_;
};

struct Pool {
    PoolLock lock;
    std::vector<std::vector<uint8_t>> buffers GUARDED_BY(lock);
};

// Never destroyed: bodies may be recycled by threads ending at process exit.
Pool& pool()
{
    static Pool* const p = std::make_unique<Pool>().release();
    return *p;
}

} // namespace

std::vector<uint8_t> BodyBuffer(std::size_t size)
{
    std::vector<uint8_t> body;
    if (size >= kMinPooled && size <= kMaxPooled) {
        Pool& p = pool();
        PoolGuard guard(p.lock);
        for (auto it = p.buffers.begin(); it != p.buffers.end(); ++it) {
            if (it->capacity() >= size) {
                body.swap(*it);
                p.buffers.erase(it);
                break;
            }
        }
    }
    body.clear();
    body.reserve(size);
    return body;
}

void RecycleBody(std::vector<uint8_t>&& body)
{
    std::vector<uint8_t> kept = std::move(body);
    if (kept.capacity() < kMinPooled || kept.capacity() > kMaxPooled)
        return;
    Pool& p = pool();
    PoolGuard guard(p.lock);
    if (p.buffers.size() < kMaxBuffers)
        p.buffers.push_back(std::move(kept));
}

} // namespace pyl
