// XML decoding throughput: our table-driven reader against expat and pugixml
// on the same documents, shaped like a data-access read reply (item values
// with Value, Quality and Timestamp) of about 10, 1,000 and 20,000 items.
// Each decoder parses the whole document per iteration, from creating its
// parser to freeing it, and walks every attribute (name and value) and the
// text of every Value element; the three must see the same bytes. Prints
// MB/s and our ratio to each baseline.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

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
        std::snprintf(buf, sizeof buf,
                      "\t\t<Items ItemName=\"Substation%d.Bay%d.Breaker%d.Position\" ClientItemHandle=\"%d\" "
                      "Timestamp=\"2024-05-01T09:%02d:%02d.%06dZ\">\n",
                      i / 100, (i / 10) % 10, i % 10, 1000 + i, (i / 60) % 60, i % 60, (i * 7919) % 1000000);
        doc += buf;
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
        std::snprintf(buf, sizeof buf, "\t\t\t<Quality QualityField=\"%s\" LimitField=\"%s\"/>\n\t\t</Items>\n",
                      qualities[i % 4], limits[(i / 4) % 4]);
        doc += buf;
    }
    doc += "\t</RItemList>\n</ReadResponse>\n";
    return doc;
}

// What a walk saw: attributes, bytes of names and values, bytes of Value text.
struct Tally {
    uint64_t attrs = 0;
    uint64_t bytes = 0;
    uint64_t text = 0;
    bool operator==(const Tally& o) const { return attrs == o.attrs && bytes == o.bytes && text == o.text; }
};

inline void count_attr(Tally& t, const char* name, const char* value)
{
    t.attrs++;
    t.bytes += std::strlen(name) + std::strlen(value);
}

// ---------------------------------------------------------------- our reader
void qv_attrs(QV_DEC_CTRL* c)
{
    auto& t = *static_cast<Tally*>(c->usr);
    for (int32_t i = 0; i < c->numAttr; ++i)
        count_attr(t, c->attr[i].name, c->attr[i].value);
}

void qv_value(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START) {
        qv_attrs(c);
        return;
    }
    char text[QV_DEC_MAX_TEXT + 1];
    int32_t size = 0;
    if (qv_get_string(c, text, sizeof text, &size) == 0)
        static_cast<Tally*>(c->usr)->text += std::strlen(text);
}

constexpr uint32_t SE = QV_EL_START | QV_EL_END;

const QV_ELEMENT itemTable[] = {
    {"Value", SE | QV_EL_OPTIONAL, qv_value, nullptr, 0},
    {"Quality", QV_EL_START | QV_EL_OPTIONAL, qv_attrs, nullptr, 0},
    {"DiagnosticInfo", QV_EL_OPTIONAL, nullptr, nullptr, 0},
};
void qv_item(QV_DEC_CTRL* c)
{
    if (c->reason == QV_ELEMENT_START) {
        qv_attrs(c);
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
const QV_ELEMENT rootTable[] = {{"ReadResponse", SE, qv_response, nullptr, 0}};

bool decode_qv(const std::string& doc, Tally& t)
{
    return qv_parse_buffer_ex(static_cast<int32_t>(doc.size()), doc.data(), false, 1, rootTable, &t, nullptr,
                              nullptr) == QV_PARSING_OK;
}

// ---------------------------------------------------------------- expat
struct ExpatState {
    Tally* t;
    bool inValue;
};

void XMLCALL expat_start(void* user, const XML_Char* name, const XML_Char** atts)
{
    auto* s = static_cast<ExpatState*>(user);
    for (int i = 0; atts[i] != nullptr; i += 2)
        count_attr(*s->t, atts[i], atts[i + 1]);
    s->inValue = std::strcmp(name, "Value") == 0;
}

void XMLCALL expat_end(void* user, const XML_Char*)
{
    static_cast<ExpatState*>(user)->inValue = false;
}

void XMLCALL expat_text(void* user, const XML_Char*, int len)
{
    auto* s = static_cast<ExpatState*>(user);
    if (s->inValue)
        s->t->text += static_cast<uint64_t>(len);
}

bool decode_expat(const std::string& doc, Tally& t)
{
    ExpatState s{&t, false};
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &s);
    XML_SetElementHandler(p, expat_start, expat_end);
    XML_SetCharacterDataHandler(p, expat_text);
    bool ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

// ---------------------------------------------------------------- pugixml
void pugi_walk(const pugi::xml_node& node, Tally& t)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
            count_attr(t, a.name(), a.value());
        if (std::strcmp(child.name(), "Value") == 0)
            t.text += std::strlen(child.child_value());
        pugi_walk(child, t);
    }
}

