// XML description files: a parser over expat that hands elements to a reader, and a writer.
#include "Tav/Persist/crXml.h"

#include "Tav/Core/crError.h"

#include <expat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace TAV {

// Parses XML held in a block and writes XML to a stream. On the way in, Parse copies the block
// into memory and feeds it to expat, whose callbacks keep a stack of open elements and pass them
// to the reader at their start and end tags. An error from the reader is stored, stops expat and
// becomes Parse's result; expat's own errors are turned into fixed names plus a position. On the
// way out, the writer keeps its own stack of open elements and leaves a start tag unfinished until
// the next call shows whether content follows. Both factories at the end hand the objects out
// through reference-counted interfaces.
const char g_szErrXmlInvalidPointer[] = "XML Invalid Pointer";
const char g_szErrXmlStack[] = "XML Stack Error";
const char g_szErrXml[] = "XML Error";

namespace {

// Names of expat's error codes 1 to 27, in code order.
const char* const g_XmlErrorNames[] = {
    "XML No Memory",
    "XML Syntax Error",
    "XML No Elements",
    "XML Invalid Token",
    "XML Unclosed Token",
    "XML PartitialChar",
    "XML Tag Mismatch",
    "XML Duplicate Attribute",
    "XML Junk After Doc Element",
    "XML Param Entity Ref",
    "XML Undefined Entity",
    "XML Recursive Entity Ref",
    "XML Async Entity",
    "XML Bad Char Ref",
    "XML Binary Entity Ref",
    "XML Attr Extrn Entity Ref",
    "XML Misplaced Xml Pi",
    "XML Unknown Encoding",
    "XML Incorect Encoding",
    "XML Unclosed CData Section",
    "XML External Entity Handling",
    "XML Not Stand alone",
    "XML Unexpected State",
    "XML Entity Declared In Pe",
    "XML Feature Requested In Dtdm",
    "XML Can't Change Feature Once Parsing",
    "XML Unbound Prefix",
};

// A zero size gives null without reaching the allocator.
void* XmlMalloc(size_t uSize)
{
    return uSize ? MemAlloc(uSize) : nullptr;
}
void* XmlRealloc(void* p, size_t uSize)
{
    return MemRealloc(p, uSize);
}
void XmlFree(void* p)
{
    MemFree(p);
}
const XML_Memory_Handling_Suite g_XmlMemory = {XmlMalloc, XmlRealloc, XmlFree};

class CXmlParser;

// Holds its own copies of name, attributes and text, because expat's strings are only good during
// the callback that passes them.
class CXmlElement : public IXmlElement, public MemObject
{
public:
    struct Attribute
    {
        StrID m_NameID;
        std::string m_sName;
        std::string m_sValue;
    };

    // ppAttr alternates names and values and ends with a null name, hence the step of two: {"a",
    // "1", "b", "2", null} gives two attributes.
    CXmlElement(const char* szName, IXmlParser* pParser, IXmlElement* pParent, const char** ppAttr)
        : m_sName(szName), m_NameID(InternString(szName)), m_pParser(pParser), m_pParent(pParent)
    {
        m_Attributes.reserve(8);
        for (; ppAttr[0]; ppAttr += 2)
            m_Attributes.push_back({InternString(ppAttr[0]), ppAttr[0], ppAttr[1]});
    }

