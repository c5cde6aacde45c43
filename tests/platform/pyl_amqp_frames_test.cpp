// The AMQP provider's own frame writing and acknowledgement folding, without a
// broker: the frames are split and decoded back with the client library's
// decoders, and written through a socket pair whose buffer fills.
#include "platform/pyl/amqp_acks.h"
#include "platform/pyl/amqp_frames.h"

#include <amqp_framing.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pyl_amqp_frames_test {

using pyl::provider::amqp::AckFolder;
using pyl::provider::amqp::FrameBatch;
using pyl::provider::amqp::Outgoing;

// One split frame: its type octet, its channel, and its payload without the 7-byte header and the
// end octet.
struct Frame {
    int type;
    int channel;
    std::string payload;
};

// Reads the given number of octets starting at at as a big-endian number; e.g. 00 00 10 00 gives
// 4096.
uint64_t Big(const std::string& s, std::size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

// The frames of a run of bytes; every frame must end in the frame-end octet.
std::vector<Frame> Split(const std::string& bytes)
{
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (at < bytes.size()) {
        EXPECT_LE(at + 8, bytes.size());
        // A frame is a type octet, a two-byte channel and a four-byte size, then size payload
        // bytes and one end octet: 8 bytes besides the payload.
        const std::size_t size = Big(bytes, at + 3, 4);
        EXPECT_LE(at + 8 + size, bytes.size());
        EXPECT_EQ(static_cast<uint8_t>(bytes[at + 7 + size]), 0xCE) << "frame " << frames.size();
        frames.push_back(Frame{static_cast<uint8_t>(bytes[at]), static_cast<int>(Big(bytes, at + 1, 2)),
                               bytes.substr(at + 7, size)});
        at += 8 + size;
    }
    return frames;
}

// Points into s without copying, so s must outlive the returned span.
amqp_bytes_t Span(const std::string& s, std::size_t from)
{
    amqp_bytes_t b;
    b.len = s.size() - from;
    b.bytes = const_cast<char*>(s.data() + from);
    return b;
}

std::string Text(amqp_bytes_t b)
{
    return std::string(static_cast<const char*>(b.bytes), b.len);
}

// Decodes into a memory pool of 4096-byte blocks that is emptied in the destructor, so returned
// pointers are valid only while the Decoder lives.
class Decoder {
public:
    Decoder() { init_amqp_pool(&pool_, 4096); }
    ~Decoder() { empty_amqp_pool(&pool_); }
    template <class T> T* Method(const Frame& f, amqp_method_number_t id)
    {
        EXPECT_EQ(f.type, AMQP_FRAME_METHOD);
        // A method payload begins with the class and method ids, which together form the 32-bit
        // method number.
        EXPECT_EQ(Big(f.payload, 0, 4), id);
        void* decoded = nullptr;
        EXPECT_EQ(amqp_decode_method(id, &pool_, Span(f.payload, 4), &decoded), AMQP_STATUS_OK);
        return static_cast<T*>(decoded);
    }
    amqp_basic_properties_t* Properties(const Frame& f)
    {
        EXPECT_EQ(f.type, AMQP_FRAME_HEADER);
        EXPECT_EQ(Big(f.payload, 0, 2), AMQP_BASIC_CLASS);
        void* decoded = nullptr;
        // A content header starts with class id, weight and the 64-bit body size; the property
        // flags and list begin at byte 12.
        EXPECT_EQ(amqp_decode_properties(AMQP_BASIC_CLASS, &pool_, Span(f.payload, 12), &decoded), AMQP_STATUS_OK);
        return static_cast<amqp_basic_properties_t*>(decoded);
    }

private:
    amqp_pool_t pool_;
};

Outgoing Message(std::size_t bodySize)
{
    Outgoing m;
    m.queue = "BUS.SERVER.QUEUE";
    for (std::size_t i = 0; i < bodySize; ++i)
        m.body.push_back(static_cast<uint8_t>(i * 7 + i / 251));
    m.names = {"ZEBReqID", "ZEBServerQueue"};
    m.types = {pyl::Property::TypeInteger, pyl::Property::TypeString};
    m.texts = {"", "BUS.SERVER.QUEUE"};
    m.ints = {42, 0};
    m.replyTo = "amq.gen-reply";
    m.expiration = "60000";
    m.expiresAt = 1700000000000;
    m.deliveryMode = 1;
    m.priority = 4;
    return m;
}

// A body is cut into frames of at most the frame size; an empty body has none.
TEST(PylAmqpFrames, PublishIsMethodHeaderAndBodyFramesOfTheFrameSize)
{
    // Every frame carries 8 bytes of overhead, so a 4096-byte frame holds at most kMost = 4088
    // body bytes.
    constexpr std::size_t kFrameMax = 4096, kMost = kFrameMax - 8;
    const struct {
        std::size_t body, bodyFrames;
    } cases[] = {{0, 0}, {1, 1}, {kMost, 1}, {kMost + 1, 2}, {3 * kMost - 5, 3}, {5000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Outgoing m = Message(c.body);
        FrameBatch batch(kFrameMax);
        batch.Publish(9, m);
        const std::string bytes = batch.Flatten();
        EXPECT_EQ(bytes.size(), batch.Size());
        const std::vector<Frame> frames = Split(bytes);
        ASSERT_EQ(frames.size(), 2 + c.bodyFrames);
        Decoder d;
        auto* publish = d.Method<amqp_basic_publish_t>(frames[0], AMQP_BASIC_PUBLISH_METHOD);
        EXPECT_EQ(Text(publish->exchange), "");
        EXPECT_EQ(Text(publish->routing_key), m.queue);
        EXPECT_FALSE(publish->mandatory);
        // Bytes 4 to 11 of the header payload hold the body size.
        EXPECT_EQ(Big(frames[1].payload, 4, 8), c.body);
        amqp_basic_properties_t* p = d.Properties(frames[1]);
        EXPECT_EQ(p->delivery_mode, 1);
        EXPECT_EQ(p->priority, 4);
        EXPECT_EQ(Text(p->reply_to), "amq.gen-reply");
        EXPECT_EQ(Text(p->expiration), "60000");
        // Expects the two named properties plus one further entry; only the first two are checked.
        ASSERT_EQ(p->headers.num_entries, 3);
        EXPECT_EQ(Text(p->headers.entries[0].key), "ZEBReqID");
        EXPECT_EQ(p->headers.entries[0].value.value.i32, 42);
        EXPECT_EQ(Text(p->headers.entries[1].value.value.bytes), "BUS.SERVER.QUEUE");
        std::string body;
        for (std::size_t i = 2; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].type, AMQP_FRAME_BODY);
            EXPECT_LE(frames[i].payload.size(), kMost);
            body += frames[i].payload;
        }
        EXPECT_EQ(body, std::string(m.body.begin(), m.body.end()));
        for (const Frame& f : frames)
            EXPECT_EQ(f.channel, 9);
    }
}

