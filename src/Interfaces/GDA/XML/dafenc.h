// The model data message writer: a DAF_MSG record as one ZebDafMsg element,
// written through the runtime's XML writer into an encode control, and the
// body encoder through which the bus envelope encoder calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Interfaces/GDA/XML/dafmsg.h"
#include "Interfaces/XML/ZEBMessageED.h"
#include "runtime/qv_dec.h"
#include "runtime/qv_enc.h"

// Writes the record at the control's write position, without white space
// between elements. Returns the control's error code afterwards: 0 on success,
// 7 when the buffer overran (nothing is written past its end), 1 for a file
// write error or a class outside 1-47. Throws std::runtime_error ("Invalid
// number of filter nodes for operator filter node") for an operator node with
// fewer than 1 or more than 2 children; the envelope encoder turns that into a
// failed encode.
int dafEncodeMsg(const DAF_MSG* msg, QV_ENC_CTRL* ctrl);

// Reads the current element's text as an unsigned 32-bit word (the readers'
// form of identifier halves and unsigned texts; a leading minus sign gives the
// same word back as the writer's signed form). 0, or 1 with the decode error
// set when the text does not scan.
int dafGetULongContent(QV_DEC_CTRL* ctrl, uint32_t* value);

// Text forms shared by the writer and the log dump.
// The date text "%m-%d-%Y %H:%M:%S" of the local time, then the fraction of a
// second when usec is greater than 0; the text's length (0 when it has no form).
size_t dafFormatDateTime(const DAF_DATE_TIME& dt, char* buf, size_t size);

namespace GDAED {

// Writes one record inside the body of a bus envelope. Refers to the record
// without owning it: the caller keeps it alive until the envelope is written.
class GDAMessageEncoder : public ZEBMessageED::ZEBBodyEncoder {
public:
    explicit GDAMessageEncoder(const DAF_MSG* msg) : m_pMsg(msg) {}

    // Runs dafEncodeMsg on the envelope encoder's control; a write error stays
    // in the control, where the envelope encoder finds it.
    void Encode(TAVREL::QvExtensions::Encoder& encoder) override;

private:
    const DAF_MSG* m_pMsg;
};

} // namespace GDAED

std::unique_ptr<GDAED::GDAMessageEncoder> CreateGDAMessageEncoder(const DAF_MSG* msg);
