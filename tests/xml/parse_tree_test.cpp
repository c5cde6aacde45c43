// Parse tree: roots, unknown top-level elements, files, namespace prefixes,
// documents beyond the reader's limits.
#include "zebutil/QvExtensions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "log_capture.h"
#include "slog_fixture.h"

namespace {

using holtar_test::LineCapture;
using namespace TAVREL::QvExtensions;

// The preset -1 and zeros let the tests see which fields a parse actually stored.
struct Config {
    std::string name;
    int32_t level = -1;
    uint32_t size = 0;
    float ratio = 0;
    qv_duration period{};
};

// <config name=".." ratio=".." period=".."><level>..</level><size>..</size></config>
class ConfigElem : public Element {
public:
    // The decoders are members, so they are constructed before this body registers their
    // addresses.
    ConfigElem() : Element("config", true)
    {
        AddAttribute(&name);
        AddAttribute(&ratio);
        AddAttribute(&period);
        AddSubElement(&level);
        AddSubElement(&size);
    }

    struct NameAttr : TypedAttribute<std::string> {
        NameAttr() : TypedAttribute("name", false) {}
        // Each Store casts the binding to Config*, so these decoders work only when the tree is
        // bound to a Config, as ConfigTree does.
        bool Store(const std::string& v) override
        {
            static_cast<Config*>(GetBinding())->name = v;
            return true;
        }
    } name;
    struct RatioAttr : TypedAttribute<float> {
        RatioAttr() : TypedAttribute("ratio", false) {}
        bool Store(const float& v) override
        {
            static_cast<Config*>(GetBinding())->ratio = v;
            return true;
        }
    } ratio;
    struct PeriodAttr : TypedAttribute<qv_duration> {
        PeriodAttr() : TypedAttribute("period", false) {}
        bool Store(const qv_duration& v) override
        {
            static_cast<Config*>(GetBinding())->period = v;
            return true;
        }
    } period;
    struct LevelElem : TypedElement<int32_t> {
        LevelElem() : TypedElement("level", false) {}
        bool Store(const int32_t& v) override
        {
            static_cast<Config*>(GetBinding())->level = v;
            return true;
        }
    } level;
    struct SizeElem : TypedElement<uint32_t> {
        SizeElem() : TypedElement("size", false) {}
        bool Store(const uint32_t& v) override
        {
            static_cast<Config*>(GetBinding())->size = v;
            return true;
        }
    } size;
};

class ConfigTree : public ParseTree {
public:
    // Binds the Config on the tree; the Store overrides reach it through GetBinding.
    explicit ConfigTree(Config& out) : ParseTree(&root) { Bind(&out); }
    ConfigElem root;
};

TEST(ParseTree, DecodesAHandWrittenDocument)
{
    Config c;
    ConfigTree t(c);
    // The XML declaration and the surrounding whitespace are accepted, and the spaces around the
    // size text do not stop it converting.
    EXPECT_TRUE(t.Parse("<?xml version=\"1.0\"?>\n<config name=\"main &amp; spare\" ratio=\"0.5\" period=\"PT1M30S\">\n"
                        "  <level>-12</level>\n  <size> 4000000000 </size>\n</config>\n",
                        true));
    EXPECT_EQ(t.GetBinding(), &c);
    EXPECT_EQ(c.name, "main & spare");
    EXPECT_FLOAT_EQ(c.ratio, 0.5f);
    EXPECT_EQ(c.period.minutes, 1);
    EXPECT_EQ(c.period.seconds, 30);
    EXPECT_EQ(c.level, -12);
    // 4000000000 is too large for int32_t but fits the unsigned size field.
    EXPECT_EQ(c.size, 4000000000u);
}

TEST(ParseTree, ForeignTopElementIsAcceptedWithNothingBound)
{
    Config c;
    ConfigTree t(c);
    const std::string foreign = "<settings><level>3</level></settings>";
    // The foreign top element is accepted and skipped, so nothing reaches Config.
    EXPECT_TRUE(t.Parse(foreign, true));
    EXPECT_EQ(c.level, -1);
    const char* start = nullptr;
    int32_t length = 0;
    // The tree records the whole skipped element as its unparsed span.
    t.GetUnparsedContents(start, length);
    EXPECT_EQ(std::string(start, static_cast<size_t>(length)), foreign);
}

TEST(ParseTree, RefusedForeignTopElementFails)
{
    class Strict : public ConfigTree {
    public:
        using ConfigTree::ConfigTree;
        // Refusing every unknown top element turns the foreign root into a failure.
        bool OnUnknownStart(const char*) override { return false; }
    };
    Config c;
    Strict t(c);
    EXPECT_FALSE(t.Parse("<settings/>", true));
}

TEST(ParseTree, SecondRootOccurrenceFails)
{
    LineCapture log;
    Config c;
    ConfigTree t(c);
    // The second config is refused as a duplicate root after the first one stored level 1.
    EXPECT_FALSE(t.Parse("<config><level>1</level></config><config><level>2</level></config>", true));
    EXPECT_TRUE(log.has("Duplicate of element 'config' not allowed"));
    EXPECT_EQ(c.level, 1);
}

TEST(ParseTree, ConversionErrorDecodesToTheEndButFails)
{
    LineCapture log;
    Config c;
    ConfigTree t(c);
    // An optional attribute that does not convert is left alone; the elements
    // after it are still decoded, yet the parse reports the failure.
    EXPECT_FALSE(t.Parse("<config ratio=\"x\"><size>-1</size><level>7</level></config>", true));
    EXPECT_TRUE(log.has("Can't convert string 'x' to DOUBLE for attr 'ratio'"));
    EXPECT_EQ(c.level, -1); // an element without default stops the parse at once
    Config d;
    ConfigTree u(d);
    d.size = 5;
    // With a default, the unconvertible "-1" stores 77 and decoding goes on to level, but the
    // parse still returns false.
    u.root.size.SetDefault(77);
    EXPECT_FALSE(u.Parse("<config ratio=\"x\"><size>-1</size><level>7</level></config>", true));
    EXPECT_TRUE(log.has("Can't convert string '-1' to ULONG for element 'size'"));
    EXPECT_EQ(d.size, 77u);
    EXPECT_EQ(d.level, 7);
}

TEST(ParseTree, NamespacePrefixesAreStrippedOnRequest)
{
    // The prefix sits on the element names and on the name attribute; the xmlns attribute is not
    // declared.
    const std::string doc = "<ns:config xmlns:ns=\"urn:x\" ns:name=\"n1\"><ns:level>4</ns:level></ns:config>";
    {
        Config c;
        ConfigTree t(c);
        EXPECT_TRUE(t.Parse(doc, true));
        EXPECT_EQ(c.name, "n1");
        EXPECT_EQ(c.level, 4);
    }
    {
        // Without stripping the top element is foreign: skipped, nothing bound.
        Config c;
        ConfigTree t(c);
        EXPECT_TRUE(t.Parse(doc, false));
        EXPECT_EQ(c.level, -1);
    }
}

TEST(ParseTree, MalformedAndOversizedDocumentsFailQuietly)
{
    LineCapture log;
    std::string deep;
    // 40 nested level start tags go deeper than the reader allows.
    for (int i = 0; i < 40; ++i)
        deep += "<level>";
    // Empty input, text without markup, mismatched or unclosed tags, a duplicate level, a
    // 1200-character attribute value, a 150-character name and deep nesting: each must fail
    // without throwing.
    const std::string cases[] = {
        "",
        "no markup",
        "<config><level>1</config>",
        "<config>",
        "<config><level>1</level><level>2</level></config>",
        "<config name=\"" + std::string(1200, 'a') + "\"/>",
        "<config><" + std::string(150, 'n') + "/></config>",
        "<config>" + deep + "</config>",
    };
    for (const std::string& doc : cases) {
        SCOPED_TRACE(doc.substr(0, 60));
        Config c;
        ConfigTree t(c);
        EXPECT_FALSE(t.Parse(doc, true));
    }
}

TEST(ParseTree, ParseFile)
{
    // Written with a tab and newlines, the file decodes like the string documents.
    holtar_test::write_file("good.xml", "<config name=\"f\">\n\t<level>2</level>\n</config>\n");
    holtar_test::write_file("empty.xml", "");
    {
        Config c;
        ConfigTree t(c);
        EXPECT_TRUE(t.ParseFile("good.xml", true));
        EXPECT_EQ(c.name, "f");
        EXPECT_EQ(c.level, 2);
    }
    // A missing file and an empty file both throw the same invalid_argument.
    for (const char* path : {"missing.xml", "empty.xml"}) {
        SCOPED_TRACE(path);
        Config c;
        ConfigTree t(c);
        try {
            t.ParseFile(path, true);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "File Not Found");
        }
    }
}

TEST(ParseTree, SeveralRootsAreFoundByName)
{
    Element a("a", true), b("b", true);
    ParseTree t;
    t.AddRootElement(&a);
    t.AddRootElement(&b);
    // A root is found by its name; an unknown name gives nullptr.
    EXPECT_EQ(t.FindRootElement("b"), &b);
    EXPECT_EQ(t.FindRootElement("c"), nullptr);
    // Only the root whose name matches the top element is counted.
    EXPECT_TRUE(t.Parse("<b/>", true));
    EXPECT_EQ(b.GetOccurrences(), 1);
    EXPECT_EQ(a.GetOccurrences(), 0);
    // SetRootElement replaces the whole set of roots, so b is no longer found.
    t.SetRootElement(&a);
    EXPECT_EQ(t.FindRootElement("b"), nullptr);
}

} // namespace
