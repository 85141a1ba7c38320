// What the codec_trelwa file itself carries: the manifest, its exports and its dependencies, read from the ELF.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class ElfFile {
public:
    explicit ElfFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!valid()) return;
        Elf64_Ehdr header;
        std::memcpy(&header, bytes_.data(), sizeof header);
        sections_.resize(header.e_shnum);
        std::memcpy(sections_.data(), bytes_.data() + header.e_shoff, sections_.size() * sizeof(Elf64_Shdr));
        section_names_ = bytes_.data() + sections_[header.e_shstrndx].sh_offset;
    }

    bool valid() const
    {
        return bytes_.size() >= sizeof(Elf64_Ehdr) && std::memcmp(bytes_.data(), ELFMAG, SELFMAG) == 0 &&
               bytes_[EI_CLASS] == ELFCLASS64;
    }

    const Elf64_Shdr* section(const std::string& name) const
    {
        for (const Elf64_Shdr& s : sections_) {
            if (name == section_names_ + s.sh_name) return &s;
        }
        return nullptr;
    }

    std::string contents(const Elf64_Shdr& s) const
    {
        return std::string(bytes_.data() + s.sh_offset, s.sh_size);
    }

    // Names of the dynamic symbols the file defines with global or weak binding: what it exports.
    std::vector<std::string> exported_symbols() const
    {
        std::vector<std::string> names;
        const Elf64_Shdr* dynsym = section(".dynsym");
        const Elf64_Shdr* dynstr = section(".dynstr");
        if (dynsym == nullptr || dynstr == nullptr) return names;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes_.data() + dynsym->sh_offset);
        for (std::size_t i = 0; i < dynsym->sh_size / sizeof(Elf64_Sym); ++i) {
            const int binding = ELF64_ST_BIND(symbols[i].st_info);
            if (symbols[i].st_shndx != SHN_UNDEF &&
                (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE)) {
                names.emplace_back(bytes_.data() + dynstr->sh_offset + symbols[i].st_name);
            }
        }
        return names;
    }

    std::vector<std::string> needed() const
    {
        std::vector<std::string> libraries;
        const Elf64_Shdr* dynamic = section(".dynamic");
        const Elf64_Shdr* dynstr = section(".dynstr");
        if (dynamic == nullptr || dynstr == nullptr) return libraries;
        const auto* entries = reinterpret_cast<const Elf64_Dyn*>(bytes_.data() + dynamic->sh_offset);
        for (std::size_t i = 0; i < dynamic->sh_size / sizeof(Elf64_Dyn) && entries[i].d_tag != DT_NULL; ++i) {
            if (entries[i].d_tag == DT_NEEDED) {
                libraries.emplace_back(bytes_.data() + dynstr->sh_offset + entries[i].d_un.d_val);
            }
        }
        return libraries;
    }

private:
    std::vector<char> bytes_;
    std::vector<Elf64_Shdr> sections_;
    const char* section_names_ = nullptr;
};

TEST(ModuleFile, ManifestIsOneLineInASectionThatIsNeverLoaded)
{
    const ElfFile file(TRELWA_MODULE_PATH);
    ASSERT_TRUE(file.valid());
    const Elf64_Shdr* manifest = file.section(".vel_manifest");
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->sh_type, static_cast<Elf64_Word>(SHT_PROGBITS));
    EXPECT_EQ(manifest->sh_flags & SHF_ALLOC, 0u) << "the manifest must not be mapped";
    EXPECT_EQ(manifest->sh_addr, 0u);
    EXPECT_EQ(file.contents(*manifest), "codec_trelwa,,22.0_3.1.10\n");
}

// The constructor hands the host the record, so the file exports nothing; in particular the codec inside stays
// private, and binds to itself even in a program that carries another copy of it.
TEST(ModuleFile, ExportsNothingAndLeavesTheHostToWhoeverOpensIt)
{
    const ElfFile file(TRELWA_MODULE_PATH);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(file.exported_symbols(), std::vector<std::string>{});
    for (const std::string& library : file.needed()) {
        EXPECT_EQ(library.find("velhost"), std::string::npos) << "the module must not pull in a host: " << library;
    }
}

}  // namespace
