// A small program for the chip that is not Vorn's firmware: at `main` it sets UART0 (or UART1)
// to 8N1 with its FIFOs off, sends kPlainGreeting by polling UTRSTAT, then loops. Written as an ELF
// executable with one code segment at the image base and a symbol table holding `main` only.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace vorn::testing {

inline constexpr char kPlainGreeting[] = "hola, otro programa\n";

// The ELF header of a 32-bit little-endian ARM executable, its tables left to the caller.
inline Elf32_Ehdr arm_executable_header() {
    Elf32_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS32;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_ARM;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof eh;
    eh.e_phentsize = sizeof(Elf32_Phdr);
    eh.e_shentsize = sizeof(Elf32_Shdr);
    return eh;
}

// An executable of `text` (code, then any data) at the image base, `main` its first
// `code_size` bytes.
inline std::filesystem::path write_arm_image(const std::filesystem::path &path,
                                             std::vector<uint8_t> text, uint32_t code_size) {
    constexpr uint32_t kBase = 0x0C100000;
    text.resize((text.size() + 3) & ~size_t(3));

    const char strtab[] = "\0main";
    const char shstrtab[] = "\0.text\0.symtab\0.strtab\0.shstrtab";
    const Elf32_Sym symbols[2] = {{},
                                  {1, kBase, code_size, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 0, 1}};
    const uint32_t text_off = 0x100, symtab_off = text_off + uint32_t(text.size());
    const uint32_t strtab_off = symtab_off + sizeof symbols;
    const uint32_t shstrtab_off = strtab_off + sizeof strtab;
    const uint32_t shoff = (shstrtab_off + sizeof shstrtab + 3) & ~3u;

    std::vector<uint8_t> out(shoff + 5 * sizeof(Elf32_Shdr));
    const auto put = [&](uint32_t at, const void *data, size_t size) {
        std::memcpy(out.data() + at, data, size);
    };
    Elf32_Ehdr eh = arm_executable_header();
    eh.e_entry = kBase;
    eh.e_phoff = sizeof eh;
    eh.e_shoff = shoff;
    eh.e_phnum = 1;
    eh.e_shnum = 5;
    eh.e_shstrndx = 4;
    put(0, &eh, sizeof eh);
    Elf32_Phdr ph{};
    ph.p_type = PT_LOAD;
    ph.p_offset = text_off;
    ph.p_vaddr = ph.p_paddr = kBase;
    ph.p_filesz = ph.p_memsz = uint32_t(text.size());
    ph.p_flags = PF_R | PF_X;
    ph.p_align = 4;
    put(sizeof eh, &ph, sizeof ph);
    put(text_off, text.data(), text.size());
    put(symtab_off, symbols, sizeof symbols);
    put(strtab_off, strtab, sizeof strtab);
    put(shstrtab_off, shstrtab, sizeof shstrtab);
    const Elf32_Shdr sections[5] = {
        {},
        {1, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, kBase, text_off, uint32_t(text.size()), 0, 0,
         4, 0},
        {7, SHT_SYMTAB, 0, 0, symtab_off, sizeof symbols, 3, 1, 4, sizeof(Elf32_Sym)},
        {15, SHT_STRTAB, 0, 0, strtab_off, sizeof strtab, 0, 0, 1, 0},
        {23, SHT_STRTAB, 0, 0, shstrtab_off, sizeof shstrtab, 0, 0, 1, 0},
    };
    put(shoff, sections, sizeof sections);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
    return path;
}

// On UART1 instead, its base one add away (UFCON left at its reset value, no FIFOs).
inline std::filesystem::path write_plain_image(const std::filesystem::path &path,
                                               bool on_uart1 = false) {
    uint32_t code[] = {
        0xE3A0161D, // mov  r1, #0x01D00000       UART0
        0xE3A02003, // mov  r2, #3
        0xE5812000, // str  r2, [r1, #0x00]       ULCON0: 8 bits, no parity, 1 stop bit
        0xE3A02000, // mov  r2, #0
        0xE5812008, // str  r2, [r1, #0x08]       UFCON0: no FIFOs
        0xE3A02004, // mov  r2, #4
        0xE5812004, // str  r2, [r1, #0x04]       UCON0: transmit by polling
        0xE3A02003, // mov  r2, #3
        0xE5812028, // str  r2, [r1, #0x28]       UBRDIV0
        0xE28F3020, // add  r3, pc, #0x20         the text
        0xE4D30001, // next: ldrb r0, [r3], #1
        0xE3500000, //       cmp  r0, #0
        0x0A000004, //       beq  done
        0xE5912010, // wait: ldr  r2, [r1, #0x10]  UTRSTAT0
        0xE3120002, //       tst  r2, #2           transmit holding register empty
        0x0AFFFFFC, //       beq  wait
        0xE5C10020, //       strb r0, [r1, #0x20]  UTXH0
        0xEAFFFFF7, //       b    next
        0xEAFFFFFE, // done: b    done
    };
    if (on_uart1) {
        const uint32_t uart1[] = {
            0xE2811901, // add  r1, r1, #0x4000     UART1
            0xE3A02003, // mov  r2, #3
            0xE5812000, // str  r2, [r1, #0x00]       ULCON1: 8 bits, no parity, 1 stop bit
            0xE1A00000, // nop
        };
        std::memcpy(code + 1, uart1, sizeof uart1);
    }
    std::vector<uint8_t> text(sizeof code + sizeof kPlainGreeting);
    std::memcpy(text.data(), code, sizeof code);
    std::memcpy(text.data() + sizeof code, kPlainGreeting, sizeof kPlainGreeting);

    return write_arm_image(path, std::move(text), sizeof code);
}

// An executable whose `main` is these ARM instructions.
inline std::filesystem::path write_code_image(const std::filesystem::path &path,
                                              const std::vector<uint32_t> &code) {
    std::vector<uint8_t> text(code.size() * 4);
    std::memcpy(text.data(), code.data(), text.size());
    return write_arm_image(path, std::move(text), uint32_t(text.size()));
}

} // namespace vorn::testing
