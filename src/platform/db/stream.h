// A sequential byte stream with reference counting, as large column values are
// handed between components, and the interface identifiers it answers to.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/db/db.h"

namespace db {

struct IID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    bool operator==(const IID& o) const
    {
        return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
    }
};

constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

// Slots in order: QueryInterface, AddRef, Release, Read, Write. An object is
// destroyed by its last Release, never deleted through this interface.
class ISequentialStream {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT Read(void* destination, uint32_t count, uint32_t* read) = 0;
    virtual HRESULT Write(const void* source, uint32_t count, uint32_t* written) = 0;

protected:
    ~ISequentialStream() = default;
};

} // namespace db