    IXmlParser* GetParser() override { return m_pParser; }
    const char* GetName() override { return m_sName.c_str(); }
    StrID GetNameID() override { return m_NameID; }
    IXmlElement* GetParent() override { return m_pParent; }
    StrID GetAttributeNameID(int nIndex) override
    {
        return InRange(nIndex) ? m_Attributes[nIndex].m_NameID : StrID();
    }
    // Compares interned IDs in document order. expat rejects a repeated attribute name, so at most
    // one entry matches.
    const char* GetAttribute(StrID name) override
    {
        for (const Attribute& a : m_Attributes)
            if (a.m_NameID == name)
                return a.m_sValue.c_str();
        return nullptr;
    }
    int GetAttributeInt(StrID name) override
    {
        const char* sz = GetAttribute(name);
        if (!sz)
            return 0;
        // strtol stops at the first character that is not a digit, so "12px" gives 12 and "px"
        // gives 0. Where long is 64 bits wide, "3000000000" parses in full and is then clamped to
        // INT_MAX.
        long n = strtol(sz, nullptr, 10);
        return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : int(n);
    }
    float GetAttributeFloat(StrID name) override
    {
        const char* sz = GetAttribute(name);
        if (!sz)
            return 0;
        std::string s(sz);
        size_t uComma = s.find(',');
        // Only the first comma is changed, and in a copy, so GetAttribute still returns the text
        // as written.
        if (uComma != std::string::npos)
            s[uComma] = '.';
        return float(strtod(s.c_str(), nullptr));
    }
    std::string GetAttributeString(StrID name) override
    {
        const char* sz = GetAttribute(name);
        return sz ? std::string(sz) : std::string();
    }
    int GetAttributeCount() override { return int(m_Attributes.size()); }
    const char* GetAttributeName(int nIndex) override
    {
        return InRange(nIndex) ? m_Attributes[nIndex].m_sName.c_str() : nullptr;
    }
    const char* GetAttributeValue(int nIndex) override
    {
        return InRange(nIndex) ? m_Attributes[nIndex].m_sValue.c_str() : nullptr;
    }
    const char* GetText() override { return m_sText.c_str(); }
    uint32_t GetTextLength() override { return uint32_t(m_sText.size()); }

    // expat may deliver one run of text in several calls, and the pieces carry no terminator, so
    // each is appended by length.
    void AppendText(const char* p, int n) { m_sText.append(p, size_t(n)); }

private:
    // The sign is tested first because a negative index cast to size_t would become a huge number.
    bool InRange(int nIndex) const { return nIndex >= 0 && size_t(nIndex) < m_Attributes.size(); }

    std::string m_sName;
    StrID m_NameID;
    std::string m_sText;
    IXmlParser* m_pParser;
    // Not owned. The parent lies below this element on the parser's stack and so outlives it
    // during normal parsing.
    IXmlElement* m_pParent;
    std::vector<Attribute> m_Attributes;
};

class CXmlParser : public IXmlParser
{
public:
    CXmlParser()
    {
        m_Stack.reserve(8);
        // The null encoding leaves the choice to the document itself, and the null separator turns
        // namespace processing off, so prefixed names arrive as written. Creation can fail here;
        // Parse reports that as an allocation error.
        m_Parser = XML_ParserCreate_MM(nullptr, &g_XmlMemory, nullptr);
    }
    ~CXmlParser() override
    {
        ClearStack();
        if (m_Parser)
            XML_ParserFree(m_Parser);
    }

