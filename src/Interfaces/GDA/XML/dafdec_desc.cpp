// Messages carrying descriptions: RespGetValues (one description),
// RespGetDescriptions (a list), RespGetDescriptionSeqs (a list of lists) and
// DReqApplyUpdates (four lists). Every handler addresses the last entry of
// each enclosing list through the record's current counts.
#include "Interfaces/GDA/XML/dafdec_core.h"

namespace dafdec {

namespace {

// The description being read: that of class 12, the last of class 30, the
// last of the last sequence of class 32, the last of the difference list of
// class 37 being read; null when there is none.
DAF_RES_DESC* currentDesc(DecBlock& b)
{
    DAF_MSG& m = b.msg;
    switch (m.msgClass) {
    case DAF_RespGetValues:
        return &m.body.respGetValues.desc;
    case DAF_RespGetDescriptions:
        return last(m.body.respGetDescriptions.descs.count, m.body.respGetDescriptions.descs.descs);
    case DAF_RespGetDescriptionSeqs: {
        DAF_RES_DESC_SEQ_SEQ& seqs = m.body.respGetDescriptionSeqs.seqs;
        DAF_RES_DESC_SEQ* seq = last(seqs.count, seqs.seqs);
        return seq != nullptr ? last(seq->count, seq->descs) : nullptr;
    }
    case DAF_DReqApplyUpdates:
        return b.curDiffSeq != nullptr ? last(b.curDiffSeq->count, b.curDiffSeq->descs) : nullptr;
    default:
        return nullptr;
    }
}

DAF_PROP_VAL* currentPropVal(DecBlock& b)
{
    DAF_RES_DESC* d = currentDesc(b);
    return d != nullptr ? last(d->count, d->propVals) : nullptr;
}

DAF_RES_ID* descResId(DecBlock& b)
{
    DAF_RES_DESC* d = currentDesc(b);
    return d != nullptr ? &d->resId : nullptr;
}

DAF_RES_ID* propValPropId(DecBlock& b)
{
    DAF_PROP_VAL* p = currentPropVal(b);
    return p != nullptr ? &p->propId : nullptr;
}

DAF_VALUE* propValValue(DecBlock& b)
{
    DAF_PROP_VAL* p = currentPropVal(b);
    return p != nullptr ? &p->value : nullptr;
}

void dafDesc_PropVal_PropId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, propValPropId);
}

const QV_ELEMENT PropValTable[] = {
    {"PropId", QV_EL_START, dafDesc_PropVal_PropId_SFun, nullptr, 0},
    {"SV", QV_EL_START, SV_SFun, nullptr, 0},
};

// A property value appended to the current description. A V under a value
// type without text fails RespGetValues and RespGetDescriptions and is
// skipped in RespGetDescriptionSeqs.
void dafDesc_Values_PropVal_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    DAF_RES_DESC* d = currentDesc(block(c));
    if (d == nullptr) {
        fail(c, QV_USER_ERROR, "Error: property value without a description");
        return;
    }
    if (append(c, d->count, d->propVals) == nullptr)
        return;
    setValueTarget(c, propValValue, m.msgClass != DAF_RespGetDescriptionSeqs);
    push(c, PropValTable);
}

// An empty description is written as an empty Values, so PropVal is optional
// in every description.
const QV_ELEMENT ValuesTable[] = {
    {"PropVal", QV_EL_START | Rep, dafDesc_Values_PropVal_SFun, nullptr, 0},
};

void dafDesc_ResId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, descResId);
}

void dafDesc_Values_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, ValuesTable);
}

const QV_ELEMENT DescTable[] = {
    {"ResId", QV_EL_START, dafDesc_ResId_SFun, nullptr, 0},
    {"Values", QV_EL_START, dafDesc_Values_SFun, nullptr, 0},
};

// ---- RespGetValues: one description in the body

void respGetValues_ResDesc_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, DescTable);
}

const QV_ELEMENT RespGetValuesTable[] = {
    OpRespEntry,
    {"ResDesc", QV_EL_START | QV_EL_OPTIONAL, respGetValues_ResDesc_SFun, nullptr, 0},
};

// ---- RespGetDescriptions: ResDescSeq?{ResDesc*}

void respGetDescriptions_ResDescSeq_ResDesc_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass != DAF_RespGetDescriptions)
        return;
    DAF_RES_DESC_SEQ& descs = m.body.respGetDescriptions.descs;
    if (append(c, descs.count, descs.descs) != nullptr)
        push(c, DescTable);
}

const QV_ELEMENT DescriptionsSeqTable[] = {
    {"ResDesc", QV_EL_START | QV_EL_REPEAT, respGetDescriptions_ResDescSeq_ResDesc_SFun, nullptr, 0},
};

void respGetDescriptions_ResDescSeq_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, DescriptionsSeqTable);
}

void respGetDescriptions_TransId_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass == DAF_RespGetDescriptions)
        readLong(c, &m.body.respGetDescriptions.transId);
}

const QV_ELEMENT RespGetDescriptionsTable[] = {
    OpRespEntry,
    {"TransId", QV_EL_END, respGetDescriptions_TransId_EFun, nullptr, 0},
    {"ResDescSeq", QV_EL_START | QV_EL_OPTIONAL, respGetDescriptions_ResDescSeq_SFun, nullptr, 0},
};

// ---- RespGetDescriptionSeqs: ResDescSeqs?*{ResDescSeq*{ResDesc*}}; the
// sequences of every ResDescSeqs join one list

