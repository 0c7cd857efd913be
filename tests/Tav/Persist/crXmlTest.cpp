// Tests of the XML parser and writer: element events, text, attributes, errors and round trips.
#include "Tav/Persist/crXml.h"

#include "Tav/Core/crError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs short documents through the parser and writer and compares what comes out with literal
// expectations. BlockOf turns a string into the memory block that Parse takes, and Written turns a
// writer callback into the string it produced. The readers store what their callbacks see in
// members, because the assertions on those run after Parse has returned. The escaping test joins
// both directions: Written's output goes back through BlockOf into a parser and must yield the
// value that went in. Calls report success as a null pointer and failure as an error string.
TAV::RefPtr<TAV::IBlock> BlockOf(const std::string& text)
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    EXPECT_EQ(pBlock->SetSize(uint32_t(text.size())), nullptr);
    if (!text.empty())
        memcpy(pBlock->GetData(), text.data(), text.size());
    return pBlock;
}

// Records the events as "+name", "-name:text" and copies each element's attributes.
class CRecorder : public TAV::IXmlReader
{
public:
    std::vector<std::string> m_Events;
    std::vector<std::vector<std::pair<std::string, std::string>>> m_Attributes;
    const char* m_szFailOnStart = nullptr;  // element name whose start fails
    // Counts ancestors, not levels: the root scores 0, so <a>x<b/>y</a> gives 1.
    int m_nMaxDepth = 0;

    const char* OnElement(TAV::IXmlElement* p) override
    {
        m_Events.push_back(std::string("+") + p->GetName());
        int nDepth = 0;
        // The walk ends at the root element, whose parent is null.
        for (TAV::IXmlElement* q = p->GetParent(); q; q = q->GetParent())
            ++nDepth;
        m_nMaxDepth = std::max(m_nMaxDepth, nDepth);
        std::vector<std::pair<std::string, std::string>> attributes;
        for (int i = 0; i < p->GetAttributeCount(); ++i)
            attributes.emplace_back(p->GetAttributeName(i), p->GetAttributeValue(i));
        m_Attributes.push_back(attributes);
        // This check comes after the recording, so a refused element still leaves its "+name" in
        // m_Events, which the reader error test relies on.
        if (m_szFailOnStart && strcmp(p->GetName(), m_szFailOnStart) == 0)
            return "Reader Refused";
        return nullptr;
    }
    const char* OnElementEnd(TAV::IXmlElement* p) override
    {
        // Holds only if the text is zero-terminated and has no zero byte inside it.
        EXPECT_EQ(p->GetTextLength(), strlen(p->GetText()));
        m_Events.push_back(std::string("-") + p->GetName() + ":" + p->GetText());
        return nullptr;
    }
};

TEST(crXml, EventsAndMixedText)
{
    TAV::RefPtr<TAV::IXmlParser> pParser;
    TAV::CreateXmlParser(pParser);
    CRecorder reader;
    ASSERT_EQ(pParser->Parse(BlockOf("<a>x<b/>y</a>"), &reader), nullptr);
    // An empty tag still gives both a start and an end event. Text is read at the end event, when
    // the pieces on either side of a child have been joined: "x" and "y" around <b/> become "xy".
    EXPECT_EQ(reader.m_Events, (std::vector<std::string>{"+a", "+b", "-b:", "-a:xy"}));
    EXPECT_EQ(reader.m_nMaxDepth, 1);
    // After a successful parse the line is -1 and the string null, so neither can be mistaken for
    // a real position or message.
    EXPECT_EQ(pParser->GetErrorLine(), -1);
    EXPECT_EQ(pParser->GetErrorString(), nullptr);
}

class CAttributeReader : public TAV::IXmlReader
{
public:
    const char* OnElement(TAV::IXmlElement* p) override
    {
        TAV::StrID scale = TAV::InternString("scale"), count = TAV::InternString("count"),
                   missing = TAV::InternString("missing");
        m_fScale = p->GetAttributeFloat(scale);
        // The same attribute is read as float and as int: '0,25' gives 0.25 with the comma taken
        // as the decimal separator, while the int conversion yields 0.
        m_nScaleInt = p->GetAttributeInt(scale);
        m_nCount = p->GetAttributeInt(count);
        m_bMissingNull = p->GetAttribute(missing) == nullptr;
        m_sMissing = p->GetAttributeString(missing);
        m_bFirstId = p->GetAttributeNameID(0) == scale;
        // The element has two attributes, so 5 lies past the end and -1 before the start. Both
        // must give null or an empty id instead of reading outside the list.
        m_bOutOfRange = p->GetAttributeNameID(5) == TAV::StrID() && !p->GetAttributeName(5) &&
                        !p->GetAttributeValue(-1);
        return nullptr;
    }
    const char* OnElementEnd(TAV::IXmlElement*) override { return nullptr; }
    // The starting values differ from the expected ones, so the test fails if OnElement never
    // runs.
    float m_fScale = -1;
    int m_nScaleInt = -1, m_nCount = -1;
    bool m_bMissingNull = false, m_bFirstId = false, m_bOutOfRange = false;
    std::string m_sMissing = "x";
};

