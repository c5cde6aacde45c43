// Query requests of the model data message reader: extent, related and
// descendent values with their filtered twins, and the join request. The
// filters themselves are read in dafdec_filter.cpp. Every handler finds its
// target again through the record's class and current counts.
#include <strings.h>

#include <cstring>

#include "Interfaces/GDA/XML/dafdec_core.h"

namespace dafdec {

namespace {

// The writer leaves the filter out when its root is no operator, and such a
// request reads back with no filter (root kind 0): the top operator is
// optional, although the format marks it as required.
constexpr QV_ELEMENT FilterEntry = {"OpFilterNode", QV_EL_START | QV_EL_OPTIONAL, dreqGetFiltered_OpFilterNode_SEFun,
                                    nullptr, 0};
// Like FilterEntry, but routed to the join handler, which pushes the node table in which an
// operator may hold repeated PropFilterNode children.
constexpr QV_ELEMENT JoinFilterEntry = {"OpFilterNode", QV_EL_START | QV_EL_OPTIONAL,
                                        dreqGetJoinValues_OpFilterNode_SEFun, nullptr, 0};

// The bodies, each shared by a query and its filtered twin; null for any
// other class.
DAF_REQ_GET_EXTENT_VALUES* extent(DAF_MSG& m)
{
    // One accessor serves a query and its filtered twin, so the shared handlers below fill either
    // body.
    if (m.msgClass == DAF_DReqGetExtentValues)
        return &m.body.reqGetExtentValues;
    return m.msgClass == DAF_DReqGetFilteredExtentValues ? &m.body.reqGetFilteredExtentValues : nullptr;
}

DAF_REQ_GET_RELATED_VALUES* related(DAF_MSG& m)
{
    if (m.msgClass == DAF_DReqGetRelatedValues)
        return &m.body.reqGetRelatedValues;
    return m.msgClass == DAF_DReqGetFilteredRelatedValues ? &m.body.reqGetFilteredRelatedValues : nullptr;
}

DAF_REQ_GET_DESCENDENT_VALUES* descendent(DAF_MSG& m)
{
    if (m.msgClass == DAF_DReqGetDescendentValues)
        return &m.body.reqGetDescendentValues;
    return m.msgClass == DAF_DReqGetFilteredDescendentValues ? &m.body.reqGetFilteredDescendentValues : nullptr;
}

// Each Join start tag appends its entry before the join's children are read, so the join being
// read is always the last one in the sequence.
DAF_JOIN* lastJoin(DAF_MSG& m)
{
    if (m.msgClass != DAF_DReqGetJoinValues)
        return nullptr;
    return last(m.body.reqGetJoinValues.joins.count, m.body.reqGetJoinValues.joins.joins);
}

// ---- PropSeq{PropId?*:id} of the six queries

DAF_ID_SEQ* propSeq(DAF_MSG& m)
{
    // Message classes exclude one another, so at most one of these bodies matches; any other class
    // gives null, and the PropId handlers then write nothing.
    if (DAF_REQ_GET_EXTENT_VALUES* e = extent(m))
        return &e->propSeq;
    if (DAF_REQ_GET_RELATED_VALUES* r = related(m))
        return &r->propSeq;
    if (DAF_REQ_GET_DESCENDENT_VALUES* d = descendent(m))
        return &d->propSeq;
    return nullptr;
}

void dreqQuery_PropSeq_PropId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_ID_SEQ* seq = propSeq(record(c));
    // When append yields null, no id table is pushed and the element's id is not stored.
    if (seq == nullptr || append(c, seq->count, seq->ids) == nullptr)
        return;
    // The locator finds the entry just appended as the last one, through the message rather than a
    // held pointer.
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_ID_SEQ* s = propSeq(b.msg);
        return s != nullptr ? last(s->count, s->ids) : nullptr;
    });
}

