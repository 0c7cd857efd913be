// XML description files: a parser over expat that hands elements to a reader, and a writer.
#pragma once

#include "Tav/FS/fsBlockStream.h"

#include <string>

namespace TAV {

class IXmlParser;

// One element of the document being parsed; owned by the parser and alive only from its start
// tag to its end tag. Attribute indices count from 0 in document order.
class IXmlElement
{
public:
    virtual ~IXmlElement() = default;
    virtual IXmlParser* GetParser() = 0;
    virtual const char* GetName() = 0;
    virtual StrID GetNameID() = 0;
    // Null for the root.
    virtual IXmlElement* GetParent() = 0;
    // The empty StrID when out of range.
    virtual StrID GetAttributeNameID(int nIndex) = 0;
    // Null when the element has no such attribute.
    virtual const char* GetAttribute(StrID name) = 0;
    // Decimal text to integer (leading white space and a sign accepted); 0 when absent.
    virtual int GetAttributeInt(StrID name) = 0;
    // A decimal comma reads as a point ("1,5" is 1.5); 0 when absent.
    virtual float GetAttributeFloat(StrID name) = 0;
    // Empty when absent.
    virtual std::string GetAttributeString(StrID name) = 0;
    virtual int GetAttributeCount() = 0;
    // Null when out of range.
    virtual const char* GetAttributeName(int nIndex) = 0;
    virtual const char* GetAttributeValue(int nIndex) = 0;
    // Character data directly inside this element (not its children's), in document order;
    // complete only at the element's end.
    virtual const char* GetText() = 0;
    virtual uint32_t GetTextLength() = 0;
};

// Implemented by loaders. A non-null result (an error text) stops the parse and is returned by
// Parse unchanged. A reader that needs an element's data after its end copies it.
class IXmlReader
{
public:
    // Attributes complete, text still empty.
    virtual const char* OnElement(IXmlElement* pElement) = 0;
    // Text complete.
    virtual const char* OnElementEnd(IXmlElement* pElement) = 0;
};

class IXmlParser : public RefCounted
{
public:
    // Parses the whole block. Errors: "XML Invalid Pointer" for a null block or reader, the
    // block's read error, the name of expat's error ("XML Tag Mismatch" ...; "XML Error" beyond
    // the named ones) with line and column kept, or the reader's own error text.
    virtual const char* Parse(RefPtr<IBlock> pBlock, IXmlReader* pReader) = 0;
    // expat's own message for the last error, null when none.
    virtual const char* GetErrorString() = 0;
    // Position of the last expat error, -1 when none.
    virtual int GetErrorLine() = 0;
    virtual int GetErrorColumn() = 0;
};

void CreateXmlParser(RefPtr<IXmlParser>& out);

extern const char g_szErrXmlInvalidPointer[];  // "XML Invalid Pointer"
extern const char g_szErrXmlStack[];           // "XML Stack Error"
extern const char g_szErrXml[];                // "XML Error"

// Writes indented UTF-8 XML to a write stream. Names must be plain XML names; text and attribute
// values are escaped so that the output is well-formed and reads back equal. Every operation
// returns the stream's first error; a name or text that XML cannot carry (control characters)
// is refused with "Invalid Parameter".
class IXmlWriter : public RefCounted
{
public:
    // <?xml version="1.0" encoding="UTF-8"?> and a newline.
    virtual const char* WriteDeclaration() = 0;
    virtual const char* WriteRaw(const char* szText) = 0;
    virtual const char* BeginElement(const char* szName) = 0;
    virtual const char* EndElement() = 0;
    // Belongs directly after BeginElement. Floats are written with "%f".
    virtual const char* WriteAttribute(const char* szName, float fValue) = 0;
    virtual const char* WriteAttribute(const char* szName, int nValue) = 0;
    virtual const char* WriteAttribute(const char* szName, const char* szValue) = 0;
    virtual const char* WriteText(const char* szText) = 0;
    // A complete element holding the value; its end tag follows on the same line.
    virtual const char* WriteElement(const char* szName, int nValue) = 0;
    virtual const char* WriteElement(const char* szName, const char* szText) = 0;

    const char* BeginElement(const std::string& sName) { return BeginElement(sName.c_str()); }
    const char* BeginElement(StrID name) { return BeginElement(name.c_str()); }
    const char* WriteAttribute(StrID name, float fValue) { return WriteAttribute(name.c_str(), fValue); }
    const char* WriteAttribute(StrID name, int nValue) { return WriteAttribute(name.c_str(), nValue); }
    const char* WriteAttribute(StrID name, const std::string& sValue)
    {
        return WriteAttribute(name.c_str(), sValue.c_str());
    }
    const char* WriteAttribute(StrID name, StrID value)
    {
        return WriteAttribute(name.c_str(), value.c_str());
    }
    const char* WriteAttribute(StrID name, const char* szValue)
    {
        return WriteAttribute(name.c_str(), szValue);
    }
    const char* WriteText(const std::string& sText) { return WriteText(sText.c_str()); }
    const char* WriteElement(StrID name, int nValue) { return WriteElement(name.c_str(), nValue); }
    const char* WriteElement(StrID name, const std::string& sText)
    {
        return WriteElement(name.c_str(), sText.c_str());
    }
    const char* WriteElement(StrID name, StrID text)
    {
        return WriteElement(name.c_str(), text.c_str());
    }
    const char* WriteElement(StrID name, const char* szText)
    {
        return WriteElement(name.c_str(), szText);
    }
};

void CreateXmlWriter(RefPtr<IXmlWriter>& out, const RefPtr<IWriteStream>& pStream);

} // namespace TAV
