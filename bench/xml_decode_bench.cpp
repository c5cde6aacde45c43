// XML decoding throughput: our table-driven reader against expat and pugixml
// on the same documents, in two shapes: a real-time read reply (item values
// with Value, Quality and Timestamp) and a historical read reply (items, each
// with a series of time-stamped values, some with a quality), each of about
// 10, 1,000 and 20,000 values. Each decoder parses the whole document per
// iteration, from creating its parser to freeing it, and walks every
// attribute (name and value) and the text of every Value element; all three
// must see the same bytes. The baselines are built from source with our
// compiler and flags (scripts/bench). Prints MB/s, median and spread of the
// interleaved repetitions, and our ratio to each baseline.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "report.h"
#include "runtime/qv_dec.h"

namespace {

// ---------------------------------------------------------------- documents
std::string make_document(int items)
{
    static const char* const qualities[] = {"good", "uncertain", "badCommFailure", "goodLocalOverride"};
    static const char* const limits[] = {"none", "low", "high", "constant"};
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ReadResponse>\n"
                      "\t<ReadResult RcvTime=\"2024-05-01T10:00:00.000000Z\" ReplyTime=\"2024-05-01T10:00:00.010000Z\""
                      " ClientRequestHandle=\"0000002A\" ServerState=\"running\"/>\n\t<RItemList>\n";
    char buf[512];
    for (int i = 0; i < items; ++i) {
        // Every part of the line comes from i. For i = 123 the name is
        // Substation1.Bay2.Breaker3.Position and the handle is 1123. The minutes and seconds are
        // 02 and 03, and the microseconds are (123 * 7919) % 1000000 = 974037. Each line is well
        // under the 512-byte buffer, so snprintf does not truncate here.
        std::snprintf(buf, sizeof buf,
                      "\t\t<Items ItemName=\"Substation%d.Bay%d.Breaker%d.Position\" ClientItemHandle=\"%d\" "
                      "Timestamp=\"2024-05-01T09:%02d:%02d.%06dZ\">\n",
                      i / 100, (i / 10) % 10, i % 10, 1000 + i, (i / 60) % 60, i % 60, (i * 7919) % 1000000);
        doc += buf;
        // The Value type rotates with i % 4: a %.15e double, a negated int, a string holding an
        // &amp; entity, or a 0/1 boolean from the low bit. For example, item 123 is case 3 and
        // gets 1. The three text counts agree only if all three decoders treat the entity alike.
        switch (i % 4) {
        case 0:
            std::snprintf(buf, sizeof buf, "\t\t\t<Value type=\"double\">%.15e</Value>\n", 230.0 + i * 0.125);
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "\t\t\t<Value type=\"int\">%d</Value>\n", -i);
            break;
        case 2:
            std::snprintf(buf, sizeof buf, "\t\t\t<Value type=\"string\">Feeder &amp; line %d open</Value>\n", i);
            break;
        default:
            std::snprintf(buf, sizeof buf, "\t\t\t<Value type=\"boolean\">%d</Value>\n", i & 1);
            break;
        }
        doc += buf;
        // The quality changes with each item and the limit every four items. Item 123 gets
        // qualities[3] and limits[(123 / 4) % 4] = limits[2].
        std::snprintf(buf, sizeof buf, "\t\t\t<Quality QualityField=\"%s\" LimitField=\"%s\"/>\n\t\t</Items>\n",
                      qualities[i % 4], limits[(i / 4) % 4]);
        doc += buf;
    }
    doc += "\t</RItemList>\n</ReadResponse>\n";
    return doc;
}