    const char* Parse(RefPtr<IBlock> pBlock, IXmlReader* pReader) override
    {
        if (!pBlock || !pReader)
            return FormatError(g_szErrXmlInvalidPointer, nullptr);
        if (!m_Parser)
            return FormatError(g_szErrAllocation, nullptr);
        uint32_t uSize = pBlock->GetSize();
        std::vector<char> buffer(uSize);
        if (uSize)
            if (const char* szErr = pBlock->Read(0, buffer.data(), uSize))
                return szErr;
        // The bytes are in the buffer now, so this call's reference to the block is dropped before
        // the reader runs.
        pBlock.Reset();

        // The reset lets one parser serve several documents. It also clears the handlers and user
        // data, which is why they are set again on each call.
        XML_ParserReset(m_Parser, nullptr);
        XML_SetUserData(m_Parser, this);
        XML_SetElementHandler(m_Parser, OnStart, OnEnd);
        XML_SetCharacterDataHandler(m_Parser, OnText);
        m_pReader = pReader;
        m_szHandlerError = nullptr;
        m_nErrorCode = 0;
        m_nErrorLine = m_nErrorColumn = -1;

        // expat takes an int length: larger documents go in pieces.
        const uint32_t kPiece = 1u << 30;
        XML_Status status = XML_STATUS_OK;
        uint32_t uOffset = 0;
        // The body runs at least once, so an empty block still reaches expat as a final piece and
        // fails with "XML No Elements". A block of 2.5 * 2^30 bytes goes in three pieces, only the
        // third marked as last.
        do {
            uint32_t n = std::min(kPiece, uSize - uOffset);
            bool bLast = uOffset + n == uSize;
            status = XML_Parse(m_Parser, buffer.data() + uOffset, int(n), bLast);
            uOffset += n;
        } while (status == XML_STATUS_OK && uOffset < uSize);

        const char* szResult = nullptr;
        if (status != XML_STATUS_OK) {
            // After a failure, elements whose end tag was not processed are still on the stack.
            // After success it is empty, since OnEnd has removed them.
            ClearStack();
            // The reader's error comes first, because expat would only report that it was aborted.
            // The code then stays 0 and the position -1, so GetErrorString gives null.
            if (m_szHandlerError) {
                szResult = m_szHandlerError;
            } else {
                m_nErrorCode = int(XML_GetErrorCode(m_Parser));
                m_nErrorLine = int(XML_GetCurrentLineNumber(m_Parser));
                m_nErrorColumn = int(XML_GetCurrentColumnNumber(m_Parser));
                // Codes start at 1 and the table at 0: a mismatched tag is code 7 and takes entry
                // 6, "XML Tag Mismatch".
                szResult = m_nErrorCode >= 1 && m_nErrorCode <= 27
                               ? g_XmlErrorNames[m_nErrorCode - 1]
                               : g_szErrXml;
                FormatError(szResult, "line %d, column %d: %s", m_nErrorLine, m_nErrorColumn,
                            XML_ErrorString(XML_Error(m_nErrorCode)));
            }
        }
        m_pReader = nullptr;
        return szResult;
    }
    const char* GetErrorString() override
    {
        // The range is wider than the name table's, so a code above 27, which Parse names only
        // "XML Error", can still have a message here.
        return m_nErrorCode >= 1 && m_nErrorCode <= 40 ? XML_ErrorString(XML_Error(m_nErrorCode))
                                                       : nullptr;
    }
    int GetErrorLine() override { return m_nErrorLine; }
    int GetErrorColumn() override { return m_nErrorColumn; }

private:
    void ClearStack()
    {
        for (CXmlElement* p : m_Stack)
            delete p;
        m_Stack.clear();
    }
    // Ends the parse for good: XML_FALSE makes the stop non-resumable. expat may still deliver a
    // callback afterwards, such as the end of an empty element, so OnStart and OnEnd return at
    // once when m_szHandlerError is set.
    void Stop(const char* szErr)
    {
        m_szHandlerError = szErr;
        XML_StopParser(m_Parser, XML_FALSE);
    }

    static void XMLCALL OnStart(void* pUser, const XML_Char* szName, const XML_Char** ppAttr)
    {
        CXmlParser* self = static_cast<CXmlParser*>(pUser);
        if (self->m_szHandlerError)
            return;
        // Read before the push, while the top of the stack is still the enclosing element.
        IXmlElement* pParent = self->m_Stack.empty() ? nullptr : self->m_Stack.back();
        CXmlElement* pElement = new CXmlElement(szName, self, pParent, ppAttr);
        // Pushed before the reader sees it, so that if OnElement fails the stack still owns the
        // element and ClearStack deletes it.
        self->m_Stack.push_back(pElement);
        if (const char* szErr = self->m_pReader->OnElement(pElement))
            self->Stop(szErr);
    }
    static void XMLCALL OnEnd(void* pUser, const XML_Char*)
    {
        CXmlParser* self = static_cast<CXmlParser*>(pUser);
        if (self->m_szHandlerError)
            return;
        if (self->m_Stack.empty()) {
            self->Stop(FormatError(g_szErrXmlStack, nullptr));
            return;
        }
        CXmlElement* pElement = self->m_Stack.back();
        // Called before the pop, so the element and its chain of parents are alive while the
        // reader uses them.
        if (const char* szErr = self->m_pReader->OnElementEnd(pElement)) {
            self->Stop(szErr);  // the element stays on the stack and goes with it
            return;
        }
        self->m_Stack.pop_back();
        delete pElement;
    }
    static void XMLCALL OnText(void* pUser, const XML_Char* p, int n)
    {
        CXmlParser* self = static_cast<CXmlParser*>(pUser);
        // Text goes to the innermost open element: for <a>x<b>y</b>z</a>, a collects "xz" and b
        // collects "y".
        if (!self->m_Stack.empty())
            self->m_Stack.back()->AppendText(p, n);
    }

