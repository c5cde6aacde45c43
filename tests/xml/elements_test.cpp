// Elements and attributes: occurrence checks, required children, undeclared
// children, typed and enumerated values, raw capture.
#include "zebutil/QvExtensions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "assert_guard.h"
#include "log_capture.h"

namespace {

using holtar_test::LineCapture;
using namespace TAVREL::QvExtensions;

// An element that counts its hooks and records the undeclared children it saw.
class ProbeElem : public Element {
public:
    // Passes the name and the required flag straight to Element; every counter and record below
    // starts empty for each new probe.
    ProbeElem(const std::string& name, bool required) : Element(name, required) {}
    // Counts each start of this element, so a repeated element such as entry in the restart test
    // reaches one count per occurrence.
    bool OnStart() override
    {
        ++starts;
        return true;
    }
    // Counts each end; the missing-child test expects zero here, because the required-children
    // check fails before this hook runs.
    bool OnEnd() override
    {
        ++ends;
        return true;
    }
    // Records the undeclared child's tag, and the returned flag decides whether it is skipped or
    // fails the parse, as the refusal test shows.
    bool OnUnknownStart(const char* tag) override
    {
        unknownStarts.push_back(tag);
        return acceptUnknown;
    }
    // Reads the span of the skipped child before returning and copies it into a string, so the
    // recorded text does not depend on the start pointer after the parse.
    bool OnUnknownEnd(const char* tag) override
    {
        const char* start = nullptr;
        int32_t length = 0;
        GetUnparsedContents(start, length);
        unknownEnds.push_back(tag);
        // The tests expect each span to hold the child's exact markup, from its start tag through
        // its end tag, or only the tag when it is self-closing.
        unknownSpans.emplace_back(start, static_cast<size_t>(length));
        return true;
    }
    int starts = 0;
    int ends = 0;
    // Returned by OnUnknownStart; setting it to false makes the first undeclared child fail the
    // whole parse.
    bool acceptUnknown = true;
    // These three vectors are filled in step, one entry per undeclared child, so index 0 of each
    // refers to the same child.
    std::vector<std::string> unknownStarts;
    std::vector<std::string> unknownEnds;
    std::vector<std::string> unknownSpans;
};

// <order id=".." flag=".."><item>..</item>*<qty>..</qty><color>..</color></order>
class OrderTree : public ParseTree {
public:
    // Member subobjects are built before this body runs, so every address taken here already names
    // a constructed decoder.
    OrderTree()
    {
        order.AddAttribute(&id);
        order.AddAttribute(&flag);
        order.AddSubElement(&item);
        order.AddSubElement(&qty);
        order.AddSubElement(&color);
        // item may occur up to three times; qty and color keep the default maximum of one, so
        // their second occurrence is refused as a duplicate.
        item.SetMaxOccurs(3);
        // Enumerated texts are matched exactly; the enumerated values test shows "Red" is not
        // taken for "red".
        color.AddEnum("red", 1);
        color.AddEnum("green", 2);
        // order becomes the only root, so a document whose top element is not order goes to the
        // tree's unknown-element handling.
        SetRootElement(&order);
        id.Bind(&idValue);
        flag.Bind(&flagValue);
        item.Bind(&itemValue);
        qty.Bind(&qtyValue);
        color.Bind(&colorValue);
    }
    // Declared as a ProbeElem so the tests can read its hook counters and the undeclared children
    // it saw.
    ProbeElem order{"order", true};
    TypedAttribute<std::string> id{"id", false};
    TypedAttribute<bool> flag{"flag", false};
    TypedElement<std::string> item{"item", false};
    TypedElement<int32_t> qty{"qty", false};
    EnumElement<int16_t> color{"color", false};

