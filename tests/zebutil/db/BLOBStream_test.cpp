/*
 * Tests a reference-counted in-memory byte stream. Write appends bytes and grows the capacity, and
 * Read consumes them in order from the start. Read returns S_FALSE when it delivers fewer bytes
 * than asked. QueryInterface answers only for IUnknown and ISequentialStream. Held gives each test
 * its own empty stream holding one reference.
 */
#include "zebutil/BLOBStream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace db;

namespace {
// A stream held by one reference, released at the end of the scope.
struct Held {
    BLOBStream* s;
    // The AddRef after new brings the count to one, which is why the interface test later expects
    // AddRef to return 2 and Release to return 1.
    Held() : s(new BLOBStream) { s->AddRef(); }
    ~Held() { s->Release(); }
};
} // namespace

TEST(BLOBStream, GrowsToTwiceItsCapacityOrToWhatIsNeeded)
{
    // Pairs of bytes written and the capacity expected afterwards: 8000 fits as is, 8001 doubles
    // the capacity to 16000, and 20000 is more than twice 8000, so the capacity becomes exactly
    // 20000.
    const std::pair<uint32_t, uint32_t> cases[] = {{8000, 8000}, {8001, 16000}, {20000, 20000}};
    for (const auto& [bytes, capacity] : cases) {
        Held h;
        std::vector<uint8_t> data(bytes, 0x5A);
        uint32_t written = 0;
        EXPECT_EQ(S_OK, h.s->Write(data.data(), bytes, &written));
        EXPECT_EQ(bytes, written);
        EXPECT_EQ(capacity, h.s->Capacity()) << bytes;
        EXPECT_EQ(bytes, h.s->Size());
    }
}

TEST(BLOBStream, ReadsWhatWasWrittenAndSaysWhenItRanShort)
{
    Held h;
    uint8_t buffer[10] = {};
    uint32_t read = 99;
    // Reading an empty stream gives S_FALSE and overwrites the 99 sentinel with a count of 0.
    EXPECT_EQ(S_FALSE, h.s->Read(buffer, 10, &read));
    EXPECT_EQ(0u, read);

    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    ASSERT_EQ(S_OK, h.s->Write(bytes, sizeof bytes, nullptr));
    EXPECT_EQ(S_OK, h.s->Read(buffer, 10, &read));
    EXPECT_EQ(10u, read);
    EXPECT_EQ(10, buffer[9]);
    // Of the 14 bytes written, 10 were already read, so this read gets the last 4 (values 11 to 14
    // in buffer[0..3]), and S_FALSE marks it as short.
    EXPECT_EQ(S_FALSE, h.s->Read(buffer, 10, &read));
    EXPECT_EQ(4u, read);
    EXPECT_EQ(14, buffer[3]);
    EXPECT_EQ(S_FALSE, h.s->Read(buffer, 10, &read));
    EXPECT_EQ(0u, read);

    // A zero-byte read counts as complete and returns S_OK, even with nothing left.
    EXPECT_EQ(S_OK, h.s->Read(buffer, 0, &read));
    EXPECT_EQ(STG_E_INVALIDPOINTER, h.s->Read(nullptr, 1, &read));
    EXPECT_EQ(STG_E_INVALIDPOINTER, h.s->Write(nullptr, 1, nullptr));
    EXPECT_EQ(S_OK, h.s->Write(bytes, 0, nullptr));
}

TEST(BLOBStream, AnswersForItsInterfacesOnlyAndCountsReferences)
{
    Held h;
    void* out = &h;
    constexpr IID other = {0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};
    // Out starts non-null so the test can see that a refused interface clears it.
    EXPECT_EQ(E_NOINTERFACE, h.s->QueryInterface(other, &out));
    EXPECT_EQ(nullptr, out);
    for (const IID& iid : {IID_IUnknown, IID_ISequentialStream}) {
        ASSERT_EQ(S_OK, h.s->QueryInterface(iid, &out));
        EXPECT_EQ(static_cast<ISequentialStream*>(h.s), out);
        // QueryInterface added a reference, so releasing it goes back to Held's single one.
        EXPECT_EQ(1u, static_cast<ISequentialStream*>(out)->Release());
    }
    EXPECT_EQ(2u, h.s->AddRef());
    EXPECT_EQ(1u, h.s->Release());
}