TEST(PylAmqpFrames, AcknowledgementsAndPublishesFollowInTheOrderAdded)
{
    FrameBatch batch(131072);
    batch.Ack(5, 7, true);
    batch.Publish(3, Message(10));
    batch.Ack(6, 1, false);
    const std::vector<Frame> frames = Split(batch.Flatten());
    // Two single-frame acks around a publish of method, header and one body frame give 5 frames,
    // in the order added.
    ASSERT_EQ(frames.size(), 5u);
    Decoder d;
    auto* first = d.Method<amqp_basic_ack_t>(frames[0], AMQP_BASIC_ACK_METHOD);
    EXPECT_EQ(frames[0].channel, 5);
    EXPECT_EQ(first->delivery_tag, 7u);
    EXPECT_TRUE(first->multiple);
    auto* last = d.Method<amqp_basic_ack_t>(frames[4], AMQP_BASIC_ACK_METHOD);
    EXPECT_EQ(frames[4].channel, 6);
    EXPECT_EQ(last->delivery_tag, 1u);
    EXPECT_FALSE(last->multiple);
    batch.Clear();
    EXPECT_TRUE(batch.Empty());
    EXPECT_EQ(batch.Flatten(), "");
}

TEST(PylAmqpFrames, PropertiesBeyondAFrameAreRefusedAndTheBatchIsLeftAsItWas)
{
    FrameBatch batch(4096);
    batch.Ack(4, 1, false);
    const std::string before = batch.Flatten();
    Outgoing m = Message(100);
    // A 5000-character header value cannot fit in a 4096-byte frame.
    m.texts[1] = std::string(5000, 'x');
    try {
        batch.Publish(3, m);
        FAIL() << "no exception";
    } catch (const pyl::Exception& e) {
        EXPECT_EQ(e.getErrorCode(), pyl::ErrInvalidArgument);
    }
    // The refused publish wrote nothing; the batch still holds exactly its bytes from before the
    // call.
    EXPECT_EQ(batch.Flatten(), before);
    const Outgoing fits = Message(100);
    batch.Publish(3, fits); // the batch is still usable
    // The earlier ack plus method, header and one body frame.
    EXPECT_EQ(Split(batch.Flatten()).size(), 4u);
}