const QV_ELEMENT PropSeqTable[] = {
    {"PropId", QV_EL_START | Rep, dreqQuery_PropSeq_PropId_SFun, nullptr, 0},
};

void dreqQuery_PropSeq_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, PropSeqTable);
}

// Shared by all six query tables.
constexpr QV_ELEMENT PropSeqEntry = {"PropSeq", QV_EL_START, dreqQuery_PropSeq_SFun, nullptr, 0};

// ---- Assoc{PropId:id ClassId:id Inverse}: the association of the related
// queries, the last one of a descendent query's path, or that of the last
// join while it is an association join

DAF_ASSOC* currentAssoc(DAF_MSG& m)
{
    // For a descendent query this is the Assoc that the Path handler has just appended. For a join
    // whose kind is Property it gives null, so Assoc ids arriving there are not stored.
    if (DAF_REQ_GET_RELATED_VALUES* r = related(m))
        return &r->assoc;
    if (DAF_REQ_GET_DESCENDENT_VALUES* d = descendent(m))
        return last(d->path.count, d->path.assocs);
    DAF_JOIN* j = lastJoin(m);
    return j != nullptr && j->kind == DAF_JOIN_Association ? &j->assoc : nullptr;
}

void dreqQuery_Assoc_PropId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_ASSOC* a = currentAssoc(b.msg);
        return a != nullptr ? &a->propId : nullptr;
    });
}

void dreqQuery_Assoc_ClassId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_ASSOC* a = currentAssoc(b.msg);
        return a != nullptr ? &a->classId : nullptr;
    });
}

// "True" in any letter case is true; any other text, the empty one included, false.
bool readFlag(QV_DEC_CTRL* c, uint8_t* flag)
{
    // When readKeyword fails, the flag keeps its old value and false is returned; "TRUE" gives 1,
    // "yes" gives 0.
    char text[KeywordSize];
    if (!readKeyword(c, text))
        return false;
    *flag = strcasecmp(text, "True") == 0 ? 1 : 0;
    return true;
}

// Inverse is read at its end tag, once its text is complete.
void dreqQuery_Assoc_Inverse_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_ASSOC* a = currentAssoc(record(c)))
        readFlag(c, &a->inverse);
}

// Pushed by the related queries through AssocEntry, by each Path Assoc, and by an association join
// through AssocJoinTable.
const QV_ELEMENT AssocTable[] = {
    {"PropId", QV_EL_START, dreqQuery_Assoc_PropId_SFun, nullptr, 0},
    {"ClassId", QV_EL_START, dreqQuery_Assoc_ClassId_SFun, nullptr, 0},
    {"Inverse", QV_EL_END, dreqQuery_Assoc_Inverse_EFun, nullptr, 0},
};

void dreqQuery_Assoc_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, AssocTable);
}

// ---- DReqGetExtentValues, DReqGetFilteredExtentValues

void dreqGetExtentValues_ClassId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_REQ_GET_EXTENT_VALUES* e = extent(b.msg);
        return e != nullptr ? &e->classId : nullptr;
    });
}

constexpr QV_ELEMENT ExtentClassEntry = {"ClassId", QV_EL_START, dreqGetExtentValues_ClassId_SFun, nullptr, 0};

// Each filtered table is the plain one with the filter entry added at its end, so the plain and
// filtered forms of a query share their leading elements.
const QV_ELEMENT DReqGetExtentValuesTable[] = {OpReqEntry, PropSeqEntry, ExtentClassEntry};
const QV_ELEMENT DReqGetFilteredExtentValuesTable[] = {OpReqEntry, PropSeqEntry, ExtentClassEntry, FilterEntry};

// ---- DReqGetRelatedValues, DReqGetFilteredRelatedValues

void dreqGetRelatedValues_Source_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_REQ_GET_RELATED_VALUES* r = related(b.msg);
        return r != nullptr ? &r->source : nullptr;
    });
}

