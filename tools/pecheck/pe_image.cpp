/*
 * Reads a Windows module's bytes and judges them against what the host needs. ReadLayout finds the
 * COFF header, the optional header, the section table and the addresses of the export and import
 * directories. FileOffset turns those image addresses into file offsets through the sections.
 * ReadPeFacts gathers the machine, DLL flag, header kind, export names, descriptor words and
 * imported DLLs, and CheckModuleFile compares them with the target's values. FindPeFieldOffsets
 * reuses the layout to give the self-test the byte offsets it breaks. Every read goes through
 * Reader, so bytes past the end read as 0 or as empty text.
 */
#include "pe_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// The COFF machine numbers, the DLL bit of the COFF characteristics, and the optional header
// magics of PE32 and PE32+.
constexpr std::uint16_t kMachineI386 = 0x14c;
constexpr std::uint16_t kMachineX86_64 = 0x8664;
constexpr std::uint16_t kFileDll = 0x2000;
constexpr std::uint16_t kMagicPe32 = 0x10b;
constexpr std::uint16_t kMagicPe32Plus = 0x20b;

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawOffset;
    std::uint32_t rawSize;
};

// Bounds-checked little-endian reads over the whole file.
class Reader {
  public:
    explicit Reader(const std::vector<std::uint8_t> &bytes) : bytes_(bytes) {}
    // Written as a subtraction so that offset plus size cannot wrap around.
    bool has(size_t offset, size_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    std::uint32_t u32(size_t offset) const {
        // The last byte is widened before its shift by 24, since a promoted int cannot hold every
        // such value.
        return has(offset, 4)
                   ? bytes_[offset] | bytes_[offset + 1] << 8 | bytes_[offset + 2] << 16 |
                         static_cast<std::uint32_t>(bytes_[offset + 3]) << 24
                   : 0;
    }
    std::uint16_t u16(size_t offset) const {
        return has(offset, 2) ? static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8)
                              : 0;
    }
    // A NUL-ended text of at most 256 bytes, or empty.
    std::string text(size_t offset) const {
        std::string out;
        while (has(offset, 1) && bytes_[offset] != 0 && out.size() < 256) {
            out += static_cast<char>(bytes_[offset++]);
        }
        return out;
    }

  private:
    // Held by reference: the vector must outlive the Reader, as it does in every function here.
    const std::vector<std::uint8_t> &bytes_;
};

struct Layout {
    size_t coff = 0;
    size_t optional = 0;
    std::vector<Section> sections;
    std::uint32_t exportRva = 0;
    std::uint32_t importRva = 0;
};

// Returns an empty string on success, else a message beginning "not a PE file" or "truncated PE
// file".
std::string ReadLayout(const Reader &r, Layout *layout) {
    if (r.u16(0) != 0x5a4d) {
        return "not a PE file: no MZ header";
    }
    // The PE header's offset sits at 0x3c. If the file is shorter, it reads as 0 and the signature
    // test below fails on the MZ bytes.
    const size_t pe = r.u32(0x3c);
    if (r.u32(pe) != 0x00004550) {
        return "not a PE file: no PE signature";
    }
    layout->coff = pe + 4;
    // The COFF header is 20 bytes, with the section count at +2 and the optional header's size at
    // +16.
    const std::uint16_t sections = r.u16(layout->coff + 2);
    const std::uint16_t optionalSize = r.u16(layout->coff + 16);
    layout->optional = layout->coff + 20;
    if (!r.has(layout->optional, optionalSize)) {
        return "truncated PE file: the optional header is cut off";
    }
    // The data directories follow the count of them, which PE32+ puts 16 bytes further on for
    // its 64-bit image base and stack and heap sizes.
    const std::uint16_t magic = r.u16(layout->optional);
    // An unknown magic leaves count at 0, so both directory addresses stay 0.
    const size_t count = magic == kMagicPe32 ? 92 : magic == kMagicPe32Plus ? 108 : 0;
    // The header must hold the count word and two 8-byte directories. For PE32 that is 92 + 4 + 16
    // = 112 bytes.
    if (count && optionalSize >= count + 4 + 16) {
        const std::uint32_t directories = r.u32(layout->optional + count);
        if (directories >= 1) {
            layout->exportRva = r.u32(layout->optional + count + 4);
        }
        if (directories >= 2) {
            layout->importRva = r.u32(layout->optional + count + 12);
        }
    }
    // The section table follows the optional header at 40 bytes an entry.
    const size_t table = layout->optional + optionalSize;
    for (size_t i = 0; i < sections; ++i) {
        const size_t s = table + i * 40;
        if (!r.has(s, 40)) {
            return "truncated PE file: the section table is cut off";
        }
        // The header holds the virtual size at +8, the address at +12, the raw size at +16 and the
        // raw offset at +20.
        layout->sections.push_back({r.u32(s + 12), r.u32(s + 8), r.u32(s + 20), r.u32(s + 16)});
    }
    return "";
}