// A historical read reply: items of 10 values each, every fourth value with a
// quality (flags as child elements), values alternating double and int.
std::string make_history_document(int values)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ReadResponse>\n"
                      "\t<ReadResult RcvTime=\"2024-05-01T10:00:00.000000Z\" ReplyTime=\"2024-05-01T10:00:00.010000Z\""
                      " ClientRequestHandle=\"0000002B\" ServerState=\"up\"/>\n\t<RItemList>\n";
    char buf[512];
    // Every ten values open an Items element, which closes on the tenth value or on the final one.
    // So 25 values give three Items holding 10, 10 and 5 ItemValues.
    const int perItem = 10;
    for (int i = 0; i < values; ++i) {
        if (i % perItem == 0) {
            std::snprintf(buf, sizeof buf,
                          "\t\t<Items ClientItemHandle=\"%d\" ItemName=\"Substation%d.Feeder%d.ActivePower\" "
                          "ItemPath=\"Region North\">\n",
                          2000 + i / perItem, i / 1000, (i / perItem) % 100);
            doc += buf;
        }
        // The timestamp treats i as seconds into the month. For i = 3725 that is day 1, 01:02:05.
        std::snprintf(buf, sizeof buf, "\t\t\t<ItemValues Timestamp=\"2024-04-%02dT%02d:%02d:%02d.000000Z\">\n",
                      1 + (i / 86400) % 28, (i / 3600) % 24, (i / 60) % 60, i % 60);
        doc += buf;
        if (i % 2 == 0)
            std::snprintf(buf, sizeof buf, "\t\t\t\t<Value type=\"double\">%.15e</Value>\n", 41.5 + i * 0.015625);
        else
            std::snprintf(buf, sizeof buf, "\t\t\t\t<Value type=\"int\">%d</Value>\n", 100000 - i);
        doc += buf;
        // Only i = 3, 7, 11, … get a Quality. Its nested HDAQualityField has no attributes and is
        // not a Value, so it adds nothing to the tally, but every decoder must still accept it.
        if (i % 4 == 3)
            doc += "\t\t\t\t<Quality QualityField=\"good\" LimitField=\"none\">"
                   "<HDAQualityField>interpolated</HDAQualityField></Quality>\n";
        doc += "\t\t\t</ItemValues>\n";
        if (i % perItem == perItem - 1 || i == values - 1)
            doc += "\t\t</Items>\n";
    }
    doc += "\t</RItemList>\n</ReadResponse>\n";
    return doc;
}

// What a walk saw: attributes, bytes of names and values, bytes of Value text.
struct Tally {
    uint64_t attrs = 0;
    uint64_t bytes = 0;
    uint64_t text = 0;
    // All three counts must match. main uses this to require that the three decoders saw the same
    // document before any timing.
    bool operator==(const Tally& o) const { return attrs == o.attrs && bytes == o.bytes && text == o.text; }
};

// Lengths come from strlen on the strings each library hands back, so they count those bytes
// rather than the source markup.
inline void count_attr(Tally& t, const char* name, const char* value)
{
    t.attrs++;
    t.bytes += std::strlen(name) + std::strlen(value);
}

// ---------------------------------------------------------------- our reader
void qv_attrs(QV_DEC_CTRL* c)
{
    // c->usr is the Tally given to qv_parse_buffer_ex, so every callback of one parse adds into
    // that caller's tally.
    auto& t = *static_cast<Tally*>(c->usr);
    for (int32_t i = 0; i < c->numAttr; ++i)
        count_attr(t, c->attr[i].name, c->attr[i].value);
}

void qv_value(QV_DEC_CTRL* c)
{
    // Value is registered for both start and end. The start reports its type attribute, and the
    // other call, the end, is where its text is read.
    if (c->reason == QV_ELEMENT_START) {
        qv_attrs(c);
        return;
    }
    // The buffer holds QV_DEC_MAX_TEXT bytes plus a terminating NUL, which strlen below relies on.
    char text[QV_DEC_MAX_TEXT + 1];
    int32_t size = 0;
    // Text is counted only when qv_get_string returns 0. Any other result adds nothing, which then
    // shows up as a disagreement in main rather than as a parse failure.
    if (qv_get_string(c, text, sizeof text, &size) == 0)
        static_cast<Tally*>(c->usr)->text += std::strlen(text);
}

// Elements that push a child table need both the start and the end callback, so that the end can
// pop what the start pushed.
constexpr uint32_t SE = QV_EL_START | QV_EL_END;