bool decode_pugi(const std::string& doc, Tally& t)
{
    pugi::xml_document d;
    if (!d.load_buffer(doc.data(), doc.size()))
        return false;
    pugi_walk(d, t);
    return true;
}

// ---------------------------------------------------------------- runs
using Decoder = bool (*)(const std::string&, Tally&);

struct Doc {
    int items;
    std::string text;
};

std::vector<Doc>& documents()
{
    static std::vector<Doc> docs = {{10, make_document(10)}, {1000, make_document(1000)},
                                    {20000, make_document(20000)}};
    return docs;
}

void run(benchmark::State& state, Decoder decode, const Doc* doc)
{
    for (auto _ : state) {
        Tally t;
        if (!decode(doc->text, t)) {
            state.SkipWithError("parse failed");
            return;
        }
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc->text.size()));
}

// Keeps each run's throughput for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (!r.error_occurred && it != r.counters.end())
                mbps[r.benchmark_name()] = it->second.value / 1e6;
        }
    }
    std::map<std::string, double> mbps;
};

} // namespace

int main(int argc, char** argv)
{
    const char* const names[] = {"qv_dec", "expat", "pugixml"};
    const Decoder decoders[] = {decode_qv, decode_expat, decode_pugi};

    // The three must agree on what they saw before their speed means anything.
    for (const auto& doc : documents()) {
        Tally seen[3];
        for (int i = 0; i < 3; ++i) {
            if (!decoders[i](doc.text, seen[i])) {
                std::fprintf(stderr, "%s failed on the %d-item document\n", names[i], doc.items);
                return 1;
            }
        }
        if (!(seen[0] == seen[1]) || !(seen[0] == seen[2])) {
            std::fprintf(stderr, "decoders disagree on the %d-item document\n", doc.items);
            for (int i = 0; i < 3; ++i)
                std::fprintf(stderr, "  %-8s attrs %" PRIu64 " bytes %" PRIu64 " text %" PRIu64 "\n", names[i],
                             seen[i].attrs, seen[i].bytes, seen[i].text);
            return 1;
        }
        std::printf("%d items: %zu bytes, %" PRIu64 " attributes\n", doc.items, doc.text.size(), seen[0].attrs);
    }

    for (const auto& doc : documents()) {
        for (int i = 0; i < 3; ++i) {
            std::string name = std::string("decode/") + names[i] + "/" + std::to_string(doc.items);
            benchmark::RegisterBenchmark(name.c_str(), run, decoders[i], &doc);
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-8s %12s %12s %12s %10s %10s\n", "items", "qv_dec MB/s", "expat MB/s", "pugixml MB/s",
                "vs expat", "vs pugixml");
    for (const auto& doc : documents()) {
        double v[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            auto it = reporter.mbps.find(std::string("decode/") + names[i] + "/" + std::to_string(doc.items));
            if (it != reporter.mbps.end())
                v[i] = it->second;
        }
        if (v[0] > 0 && v[1] > 0 && v[2] > 0)
            std::printf("%-8d %12.1f %12.1f %12.1f %9.2fx %9.2fx\n", doc.items, v[0], v[1], v[2], v[0] / v[1],
                        v[0] / v[2]);
    }
    return 0;
}