// Also used in AssocJoinTable, where it fills the association of the last join.
constexpr QV_ELEMENT AssocEntry = {"Assoc", QV_EL_START, dreqQuery_Assoc_SFun, nullptr, 0};
constexpr QV_ELEMENT SourceEntry = {"Source", QV_EL_START, dreqGetRelatedValues_Source_SFun, nullptr, 0};

const QV_ELEMENT DReqGetRelatedValuesTable[] = {OpReqEntry, PropSeqEntry, AssocEntry, SourceEntry};
const QV_ELEMENT DReqGetFilteredRelatedValuesTable[] = {OpReqEntry, PropSeqEntry, AssocEntry, SourceEntry,
                                                        FilterEntry};

// ---- DReqGetDescendentValues, DReqGetFilteredDescendentValues:
// Path{Assoc?*} Sources{ResId?*:id}

void dreqGetDescendentValues_Path_Assoc_SFun(QV_DEC_CTRL* c)
{
    // The assoc is appended before AssocTable is pushed, so currentAssoc resolves the Assoc
    // children to this new entry.
    DAF_DEC_TRACE();
    DAF_REQ_GET_DESCENDENT_VALUES* d = descendent(record(c));
    if (d != nullptr && append(c, d->path.count, d->path.assocs) != nullptr)
        push(c, AssocTable);
}

const QV_ELEMENT PathTable[] = {
    {"Assoc", QV_EL_START | Rep, dreqGetDescendentValues_Path_Assoc_SFun, nullptr, 0},
};

void dreqGetDescendentValues_Path_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, PathTable);
}

void dreqGetDescendentValues_Sources_ResId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    // Each ResId is appended first; the locator then finds it as the last source.
    DAF_REQ_GET_DESCENDENT_VALUES* d = descendent(record(c));
    if (d == nullptr || append(c, d->sources.count, d->sources.ids) == nullptr)
        return;
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_REQ_GET_DESCENDENT_VALUES* r = descendent(b.msg);
        return r != nullptr ? last(r->sources.count, r->sources.ids) : nullptr;
    });
}

const QV_ELEMENT SourcesTable[] = {
    {"ResId", QV_EL_START | Rep, dreqGetDescendentValues_Sources_ResId_SFun, nullptr, 0},
};

void dreqGetDescendentValues_Sources_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, SourcesTable);
}

constexpr QV_ELEMENT PathEntry = {"Path", QV_EL_START, dreqGetDescendentValues_Path_SFun, nullptr, 0};
constexpr QV_ELEMENT SourcesEntry = {"Sources", QV_EL_START, dreqGetDescendentValues_Sources_SFun, nullptr, 0};

const QV_ELEMENT DReqGetDescendentValuesTable[] = {OpReqEntry, PropSeqEntry, PathEntry, SourcesEntry};
const QV_ELEMENT DReqGetFilteredDescendentValuesTable[] = {OpReqEntry, PropSeqEntry, PathEntry, SourcesEntry,
                                                           FilterEntry};

// ---- DReqGetJoinValues: JoinSeq{Join*{AssocJoin? PropJoin? LeftProps
// RightProps returnAllLeft}} and the filter

// The id fields of the last join; null when there is no join.
template <DAF_RES_ID* (*Field)(DAF_JOIN&)> DAF_RES_ID* joinId(DecBlock& b)
{
    // One instantiation per field accessor gives pushId a plain function with no captured state.
    DAF_JOIN* j = lastJoin(b.msg);
    return j != nullptr ? Field(*j) : nullptr;
}

DAF_RES_ID* leftClass(DAF_JOIN& j)
{
    return &j.leftClass;
}

// The property join's fields only while the join is one, as its storage is
// shared with the association.
DAF_RES_ID* leftProp(DAF_JOIN& j)
{
    // Null while the join is an association, so a LeftProp is not stored in the shared storage
    // while it holds an association.
    return j.kind == DAF_JOIN_Property ? &j.props.leftProp : nullptr;
}