// The file offset of an address in the loaded image, or 0 if no section's file data holds it.
size_t FileOffset(const Layout &layout, std::uint32_t rva) {
    for (const Section &s : layout.sections) {
        const std::uint32_t size = std::max(s.virtualSize, s.rawSize);
        // An address must lie within the section's raw data, not only its virtual size. For
        // example, with a section at 0x1000 with raw data at 0x600, address 0x1010 maps to 0x610.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < size &&
            rva - s.virtualAddress < s.rawSize) {
            return s.rawOffset + (rva - s.virtualAddress);
        }
    }
    return 0;
}

std::string Lower(std::string text) {
    for (char &c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Compared case-insensitively: five names exactly, or any name beginning "api-ms-win-crt-".
bool IsSystemDll(const std::string &name) {
    const std::string n = Lower(name);
    const char *const system[] = {"kernel32.dll", "msvcrt.dll", "ntdll.dll", "user32.dll",
                                  "advapi32.dll"};
    for (const char *s : system) {
        if (n == s) {
            return true;
        }
    }
    // The universal C runtime ships with every supported Windows.
    return n.rfind("api-ms-win-crt-", 0) == 0;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    // 16 bytes hold "0x", eight digits and the NUL.
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

} // namespace

// Nothing is written to facts when the layout fails. The vectors are appended to, so callers pass
// a fresh PeFacts.
std::string ReadPeFacts(const std::vector<std::uint8_t> &bytes, PeFacts *facts) {
    const Reader r(bytes);
    Layout layout;
    std::string problem = ReadLayout(r, &layout);
    if (!problem.empty()) {
        return problem;
    }
    facts->machine = r.u16(layout.coff);
    facts->isDll = (r.u16(layout.coff + 18) & kFileDll) != 0;
    facts->isPe32 = r.u16(layout.optional) == kMagicPe32;
    facts->isPe32Plus = r.u16(layout.optional) == kMagicPe32Plus;

    // In the export directory, the function count is at +20, then the name count and the addresses
    // of the function, name and ordinal tables at +24 to +36.
    if (size_t dir = layout.exportRva ? FileOffset(layout, layout.exportRva) : 0) {
        facts->exportedFunctions = r.u32(dir + 20);
        // At most 4096 names are read.
        const std::uint32_t names = std::min<std::uint32_t>(r.u32(dir + 24), 4096);
        const size_t functions = FileOffset(layout, r.u32(dir + 28));
        const size_t nameTable = FileOffset(layout, r.u32(dir + 32));
        const size_t ordinals = FileOffset(layout, r.u32(dir + 36));
        for (std::uint32_t i = 0; nameTable && i < names; ++i) {
            const std::string name = r.text(FileOffset(layout, r.u32(nameTable + 4 * i)));
            facts->exportNames.push_back(name);
            if (name == "_mod_descrip" && functions && ordinals) {
                // The ordinal indexes the function table directly. For example, name 0 with
                // ordinal 0 reads functions[0].
                const std::uint16_t ordinal = r.u16(ordinals + 2 * i);
                const size_t at = FileOffset(layout, r.u32(functions + 4 * ordinal));
                // Three words must fit in the file, or descriptorFound stays false.
                if (at && r.has(at, 12)) {
                    facts->descriptorFound = true;
                    for (int w = 0; w < 3; ++w) {
                        facts->descriptorWords[w] = r.u32(at + 4 * w);
                    }
                }
            }
        }
    }
    if (size_t dir = layout.importRva ? FileOffset(layout, layout.importRva) : 0) {
        for (size_t i = 0; i < 256; ++i) {
            const size_t entry = dir + 20 * i;
            // Import entries are 20 bytes with the DLL name's address at +12. The list ends at a
            // zero name, at the file's end, or after 256 entries.
            if (!r.has(entry, 20) || r.u32(entry + 12) == 0) {
                break;
            }
            facts->importedDlls.push_back(r.text(FileOffset(layout, r.u32(entry + 12))));
        }
    }
    return "";
}

const char *TargetName(PeTarget target) {
    return target == PeTarget::kI386 ? "i386" : "x86-64";
}

// An unreadable file gives its single message and nothing else. Otherwise each broken rule adds
// one line, and an empty result means a sound module.
std::vector<std::string> CheckModuleFile(const std::vector<std::uint8_t> &bytes, PeTarget target) {
    PeFacts facts;
    const std::string unreadable = ReadPeFacts(bytes, &facts);
    if (!unreadable.empty()) {
        return {unreadable};
    }
    std::vector<std::string> problems;
    const bool wide = target == PeTarget::kX86_64;
    const std::uint16_t machine = wide ? kMachineX86_64 : kMachineI386;
    if (facts.machine != machine) {
        problems.push_back("machine " + Hex(facts.machine) + ", expected " + TargetName(target) +
                           " (" + Hex(machine) + ")");
    }
    if (wide ? !facts.isPe32Plus : !facts.isPe32) {
        problems.push_back(wide ? "not a PE32+ image (64-bit optional header)"
                                : "not a PE32 image (32-bit optional header)");
    }
    if (!facts.isDll) {
        problems.push_back("not a DLL: the DLL flag is not set");
    }
    // A second, unnamed export still fails here, as "exports [_mod_descrip] (2 entries)".
    if (facts.exportNames != std::vector<std::string>{"_mod_descrip"} ||
        facts.exportedFunctions != 1) {
        std::string names;
        for (const std::string &name : facts.exportNames) {
            names += (names.empty() ? "" : ", ") + name;
        }
        problems.push_back("exports [" + names + "] (" + std::to_string(facts.exportedFunctions) +
                           " entries), expected exactly _mod_descrip");
    }
    for (const std::string &dll : facts.importedDlls) {
        if (!IsSystemDll(dll)) {
            problems.push_back("imports " + dll + ", which is not part of Windows");
        }
    }
    // This is also reached when no export has that name, which the exports line above reports as
    // well.
    if (!facts.descriptorFound) {
        problems.push_back("the address of _mod_descrip lies in no section's file data");
    } else {
        const std::uint32_t expected[3] = {0x04121994, 3, 0x300};
        const char *const names[3] = {"synchronisation word", "module version", "machine code"};
        for (int w = 0; w < 3; ++w) {
            // Each wrong word is its own line. For example, a sync word of 0x04121995 reads
            // "descriptor synchronisation word 0x4121995, expected 0x4121994".
            if (facts.descriptorWords[w] != expected[w]) {
                problems.push_back(std::string("descriptor ") + names[w] + " " +
                                   Hex(facts.descriptorWords[w]) + ", expected " +
                                   Hex(expected[w]));
            }
        }
    }
    return problems;
}

bool FindPeFieldOffsets(const std::vector<std::uint8_t> &bytes, PeFieldOffsets *offsets) {
    const Reader r(bytes);
    Layout layout;
    if (!ReadLayout(r, &layout).empty() || !layout.exportRva) {
        return false;
    }
    offsets->machine = layout.coff;
    offsets->characteristics = layout.coff + 18;
    const size_t dir = FileOffset(layout, layout.exportRva);
    const size_t nameTable = FileOffset(layout, r.u32(dir + 32));
    const size_t functions = FileOffset(layout, r.u32(dir + 28));
    const size_t ordinals = FileOffset(layout, r.u32(dir + 36));
    // If dir is 0, the reads above landed in the MZ header; their results are dropped here.
    if (!dir || !nameTable || !functions || !ordinals) {
        return false;
    }
    // The first name and ordinal are taken as _mod_descrip's. That holds for a file
    // CheckModuleFile passed, which SelfTest makes sure of first.
    offsets->firstExportName = FileOffset(layout, r.u32(nameTable));
    offsets->descriptor = FileOffset(layout, r.u32(functions + 4 * r.u16(ordinals)));
    return offsets->firstExportName && offsets->descriptor;
}
