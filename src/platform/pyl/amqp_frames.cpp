// Outgoing frames gathered for one write (see amqp_frames.h).
#include "platform/pyl/amqp_frames.h"

#include <amqp_framing.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace pyl::provider::amqp {

namespace {

// Header octets: type at 0, channel at 1..2, payload length at 3..6; with the end octet a frame
// takes its payload plus 8 bytes.
constexpr std::size_t kFrameHeader = 7; // type, channel, payload length
constexpr uint8_t kFrameEnd = 0xCE;
constexpr std::size_t kFrameOverhead = kFrameHeader + 1;
// Bodies up to this size are copied into the batch: one piece less to write
// costs more than the copy.
constexpr std::size_t kCopyBelow = 4096;
// Properties are tried in this much room first, then in a whole frame.
constexpr std::size_t kPropertiesFirstTry = 2048;

// Big-endian, most significant octet first: 0x0102 gives 01 02.
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Fills from the last octet while shifting v right: 0x01020304 becomes 01 02 03 04.
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 3; i >= 0; --i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

void Put64(uint8_t* p, uint64_t v)
{
    for (int i = 7; i >= 0; --i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

} // namespace

// The floor of 4096 keeps the limits Publish subtracts from frameMax_ from wrapping around.
FrameBatch::FrameBatch(std::size_t frameMax) : frameMax_(std::max<std::size_t>(frameMax, 4096)) {}

void FrameBatch::Clear()
{
    // own_ stays allocated, so pointers into it remain valid after Clear; WriteAll relies on this.
    size_ = 0;
    total_ = 0;
    pieces_.clear();
}

uint8_t* FrameBatch::Room(std::size_t length)
{
    // Doubles from at least 4096 until length fits past size_: capacity_ 0 and length 10000 give
    // 4096, 8192, then 16384. Moving own_ invalidates earlier pointers, which is why pieces hold
    // offsets.
    if (capacity_ - size_ < length) {
        std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 4096);
        while (capacity - size_ < length)
            capacity *= 2;
        std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
        if (size_ > 0)
            std::memcpy(grown.get(), own_.get(), size_);
        own_ = std::move(grown);
        capacity_ = capacity;
    }
    return own_.get() + size_;
}

void FrameBatch::Commit(std::size_t length)
{
    // Own bytes that directly follow the last own piece extend it: a 30-byte method frame then a
    // 50-byte header give one piece {null, 0, 80}.
    if (!pieces_.empty() && pieces_.back().data == nullptr &&
        pieces_.back().offset + pieces_.back().length == size_)
        pieces_.back().length += length;
    else
        pieces_.push_back(Piece{nullptr, size_, length});
    size_ += length;
    total_ += length;
}

void FrameBatch::Borrow(const uint8_t* data, std::size_t length)
{
    // Only the pointer is kept; the bytes must stay alive until the batch is written or flattened.
    pieces_.push_back(Piece{data, 0, length});
    total_ += length;
}

void FrameBatch::BeginFrame(uint8_t* p, uint8_t type, amqp_channel_t channel)
{
    p[0] = type;
    Put16(p + 1, channel);
}

void FrameBatch::Method(amqp_channel_t channel, amqp_method_number_t id, void* decoded, std::size_t maxArgs)
{
    // Reserves header, 4-octet method id, maxArgs and end octet; nothing is committed before
    // encoding succeeds.
    uint8_t* p = Room(kFrameOverhead + 4 + maxArgs);
    BeginFrame(p, AMQP_FRAME_METHOD, channel);
    Put32(p + kFrameHeader, id);
    amqp_bytes_t args;
    args.len = maxArgs;
    args.bytes = p + kFrameHeader + 4;
    const int n = amqp_encode_method(id, decoded, args);
    if (n < 0)
        throw Exception(ErrGeneral, String("AMQP method could not be encoded: ") + amqp_error_string2(n));
    // For example, an ack encodes 9 argument octets, giving a payload of 13 and a frame of 21
    // bytes.
    const std::size_t payload = 4 + static_cast<std::size_t>(n);
    Put32(p + 3, static_cast<uint32_t>(payload));
    p[kFrameHeader + payload] = kFrameEnd;
    Commit(kFrameOverhead + payload);
}

void FrameBatch::Publish(amqp_channel_t channel, const Outgoing& m)
{
    // Where the batch stood, to go back to when the publish cannot be encoded
    // (the last piece may grow by the frames added).
    const std::size_t mark = size_, markPieces = pieces_.size(), markTotal = total_;
    // Commit may have lengthened the last own piece, so its length is saved too.
    const std::size_t markLast = pieces_.empty() ? 0 : pieces_.back().length;
    try {
        // Method: reserved short, exchange and routing key (short strings), one octet of flags.
        amqp_basic_publish_t method;
        std::memset(&method, 0, sizeof method);
        method.exchange = amqp_empty_bytes;
        method.routing_key = Bytes(m.queue);
        Method(channel, AMQP_BASIC_PUBLISH_METHOD, &method, 2 + 1 + 1 + m.queue.size() + 1);

        // Content header: class, weight, body size, then the property flags and list.
        std::vector<amqp_table_entry_t> entries;
        amqp_basic_properties_t props = PublishProperties(m, entries);
        // A frame less its overhead and the 12 octets of class, weight and body size.
        const std::size_t limit = frameMax_ - kFrameOverhead - 12;
        int n = -1;
        uint8_t* p = nullptr;
        // The smaller first try spares most publishes a whole-frame reservation; when encoding
        // fails there, the full limit is tried. p is taken afresh because Room may move own_.
        for (std::size_t room : {std::min(kPropertiesFirstTry, limit), limit}) {
            p = Room(kFrameOverhead + 12 + room);
            amqp_bytes_t out;
            out.len = room;
            out.bytes = p + kFrameHeader + 12;
            n = amqp_encode_properties(AMQP_BASIC_CLASS, &props, out);
            if (n >= 0 || room == limit)
                break;
        }
        if (n < 0)
            throw Exception(ErrInvalidArgument, "message properties do not fit in one AMQP frame");
        BeginFrame(p, AMQP_FRAME_HEADER, channel);
        Put16(p + kFrameHeader, AMQP_BASIC_CLASS);
        Put16(p + kFrameHeader + 2, 0);
        Put64(p + kFrameHeader + 4, m.body.size());
        const std::size_t payload = 12 + static_cast<std::size_t>(n);
        Put32(p + 3, static_cast<uint32_t>(payload));
        p[kFrameHeader + payload] = kFrameEnd;
        Commit(kFrameOverhead + payload);
    } catch (...) {
        // Drops a method frame already committed, so a failed publish adds nothing.
        size_ = mark;
        total_ = markTotal;
        pieces_.resize(markPieces);
        if (!pieces_.empty())
            pieces_.back().length = markLast;
        throw;
    }

    // Body frames of at most a frame each.
    const std::size_t most = frameMax_ - kFrameOverhead;
    // With frameMax_ 131072, most is 131064, so a 200000-byte body goes in frames of 131064 and
    // 68936; an empty body gives none.
    for (std::size_t offset = 0; offset < m.body.size(); offset += most) {
        const std::size_t length = std::min(most, m.body.size() - offset);
        const bool copy = length < kCopyBelow;
        uint8_t* p = Room(kFrameHeader + (copy ? length : 0) + 1);
        BeginFrame(p, AMQP_FRAME_BODY, channel);
        Put32(p + 3, static_cast<uint32_t>(length));
        if (copy) {
            std::memcpy(p + kFrameHeader, m.body.data() + offset, length);
            p[kFrameHeader + length] = kFrameEnd;
            Commit(kFrameOverhead + length);
        } else {
            // The borrowed slice sits between two own pieces, the header here and the end octet
            // after it.
            Commit(kFrameHeader);
            Borrow(m.body.data() + offset, length);
            *Room(1) = kFrameEnd;
            Commit(1);
        }
    }
}

void FrameBatch::Ack(amqp_channel_t channel, uint64_t tag, bool multiple)
{
    amqp_basic_ack_t ack;
    ack.delivery_tag = tag;
    ack.multiple = multiple ? 1 : 0;
    Method(channel, AMQP_BASIC_ACK_METHOD, &ack, 8 + 1);
}

std::string FrameBatch::Flatten() const
{
    std::string out;
    // total_ counts own and borrowed bytes, so the reservation is exact.
    out.reserve(total_);
    for (const Piece& piece : pieces_) {
        const uint8_t* data = piece.data != nullptr ? piece.data : own_.get() + piece.offset;
        out.append(reinterpret_cast<const char*>(data), piece.length);
    }
    return out;
}

bool FrameBatch::WriteAll(int fd)
{
    std::vector<iovec> iov;
    iov.reserve(pieces_.size());
    for (const Piece& piece : pieces_) {
        const uint8_t* data = piece.data != nullptr ? piece.data : own_.get() + piece.offset;
        iov.push_back(iovec{const_cast<uint8_t*>(data), piece.length});
    }
    // Clear leaves own_ allocated, so the vectors built above stay valid.
    Clear();
    std::size_t first = 0;
    while (first < iov.size()) {
        msghdr msg;
        std::memset(&msg, 0, sizeof msg);
        msg.msg_iov = iov.data() + first;
        // At most IOV_MAX vectors go in each sendmsg; MSG_NOSIGNAL makes a closed peer an EPIPE
        // error instead of a signal.
        msg.msg_iovlen = std::min<std::size_t>(iov.size() - first, IOV_MAX);
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The socket is full: wait until the broker has read some.
                pollfd p{fd, POLLOUT, 0};
                // Waits with no timeout; an interrupted poll retries.
                if (::poll(&p, 1, -1) < 0 && errno != EINTR)
                    return false;
                continue;
            }
            return false;
        }
        // Past what was written.
        std::size_t left = static_cast<std::size_t>(n);
        // With lengths 30, 8 and 5000 and n 100, the first two are skipped and the third resumes
        // 62 bytes in with 4938 left.
        while (first < iov.size() && left >= iov[first].iov_len)
            left -= iov[first++].iov_len;
        if (left > 0) {
            iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return true;
}

} // namespace pyl::provider::amqp
