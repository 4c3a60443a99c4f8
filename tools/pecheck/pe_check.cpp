// Checks a built Windows module file: for the machine asked (i386 unless --x86-64), a DLL,
// exactly one export (_mod_descrip) whose first words are the descriptor's, and no DLL beyond
// those every Windows has.
//
//   pe_check [--x86-64] FILE              checks FILE; exit 0 when it is a sound module
//   pe_check [--x86-64] --self-test FILE  breaks copies of a sound FILE, checks each is refused

#include "pe_image.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// Fails only when the file cannot be opened. An empty file gives an empty vector and true, and is
// then refused as having no MZ header.
bool ReadFile(const char *path, std::vector<std::uint8_t> *bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Each problem goes to stderr after the path, giving exit 1. With none, a one-line summary goes to
// stdout, giving exit 0.
int Check(const char *path, const std::vector<std::uint8_t> &bytes, PeTarget target) {
    const std::vector<std::string> problems = CheckModuleFile(bytes, target);
    for (const std::string &problem : problems) {
        std::fprintf(stderr, "%s: %s\n", path, problem.c_str());
    }
    if (problems.empty()) {
        PeFacts facts;
        // Its result needs no test: CheckModuleFile would have returned ReadPeFacts' message as a
        // problem.
        ReadPeFacts(bytes, &facts);
        std::printf("%s: %s DLL for %s, exports _mod_descrip only, imports", path,
                    facts.isPe32Plus ? "PE32+" : "PE32", TargetName(target));
        for (const std::string &dll : facts.importedDlls) {
            std::printf(" %s", dll.c_str());
        }
        // A sound file prints 0x04121994 3 0x300 here.
        std::printf("; descriptor 0x%08x %u 0x%x\n", facts.descriptorWords[0],
                    facts.descriptorWords[1], facts.descriptorWords[2]);
    }
    return problems.empty() ? 0 : 1;
}

// Each breakage changes one byte (two for the machine) in a copy of a sound file. It passes if any
// reported problem contains its message, so these messages must stay substrings of
// CheckModuleFile's.
int SelfTest(const char *path, const std::vector<std::uint8_t> &good, PeTarget target) {
    PeFieldOffsets at;
    if (!CheckModuleFile(good, target).empty() || !FindPeFieldOffsets(good, &at)) {
        std::fprintf(stderr, "%s: the self-test needs a sound module file\n", path);
        return 1;
    }
    struct Breakage {
        const char *what;
        size_t offset;
        std::uint8_t value;
        const char *message;
    };
    // The other machine's number: i386's 0x14c, x86-64's 0x8664.
    const bool wide = target == PeTarget::kX86_64;
    // For x86-64 the machine bytes become 4c 01, which reads as 0x14c. Clearing the
    // characteristics' high byte drops the DLL bit 0x2000. The descriptor's low byte 0x94 becomes
    // 0x95.
    const Breakage breakages[] = {
        {"the other machine", at.machine, static_cast<std::uint8_t>(wide ? 0x4c : 0x64),
         wide ? "machine 0x14c, expected x86-64" : "machine 0x8664, expected i386"},
        {"no DLL flag", at.characteristics + 1, 0x00, "not a DLL"},
        {"renamed export", at.firstExportName, 'X', "exports [Xmod_descrip]"},
        {"wrong sync word", at.descriptor, 0x95, "descriptor synchronisation word 0x4121995"},
        {"no MZ header", 0, 'Z', "not a PE file"},
    };
    int failures = 0;
    int checked = 0;
    for (const Breakage &b : breakages) {
        std::vector<std::uint8_t> broken = good;
        broken[b.offset] = b.value;
        // The machine is two bytes, little-endian, so the high byte is set too.
        if (b.offset == at.machine) {
            broken[b.offset + 1] = wide ? 0x01 : 0x86;
        }
        bool found = false;
        for (const std::string &problem : CheckModuleFile(broken, target)) {
            found = found || problem.find(b.message) != std::string::npos;
        }
        if (!found) {
            std::fprintf(stderr, "self-test: %s was not reported as \"%s\"\n", b.what, b.message);
            ++failures;
        }
        ++checked;
    }
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 0x100);
    if (CheckModuleFile(truncated, target).empty()) {
        std::fprintf(stderr, "self-test: a truncated file passed\n");
        ++failures;
    }
    ++checked;
    std::printf("self-test: %d breakages checked, %d not reported\n", checked, failures);
    // Five breakages and the truncation make six.
    return failures == 0 && checked == 6 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    PeTarget target = PeTarget::kI386;
    bool selfTest = false;
    int arg = 1;
    // The last argument is always the file. An unknown option, or no file, leaves arg short of
    // argc - 1 and gives the usage exit 2.
    for (; arg < argc - 1; ++arg) {
        const std::string option = argv[arg];
        if (option == "--self-test") {
            selfTest = true;
        } else if (option == "--x86-64") {
            target = PeTarget::kX86_64;
        } else {
            break;
        }
    }
    if (arg != argc - 1) {
        std::fprintf(stderr, "usage: pe_check [--x86-64] [--self-test] MODULE_FILE\n");
        return 2;
    }
    const char *path = argv[argc - 1];
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, &bytes)) {
        std::fprintf(stderr, "%s: cannot read the file\n", path);
        return 1;
    }
    return selfTest ? SelfTest(path, bytes, target) : Check(path, bytes, target);
}