    XML_Parser m_Parser = nullptr;
    int m_nErrorCode = 0;
    int m_nErrorLine = -1;
    // -1 rather than 0 marks no error, since expat counts columns from 0.
    int m_nErrorColumn = -1;
    IXmlReader* m_pReader = nullptr;
    std::vector<CXmlElement*> m_Stack;
    // Null while no handler has stopped the parse. Only the pointer is kept, and Parse returns
    // that same pointer.
    const char* m_szHandlerError = nullptr;
};

// True for a name XML can carry as it is: no markup, quote, space or control byte.
bool IsPlainName(const char* sz)
{
    if (!*sz)
        return false;
    for (; *sz; ++sz) {
        // The unsigned cast lets bytes of 0x80 and above, as in UTF-8 names, pass the control-byte
        // test. Zero never reaches strchr, which would match its own terminator.
        uint8_t c = uint8_t(*sz);
        if (c <= 0x20 || strchr("<>&\"'=/", c))
            return false;
    }
    return true;
}

// Escapes for XML character data (bAttribute: inside a double-quoted value, where newlines and
// tabs would otherwise be normalised to spaces). False for control bytes XML cannot carry.
bool Escape(std::string& out, const char* sz, bool bAttribute)
{
    for (; *sz; ++sz) {
        char c = *sz;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        // Escaped in text too, where the sequence "]]>" is not allowed.
        case '>': out += "&gt;"; break;
        case '"': bAttribute ? out += "&quot;" : out += c; break;
        // Escaped in both modes, because an XML parser turns a literal carriage return into a
        // newline.
        case '\r': out += "&#13;"; break;
        case '\n': bAttribute ? out += "&#10;" : out += c; break;
        case '\t': bAttribute ? out += "&#9;" : out += c; break;
        default:
            // Reached by control bytes other than tab, newline and carriage return. On false, out
            // holds a partial result, which the callers discard.
            if (uint8_t(c) < 0x20)
                return false;
            out += c;
        }
    }
    return true;
}

// A start tag is written without its ">", so that attributes can follow; the next child or text
// adds it, or EndElement writes "/>". Beginning a, beginning b and ending both gives <a>, then a
// line with a tab and <b/>, then </a> on its own line.
class CXmlWriter : public IXmlWriter
{
public:
    explicit CXmlWriter(const RefPtr<IWriteStream>& pStream) : m_pStream(pStream) {}

