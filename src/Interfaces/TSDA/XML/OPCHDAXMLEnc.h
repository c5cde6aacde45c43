// Writers of the historical data message bodies (requests and responses) for
// the bus envelope encoder.
#pragma once

#include <memory>

#include "Interfaces/HSDA/XML/OPCDAXMLEnc.h"
#include "Interfaces/TSDA/XML/OPCHDAXML.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "zebutil/QvExtensions.h"

namespace OPCHDAXML {

// Writes the request body for the record's type (1-8, 10-14); any other type
// writes nothing. The record is referenced, not owned, and must outlive the
// encoder. An EncoderError (full buffer, a value beyond the writer's limits
// such as a string attribute over 1000 characters) leaves Encode: the
// envelope encoder then reports the failure.
class OPCHDAReqEncoder : public ZEBMessageED::ZEBBodyEncoder {
public:
    explicit OPCHDAReqEncoder(const OPCHDAReq& req) : m_req(req) {}
    void Encode(TAVREL::QvExtensions::Encoder& encoder) override;

private:
    void WriteGetStatus();
    void WriteReadRaw();
    void WriteReadProcessed();
    void WriteReadAtTime();
    void WriteReadModified();
    void WriteReadAttribute();
    void WriteGetItemAttributes();
    void WriteGetAggregates();
    void WriteDeleteAtTime();
    void WriteDeleteRaw();
    void WriteInsert();
    void WriteReplace();
    void WriteInsertReplace();

    const OPCHDAReq& m_req;
    TAVREL::QvExtensions::Encoder* m_pEncoder = nullptr;
};

// The same for a response (types 1, 5, 7, 8, 9, 15): the server's side of the
// format, written exactly as the client's response reader reads it.
class OPCHDARespEncoder : public ZEBMessageED::ZEBBodyEncoder {
public:
    explicit OPCHDARespEncoder(const OPCHDAResp& resp) : m_resp(resp) {}
    void Encode(TAVREL::QvExtensions::Encoder& encoder) override;

private:
    void WriteGetStatusResponse();
    void WriteReadModifiedResponse();
    void WriteGetItemAttributesResponse();
    void WriteGetAggregatesResponse();
    void WriteReadResponse();
    void WriteUpdateResponse();

    const OPCHDAResp& m_resp;
    TAVREL::QvExtensions::Encoder* m_pEncoder = nullptr;
};

std::unique_ptr<OPCHDAReqEncoder> CreateOPCHDAReqEncoder(const OPCHDAReq& req);
std::unique_ptr<OPCHDARespEncoder> CreateOPCHDARespEncoder(const OPCHDAResp& resp);

// Element writers shared by both encoders.
void WriteOptions(TAVREL::QvExtensions::Encoder& encoder, const ReqOptions& options);
void WriteItemValue(TAVREL::QvExtensions::Encoder& encoder, const ItemValue& value);
void WriteModifiedItemValue(TAVREL::QvExtensions::Encoder& encoder, const ModifiedItemValue& value);
// Nothing for the default quality (good, no limit, no HDA flag, no vendor bits).
void WriteQuality(TAVREL::QvExtensions::Encoder& encoder, const HDAQuality& quality);
void WriteOPCError(TAVREL::QvExtensions::Encoder& encoder, const OPCError& error);
// The reply base under the writer's name, with the historical server states.
void WriteReplyBase(OPCDAXML::ReplyBaseWriter& writer);

// Readable trees of a record on the standard log (a head line, then
// continuation lines), only while the bus communication mask has
// ZEB_COMM_TSDA_ED_MASK set; nothing is formatted otherwise.
void DumpTSDAReq(const OPCHDAReq& req);
void DumpTSDAResp(const OPCHDAResp& resp);

} // namespace OPCHDAXML