TEST(crXml, Attributes)
{
    TAV::RefPtr<TAV::IXmlParser> pParser;
    TAV::CreateXmlParser(pParser);
    CAttributeReader reader;
    // The count has a leading space and a trailing unit to show that the int conversion skips the
    // one and stops at the other, giving -12.
    ASSERT_EQ(pParser->Parse(BlockOf("<e scale='0,25' count=' -12px'/>"), &reader), nullptr);
    EXPECT_FLOAT_EQ(reader.m_fScale, 0.25f);
    EXPECT_EQ(reader.m_nScaleInt, 0);
    EXPECT_EQ(reader.m_nCount, -12);
    EXPECT_TRUE(reader.m_bMissingNull);
    EXPECT_EQ(reader.m_sMissing, "");
    EXPECT_TRUE(reader.m_bFirstId);
    EXPECT_TRUE(reader.m_bOutOfRange);
}

TEST(crXml, Errors)
{
    struct Case
    {
        const char* szDocument;
        const char* szError;
        // Lines count from 1 and columns from 0. In "  <b></c>" column 7 is the c of the closing
        // tag, and in <a x='1' x='2'/> column 9 is the second x.
        int nLine, nColumn;
    };
    const Case cases[] = {
        {"<a>\n  <b></c>\n</a>", "XML Tag Mismatch", 2, 7},
        {"", "XML No Elements", 1, 0},
        {"<a></a><b/>", "XML Junk After Doc Element", 1, 7},
        {"<a x='1' x='2'/>", "XML Duplicate Attribute", 1, 9},
        {"<a>&nope;</a>", "XML Undefined Entity", 1, 3},
    };
    TAV::RefPtr<TAV::IXmlParser> pParser;
    TAV::CreateXmlParser(pParser);
    // One parser serves all the cases, so each Parse has to start afresh after the failure before
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szDocument);
        CRecorder reader;
        const char* szErr = pParser->Parse(BlockOf(c.szDocument), &reader);
        ASSERT_NE(szErr, nullptr);
        EXPECT_STREQ(szErr, c.szError);
        EXPECT_EQ(pParser->GetErrorLine(), c.nLine);
        EXPECT_EQ(pParser->GetErrorColumn(), c.nColumn);
        EXPECT_NE(pParser->GetErrorString(), nullptr);
    }
    // Same category pointer each time, so callers may compare it.
    CRecorder reader;
    EXPECT_EQ(pParser->Parse(BlockOf("<a></b>"), &reader), pParser->Parse(BlockOf("<x></y>"), &reader));

    // A null block and a null reader are both refused with the same error constant, compared by
    // pointer.
    EXPECT_EQ(pParser->Parse(TAV::RefPtr<TAV::IBlock>(), &reader), TAV::g_szErrXmlInvalidPointer);
    EXPECT_EQ(pParser->Parse(BlockOf("<a/>"), nullptr), TAV::g_szErrXmlInvalidPointer);
}

TEST(crXml, ReaderErrorStopsAndParserIsReusable)
{
    TAV::RefPtr<TAV::IXmlParser> pParser;
    TAV::CreateXmlParser(pParser);
    CRecorder failing;
    failing.m_szFailOnStart = "b";
    const char* szErr = pParser->Parse(BlockOf("<a><b><c/></b><d/></a>"), &failing);
    EXPECT_STREQ(szErr, "Reader Refused");
    // No "-b" or "-a" follows the refusal: parsing stops at once, without end events for the
    // elements still open.
    EXPECT_EQ(failing.m_Events, (std::vector<std::string>{"+a", "+b"}));

    // The elements left open by the failed parse must not show up in the next one on the same
    // parser.
    CRecorder reader;
    ASSERT_EQ(pParser->Parse(BlockOf("<r><s>t</s></r>"), &reader), nullptr);
    EXPECT_EQ(reader.m_Events, (std::vector<std::string>{"+r", "+s", "-s:t", "-r:"}));
}

// The parameter is a plain function pointer, so a lambda passed here cannot capture anything.
std::string Written(void (*fn)(TAV::IXmlWriter*))
{
    TAV::RefPtr<TAV::IBlock> pBlock;
    TAV::CreateMemBlock(pBlock, 256);
    {
        // The inner scope drops the writer and then the stream, in reverse order of declaration,
        // before the block is read.
        TAV::RefPtr<TAV::IWriteStream> pStream;
        TAV::CreateWriteStream(pStream, pBlock);
        TAV::RefPtr<TAV::IXmlWriter> pWriter;
        TAV::CreateXmlWriter(pWriter, pStream);
        fn(pWriter.Get());
    }
    return std::string(static_cast<const char*>(pBlock->GetData()), pBlock->GetSize());
}

