// The shared library's dynamic symbol table holds exactly the seven public
// functions: anything else defined there would be an accidental interface
// (and a clash risk inside the host's process).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<elf.h>)
#include <elf.h>
// Together with a library path from the build, this selects the real test; otherwise a test of the
// same name reports itself as skipped.
#define RAVCZIP_HAVE_ELF_H 1
#endif
#endif

namespace {

#if defined(RAVCZIP_HAVE_ELF_H) && defined(RAVCZIP_SHARED_LIBRARY_PATH)

// Copies the bytes instead of casting a pointer into the file, so the offset needs no alignment.
// The bounds check subtracts after the first comparison and cannot wrap: in a file of 100 bytes,
// offset 98 leaves 2, too few for a 4-byte T.
template <typename T>
bool ReadAt(const std::vector<char>& file, uint64_t offset, T* out) {
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::copy_n(file.data() + offset, sizeof(T), reinterpret_cast<char*>(out));
    return true;
}

// Defined global or weak symbols of the .dynsym section, or an error text.
template <typename Ehdr, typename Shdr, typename Sym>
bool DefinedDynamicSymbols(const std::vector<char>& file, std::set<std::string>* names,
                           std::string* error) {
    Ehdr eh;
    // The comma expression stores the error text and then yields false as the result.
    if (!ReadAt(file, 0, &eh)) return *error = "short ELF header", false;
    for (uint16_t i = 0; i < eh.e_shnum; ++i) {
        Shdr sh;
        if (!ReadAt(file, eh.e_shoff + static_cast<uint64_t>(i) * eh.e_shentsize, &sh)) {
            return *error = "short section header", false;
        }
        if (sh.sh_type != SHT_DYNSYM) continue;
        Shdr strtab;
        // For a symbol table, sh_link is the index of the section that holds its names.
        if (!ReadAt(file, eh.e_shoff + static_cast<uint64_t>(sh.sh_link) * eh.e_shentsize, &strtab)) {
            return *error = "short string table header", false;
        }
        // Entry 0 of an ELF symbol table is reserved and names nothing.
        for (uint64_t k = 1; k < sh.sh_size / sizeof(Sym); ++k) {
            Sym sym;
            if (!ReadAt(file, sh.sh_offset + k * sizeof(Sym), &sym)) return *error = "short symbol", false;
            // The upper four bits of st_info hold the binding, the lower four the type. Undefined
            // symbols are imports from other libraries and do not count as exports.
            unsigned bind = sym.st_info >> 4;
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            uint64_t at = strtab.sh_offset + sym.st_name;
            if (at >= file.size()) return *error = "symbol name out of range", false;
            names->insert(std::string(file.data() + at));
        }
        return true;
    }
    return *error = "no .dynsym section", false;
}

TEST(SharedLibrary, ExportsExactlyTheSevenFunctions) {
    std::ifstream in(RAVCZIP_SHARED_LIBRARY_PATH, std::ios::binary);
    ASSERT_TRUE(in) << "cannot open " << RAVCZIP_SHARED_LIBRARY_PATH;
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The literal is split because a hex escape takes as many hex digits as follow, and E is one
    // of them.
    if (file.size() < EI_NIDENT || std::string(file.data(), 4) != "\x7f" "ELF") {
        GTEST_SKIP() << "not an ELF file";
    }
    std::set<std::string> names;
    std::string error;
    // The class byte decides which record layouts apply, since 32-bit and 64-bit headers and
    // symbols differ in size and field order.
    bool ok = file[EI_CLASS] == ELFCLASS64
                  ? DefinedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file, &names, &error)
                  : DefinedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file, &names, &error);
    ASSERT_TRUE(ok) << error;
    const std::set<std::string> expected = {"CZIPInitialize",   "CZIPFinalize",      "CZIPDoAction",
                                            "CZIPDoActionEx",   "CZIPGetSizeBuffer", "CZIPGetBuffer",
                                            "CZIPGetLastError"};
    // Comparing sets fails in both directions, for a missing function and for an extra symbol.
    EXPECT_EQ(names, expected);
}

#else

TEST(SharedLibrary, ExportsExactlyTheSevenFunctions) {
    GTEST_SKIP() << "the symbol table is read only from ELF shared libraries";
}

#endif

}  // namespace