    const char* WriteDeclaration() override
    {
        return WriteRaw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    }
    const char* WriteRaw(const char* szText) override
    {
        // Bypasses escaping and m_Open, so a pending start tag stays pending.
        return m_pStream->Write(szText, uint32_t(strlen(szText)));
    }
    const char* BeginElement(const char* szName) override
    {
        if (!IsPlainName(szName))
            return FormatError(g_szErrInvalidParameter, "not an XML name: '%s'", szName);
        std::string out;
        if (!m_Open.empty()) {
            if (!m_Open.back().m_bClosed)
                out += '>';
            // Once an element holds text, no line break or tabs are added, as they would become
            // part of that text.
            if (!m_Open.back().m_bText)
                Indent(out, m_Open.size());
        }
        out += '<';
        out += szName;
        // State changes only after the write succeeds; on failure m_Open is as it was before the
        // call.
        if (const char* szErr = Put(out))
            return szErr;
        // Must come before the push, while back() is still the parent.
        if (!m_Open.empty())
            m_Open.back().m_bClosed = true;
        m_Open.push_back({szName, false, false});
        return nullptr;
    }
    const char* EndElement() override
    {
        if (m_Open.empty())
            return FormatError(g_szErrInvalidParameter, "no open element");
        // A reference into m_Open, valid only until the pop_back below.
        const Open& top = m_Open.back();
        std::string out;
        if (top.m_bClosed) {
            if (!top.m_bText)
                Indent(out, m_Open.size() - 1);
            out += "</" + top.m_sName + ">";
        } else {
            out = "/>";
        }
        if (const char* szErr = Put(out))
            return szErr;
        m_Open.pop_back();
        return nullptr;
    }
    const char* WriteAttribute(const char* szName, float fValue) override
    {
        char buffer[64];  // "%f" of the largest float takes 46 characters
        snprintf(buffer, sizeof(buffer), "%f", double(fValue));
        return WriteAttribute(szName, buffer);
    }
    const char* WriteAttribute(const char* szName, int nValue) override
    {
        // The longest value, -2147483648, takes 11 characters and the terminator.
        char buffer[16];
        snprintf(buffer, sizeof(buffer), "%d", nValue);
        return WriteAttribute(szName, buffer);
    }
    const char* WriteAttribute(const char* szName, const char* szValue) override
    {
        // Attributes are accepted only while the start tag lacks its ">", so none can follow text
        // or a child.
        if (m_Open.empty() || m_Open.back().m_bClosed)
            return FormatError(g_szErrInvalidParameter, "attribute '%s' outside a start tag", szName);
        if (!IsPlainName(szName))
            return FormatError(g_szErrInvalidParameter, "not an XML name: '%s'", szName);
        std::string out = std::string(" ") + szName + "=\"";
        if (!Escape(out, szValue, true))
            return FormatError(g_szErrInvalidParameter, "control character in attribute '%s'",
                               szName);
        out += '"';
        return Put(out);
    }
    const char* WriteText(const char* szText) override
    {
        if (m_Open.empty())
            return FormatError(g_szErrInvalidParameter, "text outside an element");
        std::string out;
        if (!m_Open.back().m_bClosed)
            out += '>';
        // The ">" is so far only in out, so refused text leaves the stream and the open start tag
        // unchanged.
        if (!Escape(out, szText, false))
            return FormatError(g_szErrInvalidParameter, "control character in text");
        if (const char* szErr = Put(out))
            return szErr;
        m_Open.back().m_bClosed = true;
        // Set for empty text as well, so WriteText("") leads to <a></a> rather than <a/>.
        m_Open.back().m_bText = true;
        return nullptr;
    }
    const char* WriteElement(const char* szName, int nValue) override
    {
        char buffer[16];
        snprintf(buffer, sizeof(buffer), "%d", nValue);
        return WriteElement(szName, buffer);
    }
    const char* WriteElement(const char* szName, const char* szText) override
    {
        if (const char* szErr = BeginElement(szName))
            return szErr;
        // If this fails, the element stays open on m_Open with its start tag already begun.
        if (const char* szErr = WriteText(szText))
            return szErr;
        return EndElement();
    }

private:
    struct Open
    {
        std::string m_sName;
        bool m_bClosed;  // the start tag's ">" is written
        bool m_bText;    // text was written into the element
    };

    static void Indent(std::string& out, size_t uDepth)
    {
        out += '\n';
        out.append(uDepth, '\t');
    }
    const char* Put(const std::string& s) { return m_pStream->Write(s.data(), uint32_t(s.size())); }

    RefPtr<IWriteStream> m_pStream;
    // Outermost element first; its size is also the indentation depth for the next child.
    std::deque<Open> m_Open;
};

} // namespace

void CreateXmlParser(RefPtr<IXmlParser>& out)
{
    out = new CXmlParser;
}

void CreateXmlWriter(RefPtr<IXmlWriter>& out, const RefPtr<IWriteStream>& pStream)
{
    out = new CXmlWriter(pStream);
}

} // namespace TAV