void respGetDescriptionSeqs_ResDescSeqs_ResDescSeq_ResDesc_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass != DAF_RespGetDescriptionSeqs)
        return;
    DAF_RES_DESC_SEQ_SEQ& seqs = m.body.respGetDescriptionSeqs.seqs;
    DAF_RES_DESC_SEQ* seq = last(seqs.count, seqs.seqs);
    if (seq == nullptr) {
        fail(c, QV_USER_ERROR, "Error: description without a sequence");
        return;
    }
    if (append(c, seq->count, seq->descs) != nullptr)
        push(c, DescTable);
}

// The writer writes an empty sequence as an empty ResDescSeq.
const QV_ELEMENT SeqTable[] = {
    {"ResDesc", QV_EL_START | Rep, respGetDescriptionSeqs_ResDescSeqs_ResDescSeq_ResDesc_SFun, nullptr, 0},
};

void respGetDescriptionSeqs_ResDescSeqs_ResDescSeq_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass != DAF_RespGetDescriptionSeqs)
        return;
    DAF_RES_DESC_SEQ_SEQ& seqs = m.body.respGetDescriptionSeqs.seqs;
    if (append(c, seqs.count, seqs.seqs) != nullptr)
        push(c, SeqTable);
}

const QV_ELEMENT SeqsTable[] = {
    {"ResDescSeq", QV_EL_START | QV_EL_REPEAT, respGetDescriptionSeqs_ResDescSeqs_ResDescSeq_SFun, nullptr, 0},
};

void respGetDescriptionSeqs_ResDescSeqs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, SeqsTable);
}

void respGetDescriptionSeqs_TransId_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    if (m.msgClass == DAF_RespGetDescriptionSeqs)
        readLong(c, &m.body.respGetDescriptionSeqs.transId);
}

const QV_ELEMENT RespGetDescriptionSeqsTable[] = {
    OpRespEntry,
    {"TransId", QV_EL_END, respGetDescriptionSeqs_TransId_EFun, nullptr, 0},
    {"ResDescSeqs", QV_EL_START | Rep, respGetDescriptionSeqs_ResDescSeqs_SFun, nullptr, 0},
};

// ---- DReqApplyUpdates: Diffs{Headers{D} Preconditions{D} ForwardDiffs{D}
// ReverseDiffs{D}}, D = ResDesc?*{ResId:id Values*}; the property values of
// every Values of one description join its one list

const QV_ELEMENT UpdateDescTable[] = {
    {"ResId", QV_EL_START, dafDesc_ResId_SFun, nullptr, 0},
    {"Values", QV_EL_START | QV_EL_REPEAT, dafDesc_Values_SFun, nullptr, 0},
};

void dreqApplyUpdates_Diffs_ResDesc_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_RES_DESC_SEQ* seq = block(c).curDiffSeq;
    if (seq != nullptr && append(c, seq->count, seq->descs) != nullptr)
        push(c, UpdateDescTable);
}

const QV_ELEMENT DiffTable[] = {
    {"ResDesc", QV_EL_START | Rep, dreqApplyUpdates_Diffs_ResDesc_SFun, nullptr, 0},
};

// Each of the four lists: later descriptions go into it.
template <DAF_RES_DESC_SEQ DAF_REQ_APPLY_UPDATES::*List> void startDiffList(QV_DEC_CTRL* c)
{
    DecBlock& b = block(c);
    if (b.msg.msgClass != DAF_DReqApplyUpdates)
        return;
    b.curDiffSeq = &(b.msg.body.reqApplyUpdates.*List);
    push(c, DiffTable);
}

void dreqApplyUpdates_Diffs_Headers_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    startDiffList<&DAF_REQ_APPLY_UPDATES::headers>(c);
}

void dreqApplyUpdates_Diffs_Preconditions_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    startDiffList<&DAF_REQ_APPLY_UPDATES::preconditions>(c);
}

void dreqApplyUpdates_Diffs_ForwardDiffs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    startDiffList<&DAF_REQ_APPLY_UPDATES::forwardDiffs>(c);
}

void dreqApplyUpdates_Diffs_ReverseDiffs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    startDiffList<&DAF_REQ_APPLY_UPDATES::reverseDiffs>(c);
}

const QV_ELEMENT DiffsTable[] = {
    {"Headers", QV_EL_START, dreqApplyUpdates_Diffs_Headers_SFun, nullptr, 0},
    {"Preconditions", QV_EL_START, dreqApplyUpdates_Diffs_Preconditions_SFun, nullptr, 0},
    {"ForwardDiffs", QV_EL_START, dreqApplyUpdates_Diffs_ForwardDiffs_SFun, nullptr, 0},
    {"ReverseDiffs", QV_EL_START, dreqApplyUpdates_Diffs_ReverseDiffs_SFun, nullptr, 0},
};

void dreqApplyUpdates_Diffs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, DiffsTable);
}

const QV_ELEMENT DReqApplyUpdatesTable[] = {
    {"OpReq", QV_EL_START, OpReq_SFun, nullptr, 0},
    {"Diffs", QV_EL_START, dreqApplyUpdates_Diffs_SFun, nullptr, 0},
};

} // namespace

void dReqApplyUpdates_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqApplyUpdates, DReqApplyUpdatesTable);
}

void respGetValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetValues, RespGetValuesTable);
}

void respGetDescriptions_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetDescriptions, RespGetDescriptionsTable);
}

void respGetDescriptionSeqs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_RespGetDescriptionSeqs, RespGetDescriptionSeqsTable);
}

} // namespace dafdec
