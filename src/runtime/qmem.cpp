// The pool allocator: slots of 128 bytes, each a 16-bit slot index followed by
// the 126-byte block, one in-use byte per slot and the index of the next free
// slot (-1 when the pool is full). Set up once and never released.
#include "runtime/qmem.h"

#include <cstdlib>
#include <cstring>

#include "runtime/slog.h"

constexpr size_t SLOT_SIZE = 128;
constexpr size_t INDEX_LEN = sizeof(uint16_t);
static_assert(INDEX_LEN + QMEM_BLOCK_SIZE == SLOT_SIZE, "slot layout");

static uint8_t* s_area = nullptr;  // numSlots * SLOT_SIZE bytes
static uint8_t* s_inUse = nullptr; // one byte per slot
static int32_t s_numSlots = 0;
static int32_t s_nextFree = -1;

// Caller holds the log mutex.
static int init_locked(int32_t numSlots)
{
    if (s_area != nullptr)
        return 0;
    // Slot indexes are 16-bit.
    if (numSlots <= 0 || numSlots > 65536)
        return 1;
    auto* area = static_cast<uint8_t*>(calloc(static_cast<size_t>(numSlots), SLOT_SIZE));
    auto* inUse = static_cast<uint8_t*>(calloc(static_cast<size_t>(numSlots), 1));
    if (area == nullptr || inUse == nullptr) {
        free(area);
        free(inUse);
        return 1;
    }
    for (int32_t i = 0; i < numSlots; ++i) {
        auto index = static_cast<uint16_t>(i);
        memcpy(area + static_cast<size_t>(i) * SLOT_SIZE, &index, INDEX_LEN);
    }
    s_area = area;
    s_inUse = inUse;
    s_numSlots = numSlots;
    s_nextFree = 0;
    return 0;
}

int qmem_init(int32_t numSlots)
{
    SLOG_LOCK();
    int rc = init_locked(numSlots);
    SLOG_UNLOCK();
    return rc;
}

void* qmem_alloc(size_t size)
{
    if (size > QMEM_BLOCK_SIZE)
        return nullptr;
    void* block = nullptr;
    SLOG_LOCK();
    if (init_locked(QMEM_DEFAULT_SLOTS) == 0 && s_nextFree >= 0) {
        int32_t slot = s_nextFree;
        uint8_t* p = s_area + static_cast<size_t>(slot) * SLOT_SIZE;
        auto index = static_cast<uint16_t>(slot);
        memcpy(p, &index, INDEX_LEN);
        s_inUse[slot] = 1;
        block = p + INDEX_LEN;
        // Next unused slot, searching forward and wrapping, at most once around.
        s_nextFree = -1;
        for (int32_t i = 1; i < s_numSlots; ++i) {
            int32_t candidate = (slot + i) % s_numSlots;
            if (!s_inUse[candidate]) {
                s_nextFree = candidate;
                break;
            }
        }
    }
    SLOG_UNLOCK();
    return block;
}

void qmem_free(void* block)
{
    if (block == nullptr)
        return;
    SLOG_LOCK();
    if (s_area != nullptr) {
        // Locate the slot from the address, not from memory in front of an
        // unknown pointer.
        auto addr = reinterpret_cast<uintptr_t>(block);
        auto base = reinterpret_cast<uintptr_t>(s_area) + INDEX_LEN;
        uintptr_t end = base + static_cast<uintptr_t>(s_numSlots) * SLOT_SIZE;
        if (addr >= base && addr < end && (addr - base) % SLOT_SIZE == 0) {
            auto slot = static_cast<int32_t>((addr - base) / SLOT_SIZE);
            if (s_inUse[slot]) {
                s_inUse[slot] = 0;
                s_nextFree = slot;
            }
        }
    }
    SLOG_UNLOCK();
}