// These are the children accepted inside Items. Quality is start-only because only its attributes
// are counted. DiagnosticInfo has no callback, so it adds nothing.
const QV_ELEMENT itemTable[] = {
    {"Value", SE | QV_EL_OPTIONAL, qv_value, nullptr, 0},
    {"Quality", QV_EL_START | QV_EL_OPTIONAL, qv_attrs, nullptr, 0},
    {"DiagnosticInfo", QV_EL_OPTIONAL, nullptr, nullptr, 0},
};
void qv_item(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START) {
        qv_attrs(c);
        // Pushing on start and popping on end keeps the stack of tables in step with the nesting.
        // The count 3 is the number of entries in itemTable and must change if the table does.
        qv_push(c, 3, itemTable, false);
    } else {
        qv_pop(c);
    }
}
const QV_ELEMENT listTable[] = {{"Items", SE | QV_EL_OPTIONAL | QV_EL_REPEAT, qv_item, nullptr, 0}};
void qv_list(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START)
        qv_push(c, 1, listTable, false);
    else
        qv_pop(c);
}
// ReadResult is handled on start only, for its attributes. Errors has no callback.
const QV_ELEMENT responseTable[] = {
    {"ReadResult", QV_EL_START, qv_attrs, nullptr, 0},
    {"RItemList", SE, qv_list, nullptr, 0},
    {"Errors", QV_EL_OPTIONAL | QV_EL_REPEAT, nullptr, nullptr, 0},
};
void qv_response(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START)
        qv_push(c, 3, responseTable, false);
    else
        qv_pop(c);
}
// qv_parse_buffer_ex starts from this one-entry table (the count 1 in decode_qv), with
// ReadResponse as the top element.
const QV_ELEMENT rootTable[] = {{"ReadResponse", SE, qv_response, nullptr, 0}};

bool decode_qv(const std::string& doc, Tally& t)
{
    // &t reaches the callbacks as c->usr. Only QV_PARSING_OK counts as success.
    return qv_parse_buffer_ex(static_cast<int32_t>(doc.size()), doc.data(), false, 1, rootTable, &t, nullptr,
                              nullptr) == QV_PARSING_OK;
}

// The historical reply's tables.
const QV_ELEMENT hQualityTable[] = {{"HDAQualityField", QV_EL_OPTIONAL | QV_EL_REPEAT, nullptr, nullptr, 0}};
// In this shape Quality holds a nested HDAQualityField, so unlike the read shape it takes start
// and end to push and pop hQualityTable.
void qv_h_quality(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START) {
        qv_attrs(c);
        qv_push(c, 1, hQualityTable, false);
    } else {
        qv_pop(c);
    }
}
const QV_ELEMENT hValueTable[] = {
    {"Value", SE | QV_EL_OPTIONAL, qv_value, nullptr, 0},
    {"Quality", SE | QV_EL_OPTIONAL, qv_h_quality, nullptr, 0},
};
void qv_h_value(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START) {
        qv_attrs(c);
        qv_push(c, 2, hValueTable, false);
    } else {
        qv_pop(c);
    }
}
const QV_ELEMENT hItemTable[] = {
    {"DiagnosticInfo", QV_EL_OPTIONAL, nullptr, nullptr, 0},
    {"ItemValues", SE | QV_EL_OPTIONAL | QV_EL_REPEAT, qv_h_value, nullptr, 0},
};
void qv_h_item(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START) {
        qv_attrs(c);
        qv_push(c, 2, hItemTable, false);
    } else {
        qv_pop(c);
    }
}
const QV_ELEMENT hListTable[] = {{"Items", SE | QV_EL_OPTIONAL | QV_EL_REPEAT, qv_h_item, nullptr, 0}};
void qv_h_list(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START)
        qv_push(c, 1, hListTable, false);
    else
        qv_pop(c);
}
const QV_ELEMENT hResponseTable[] = {
    {"ReadResult", QV_EL_START, qv_attrs, nullptr, 0},
    {"RItemList", SE, qv_h_list, nullptr, 0},
    {"Errors", QV_EL_OPTIONAL | QV_EL_REPEAT, nullptr, nullptr, 0},
};
void qv_h_response(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START)
        qv_push(c, 3, hResponseTable, false);
    else
        qv_pop(c);
}
const QV_ELEMENT hRootTable[] = {{"ReadResponse", SE, qv_h_response, nullptr, 0}};

// The read and history shapes need different tables, which is why each Doc carries its own decoder
// for our reader.
bool decode_qv_history(const std::string& doc, Tally& t)
{
    return qv_parse_buffer_ex(static_cast<int32_t>(doc.size()), doc.data(), false, 1, hRootTable, &t, nullptr,
                              nullptr) == QV_PARSING_OK;
}

