// The model-change event PubChangeEvent: the provider, the affected
// identifiers, one verb per identifier, and the versions.
#include <cctype>
#include <cstring>

#include "Interfaces/GDA/XML/dafdec_core.h"

namespace dafdec {

namespace {

// Passed to slog as the source file name for the unknown-verb log line.
const char* const thisFileName = __FILE__;

// Each handler below goes through this check, so the event handlers write nothing when the record
// holds a different message class.
DAF_PUB_CHANGE_EVENT* event(DAF_MSG& m)
{
    return m.msgClass == DAF_PubChangeEvent ? &m.body.pubChangeEvent : nullptr;
}

void pubChangeEvent_OpPub_ProvName_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_PUB_CHANGE_EVENT* e = event(record(c));
    if (e == nullptr)
        return;
    // When readText yields null, provName keeps whatever it held before.
    if (char* text = readText(c))
        e->provName = text;
}

// ProvName is read at its end tag, once its text is complete.
const QV_ELEMENT OpPubTable[] = {
    {"ProvName", QV_EL_END, pubChangeEvent_OpPub_ProvName_EFun, nullptr, 0},
};

void pubChangeEvent_OpPub_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, OpPubTable);
}

void pubChangeEvent_Affected_ResId_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_PUB_CHANGE_EVENT* e = event(record(c));
    // The slot is appended first, so the locator below finds it as the last id; when append yields
    // null, no id table is pushed.
    if (e == nullptr || append(c, e->affected.count, e->affected.ids) == nullptr)
        return;
    // A captureless lambda holds no pointer: each time it is called it finds the last affected id
    // again through the message.
    pushId(c, [](DecBlock& b) -> DAF_RES_ID* {
        DAF_PUB_CHANGE_EVENT* ev = event(b.msg);
        return ev != nullptr ? last(ev->affected.count, ev->affected.ids) : nullptr;
    });
}

// Optional and repeating, so Affected may hold zero or more ResId entries.
const QV_ELEMENT AffectedTable[] = {
    {"ResId", QV_EL_START | QV_EL_OPTIONAL | QV_EL_REPEAT, pubChangeEvent_Affected_ResId_SFun, nullptr, 0},
};

void pubChangeEvent_Affected_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, AffectedTable);
}

// Any verb text but the four below reads as DELETED; an unknown one is
// logged (shortened, with unprintable characters replaced).
int32_t verbCode(const char* text)
{
    static const char* const words[] = {"CREATED", "CHANGED", "CLOSED", "CANCELED"};
    // A match at index i maps to DAF_VERB_Created + i, so "CLOSED" (i = 2) gives DAF_VERB_Created
    // + 2; the four codes must stay consecutive and in this order.
    for (int32_t i = 0; i < 4; ++i) {
        if (std::strcmp(text, words[i]) == 0)
            return DAF_VERB_Created + i;
    }
    // A literal "DELETED" is returned without logging.
    if (std::strcmp(text, "DELETED") != 0) {
        char shown[65];
        size_t n = 0;
        // Copies at most 64 characters, so a 100-character verb is logged as its first 64.
        for (; text[n] != '\0' && n < sizeof shown - 1; ++n)
            shown[n] = std::isprint(static_cast<unsigned char>(text[n])) ? text[n] : '?';
        shown[n] = '\0';
        slog(sLogCtrl, SLOGALWAYS, thisFileName, __LINE__, "PubChangeEvent: unknown verb '%s' read as DELETED", shown);
    }
    return DAF_VERB_Deleted;
}

void pubChangeEvent_Verbs_Verb_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    DAF_PUB_CHANGE_EVENT* e = event(record(c));
    if (e == nullptr)
        return;
    // The verb slot is appended before its text is read, so the count grows for every Verb
    // element, even one whose text cannot be read.
    int32_t* verb = append(c, e->verbs.count, e->verbs.verbs);
    if (verb == nullptr)
        return;
    if (const char* text = readText(c))
        *verb = verbCode(text);
}

const QV_ELEMENT VerbsTable[] = {
    {"Verb", QV_EL_END | QV_EL_OPTIONAL | QV_EL_REPEAT, pubChangeEvent_Verbs_Verb_EFun, nullptr, 0},
};

void pubChangeEvent_Verbs_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    push(c, VerbsTable);
}

void pubChangeEvent_Version_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_PUB_CHANGE_EVENT* e = event(record(c)))
        readULong(c, &e->version);
}

void pubChangeEvent_OriginalVersion_EFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    if (DAF_PUB_CHANGE_EVENT* e = event(record(c)))
        readULong(c, &e->originalVersion);
}

// OpPub, Affected and Verbs push their own tables at their start tags; Version and OriginalVersion
// are read as numbers at their end tags.
const QV_ELEMENT PubChangeEventTable[] = {
    {"OpPub", QV_EL_START, pubChangeEvent_OpPub_SFun, nullptr, 0},
    {"Affected", QV_EL_START, pubChangeEvent_Affected_SFun, nullptr, 0},
    {"Verbs", QV_EL_START, pubChangeEvent_Verbs_SFun, nullptr, 0},
    {"Version", QV_EL_END, pubChangeEvent_Version_EFun, nullptr, 0},
    {"OriginalVersion", QV_EL_END, pubChangeEvent_OriginalVersion_EFun, nullptr, 0},
};

} // namespace

void pubChangeEvent_SFun(QV_DEC_CTRL* c)
{
    DAF_DEC_TRACE();
    message(c, DAF_PubChangeEvent, PubChangeEventTable);
}

} // namespace dafdec
