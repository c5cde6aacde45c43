/*
 * Keeps column bytes in one malloc'd block that Write appends to and Read consumes from the front,
 * each with its own position over the same size_. The object is reference counted and deletes
 * itself in Release, so it must live on the heap; QueryInterface hands out only the
 * sequential-stream view.
 */
#include "zebutil/BLOBStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

BLOBStream::BLOBStream() : data_(static_cast<uint8_t*>(std::malloc(8000)))
{
    // A failed first allocation leaves capacity 0; Write then grows from nothing, since realloc of
    // a null pointer allocates.
    capacity_ = data_ != nullptr ? 8000 : 0;
}

BLOBStream::~BLOBStream() { std::free(data_); }

db::HRESULT BLOBStream::QueryInterface(const db::IID& iid, void** out)
{
    if (out == nullptr)
        return db::STG_E_INVALIDPOINTER;
    *out = nullptr;
    if (iid == db::IID_IUnknown || iid == db::IID_ISequentialStream) {
        *out = static_cast<db::ISequentialStream*>(this);
        AddRef();
        return db::S_OK;
    }
    return db::E_NOINTERFACE;
}

uint32_t BLOBStream::AddRef() { return ++refCount_; }

uint32_t BLOBStream::Release()
{
    uint32_t count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}

db::HRESULT BLOBStream::Read(void* destination, uint32_t count, uint32_t* read)
{
    if (read != nullptr)
        *read = 0;
    if (destination == nullptr)
        return db::STG_E_INVALIDPOINTER;
    if (count == 0)
        return db::S_OK;
    if (readPos_ == size_)
        return db::S_FALSE;
    // A partial read: with size_ 10, readPos_ 6 and count 8, n is 4, four bytes are copied and the
    // result is S_FALSE.
    uint32_t n = std::min(count, size_ - readPos_);
    std::memcpy(destination, data_ + readPos_, n);
    readPos_ += n;
    if (read != nullptr)
        *read = n;
    return n == count ? db::S_OK : db::S_FALSE;
}

db::HRESULT BLOBStream::Write(const void* source, uint32_t count, uint32_t* written)
{
    if (source == nullptr)
        return db::STG_E_INVALIDPOINTER;
    if (written != nullptr)
        *written = 0;
    if (count == 0)
        return db::S_OK;
    uint64_t needed = static_cast<uint64_t>(size_) + count;
    if (needed > UINT32_MAX)
        return db::E_OUTOFMEMORY;
    if (needed > capacity_) {
        // Doubling keeps appends amortized: from 8000 bytes a 100-byte overflow grows the block to
        // 16000, while from capacity 0 doubling gives 0 and needed wins.
        uint64_t grown = std::max<uint64_t>(2ull * capacity_, needed);
        if (grown > UINT32_MAX)
            grown = needed;
        auto* data = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(grown)));
        if (data == nullptr)
            return db::E_OUTOFMEMORY;
        data_ = data;
        capacity_ = static_cast<uint32_t>(grown);
    }
    std::memcpy(data_ + writePos_, source, count);
    writePos_ += count;
    size_ += count;
    if (written != nullptr)
        *written = count;
    return db::S_OK;
}
