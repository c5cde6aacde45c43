// Parts of the model data message writer every message class uses: the
// message header, request and response headers with their results, identifier
// sequences and associations.
#include "Interfaces/GDA/XML/dafenc_core.h"

namespace dafenc {

namespace {

// Result code texts; "Success" is padded to the length of "MoreFollows".
const char* codeText(int32_t code)
{
    switch (code) {
    case DAF_RC_Success:
        return "Success    ";
    case DAF_RC_Failure:
        return "Failure";
    case DAF_RC_MoreFollows:
        return "MoreFollows";
    case DAF_RC_QueryError:
        return "QueryError";
    case DAF_RC_UnknownResource:
        return "UnknownResource";
    case DAF_RC_PreconditionFailed:
        return "PreconditionFailed";
    case DAF_RC_UpdateError:
        return "UpdateError";
    default:
        return "UnknownAssoc";
    }
}

bool errorFollows(int32_t code)
{
    return code == DAF_RC_Failure || code == DAF_RC_QueryError;
}

} // namespace

void writeHdr(Writer& w, const DAF_MSG& m)
{
    Attrs a;
    a.text("Ver", m.ver).text("Src", m.src).text("Dst", m.dst);
    if (m.tid > 0)
        a.num("TID", m.tid);
    w.empty("Hdr", a);
}

Attrs reqAttrs(int32_t cliId, int32_t reqId, int32_t provId)
{
    Attrs a;
    a.num("CliId", cliId).num("ReqId", reqId);
    if (provId > 0)
        a.num("ProvId", provId);
    return a;
}

void writeOpReq(Writer& w, const DAF_REQ_HDR& h)
{
    w.empty("OpReq", reqAttrs(h.cliId, h.reqId, h.provId));
}

void writeRslt(Writer& w, const DAF_RESULT& r)
{
    w.start("Rslt");
    w.str("Code", codeText(r.code));
    if (errorFollows(r.code) && r.error != nullptr)
        w.str("Error", r.error);
    w.end();
}

void writeOpResp(Writer& w, const DAF_RESP_HDR& h)
{
    w.start("OpResp", reqAttrs(h.cliId, h.reqId, h.provId));
    writeRslt(w, h.result);
    w.end();
}

// Per-item result of RespGetResourceIDs and RespGetURIs; a failed item without
// a text carries an empty Error.
void writeOpRslt(Writer& w, const DAF_RESULT& r)
{
    w.start("OpRslt");
    w.str("Code", codeText(r.code));
    if (errorFollows(r.code))
        w.str("Error", r.error);
    w.end();
}

// A class element holding only the request header.
void writeReqClass(Writer& w, const char* name, const DAF_REQ_HDR& h)
{
    w.start(name);
    writeOpReq(w, h);
    w.end();
}

// A class element holding only the response header.
void writeRespClass(Writer& w, const char* name, const DAF_RESP_HDR& h)
{
    w.start(name);
    writeOpResp(w, h);
    w.end();
}

void writeIdSeq(Writer& w, const char* name, const DAF_ID_SEQ& seq)
{
    for (int32_t i = 0; seq.ids != nullptr && i < seq.count; ++i)
        w.id(name, seq.ids[i]);
}

void writePropSeq(Writer& w, const char* name, const DAF_ID_SEQ& seq)
{
    w.start(name);
    writeIdSeq(w, "PropId", seq);
    w.end();
}

void writeAssoc(Writer& w, const DAF_ASSOC& a)
{
    w.start("Assoc");
    w.id("PropId", a.propId);
    w.id("ClassId", a.classId);
    w.flag("Inverse", a.inverse == 1);
    w.end();
}

void writeAssocSeq(Writer& w, const char* name, const DAF_ASSOC_SEQ& seq)
{
    w.start(name);
    for (int32_t i = 0; seq.assocs != nullptr && i < seq.count; ++i)
        writeAssoc(w, seq.assocs[i]);
    w.end();
}

} // namespace dafenc
