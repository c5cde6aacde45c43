/*
 * Implements the shared accessor. Derived accessors call Column, which adds bindings to accessor_,
 * and a single optional parameter is kept in a record of its own. Open binds that parameter onto a
 * copy of the columns before running the statement on command_. MoveNext then fills the bound
 * records row by row and turns a read failure into a logged DBError. Free helpers supply the
 * rowset property sets, fill %s/%d markers and build names that depend on the side.
 */
#include "MappingAPI/RowsetAccessor.h"

#include <algorithm>
#include <cinttypes>

#include "MappingAPI/DBError.h"
#include "runtime/sev.h"
#include "runtime/slog.h"
#include "zebutil/oleDbConn.h"

namespace MappingAPI {

// Statement logging here and in the loaders checks the MAPPING_API_FLOW bit of this mask.
uint32_t MappingAPILogMask = 0;

namespace {
const char thisFileName[] = "RowsetAccessor.cpp";
}

const db::PropertySet& UpdatableChangeRequired()
{
    // Built once on the first call and then shared by every caller.
    static const db::PropertySet set{{db::DBPROP_CANFETCHBACKWARDS, 1, false},
                                     {db::DBPROP_CANSCROLLBACKWARDS, 1, false},
                                     {db::DBPROP_IRowsetChange, 1, true},
                                     {db::DBPROP_SERVERDATAONINSERT, 1, true},
                                     {db::DBPROP_UPDATABILITY, 7, true}};
    return set;
}

const db::PropertySet& UpdatableChangeOptional()
{
    static const db::PropertySet set{{db::DBPROP_CANFETCHBACKWARDS, 1, false},
                                     {db::DBPROP_CANSCROLLBACKWARDS, 1, false},
                                     {db::DBPROP_IRowsetChange, 1, false},
                                     {db::DBPROP_SERVERDATAONINSERT, 1, true},
                                     {db::DBPROP_UPDATABILITY, 7, true}};
    return set;
}

const db::PropertySet& ServerCursor()
{
    static const db::PropertySet set{{db::DBPROP_SERVERCURSOR, 1, true}, {db::DBPROP_CLIENTCURSOR, 0, true}};
    return set;
}

// Each %s or %d takes the next argument while any remain; once they run out, markers are copied as
// text. For example, "a=%d,b=%d" with {"3"} gives "a=3,b=%d".
std::string FillStatement(const char* text, const std::vector<std::string>& args)
{
    std::string out;
    size_t next = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next < args.size()) {
            out += args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string SideName(int32_t side, const char* prefix, const char* suffix)
{
    // Any side other than 0 gives B: SideName(2, "T_", "X") is "T_BX".
    return std::string(prefix) + (side == 0 ? "A" : "B") + suffix;
}

void RowsetAccessor::Column(IntColumn& c)
{
    // Pre-increment makes the first bound column ordinal 1. The column's value, length and status
    // are bound by address, so the column struct must outlive the accessor's use.
    accessor_.AddColumn(++columns_, db::DBTYPE_I4, sizeof c.value, &c.value, &c.length, &c.status);
}

void RowsetAccessor::Param(const std::string& text)
{
    hasParam_ = true;
    paramType_ = db::DBTYPE_STR;
    // A value longer than the column it is compared with cannot match a row:
    // it is refused by the layer (its length exceeds the record) rather than cut.
    size_t n = std::min(text.size(), sizeof paramText_ - 1);
    std::memcpy(paramText_, text.data(), n);
    paramText_[n] = '\0';
    // A 300-character text stores 255 bytes plus the terminator but reports length 257; a
    // 10-character text reports 10.
    paramLength_ = text.size() < sizeof paramText_ ? text.size() : sizeof paramText_ + 1;
    paramStatus_ = db::DBSTATUS_S_OK;
    // The log shows the full text, not the cut copy.
    paramShown_ = text;
}

void RowsetAccessor::Param(int32_t value)
{
    hasParam_ = true;
    paramType_ = db::DBTYPE_I4;
    paramInt_ = value;
    paramLength_ = sizeof value;
    paramStatus_ = db::DBSTATUS_S_OK;
    paramShown_ = std::to_string(value);
}

void RowsetAccessor::NoParam() { hasParam_ = false; }

db::HRESULT RowsetAccessor::Open(db::Session& session, const std::string& sql, const db::PropertySet* properties,
                                 Log log)
{
    command_.Close();
    // The parameter is added to a copy, so accessor_ keeps only the columns and a later Open can
    // bind a different parameter or none.
    db::Accessor accessor = accessor_;
    if (hasParam_) {
        if (paramType_ == db::DBTYPE_STR)
            accessor.AddParameter(1, db::DBTYPE_STR, sizeof paramText_, paramText_, &paramLength_, &paramStatus_);
        else
            accessor.AddParameter(1, db::DBTYPE_I4, sizeof paramInt_, &paramInt_, &paramLength_, &paramStatus_);
    }
    if (log != Log::None && (MappingAPILogMask & MAPPING_API_FLOW) != 0) {
        std::string shown = sql;
        // Only the first ? is replaced, matching the single parameter that Open can bind.
        size_t q = shown.find('?');
        if (log == Log::WithParameter && hasParam_ && q != std::string::npos)
            shown.replace(q, 1, paramShown_);
        slog(sLogCtrl, "MAPPING_API_FLOW", thisFileName, __LINE__, "SQL: %s", shown.c_str());
    }
    bool trace = log != Log::None && sev_trace_enabled();
    if (trace)
        sev_trace(6, 0, "Open Rowset", thisFileName, __LINE__);
    db::HRESULT hr = command_.Open(session, sql, accessor, properties);
    if (trace)
        sev_trace(7, 0, "Open Rowset", thisFileName, __LINE__);
    return hr;
}

bool RowsetAccessor::MoveNext()
{
    db::HRESULT hr = command_.MoveNext();
    // S_OK means a row was fetched. Each text column is then checked for a value cut to its
    // buffer, which is logged but still returned.
    if (hr == db::S_OK) {
        for (const TextBinding& t : texts_) {
            if (*t.status == db::DBSTATUS_S_TRUNCATED)
                slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__,
                     "Column %" PRId32 " truncated: %" PRIu64 " bytes into a buffer of %" PRIu32, t.ordinal,
                     static_cast<uint64_t>(*t.length), t.size);
        }
        return true;
    }
    // Any other success code ends the rowset without error.
    if (db::Succeeded(hr))
        return false;
    std::string errors = GetOLEDBErrorText(hr);
    slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "%s: %s", readError_.c_str(), errors.c_str());
    // The command is closed before the throw so no rowset stays open.
    command_.Close();
    throw DBError(readError_);
}

} // namespace MappingAPI
