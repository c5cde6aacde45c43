// The common part of the mapping database's accessors: one record of value,
// length and status per column, reused for every row, an optional parameter,
// and the opening, reading and logging of a statement.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/db/db.h"

namespace MappingAPI {

// The mapping API's log mask; 0 at start, set by nothing but its owner.
constexpr uint32_t MAPPING_API_ERR = 1;
constexpr uint32_t MAPPING_API_NERR = 2;
constexpr uint32_t MAPPING_API_FLOW = 4;
extern uint32_t MappingAPILogMask;

template <uint32_t N>
struct TextColumn {
    char value[N] = {};
    db::DBLENGTH length = 0;
    db::DBSTATUS status = 0;
    bool IsNull() const { return status == db::DBSTATUS_S_ISNULL; }
    std::string Text() const { return IsNull() ? std::string() : std::string(value); }
};
using ShortText = TextColumn<256>;
using LongText = TextColumn<8000>;

struct IntColumn {
    int32_t value = 0;
    db::DBLENGTH length = 0;
    db::DBSTATUS status = 0;
    bool IsNull() const { return status == db::DBSTATUS_S_ISNULL; }
};

// The rowset property sets statements are opened with.
const db::PropertySet& UpdatableChangeRequired();
const db::PropertySet& UpdatableChangeOptional();
const db::PropertySet& ServerCursor();

// Replaces each "%s" and "%d" of text, in order, by the next of args.
std::string FillStatement(const char* text, const std::vector<std::string>& args);

// Side 0 is Model A, side 1 Model B: prefix + ("A" or "B") + suffix.
std::string SideName(int32_t side, const char* prefix, const char* suffix);

class RowsetAccessor {
public:
    // How a statement is logged ("SQL: ...", flow bit) and traced ("Open Rowset").
    enum class Log {
        None,          // not logged, no trace points
        WithParameter, // "SQL: " with the parameter's value in place of "?"
        Plain,         // "SQL: " with the statement as it is
    };

    // readError: the text logged and thrown when reading the rowset fails;
    // its owner may replace it with SetReadError.
    explicit RowsetAccessor(std::string readError) : readError_(std::move(readError)) {}
    virtual ~RowsetAccessor() = default;
    RowsetAccessor(const RowsetAccessor&) = delete;
    RowsetAccessor& operator=(const RowsetAccessor&) = delete;

    void SetReadError(std::string text) { readError_ = std::move(text); }
    // True on a row, false after the last. A failure logs the read error with
    // the provider's text and throws DBError with the read error; a text cut
    // to its buffer is logged.
    bool MoveNext();
    void Close() { command_.Close(); }

protected:
    // Binds the next column (ordinals in the order of the calls).
    void Column(IntColumn& c);
    template <uint32_t N>
    void Column(TextColumn<N>& c)
    {
        int32_t ordinal = ++columns_;
        accessor_.AddColumn(ordinal, db::DBTYPE_STR, N, c.value, &c.length, &c.status);
        texts_.push_back(TextBinding{ordinal, &c.status, &c.length, N});
    }
    // Opens sql with at most one parameter (set by the Param calls before).
    db::HRESULT Open(db::Session& session, const std::string& sql, const db::PropertySet* properties, Log log);
    void Param(const std::string& text);
    void Param(int32_t value);
    void NoParam();

private:
    struct TextBinding {
        int32_t ordinal;
        db::DBSTATUS* status;
        db::DBLENGTH* length;
        uint32_t size;
    };
    db::Accessor accessor_;
    db::Command command_;
    std::vector<TextBinding> texts_;
    int32_t columns_ = 0;
    std::string readError_;
    // The parameter record.
    bool hasParam_ = false;
    db::DBTYPE paramType_ = 0;
    char paramText_[256] = {};
    int32_t paramInt_ = 0;
    db::DBLENGTH paramLength_ = 0;
    db::DBSTATUS paramStatus_ = 0;
    std::string paramShown_;
};

} // namespace MappingAPI