// ---------------------------------------------------------------- expat
struct ExpatState {
    Tally* t;
    // inValue is true from the start of a Value element until the next start or end tag.
    bool inValue;
};

void XMLCALL expat_start(void* user, const XML_Char* name, const XML_Char** atts)
{
    auto* s = static_cast<ExpatState*>(user);
    // expat passes attributes as a null-terminated array of name/value pairs, so i steps by two.
    for (int i = 0; atts[i] != nullptr; i += 2)
        count_attr(*s->t, atts[i], atts[i + 1]);
    // This is reset on every start tag. Value has no child elements in these documents, so only
    // Value text is counted.
    s->inValue = std::strcmp(name, "Value") == 0;
}

void XMLCALL expat_end(void* user, const XML_Char*)
{
    // Any end tag clears the flag, so the whitespace after </Value> is not counted.
    static_cast<ExpatState*>(user)->inValue = false;
}

void XMLCALL expat_text(void* user, const XML_Char*, int len)
{
    auto* s = static_cast<ExpatState*>(user);
    // expat may deliver one Value's text over several calls, so the lengths are summed. len is
    // used because the text is not NUL-terminated.
    if (s->inValue)
        s->t->text += static_cast<uint64_t>(len);
}

bool decode_expat(const std::string& doc, Tally& t)
{
    ExpatState s{&t, false};
    // The parser is created and freed on each call, so the timing includes setup, as it does for
    // the other two decoders.
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &s);
    XML_SetElementHandler(p, expat_start, expat_end);
    XML_SetCharacterDataHandler(p, expat_text);
    // The final argument 1 marks the buffer as the whole input, so an unclosed document is
    // reported as an error.
    bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

// ---------------------------------------------------------------- pugixml
void pugi_walk(const pugi::xml_node& node, Tally& t)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        // Non-element children such as text nodes are skipped without descending into them.
        if (child.type() != pugi::node_element)
            continue;
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
            count_attr(t, a.name(), a.value());
        // child_value gives the element's text child, matching what the other two decoders count
        // for Value.
        if (std::strcmp(child.name(), "Value") == 0)
            t.text += std::strlen(child.child_value());
        pugi_walk(child, t);
    }
}

bool decode_pugi(const std::string& doc, Tally& t)
{
    pugi::xml_document d;
    // The load result converts to false on a parse error, and then nothing is walked.
    if (!d.load_buffer(doc.data(), doc.size()))
        return false;
    pugi_walk(d, t);
    return true;
}

// ---------------------------------------------------------------- runs
using Decoder = bool (*)(const std::string&, Tally&);

struct Doc {
    const char* shape;
    int values;
    std::string text;
    Decoder qv; // our reader needs the shape's tables; the baselines walk any shape
};

// The static vector is built on first use and never resized, so the &doc pointers registered with
// the benchmarks stay valid while they run.
std::vector<Doc>& documents()
{
    static std::vector<Doc> docs = {
        {"read", 10, make_document(10), decode_qv},
        {"read", 1000, make_document(1000), decode_qv},
        {"read", 20000, make_document(20000), decode_qv},
        {"history", 10, make_history_document(10), decode_qv_history},
        {"history", 1000, make_history_document(1000), decode_qv_history},
        {"history", 20000, make_history_document(20000), decode_qv_history},
    };
    return docs;
}

void run(benchmark::State& state, Decoder decode, const Doc* doc)
{
    for (auto _ : state) {
        // Each iteration starts a fresh Tally. DoNotOptimize keeps the walk's result live so the
        // work cannot be dropped.
        Tally t;
        if (!decode(doc->text, t)) {
            // A failed parse ends this benchmark with an error instead of timing a partial run.
            state.SkipWithError("parse failed");
            return;
        }
        benchmark::DoNotOptimize(t);
    }
    // Iterations times document size feeds the bytes_per_second counter read back in main. For
    // example, 1,000 iterations of a 200,000-byte document report 2e8 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc->text.size()));
}

