// Queries about the machine and the running process: CPU identity and count, CPU usage, the executable's checksum.
#pragma once
#include <cstdint>

namespace TAV {

// CPU.
struct CpuInfo {
    char m_szVendor[16];   // vendor identifier, e.g. "GenuineIntel"
    char m_szName[48];     // processor name
    uint32_t m_uMHz;
};
// Fills the record; what the system does not tell stays empty.
void GetCpuInfo(CpuInfo& info);
// The processor name, or "<vendor> <model>" (e.g. "Intel unknown family and model") without it.
// Writes at most uSize bytes with the terminator; returns szOut.
const char* GetCpuDescription(const CpuInfo& info, char* szOut, uint32_t uSize);
// The processors the process may run on.
uint32_t GetProcessorCount();
// Takes the CPU-usage reference; runs at static construction and may be called again.
void InitCpuUsage();
// Percent of all processors the process used since the previous call (or InitCpuUsage); the
// last value again when the wall clock has not moved since then.
int GetProcessCpuUsage();

// The executable's CRC-32 (over its whole file; 0 when it cannot be read) and its build time
// stamp (the link time stamp of the log, seconds since 1970).
void ExeChecksumAndTimestamp(uint32_t& uChecksum, uint32_t& uTimestamp);

}  // namespace TAV