TEST(crXml, Layout)
{
    struct Case
    {
        const char* szName;
        void (*fn)(TAV::IXmlWriter*);
        const char* szExpected;
    };
    const Case cases[] = {
        {"nested empty element",
         [](TAV::IXmlWriter* w) {
             w->BeginElement("a");
             w->WriteAttribute("n", 1);
             w->BeginElement("b");
             w->EndElement();
             w->EndElement();
         },
         "<a n=\"1\">\n\t<b/>\n</a>"},
        {"declaration and elements with values",
         [](TAV::IXmlWriter* w) {
             w->WriteDeclaration();
             w->BeginElement(TAV::InternString("root"));
             w->WriteElement("n", 3);
             w->WriteElement(TAV::InternString("s"), std::string("hi"));
             w->BeginElement("deep");
             w->WriteAttribute("f", 1.5f);
             // WriteElement with an empty value gives <x></x>, whereas BeginElement followed
             // directly by EndElement gives <b/>, as in the first case.
             w->WriteElement("x", "");
             w->EndElement();
             w->EndElement();
         },
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n\t<n>3</n>\n\t<s>hi</s>\n\t<deep "
         "f=\"1.500000\">\n\t\t<x></x>\n\t</deep>\n</root>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(Written(c.fn), c.szExpected);
    }
}

class CTextReader : public TAV::IXmlReader
{
public:
    const char* OnElement(TAV::IXmlElement* p) override
    {
        if (p->GetAttributeCount() == 1)
            m_sAttribute = p->GetAttributeValue(0);
        return nullptr;
    }
    const char* OnElementEnd(TAV::IXmlElement* p) override
    {
        // Only the root has no parent, so text of nested elements would not overwrite m_sText.
        if (!p->GetParent())
            m_sText = p->GetText();
        return nullptr;
    }
    std::string m_sAttribute, m_sText;
};

TEST(crXml, EscapedValuesReadBackEqual)
{
    // XML parsers turn a raw CR LF into a single line feed, and raw tabs or line breaks in
    // attributes into spaces, so these values survive only if the writer escapes them. The literal
    // "&amp;" must come back as five characters, not as "&".
    const char* const values[] = {
        "plain", "a<b>c&d", "quote\" apostrophe' backslash\\", "line\nbreak\r\nand\ttab",
        "]]> &amp; \xE2\x82\xAC", "",
    };
    for (const char* szValue : values) {
        SCOPED_TRACE(szValue);
        // A static can be used in the lambda without a capture. It is assigned separately because
        // a static's initialiser runs just once, not on each pass of the loop.
        static const char* s_szValue;
        s_szValue = szValue;
        std::string xml = Written([](TAV::IXmlWriter* w) {
            EXPECT_EQ(w->BeginElement("e"), nullptr);
            EXPECT_EQ(w->WriteAttribute("v", s_szValue), nullptr);
            EXPECT_EQ(w->WriteText(s_szValue), nullptr);
            EXPECT_EQ(w->EndElement(), nullptr);
        });
        TAV::RefPtr<TAV::IXmlParser> pParser;
        TAV::CreateXmlParser(pParser);
        CTextReader reader;
        ASSERT_EQ(pParser->Parse(BlockOf(xml), &reader), nullptr) << xml;
        EXPECT_EQ(reader.m_sAttribute, szValue);
        EXPECT_EQ(reader.m_sText, szValue);
    }
}

TEST(crXml, RefusesWhatXmlCannotCarry)
{
    std::string xml = Written([](TAV::IXmlWriter* w) {
        EXPECT_EQ(w->BeginElement("bad name"), TAV::g_szErrInvalidParameter);
        // The rejected name opened no element, so there is nothing to end.
        EXPECT_EQ(w->EndElement(), TAV::g_szErrInvalidParameter);
        EXPECT_EQ(w->BeginElement("e"), nullptr);
        EXPECT_EQ(w->WriteAttribute("v", "bell\a"), TAV::g_szErrInvalidParameter);
        EXPECT_EQ(w->WriteText("x"), nullptr);
        // The text has already closed the start tag, so an attribute can no longer be added.
        EXPECT_EQ(w->WriteAttribute("late", 1), TAV::g_szErrInvalidParameter);
        EXPECT_EQ(w->EndElement(), nullptr);
    });
    // The refused calls leave no bytes behind, and the writer goes on working after them.
    EXPECT_EQ(xml, "<e>x</e>");
}

} // namespace