std::string bench_name(const char* decoder, const Doc& doc)
{
    // An example name is "decode/history/1000/expat". The same string keys the results in
    // reporter.get later.
    return std::string("decode/") + doc.shape + "/" + std::to_string(doc.values) + "/" + decoder;
}

} // namespace

int main(int argc, char** argv)
{
    // The index order (0 ours, 1 expat, 2 pugixml) matches the decoders arrays and the v arrays
    // below.
    const char* const names[] = {"qv_dec", "expat", "pugixml"};
    std::printf("baselines: %s\n", XML_BASELINE_KIND);

    // The three must agree on what they saw before their speed means anything.
    for (const auto& doc : documents()) {
        const Decoder decoders[] = {doc.qv, decode_expat, decode_pugi};
        Tally seen[3];
        for (int i = 0; i < 3; ++i) {
            if (!decoders[i](doc.text, seen[i])) {
                std::fprintf(stderr, "%s failed on the %s document of %d values\n", names[i], doc.shape, doc.values);
                return 1;
            }
        }
        // Comparing ours against each baseline is enough, since equality of all three follows.
        if (!(seen[0] == seen[1]) || !(seen[0] == seen[2])) {
            std::fprintf(stderr, "decoders disagree on the %s document of %d values\n", doc.shape, doc.values);
            for (int i = 0; i < 3; ++i)
                std::fprintf(stderr, "  %-8s attrs %" PRIu64 " bytes %" PRIu64 " text %" PRIu64 "\n", names[i],
                             seen[i].attrs, seen[i].bytes, seen[i].text);
            return 1;
        }
        std::printf("%s, %d values: %zu bytes, %" PRIu64 " attributes\n", doc.shape, doc.values, doc.text.size(),
                    seen[0].attrs);
    }

    for (const auto& doc : documents()) {
        const Decoder decoders[] = {doc.qv, decode_expat, decode_pugi};
        for (int i = 0; i < 3; ++i)
            benchmark::RegisterBenchmark(bench_name(names[i], doc).c_str(), run, decoders[i], &doc);
    }
    auto args = benchreport::default_args(argc, argv, 9);
    // The count given to Initialize leaves out the last entry of args.
    int n = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&n, args.data());
    benchreport::Collector reporter;
    // The collector keeps each run's counters so main can read them back by benchmark name.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nMB/s, median [25th..75th percentile] of the repetitions; ratio = ours / baseline\n");
    std::printf("%-8s %7s %24s %24s %24s %22s %22s\n", "shape", "values", "qv_dec", "expat", "pugixml", "vs expat",
                "vs pugixml");
    for (const auto& doc : documents()) {
        benchreport::Spread v[3];
        for (int i = 0; i < 3; ++i) {
            std::vector<double> mbps = reporter.get(bench_name(names[i], doc), "bytes_per_second");
            // Dividing by 1e6 gives decimal MB/s, so 2.5e8 bytes per second prints as 250.
            for (auto& x : mbps)
                x /= 1e6;
            v[i] = benchreport::spread_of(mbps);
        }
        // Each ratio divides ours by that baseline, as the header line states.
        std::printf("%-8s %7d %24s %24s %24s %22s %22s\n", doc.shape, doc.values, benchreport::show(v[0]).c_str(),
                    benchreport::show(v[1]).c_str(), benchreport::show(v[2]).c_str(),
                    benchreport::ratio(v[0], v[1]).c_str(), benchreport::ratio(v[0], v[2]).c_str());
    }
    std::printf("\n");
    // This pass recomputes the same spreads and hands them to ratio_row: one row against pugixml
    // with the ">=1.00" argument, and one against expat with none.
    for (const auto& doc : documents()) {
        benchreport::Spread v[3];
        for (int i = 0; i < 3; ++i) {
            std::vector<double> mbps = reporter.get(bench_name(names[i], doc), "bytes_per_second");
            for (auto& x : mbps)
                x /= 1e6;
            v[i] = benchreport::spread_of(mbps);
        }
        char what[96];
        std::snprintf(what, sizeof what, "decode %s %d values MB/s", doc.shape, doc.values);
        benchreport::ratio_row(what, v[0], "pugixml", v[2], ">=1.00");
        benchreport::ratio_row(what, v[0], "expat", v[1], "");
    }
    return 0;
}
