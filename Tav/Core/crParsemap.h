// Function names for code addresses, read from the executable's linker map file.
#pragma once
#include <cstdint>

namespace TAV {
namespace Debug {

// One public symbol of the map file.
struct MapSymbol {
    uint32_t m_uSection;      // 1 is code
    uint32_t m_uOffset;       // within the section
    uint64_t m_uAddress;      // the map's load-address column (the link-time address)
    char m_szName[128];       // decorated (or already plain) name
    char m_szObject[64];      // library and object name
};

// Reads the symbol tables ("  Address ..." and " Static symbols" sections) of the map file
// szFileName (relative to the current directory). True when the whole file was read; a line
// that does not parse ends the read with false and the symbols read so far are dropped. Any
// earlier table is replaced.
bool ParseMapFile(const char* szFileName);
// The symbol at or below a link-time address; null below the first symbol or without symbols.
const MapSymbol* FindSymbol(uint64_t uAddress);
// "%08x %s+0x%04x (%s)" (run-time address, plain name, distance, object) in szOut (at most 127
// characters). False without a symbol, for a symbol outside the code section, and for an
// address exactly at a symbol's start. uAddress is a run-time address: the executable's load
// bias is taken off before the search.
bool FormatSymbol(uint64_t uAddress, char* szOut, uint32_t uSize);
// The plain name of a decorated name: "?Name@Class@@..." gives "Class::Name", "?Name@@..." gives
// "Name"; a name without "@" stays as it is.
void UndecorateName(const char* szName, char* szOut, uint32_t uSize);
// The bare function name: the name up to the first "@", after an optional leading "?".
void BareFunctionName(const char* szName, char* szOut, uint32_t uSize);
// Whether a table is loaded.
bool HasSymbols();
void FreeSymbols();

}  // namespace Debug
}  // namespace TAV
