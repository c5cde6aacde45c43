// Outgoing AMQP frames gathered for one write: publishes (method, content
// header and body frames) and acknowledgements, encoded here and written to
// the socket with one sendmsg, where the client library writes every frame
// with a send of its own and copies every body into its frame buffer first.
// A large body is not copied: its frames point into the message, which must
// live until the batch is written. Encoding is pure (tested without a
// socket); WriteAll does the writing.
#pragma once

#include "platform/pyl/amqp_mapping.h"

#include <amqp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pyl::provider::amqp {

class FrameBatch {
public:
    // The connection's negotiated frame size bounds every frame.
    explicit FrameBatch(std::size_t frameMax);

    // A basic.publish of m to m.queue through the default exchange: method,
    // content header and as many body frames as the frame size asks. Throws
    // pyl::Exception (and adds nothing) when the properties do not fit in a frame.
    void Publish(amqp_channel_t channel, const Outgoing& m);
    // A basic.ack of tag (and of every earlier one of the channel when multiple).
    void Ack(amqp_channel_t channel, uint64_t tag, bool multiple);

    bool Empty() const { return pieces_.empty(); }
    std::size_t Size() const { return total_; }
    void Clear();

    // The batch as one run of bytes, as WriteAll sends it.
    std::string Flatten() const;

    // Writes the whole batch to the socket fd, waiting while the socket is
    // full; false (errno set) when the socket fails. Clears the batch either way.
    bool WriteAll(int fd);

private:
    // A piece of the batch: own bytes at offset, or a borrowed body slice at data.
    struct Piece {
        const uint8_t* data; // null: own bytes
        std::size_t offset;
        std::size_t length;
    };
    uint8_t* Room(std::size_t length); // at least length own bytes free after size_
    void Commit(std::size_t length);   // the next length own bytes are written
    void Borrow(const uint8_t* data, std::size_t length);
    // Writes a frame header at p (the payload's length filled by EndFrame).
    static void BeginFrame(uint8_t* p, uint8_t type, amqp_channel_t channel);
    void Method(amqp_channel_t channel, amqp_method_number_t id, void* decoded, std::size_t maxArgs);

    std::size_t frameMax_;
    std::unique_ptr<uint8_t[]> own_;
    std::size_t size_ = 0, capacity_ = 0;
    std::vector<Piece> pieces_;
    std::size_t total_ = 0;
};

} // namespace pyl::provider::amqp
