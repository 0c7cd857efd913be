// Fuzz target of the XML reader over arbitrary documents, and its seeds: documents with many distinct element and attribute names.
#include "FuzzReplay.h"
#include "Tav/Persist/crXml.h"
#include "Tav/FS/fsBlock.h"

#include <string>

using namespace TAV;

namespace {

// Touches everything an element offers, as description loaders do.
class CTouchReader : public IXmlReader
{
public:
    const char* OnElement(IXmlElement* pElement) override
    {
        pElement->GetNameID();
        for (int i = 0; i < pElement->GetAttributeCount(); ++i) {
            StrID name = pElement->GetAttributeNameID(i);
            pElement->GetAttributeInt(name);
            pElement->GetAttributeFloat(name);
            pElement->GetAttributeString(name);
            pElement->GetAttributeValue(i);
        }
        return nullptr;
    }
    const char* OnElementEnd(IXmlElement* pElement) override
    {
        pElement->GetText();
        pElement->GetTextLength();
        return nullptr;
    }
};

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    RefPtr<IBlock> pBlock;
    CreateStaticMemBlock(pBlock, const_cast<uint8_t*>(pData), uint32_t(uSize));
    RefPtr<IXmlParser> pParser;
    CreateXmlParser(pParser);
    CTouchReader reader;
    pParser->Parse(pBlock, &reader);
    return 0;
}

// A plain document, nesting and entities, and a dozen documents of about 100 KB of distinct
// names: read one after the other they fill more than the first block of the names pool.
std::vector<std::vector<uint8_t>> FuzzSeeds()
{
    std::vector<std::vector<uint8_t>> seeds = {
        Bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root a=\"1\" b=\"2.5\"><child>text &amp; more</child></root>"),
        Bytes("<a><b><c><d x='&lt;'/></c></b></a>"),
    };
    for (int nDoc = 0; nDoc < 12; ++nDoc) {
        std::string s = "<root>";
        for (int i = 0; s.size() < 100000; ++i) {
            std::string sName = "n" + std::to_string(nDoc) + "_" + std::to_string(i) + std::string(40, 'x');
            s += "<" + sName + " a" + sName + "=\"" + std::to_string(i) + "\"/>";
        }
        seeds.push_back(Bytes(s + "</root>"));
    }
    return seeds;
}