DAF_RES_ID* rightClass(DAF_JOIN& j)
{
    return j.kind == DAF_JOIN_Property ? &j.props.rightClass : nullptr;
}

DAF_RES_ID* rightProp(DAF_JOIN& j)
{
    return j.kind == DAF_JOIN_Property ? &j.props.rightProp : nullptr;
}

void dreqGetJoinValues_Join_LeftClass_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, joinId<leftClass>);
}

void dreqGetJoinValues_Join_PropJoin_LeftProp_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, joinId<leftProp>);
}

void dreqGetJoinValues_Join_PropJoin_RightClass_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, joinId<rightClass>);
}

void dreqGetJoinValues_Join_PropJoin_RightProp_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    pushId(c, joinId<rightProp>);
}

constexpr QV_ELEMENT LeftClassEntry = {"LeftClass", QV_EL_START, dreqGetJoinValues_Join_LeftClass_SFun, nullptr, 0};

const QV_ELEMENT AssocJoinTable[] = {LeftClassEntry, AssocEntry};

const QV_ELEMENT PropJoinTable[] = {
    LeftClassEntry,
    {"LeftProp", QV_EL_START, dreqGetJoinValues_Join_PropJoin_LeftProp_SFun, nullptr, 0},
    {"RightClass", QV_EL_START, dreqGetJoinValues_Join_PropJoin_RightClass_SFun, nullptr, 0},
    {"RightProp", QV_EL_START, dreqGetJoinValues_Join_PropJoin_RightProp_SFun, nullptr, 0},
};

// Either alternative sets the kind and starts from cleared ids, so when a join
// holds both, the one read last stands whole.
void startAlternative(QV_DEC_CTRL* c, int32_t kind)
{
    DAF_JOIN* j = lastJoin(record(c));
    if (j == nullptr)
        return;
    // The property join is at least as large as the association, so clearing sizeof props bytes
    // clears the shared storage whichever kind wrote it last.
    static_assert(sizeof(DAF_PROP_JOIN) >= sizeof(DAF_ASSOC), "the property join covers the shared storage");
    // The kind is set before the alternative's table is pushed, so currentAssoc and the
    // property-field accessors already see the new kind when the children arrive.
    j->kind = kind;
    j->leftClass = DAF_RES_ID{};
    std::memset(&j->props, 0, sizeof j->props);
    // For example, AssocJoin then PropJoin in one Join: the second call sets the kind to Property
    // and zeroes leftClass and the shared storage, so none of the association's ids remain.
    if (kind == DAF_JOIN_Association)
        push(c, AssocJoinTable);
    else
        push(c, PropJoinTable);
}

void dreqGetJoinValues_Join_AssocJoin_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    startAlternative(c, DAF_JOIN_Association);
}

void dreqGetJoinValues_Join_PropJoin_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    startAlternative(c, DAF_JOIN_Property);
}

// LeftProps{PropId?*:id} and RightProps{PropId?*:id}.
template <DAF_ID_SEQ DAF_JOIN::*Seq> DAF_RES_ID* lastJoinProp(DecBlock& b)
{
    // The member pointer picks leftProps or rightProps, so one template serves both lists.
    DAF_JOIN* j = lastJoin(b.msg);
    return j != nullptr ? last((j->*Seq).count, (j->*Seq).ids) : nullptr;
}

template <DAF_ID_SEQ DAF_JOIN::*Seq> void appendJoinProp(QV_DEC_CTRL* c)
{
    // Appends the id slot first and then pushes a locator that finds it as the last entry; with no
    // join, or when append yields null, nothing is pushed.
    DAF_JOIN* j = lastJoin(record(c));
    if (j != nullptr && append(c, (j->*Seq).count, (j->*Seq).ids) != nullptr)
        pushId(c, lastJoinProp<Seq>);
}

void dreqGetJoinValues_Join_LeftProps_PropId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    appendJoinProp<&DAF_JOIN::leftProps>(c);
}