    // Each bound value starts at a marker that no test document produces (-1 for the numbers), so
    // a test can tell a stored value from one never written.
    std::string idValue;
    bool flagValue = false;
    std::string itemValue;
    int32_t qtyValue = -1;
    int16_t colorValue = -1;
};

TEST(Elements, OccurrenceLimits)
{
    LineCapture log;
    {
        OrderTree t;
        // All three items fit under the maximum and each one stores into the same bound string, so
        // the last one, "c", wins.
        EXPECT_TRUE(t.Parse("<order><item>a</item><item>b</item><item>c</item></order>", true));
        EXPECT_EQ(t.itemValue, "c");
    }
    {
        OrderTree t;
        log.clear();
        // The fourth item goes past the maximum of three; it is refused before storing, so
        // itemValue still holds "c".
        EXPECT_FALSE(t.Parse("<order><item>a</item><item>b</item><item>c</item><item>d</item></order>", true));
        EXPECT_TRUE(log.has("Max Occurrence Count exceeded for element 'item'"));
        EXPECT_EQ(t.itemValue, "c");
    }
    {
        // Maximum 1: the reader refuses the second occurrence before the element sees it.
        OrderTree t;
        log.clear();
        EXPECT_FALSE(t.Parse("<order><qty>1</qty><qty>2</qty></order>", true));
        EXPECT_TRUE(log.has("Duplicate of element 'qty' not allowed"));
        EXPECT_FALSE(log.has("Max Occurrence Count exceeded"));
        // The first qty was decoded and stored before the duplicate was refused.
        EXPECT_EQ(t.qtyValue, 1);
    }
}

TEST(Elements, OccurrenceCountsRestartWithTheParent)
{
    ProbeElem list("list", true);
    ProbeElem entry("entry", true);
    TypedElement<int32_t> value("value", true);
    list.AddSubElement(&entry);
    entry.AddSubElement(&value);
    // A maximum of -1 lifts the limit so entry can repeat, while value keeps the default maximum
    // of one per entry.
    entry.SetMaxOccurs(-1);
    int32_t v = 0;
    value.Bind(&v);
    ParseTree t(&list);
    // value is required and may occur once, so this parse passes only if its occurrence count
    // starts again each time a new entry begins.
    EXPECT_TRUE(t.Parse("<list><entry><value>1</value></entry><entry><value>2</value></entry>"
                        "<entry><value>3</value></entry></list>",
                        true));
    EXPECT_EQ(entry.starts, 3);
    EXPECT_EQ(entry.ends, 3);
    // The bound int is overwritten by each entry in turn, so it ends with the last one, 3.
    EXPECT_EQ(v, 3);
}

TEST(Elements, MissingRequiredChildFailsTheParentsEnd)
{
    LineCapture log;
    ProbeElem parent("parent", true);
    TypedElement<std::string> a("a", true);
    TypedElement<std::string> b("b", true);
    parent.AddSubElement(&a);
    parent.AddSubElement(&b);
    std::string va, vb;
    a.Bind(&va);
    b.Bind(&vb);
    ParseTree t(&parent);
    // b never appears, so the failure comes at </parent>, where the required children are checked.
    EXPECT_FALSE(t.Parse("<parent><a>x</a></parent>", true));
    EXPECT_TRUE(log.has("Required Element 'b' not found"));
    // a was decoded and stored before the missing child was found.
    EXPECT_EQ(va, "x");
    EXPECT_EQ(parent.ends, 0); // OnEnd runs only after the children passed
}

TEST(Elements, MinimumOccurrencesAreChecked)
{
    LineCapture log;
    ProbeElem parent("p", true);
    TypedElement<std::string> c("c", true);
    // Raising the minimum to 2 keeps c required, and the unlimited maximum lets a second
    // occurrence in.
    c.SetMinOccurs(2);
    c.SetMaxOccurs(-1);
    parent.AddSubElement(&c);
    std::string v;
    c.Bind(&v);
    {
        ParseTree t(&parent);
        // One occurrence is short of the minimum of two; the log reports this with the same
        // message used for a child that is missing outright.
        EXPECT_FALSE(t.Parse("<p><c>1</c></p>", true));
        EXPECT_TRUE(log.has("Required Element 'c' not found"));
    }
    // The same element objects serve a second tree, so the state left by the failed parse is reset
    // first.
    parent.Reset();
    ParseTree t(&parent);
    EXPECT_TRUE(t.Parse("<p><c>1</c><c>2</c></p>", true));
}

TEST(Elements, UnknownChildIsSkippedWholeAndItsSpanKept)
{
    OrderTree t;
    // The unknown note holds qty elements, which are declared under order, plus a nested unknown
    // element, to show that none of its contents are decoded.
    const std::string unknown = "<note kind=\"x\"><qty>99</qty><deep><qty>98</qty></deep></note>";
    const std::string doc = "<order><qty>5</qty>" + unknown + "</order>";
    // Nested children of the unknown element share no name with its own end tag,
    // so the reader skips to </note>.
    EXPECT_TRUE(t.Parse(doc, true));
    EXPECT_EQ(t.qtyValue, 5); // the qty inside the unknown element was never decoded
    // Only note itself reaches the hooks; its nested children produce no hook calls of their own.
    ASSERT_EQ(t.order.unknownEnds.size(), 1u);
    EXPECT_EQ(t.order.unknownStarts[0], "note");
    // The span covers the whole child, including its start tag with the attribute and its end tag.
    EXPECT_EQ(t.order.unknownSpans[0], unknown);
}

// An undeclared child holding children of its own name (a vendor extension)
// is skipped to the end tag that closes it, and decoding goes on after it.
TEST(Elements, UnknownChildWithChildrenOfItsOwnNameIsSkippedWhole)
{
    // The first case nests one Ext; the second adds an attribute, a self-closing Ext, a deeper Ext
    // and a declared name, qty.
    const std::string unknowns[] = {
        "<Ext><Ext>1</Ext></Ext>",
        "<Ext v='a'><Ext><Ext/><qty>7</qty></Ext><Ext>2</Ext></Ext>",
    };
    for (const std::string& unknown : unknowns) {
        SCOPED_TRACE(unknown);
        OrderTree t;
        // The qty after the unknown child decodes only if the skip stopped at the end tag that
        // matches the outer Ext, not at the first </Ext>.
        EXPECT_TRUE(t.Parse("<order>" + unknown + "<qty>5</qty></order>", true));
        EXPECT_EQ(t.qtyValue, 5);
        // Exactly one span per case: the nested Ext elements are skipped as part of the outer one,
        // not reported on their own.
        ASSERT_EQ(t.order.unknownSpans.size(), 1u);
        EXPECT_EQ(t.order.unknownSpans[0], unknown);
    }
}

TEST(Elements, EmptyUnknownChildSpanIsItsTag)
{
    OrderTree t;
    EXPECT_TRUE(t.Parse("<order><extra a='1'/><qty>5</qty></order>", true));
    ASSERT_EQ(t.order.unknownSpans.size(), 1u);
    // For a self-closing child the span is its single tag, attributes and all.
    EXPECT_EQ(t.order.unknownSpans[0], "<extra a='1'/>");
    EXPECT_EQ(t.qtyValue, 5);
}

TEST(Elements, RefusedUnknownChildFailsTheParse)
{
    LineCapture log;
    OrderTree t;
    t.order.acceptUnknown = false;
    EXPECT_FALSE(t.Parse("<order><extra/><qty>5</qty></order>", true));
    // The parse stops at the refused child, so the qty after it is never decoded and keeps its -1
    // marker.
    EXPECT_EQ(t.qtyValue, -1);
}

TEST(Elements, BooleanAttributeTexts)
{
    struct Case {
        const char* text;
        bool parses;
        bool value;
    };
    // In these cases true/false and T/F convert in any case, and so do 1 and 0; "yes", the empty
    // text and "2" are rejected.
    const Case cases[] = {{"TRUE", true, true},   {"true", true, true}, {"T", true, true},  {"1", true, true},
                          {"False", true, false}, {"f", true, false},   {"0", true, false}, {"yes", false, false},
                          {"", false, false},     {"2", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LineCapture log;
        OrderTree t;
        // Making flag required turns a text that will not convert into a "not found" failure,
        // which the log then shows.
        t.flag.SetRequired(true);
        // Presetting the opposite of the expected value means a passing case proves the parse
        // really wrote it.
        t.flagValue = !c.value;
        EXPECT_EQ(t.Parse(std::string("<order flag=\"") + c.text + "\"/>", true), c.parses);
        if (c.parses)
            EXPECT_EQ(t.flagValue, c.value);
        else
            EXPECT_TRUE(log.has("Required Attribute 'flag' not found"));
    }
}

TEST(Elements, OptionalAttributeThatCannotConvertIsLeftAlone)
{
    OrderTree t;
    // Starting from true shows that the unconvertible "yes" leaves the value as it was, while the
    // parse as a whole still succeeds.
    t.flagValue = true;
    EXPECT_TRUE(t.Parse("<order flag=\"yes\"/>", true));
    EXPECT_TRUE(t.flagValue);
}

TEST(Elements, AttributeDefaults)
{
    ProbeElem e("e", true);
    TypedAttribute<int32_t> n("n", true);
    TypedAttribute<std::string> s("s", true);
    n.SetDefault(7);
    s.SetDefault("dflt");
    e.AddAttribute(&n);
    e.AddAttribute(&s);
    int32_t nv = 0;
    std::string sv;
    n.Bind(&nv);
    s.Bind(&sv);
    {
        ParseTree t(&e);
        // Both attributes are absent, so each one takes its default and the required check passes.
        EXPECT_TRUE(t.Parse("<e/>", true));
        EXPECT_EQ(nv, 7);
        EXPECT_EQ(sv, "dflt");
    }
    e.Reset();
    {
        // A number that does not convert takes the default, and the parse
        // reports the conversion error at its end.
        ParseTree t(&e);
        EXPECT_FALSE(t.Parse("<e n=\"x1\" s=\"a&amp;b\"/>", true));
        EXPECT_EQ(nv, 7);
        // The string attribute still decodes, with its &amp; entity turned into &.
        EXPECT_EQ(sv, "a&b");
    }
}

TEST(Elements, EnumeratedValues)
{
    LineCapture log;
    {
        OrderTree t;
        EXPECT_TRUE(t.Parse("<order><color>green</color></order>", true));
        // "green" was registered with value 2 in OrderTree's constructor.
        EXPECT_EQ(t.colorValue, 2);
    }
    {
        OrderTree t;
        // "Red" does not match "red", so nothing is stored and the parse stops before qty.
        EXPECT_FALSE(t.Parse("<order><color>Red</color><qty>3</qty></order>", true));
        EXPECT_TRUE(log.has("Unexpected enumerated value 'Red' encountered for Element 'color'"));
        EXPECT_EQ(t.colorValue, -1);
        EXPECT_EQ(t.qtyValue, -1); // the parse stopped there
    }
    {
        // An empty text is looked up like any other, even with a default.
        OrderTree t;
        // The default does not stand in for the empty text; the empty text is looked up and
        // rejected.
        t.color.SetDefault(9);
        EXPECT_FALSE(t.Parse("<order><color/></order>", true));
        EXPECT_TRUE(log.has("Unexpected enumerated value '' encountered for Element 'color'"));
    }
}

TEST(Elements, EnumeratedAttribute)
{
    LineCapture log;
    ProbeElem e("e", true);
    // The default 5 is not one of the registered values, and the test expects it to be stored as
    // is when the attribute is absent.
    EnumAttribute<uint16_t> mode("mode", false);
    mode.AddEnum("on", 1);
    mode.AddEnum("off", 0);
    mode.SetDefault(5);
    e.AddAttribute(&mode);
    // Starting at 99 lets each case show what the parse actually stored.
    uint16_t v = 99;
    mode.Bind(&v);
    {
        ParseTree t(&e);
        EXPECT_TRUE(t.Parse("<e mode='on'/>", true));
        EXPECT_EQ(v, 1);
    }
    e.Reset();
    {
        ParseTree t(&e);
        EXPECT_TRUE(t.Parse("<e/>", true));
        EXPECT_EQ(v, 5);
    }
    e.Reset();
    {
        ParseTree t(&e);
        // Matching is exact, so "ON" is rejected even though "on" is registered.
        EXPECT_FALSE(t.Parse("<e mode='ON'/>", true));
        EXPECT_TRUE(log.has("Unexpected enumerated value 'ON' encountered for Attribute 'mode'"));
    }
}

TEST(Elements, TypedIntegerWithLetters)
{
    LineCapture log;
    {
        // With a default: the default is stored and later elements still
        // decode; the conversion error fails the parse at its end.
        OrderTree t;
        t.qty.SetDefault(42);
        EXPECT_FALSE(t.Parse("<order><qty>abc</qty><color>red</color></order>", true));
        EXPECT_EQ(t.qtyValue, 42);
        EXPECT_EQ(t.colorValue, 1);
        EXPECT_TRUE(log.has("Can't convert string 'abc' to INT for element 'qty'"));
    }
    {
        // Without a default and not empty-allowed: the element fails at once.
        OrderTree t;
        EXPECT_FALSE(t.Parse("<order><qty>abc</qty><color>red</color></order>", true));
        EXPECT_EQ(t.qtyValue, -1);
        EXPECT_EQ(t.colorValue, -1);
    }
    {
        // Empty allowed: nothing stored, later elements decode.
        OrderTree t;
        t.qty.SetEmptyAllowed(true);
        // Even though color decodes, the conversion error still makes the parse return false.
        EXPECT_FALSE(t.Parse("<order><qty>abc</qty><color>red</color></order>", true));
        EXPECT_EQ(t.qtyValue, -1);
        EXPECT_EQ(t.colorValue, 1);
    }
}

TEST(Elements, StringElementTextHasNoLengthLimit)
{
    // Longer than the reader's text buffer; entities decoded.
    const std::string text(5000, 'x');
    OrderTree t;
    // The five standard entities are decoded; the unknown &bogus; is kept as literal text.
    EXPECT_TRUE(t.Parse("<order><item>" + text + "&lt;&gt;&amp;&quot;&apos;&bogus;</item></order>", true));
    EXPECT_EQ(t.itemValue, text + "<>&\"'&bogus;");
}

TEST(Elements, RawCaptureGetsTheExactBytes)
{
    ProbeElem outer("outer", true);
    ProbeElem raw("raw", true);
    ProbeElem inner("inner", false);
    // With raw capture on, raw's contents are kept as bytes and not decoded: inner never starts
    // and <other/> reaches no unknown hook.
    raw.SetRawCapture(true);
    raw.AddSubElement(&inner);
    outer.AddSubElement(&raw);
    // The leading newline and the trailing spaces are part of the capture and must come back
    // unchanged.
    const std::string contents = "\n  <inner a=\"1\">text &amp; more</inner><other/>  ";
    ParseTree t(&outer);
    const std::string doc = "<outer><raw>" + contents + "</raw></outer>"; // the span points into it
    EXPECT_TRUE(t.Parse(doc, true));
    const char* start = nullptr;
    int32_t length = 0;
    // Returns true only for an element with raw capture on; for outer it returns false at the end
    // of the test.
    ASSERT_TRUE(raw.GetRawContents(start, length));
    EXPECT_EQ(std::string(start, static_cast<size_t>(length)), contents);
    EXPECT_EQ(inner.starts, 0);
    EXPECT_TRUE(raw.unknownStarts.empty());
    // raw's own end hook still runs once, after its captured contents.
    EXPECT_EQ(raw.ends, 1);

    const char* s2 = nullptr;
    int32_t l2 = 0;
    EXPECT_FALSE(outer.GetRawContents(s2, l2));
}

TEST(Elements, UndeclaredChildGoesToTheElementThatStartedLast)
{
    // After a declared child element (not a leaf) has ended, an undeclared
    // sibling reaches that child's hooks, not the parent's.
    ProbeElem parent("parent", true);
    ProbeElem first("first", true);
    TypedElement<std::string> leaf("leaf", false);
    std::string lv;
    leaf.Bind(&lv);
    parent.AddSubElement(&first);
    parent.AddSubElement(&leaf);
    ParseTree t(&parent);
    // x1 comes before any declared child has started, so the parent gets it; x2 follows the typed
    // leaf, so it goes to first, the last non-leaf child that started.
    EXPECT_TRUE(t.Parse("<parent><x1/><first/><leaf>v</leaf><x2/></parent>", true));
    EXPECT_EQ(parent.unknownStarts, std::vector<std::string>{"x1"});
    EXPECT_EQ(first.unknownStarts, std::vector<std::string>{"x2"});
}

TEST(Elements, ThrowingHookFailsTheParseWithoutEscaping)
{
    class Thrower : public Element {
    public:
        Thrower() : Element("t", true) {}
        // Throws from the start hook to show that the parse catches the exception instead of
        // letting it escape.
        bool OnStart() override { throw std::runtime_error("boom"); }
    };
    LineCapture log;
    Thrower e;
    ParseTree t(&e);
    bool ok = true;
    // Parse catches the exception, returns false and logs its message.
    EXPECT_NO_THROW(ok = t.Parse("<t/>", true));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.has("boom"));
}

TEST(Elements, SetupErrorsAreAssertions)
{
    // Counts failed assertions and keeps the text of the last failed expression, so each setup
    // error can be checked in turn.
    holtar_test::AssertCounter asserts;
    ProbeElem e("e", true);
    // Two attributes with the same name: the second add fails the uniqueness assertion.
    TypedAttribute<int32_t> a1("a", true), a2("a", false);
    e.AddAttribute(&a1);
    e.AddAttribute(&a2);
    EXPECT_EQ(asserts.last(), "it == m_attributes.end ()");
    // Two children with the same name are refused the same way.
    ProbeElem c1("c", true), c2("c", true);
    e.AddSubElement(&c1);
    e.AddSubElement(&c2);
    EXPECT_EQ(asserts.last(), "it == m_subElements.end ()");
    EnumElement<int32_t> en("en", true);
    en.AddEnum("x", 1);
    // Registering the same enumerated text twice fails the insert assertion.
    en.AddEnum("x", 2);
    EXPECT_EQ(asserts.last(), "(m_enums.insert (en)).second");
    // A default is refused on a required element.
    en.SetDefault(3);
    EXPECT_EQ(asserts.last(), "m_required == false");
    // Exactly four assertions fired, one for each setup error above.
    EXPECT_EQ(asserts.failures(), 4);
}

TEST(Elements, SettersKeepRequiredAndMinimumInStep)
{
    // A required element starts with a minimum of one.
    Element e("e", true);
    EXPECT_TRUE(e.IsRequired());
    EXPECT_EQ(e.GetMinOccurs(), 1);
    // Clearing the required flag drops the minimum to zero, and setting the minimum to zero clears
    // the flag, so the two always agree.
    e.SetRequired(false);
    EXPECT_EQ(e.GetMinOccurs(), 0);
    Element f("f", true);
    f.SetMinOccurs(0);
    EXPECT_FALSE(f.IsRequired());
    // The maximum stays at one, so the element is not repeatable until it is set to -1.
    EXPECT_FALSE(f.IsRepeatable());
    f.SetMaxOccurs(-1);
    EXPECT_TRUE(f.IsRepeatable());
    // A default-constructed Element is required and may occur at most once.
    Element g;
    EXPECT_TRUE(g.IsRequired());
    EXPECT_EQ(g.GetMaxOccurs(), 1);
}

} // namespace
