// Large message bodies are recycled: a body taken from a message and handed
// back serves the next large message without a fresh allocation; the
// recycled buffer comes back empty, whatever it held.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/pyl/provider.h"
#include "platform/pyl/pyl.h"

namespace {

pyl::BytesMessage NewMessage()
{
    return pyl::BytesMessage(std::make_shared<pyl::provider::MessageData>());
}

TEST(PylBodyPool, RecycledLargeBodyServesTheNextLargeMessage)
{
    const std::string first(100000, 'a');
    pyl::BytesMessage m = NewMessage();
    m.writeBytes(first.data(), first.size());
    std::vector<uint8_t> body = m.takeBody();
    ASSERT_EQ(body.size(), first.size());
    EXPECT_EQ(m.getBodyLength(), 0u);
    const uint8_t* const buffer = body.data();
    pyl::RecycleBody(std::move(body));

    const std::string second(60000, 'b');
    pyl::BytesMessage n = NewMessage();
    n.writeBytes(second.data(), second.size());
    std::vector<uint8_t> again = n.takeBody();
    EXPECT_EQ(again.data(), buffer);
    EXPECT_EQ(std::string(again.begin(), again.end()), second);
}

TEST(PylBodyPool, BodyBufferIsEmptyWithRoomForTheSize)
{
    for (std::size_t size : {std::size_t(0), std::size_t(100), std::size_t(70000), std::size_t(5000000)}) {
        std::vector<uint8_t> full(size + 10, 0x5a);
        pyl::RecycleBody(std::move(full));
        std::vector<uint8_t> b = pyl::BodyBuffer(size);
        EXPECT_TRUE(b.empty()) << size;
        EXPECT_GE(b.capacity(), size) << size;
    }
}

TEST(PylBodyPool, TakeBodyGivesTheUnreadPart)
{
    pyl::BytesMessage m = NewMessage();
    m.writeBytes("header:payload", 14);
    char head[7];
    std::size_t count = 0;
    m.readBytes(head, sizeof head, count);
    ASSERT_EQ(count, sizeof head);
    std::vector<uint8_t> rest = m.takeBody();
    EXPECT_EQ(std::string(rest.begin(), rest.end()), "payload");
    m.readBytes(head, sizeof head, count);
    EXPECT_EQ(count, 0u);
}

} // namespace
