// Owner pointer of a thread or timer subclass: the object whose work its Run or
// OnTimer does. Set by the owner before each Start; read by the running body.
#pragma once

#include <atomic>

#include "zebutil/SystemObjects.h"
#include "zebutil/Timer.h"

namespace TAVREL {
namespace SystemObjects {

template <class T>
class Owned {
public:
    void SetOwner(T* owner) { m_owner.store(owner); }
    T* GetOwner() const { return m_owner.load(); }

private:
    // Atomic: written by the owner's thread, read by the thread or timer worker.
    std::atomic<T*> m_owner{nullptr};
};

// A long-lived thread that calls into its owner.
template <class T>
class OwnedThread : public Thread, public Owned<T> {};

// A periodic timer whose tick calls into its owner.
template <class T>
class OwnedTimer : public Timer<GS_TIMER_PERIODIC>, public Owned<T> {};

}  // namespace SystemObjects
}  // namespace TAVREL
