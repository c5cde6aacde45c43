// Small database helpers shared outside the accessors: a server session in
// one call, statements bound at run time from a table of column buffers,
// conversions between DB_NUMERIC and machine numbers, and a text copy into a
// column buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/db.h"
#include "zebutil/oleDbConn.h"

// Opens a server database (type 2) data source of its own and the caller's
// session on it; throws OLEDBConn::OLEDBConnErr "Could not open Database" or
// "Could not create session with Database". The password is never logged.
void OpenOracleSession(db::Session& session, const std::string& dataSourceName, const std::string& userId,
                       const std::string& password);

// One column or parameter of a statement bound at run time.
struct Buffer {
    db::DBTYPE type = 0;
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0; // bytes of data, also the binding's size
    db::DBLENGTH length = 0;
    db::DBSTATUS status = 0;
    db::DBPARAMIO direction = db::DBPARAMIO_INPUT;

    // A zeroed data area of size bytes (a former one is released).
    void Allocate(db::DBTYPE type, uint32_t size);
    // First byte of the data, length and status to 0.
    void Clear();
    // The first four bytes of the data as a signed 32-bit integer (0 without them).
    int32_t GetLong() const;
};

// Result column i (1..count) to buffers[i-1]: value, length and status.
void BindColumns(db::Accessor& accessor, int32_t count, Buffer* buffers);
// Parameter i (1..count) from buffers[i-1], with the buffer's direction.
void BindParameters(db::Accessor& accessor, int32_t count, Buffer* buffers);
// Buffer::Clear on buffers[0..count-1].
void ClearBuffers(int32_t count, Buffer* buffers);

// Conversions; each throws OLEDBConn::OLEDBConnErr when the value does not fit.
// The numeric's scale is applied once (an integer result is truncated toward 0).
void NumericToDouble(const db::DB_NUMERIC& in, double& out);
void NumericToLong(const db::DB_NUMERIC& in, int32_t& out);
void NumericToULong(const db::DB_NUMERIC& in, uint32_t& out);
void NumericToULongLong(const db::DB_NUMERIC& in, uint64_t& out);
// Precision 10 for the 32-bit forms, 20 for the 64-bit one; scale 0.
void LongToNumeric(int32_t in, db::DB_NUMERIC& out);
void ULongToNumeric(uint32_t in, db::DB_NUMERIC& out);
void ULongLongToNumeric(uint64_t in, db::DB_NUMERIC& out);

// Copies the UTF-8 text with its terminating null into a column buffer of
// destinationBytes bytes: as wide characters (wchar_t) when wide is set, else
// as bytes. A text that does not fit is cut at a character boundary; the
// result says whether all of it fitted.
bool CopyColumnText(bool wide, void* destination, size_t destinationBytes, const char* source);