// Several large publishes through a socket whose buffer is far smaller than
// they are: partial writes go on where they stopped.
TEST(PylAmqpFrames, WriteAllSendsTheWholeBatchThroughAFullSocket)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int small = 4096;
    // A small send buffer and non-blocking mode make writes return partial counts or would-block
    // long before the batch is sent.
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    FrameBatch batch(131072);
    const Outgoing messages[] = {Message(300000), Message(10), Message(150000)}; // outlive the batch
    for (const Outgoing& m : messages)
        batch.Publish(3, m);
    // Taken before WriteAll, which empties the batch.
    const std::string expected = batch.Flatten();
    std::string received;
    std::thread reader([&] {
        char buffer[8192];
        while (received.size() < expected.size()) {
            ssize_t n = ::read(fds[1], buffer, sizeof buffer);
            // A closed or failing read ends the reader instead of leaving it looping.
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    EXPECT_TRUE(batch.WriteAll(fds[0]));
    reader.join();
    EXPECT_TRUE(batch.Empty());
    // EXPECT_TRUE on == keeps a failure from printing two strings of several hundred kilobytes.
    EXPECT_TRUE(received == expected);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(PylAmqpFrames, WriteAllReportsAClosedPeer)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ::close(fds[1]);
    FrameBatch batch(131072);
    batch.Ack(4, 1, false);
    EXPECT_FALSE(batch.WriteAll(fds[0]));
    // The batch is emptied even though the write failed.
    EXPECT_TRUE(batch.Empty());
    ::close(fds[0]);
}

// Each step hands out some tags and expects the acknowledgements sent for them.
TEST(PylAmqpAcks, RunsFoldIntoOneMultipleAcknowledgementAndTagsAheadGoAlone)
{
    using Acks = std::vector<std::pair<uint64_t, bool>>;
    // Each expected acknowledgement is a tag and whether it is multiple, covering every tag up to
    // it.
    const struct {
        const char* what;
        std::vector<std::vector<uint64_t>> steps;
        std::vector<Acks> expected;
    } cases[] = {
        {"in order", {{1, 2, 3}, {4}, {5, 6}}, {{{3, true}}, {{4, true}}, {{6, true}}}},
        {"any order within a step", {{3, 1, 2}}, {{{3, true}}}},
        {"a tag held back, then handed out",
         {{2, 3}, {4}, {1}, {5}},
         {{{2, false}, {3, false}}, {{4, false}}, {{1, true}}, {{5, true}}}},
        {"a gap within a step", {{1, 2, 4, 5}, {3}}, {{{4, false}, {5, false}, {2, true}}, {{3, true}}}},
        {"a tag given twice", {{1}, {1, 2}}, {{{1, true}}, {{2, true}}}},
        {"nothing", {{}}, {{}}},
    };
    // Traces: {1,2,4,5} acks 1 and 2 together as 2 multiple while 4 and 5, ahead of the missing 3,
    // go alone, and then 3 arrives as 3 multiple; after 2, 3 and 4 went alone, 1 arrives as 1
    // multiple; a tag already acknowledged is not sent again.
    for (const auto& c : cases) {
        AckFolder folder;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(folder.Fold(c.steps[i]), c.expected[i]) << c.what << ", step " << i;
    }
}

} // namespace pyl_amqp_frames_test
