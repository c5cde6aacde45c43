// Reference counting: the base of shared objects whose last holder deletes them.
#pragma once

#include <cstdint>

#include "zebutil/SystemObjects.h"

namespace TAVREL {

// Objects deriving from this are made on the heap and handed over to their
// holders; the Release that brings the count to 0 deletes the object through
// its virtual destructor. AddRef and Release may race freely: exactly one
// caller sees 0 and deletes.
template <class M = SystemObjects::Mutex>
class RefCountedObject {
public:
    explicit RefCountedObject(bool addRef) : m_mutex(true)
    {
        if (addRef)
            AddRef();
    }

    // An object may be destroyed directly while its creator still holds the
    // one reference it was born with.
    virtual ~RefCountedObject() { GS_ASSERT_TEXT(m_ref == 0 || m_ref == 1, "m_ref == 0 || m_ref == 1"); }

    RefCountedObject(const RefCountedObject&) = delete;
    RefCountedObject& operator=(const RefCountedObject&) = delete;

    int32_t AddRef()
    {
        SystemObjects::BasicLock<M> lock(m_mutex);
        return ++m_ref;
    }

    // The count never goes below 0: at 0 the assertion is reported and the
    // count stays 0.
    int32_t DecrementRef()
    {
        int32_t result;
        decrement(result);
        return result;
    }

    // After a result of 0 the object is gone; the caller must not touch it.
    // A Release at count 0 is reported and deletes nothing.
    int32_t Release()
    {
        int32_t result;
        if (decrement(result) && result == 0)
            delete this;
        return result;
    }

    int32_t GetRefCount() const
    {
        SystemObjects::BasicLock<M> lock(m_mutex);
        return m_ref;
    }

private:
    // True when a reference was dropped; result receives the new count.
    bool decrement(int32_t& result)
    {
        bool dropped = false;
        {
            SystemObjects::BasicLock<M> lock(m_mutex);
            if (m_ref > 0) {
                --m_ref;
                dropped = true;
            }
            result = m_ref;
        }
        // Reported outside the lock: the assertion logs, and logging takes locks of its own.
        if (!dropped)
            GS_ASSERT_TEXT(false, "m_ref > 0");
        return dropped;
    }

    mutable M m_mutex;
    int32_t m_ref GUARDED_BY(m_mutex) = 0;
};

}  // namespace TAVREL
