// The historical data client's protocol decisions, apart from the threads and
// the session that drive them: where each request carries its request
// handle, the envelope of a request, what one received message means for the
// two tables of pending requests (historical requests and browse requests),
// the fault exception of historical requests and the conversions the session
// homes use.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "Interfaces/Common/ZEBRequestEngine.h"
#include "Interfaces/HSDA/Generic/DAISRecords.h"
#include "Interfaces/HSDA/XML/OPCDAXML.h"
#include "Interfaces/TSDA/XML/OPCHDAXML.h"
#include "Interfaces/XML/ZEBMessageED.h"

namespace TSDAClient {

// A fault the server answered a historical request with, and its result code.
class ProtocolFault : public std::runtime_error {
public:
    ProtocolFault(const std::string& text, uint16_t code) : std::runtime_error(text), m_code(code) {}
    uint16_t Code() const { return m_code; }

private:
    uint16_t m_code;
};

// Registers the result codes a historical fault may name, so that the
// envelope decoder reads their names as numbers.
void RegisterTSDAFaultCodes();

// Writes the handle into the request (types 1 to 8 and 10 to 14).
void SetSyncReqHandle(OPCHDAXML::OPCHDAReq& request, const std::string& handle);
// The handle an echoed historical request carries (empty for types without one).
const std::string& GetTSDARequestHandle(const OPCHDAXML::OPCHDAReq& request);
// The handle a historical reply carries back: types 1, 5, 7, 8, 9 and 15
// (empty for any other).
const std::string& GetTSDAReplyHandle(const OPCHDAXML::OPCHDAResp& reply);
// Browse requests and replies: Browse (7) and GetProperties (8) only.
void SetBrowseReqHandle(OPCDAXML::HSDAReq& request, const std::string& handle);
const std::string& GetBrowseRequestHandle(const OPCDAXML::HSDAReq& request);
const std::string& GetBrowseReplyHandle(const OPCDAXML::HSDAResp& reply);

// The envelope header of a request of the category (tsda or hsda) under the
// session id: version 1.0.0, protocol header "<SessionID>id</SessionID>" held
// in text.
ZEBMessageED::HeaderInfo RequestEnvelope(int16_t category, int32_t sessionId, std::string& text);

// Failure texts.
extern const char* const kFaultResponseText;    // "Fault Response received"
extern const char* const kFaultWithoutEchoText; // "Fault Message received from TSDA Server: Request Encode problem?"
extern const char* const kDecodeErrorText;      // "Response Decode Error"
extern const char* const kUnreachableText;      // "TSDA Server is unreachable."
extern const char* const kDestroyedText;        // "TSDA Object being destroyed"

// What one received message means for each table.
struct TSDAVerdict {
    ZEB::Verdict<OPCHDAXML::OPCHDAResp> sync;
    ZEB::Verdict<OPCDAXML::HSDAResp> browse;
};

// Reads one message of the reply queue: an envelope or body that cannot be
// read fails every request of both tables; a fault fails the request its
// echoed request names (a historical request as the server's fault with its
// code, a browse request as a protocol error), or every request of both
// tables when it echoes none that can be read; a reply answers the request
// of its handle (historical replies 1, 5, 7, 8, 9, 15; browse replies 7, 8).
// Anything else touches nothing. Logs what it finds.
TSDAVerdict ClassifyTSDAMessage(const char* data, int32_t length);

// Fills err and reason of an item error from a result code.
void ResultIDToItemError(DAIS::ItemError& error, uint16_t resultId);
// The resample interval of a processed read from an interval in seconds and
// microseconds: whole days, then the remaining seconds.
void IntervalToDuration(const ::DateTime& interval, OPCHDAXML::ReadProcessedReq& body);

} // namespace TSDAClient
