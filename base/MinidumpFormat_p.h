#pragma once

#include <cstdint>

// Layout of the standard minidump file as far as our writer and minidump_dump use it. All
// values are little-endian and the records are packed, so both sides go through explicit
// offsets rather than C structs.
namespace MinidumpFormat {

constexpr uint32_t Signature = 0x504d444d; // "MDMP" read as a little-endian word
constexpr uint32_t Version = 0xa793;

enum StreamType : uint32_t {
    ThreadListStream = 3,
    ModuleListStream = 4,
    MemoryListStream = 5,
    ExceptionStream = 6,
    SystemInfoStream = 7,
};

constexpr uint32_t HeaderSize = 32;
constexpr uint32_t DirectoryEntrySize = 12; // type, data size, rva
constexpr uint32_t LocationSize = 8; // data size, rva
constexpr uint32_t MemoryDescriptorSize = 16; // start address, location
constexpr uint32_t SystemInfoSize = 56;
constexpr uint32_t ExceptionStreamSize = 168;
constexpr uint32_t ThreadSize = 48;
constexpr uint32_t ModuleSize = 108;

// System info
constexpr uint16_t ArchitectureX86 = 0;
constexpr uint16_t ArchitectureAmd64 = 9;
constexpr uint16_t ArchitectureArm64 = 12;
constexpr uint16_t ArchitectureUnknown = 0xffff;
constexpr uint32_t PlatformLinux = 0x8201;

// Offsets inside an exception stream
constexpr uint32_t ExceptionThreadIdOffset = 0;
constexpr uint32_t ExceptionCodeOffset = 8;
constexpr uint32_t ExceptionFlagsOffset = 12;
constexpr uint32_t ExceptionAddressOffset = 24;
constexpr uint32_t ExceptionContextOffset = 160;

// Offsets inside a thread record
constexpr uint32_t ThreadIdOffset = 0;
constexpr uint32_t ThreadStackOffset = 24;
constexpr uint32_t ThreadContextOffset = 40;

// Offsets inside a module record
constexpr uint32_t ModuleBaseOffset = 0;
constexpr uint32_t ModuleSizeOffset = 8;
constexpr uint32_t ModuleNameOffset = 20;
constexpr uint32_t ModuleCvRecordOffset = 76;

// CodeView record of an ELF module: this signature, then the GNU build id bytes.
constexpr uint32_t CvSignatureElf = 0x4270454c; // "LEpB"

// AMD64 thread context
constexpr uint32_t ContextAmd64Size = 1232;
constexpr uint32_t ContextAmd64 = 0x00100000;
constexpr uint32_t ContextControl = 0x1;
constexpr uint32_t ContextInteger = 0x2;
constexpr uint32_t ContextSegments = 0x4;
constexpr uint32_t ContextFloatingPoint = 0x8;
constexpr uint32_t ContextFlagsOffset = 48;
constexpr uint32_t ContextMxCsrOffset = 52;
constexpr uint32_t ContextSegCsOffset = 56; // then ds, es, fs, gs, ss (16 bits each)
constexpr uint32_t ContextEFlagsOffset = 68;
constexpr uint32_t ContextRaxOffset = 120; // then rcx rdx rbx rsp rbp rsi rdi r8..r15 rip
constexpr uint32_t ContextRipOffset = 248;
constexpr uint32_t ContextFloatSaveOffset = 256;
constexpr uint32_t ContextFloatSaveSize = 512;
constexpr int ContextGeneralRegisterCount = 17; // rax .. r15 and rip

} // namespace MinidumpFormat