void dreqGetJoinValues_Join_RightProps_PropId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    appendJoinProp<&DAF_JOIN::rightProps>(c);
}

const QV_ELEMENT LeftPropsTable[] = {
    {"PropId", QV_EL_START | Rep, dreqGetJoinValues_Join_LeftProps_PropId_SFun, nullptr, 0},
};

const QV_ELEMENT RightPropsTable[] = {
    {"PropId", QV_EL_START | Rep, dreqGetJoinValues_Join_RightProps_PropId_SFun, nullptr, 0},
};

void dreqGetJoinValues_Join_LeftProps_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, LeftPropsTable);
}

void dreqGetJoinValues_Join_RightProps_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, RightPropsTable);
}

// returnAllLeft is read at its end tag through readFlag, so only a case-insensitive "True" sets
// it.
void dreqGetJoinValues_Join_returnAllLeft_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_JOIN* j = lastJoin(record(c)))
        readFlag(c, &j->returnAllLeft);
}

// AssocJoin and PropJoin are both optional; a Join with neither keeps the kind and ids it had when
// appended.
const QV_ELEMENT JoinTable[] = {
    {"AssocJoin", QV_EL_START | QV_EL_OPTIONAL, dreqGetJoinValues_Join_AssocJoin_SFun, nullptr, 0},
    {"PropJoin", QV_EL_START | QV_EL_OPTIONAL, dreqGetJoinValues_Join_PropJoin_SFun, nullptr, 0},
    {"LeftProps", QV_EL_START, dreqGetJoinValues_Join_LeftProps_SFun, nullptr, 0},
    {"RightProps", QV_EL_START, dreqGetJoinValues_Join_RightProps_SFun, nullptr, 0},
    {"returnAllLeft", QV_EL_END, dreqGetJoinValues_Join_returnAllLeft_EFun, nullptr, 0},
};

// A new join: association kind with zero ids until an alternative says otherwise.
void dreqGetJoinValues_JoinSeq_Join_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_MSG& m = record(c);
    // For any other class the Join is not appended and JoinTable is not pushed.
    if (m.msgClass != DAF_DReqGetJoinValues)
        return;
    DAF_JOIN_SEQ& joins = m.body.reqGetJoinValues.joins;
    if (append(c, joins.count, joins.joins) != nullptr)
        push(c, JoinTable);
}

const QV_ELEMENT JoinSeqTable[] = {
    {"Join", QV_EL_START | QV_EL_REPEAT, dreqGetJoinValues_JoinSeq_Join_SFun, nullptr, 0},
};

void dreqGetJoinValues_JoinSeq_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, JoinSeqTable);
}

// Uses JoinFilterEntry, so the join filter goes to the join operator handler and not to the one
// used by the filtered queries.
const QV_ELEMENT DReqGetJoinValuesTable[] = {
    OpReqEntry,
    {"JoinSeq", QV_EL_START, dreqGetJoinValues_JoinSeq_SFun, nullptr, 0},
    JoinFilterEntry,
};

} // namespace

// Each entry point passes its message class and top table to message; the handlers above find
// their body again through that class.
void dReqGetExtentValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqGetExtentValues, DReqGetExtentValuesTable);
}

void dReqGetRelatedValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqGetRelatedValues, DReqGetRelatedValuesTable);
}

void dReqGetDescendentValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqGetDescendentValues, DReqGetDescendentValuesTable);
}

void dReqGetFilteredExtentValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqGetFilteredExtentValues, DReqGetFilteredExtentValuesTable);
}

void dReqGetFilteredRelatedValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqGetFilteredRelatedValues, DReqGetFilteredRelatedValuesTable);
}

void dReqGetFilteredDescendentValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqGetFilteredDescendentValues, DReqGetFilteredDescendentValuesTable);
}

void dReqGetJoinValues_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_DReqGetJoinValues, DReqGetJoinValuesTable);
}

} // namespace dafdec
