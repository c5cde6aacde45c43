// An in-memory sequential stream for large column values: written once from
// the start, read from the start.
#pragma once

#include <cstdint>

#include "platform/db/stream.h"

class BLOBStream final : public db::ISequentialStream {
public:
    // Count 0: the creator's AddRef (or QueryInterface) takes the first reference.
    BLOBStream();
    BLOBStream(const BLOBStream&) = delete;
    BLOBStream& operator=(const BLOBStream&) = delete;

    db::HRESULT QueryInterface(const db::IID& iid, void** out) override;
    uint32_t AddRef() override;
    // Destroys the stream when the count reaches 0.
    uint32_t Release() override;
    // S_OK when count bytes were read, S_FALSE when fewer (none at the end).
    db::HRESULT Read(void* destination, uint32_t count, uint32_t* read) override;
    // Grows to the larger of twice the capacity and what is needed; on a
    // failed growth E_OUTOFMEMORY and the stream keeps what it held.
    db::HRESULT Write(const void* source, uint32_t count, uint32_t* written) override;

    uint32_t Capacity() const { return capacity_; }
    uint32_t Size() const { return size_; }

private:
    ~BLOBStream();

    uint32_t refCount_ = 0;
    uint8_t* data_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t size_ = 0;
    uint32_t writePos_ = 0;
    uint32_t readPos_ = 0;
};
