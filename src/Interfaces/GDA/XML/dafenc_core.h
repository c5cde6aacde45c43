// Shared parts of the model data message writer: the attribute list of one
// tag, the writer every element goes through, and the writers the message
// classes share (headers and results, identifier sequences, associations,
// values and descriptions, filters). Internal to the writer's sources.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "Interfaces/GDA/XML/dafenc.h"
#include "runtime/qv_enc.h"

namespace dafenc {

// The writer's source file as its log lines name it.
extern const char* const encFileName;

// The attributes of one tag, with room for their formatted numbers.
class Attrs {
public:
    Attrs& text(const char* name, const char* value)
    {
        if (n_ < Max)
            pairs_[n_++] = {name, value != nullptr ? value : ""};
        return *this;
    }
    Attrs& num(const char* name, int32_t value)
    {
        if (n_ < Max) {
            std::snprintf(nums_[n_], sizeof nums_[n_], "%" PRId32, value);
            pairs_[n_] = {name, nums_[n_]};
            ++n_;
        }
        return *this;
    }
    Attrs& unum(const char* name, uint32_t value)
    {
        if (n_ < Max) {
            std::snprintf(nums_[n_], sizeof nums_[n_], "%" PRIu32, value);
            pairs_[n_] = {name, nums_[n_]};
            ++n_;
        }
        return *this;
    }
    int count() const { return n_; }
    const QV_ATTR_PAIR* pairs() const { return pairs_; }

private:
    static constexpr int Max = 6;
    QV_ATTR_PAIR pairs_[Max] = {};
    char nums_[Max][16] = {};
    int n_ = 0;
};

// Writes through one encode control; every call does nothing once the control
// holds an error.
class Writer {
public:
    explicit Writer(QV_ENC_CTRL* c) : c_(c) {}

    void start(const char* name, const Attrs& a = Attrs())
    {
        qv_write_element(c_, name, a.count(), a.pairs(), false, false);
    }
    void empty(const char* name, const Attrs& a = Attrs())
    {
        qv_write_element(c_, name, a.count(), a.pairs(), false, true);
    }
    void end() { qv_wr_end_element(c_); }
    void str(const char* name, const char* text) { qv_wr_string_el(c_, name, text != nullptr ? text : "", 0, nullptr); }
    void num(const char* name, int32_t value) { qv_wr_long_el(c_, name, value, 0, nullptr); }
    void unum(const char* name, uint32_t value) { qv_wr_ulong_el(c_, name, value, 0, nullptr); }
    // Doubles in a round-trip form: 17 significant digits.
    void dbl(const char* name, double value)
    {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.16e", value);
        str(name, buf);
    }
    void flag(const char* name, bool value) { str(name, value ? "True" : "False"); }
    void dateTime(const char* name, const DAF_DATE_TIME& dt)
    {
        char buf[80];
        if (dafFormatDateTime(dt, buf, sizeof buf) == 0) {
            fail(); // no text form: the message cannot be written truthfully
            return;
        }
        str(name, buf);
    }
    void fail()
    {
        if (c_->errCode == QV_ENC_OK)
            c_->errCode = QV_ENC_ERROR;
    }

    // The identifier group: halves as signed decimals (the reader scans them
    // back unsigned).
    void id(const char* name, const DAF_RES_ID& id)
    {
        start(name);
        start("Cntr");
        num("hi", static_cast<int32_t>(id.cntrHi));
        num("lo", static_cast<int32_t>(id.cntrLo));
        end();
        start("Frag");
        num("hi", static_cast<int32_t>(id.fragHi));
        num("lo", static_cast<int32_t>(id.fragLo));
        end();
        end();
    }

    QV_ENC_CTRL* ctrl() const { return c_; }

private:
    QV_ENC_CTRL* c_;
};

// ---- headers and results (dafenc_parts.cpp)
void writeHdr(Writer& w, const DAF_MSG& m);
Attrs reqAttrs(int32_t cliId, int32_t reqId, int32_t provId);
void writeOpReq(Writer& w, const DAF_REQ_HDR& h);
void writeRslt(Writer& w, const DAF_RESULT& r);
void writeOpResp(Writer& w, const DAF_RESP_HDR& h);
void writeOpRslt(Writer& w, const DAF_RESULT& r);
void writeReqClass(Writer& w, const char* name, const DAF_REQ_HDR& h);
void writeRespClass(Writer& w, const char* name, const DAF_RESP_HDR& h);
void writeIdSeq(Writer& w, const char* name, const DAF_ID_SEQ& seq);
void writePropSeq(Writer& w, const char* name, const DAF_ID_SEQ& seq);
void writeAssoc(Writer& w, const DAF_ASSOC& a);
void writeAssocSeq(Writer& w, const char* name, const DAF_ASSOC_SEQ& seq);

// ---- values and descriptions (dafenc_value.cpp)
void dafWriteSV(Writer& w, const DAF_VALUE& v);
void dafWriteResDesc(Writer& w, const DAF_RES_DESC& d);
void writeDescs(Writer& w, const DAF_RES_DESC_SEQ& seq);

// ---- queries and their filters (dafenc_query.cpp)
void writeFilter(Writer& w, const DAF_FILTER_NODE& root);
void writeExtent(Writer& w, const char* name, const DAF_REQ_GET_EXTENT_VALUES& b, bool filtered);
void writeRelated(Writer& w, const char* name, const DAF_REQ_GET_RELATED_VALUES& b, bool filtered);
void writeDescendent(Writer& w, const char* name, const DAF_REQ_GET_DESCENDENT_VALUES& b, bool filtered);
void writeDescendentResp(Writer& w, const char* name, const DAF_RESP_GET_DESCENDENT_VALUES& b);
void writeJoin(Writer& w, const DAF_JOIN& j);

} // namespace dafenc
