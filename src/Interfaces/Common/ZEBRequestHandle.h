// Request ids as they travel: the handle form (the id, a 32-bit token of the
// engine's table of pending requests, written as eight upper-case hexadecimal
// digits), the recovery of the id a fault carries back, and what a reply that
// cannot be decoded whole means for the request it names.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace ZEB {

template <class Reply> struct Verdict;

// Eight upper-case hexadecimal digits with leading zeros and no prefix.
std::string FormatRequestHandle(int32_t id);

// Reads a handle back: one to eight hexadecimal digits (either case), nothing
// else, naming a positive id. False for any other text; an id read here is
// only ever looked up in the table, never trusted further.
bool ParseRequestHandle(std::string_view text, int32_t& id);

// A span of received text, as the envelope decoder hands it out.
using TextSpan = std::pair<const char*, int32_t>;

// The request id a fault envelope carries back. Each span (the body, then the
// fault detail) is tried in turn: first as a reply (readReply), then as an
// echoed request (readRequest, which refuses requests that await no reply).
// False when no span yields an id.
template <class ReadReply, class ReadRequest>
bool RecoverRequestId(std::initializer_list<TextSpan> spans, ReadReply&& readReply, ReadRequest&& readRequest,
                      int32_t& id)
{
    for (const auto& [text, length] : spans) {
        if (text == nullptr || length <= 0)
            continue;
        if (readReply(text, length, id) || readRequest(text, length, id))
            return true;
    }
    return false;
}

// RecoverRequestId for a protocol whose replies and requests carry a
// requestId and whose requests a primitive code: the fault's body, then its
// detail, read as a Reply by decodeReply or as a Request by decodeRequest; a
// heartbeat request awaits no reply and yields no id.
template <class Reply, class Request, class Header>
bool RecoverProtocolRequestId(const Header& header, bool (*decodeReply)(const char*, int32_t, Reply&),
                              bool (*decodeRequest)(const char*, int32_t, Request&), int16_t heartbeat,
                              int32_t& requestId)
{
    return RecoverRequestId(
        {{header.body, header.bodyLength}, {header.detail, header.detailLength}},
        [decodeReply](const char* text, int32_t length, int32_t& id) {
            Reply reply;
            if (!decodeReply(text, length, reply))
                return false;
            id = reply.requestId;
            return true;
        },
        [decodeRequest, heartbeat](const char* text, int32_t length, int32_t& id) {
            Request request;
            if (!decodeRequest(text, length, request) || request.primitive == heartbeat)
                return false;
            id = request.requestId;
            return true;
        },
        requestId);
}

// The failure of a request whose reply came but could not be decoded.
extern const char* const kReplyDecodeErrorText;

// What a reply its decoder could not read whole means for the pending
// requests. The decoders read the attributes of the root element, its request
// id first, before anything else that can fail, so partial (a fresh record
// the failed decode wrote into) holds the id when the root was one of the
// protocol's replies and its id a number. That request then fails at once
// with kReplyDecodeErrorText, rather than its caller waiting out the time-out
// for an answer that has come. Without an id (0: none the engine hands out)
// the reply names no request that can be told and touches nothing; a failure
// the message already carries (its fault) stands.
template <class Reply> void FailUndecodedReply(Verdict<Reply>& verdict, const Reply& partial)
{
    if (partial.requestId > 0 && verdict.failScope == Verdict<Reply>::Scope::None)
        verdict.FailOne(partial.requestId, kReplyDecodeErrorText);
}

} // namespace ZEB
