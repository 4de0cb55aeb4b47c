// Writes the fuzzers' generated seed inputs: small ARM images in the shapes the loader takes
// and refuses, a small 4-bit BMP, short sound files in a few formats for the sample loader
// (each behind the byte that picks the track), a command line of NUL-separated arguments.
// Usage: make_seeds OUT_DIR
#include <elf.h>
#include <unistd.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void save(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error(path.string() + ": cannot write");
}

template <typename T> void put(std::vector<uint8_t> &out, size_t at, const T &value) {
    if (out.size() < at + sizeof value)
        out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

struct Segment {
    uint32_t address, file_size, mem_size, flags;
};

// An executable for the ARM with the given segments (the first holds the code, `main`), a
// symbol table and section names: what the board needs of an image, and no more.
std::vector<uint8_t> arm_image(const std::vector<Segment> &segments) {
    const uint32_t code[] = {0xE3A00000, 0xE12FFF1E}; // mov r0, #0; bx lr
    const char strtab[] = "\0main\0_ZL5ticks\0";
    const char shstrtab[] = "\0.text\0.symtab\0.strtab\0.shstrtab\0.recording\0";
    const uint32_t phoff = sizeof(Elf32_Ehdr), text_off = 0x100;
    const uint32_t symtab_off = text_off + sizeof code;
    const uint32_t strtab_off = symtab_off + 3 * sizeof(Elf32_Sym);
    const uint32_t shstrtab_off = strtab_off + sizeof strtab;
    const uint32_t shoff = (shstrtab_off + sizeof shstrtab + 3) & ~3u;

    std::vector<uint8_t> out;
    Elf32_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS32;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_ARM;
    eh.e_version = EV_CURRENT;
    eh.e_entry = segments.at(0).address;
    eh.e_phoff = phoff;
    eh.e_shoff = shoff;
    eh.e_ehsize = sizeof(Elf32_Ehdr);
    eh.e_phentsize = sizeof(Elf32_Phdr);
    eh.e_phnum = uint16_t(segments.size());
    eh.e_shentsize = sizeof(Elf32_Shdr);
    // Memory reserved without contents (a second segment with no file bytes) has its section,
    // as the recording buffers do: the board grants the firmware writes there.
    const bool reserves = segments.size() > 1 && segments[1].file_size == 0;
    eh.e_shnum = reserves ? 6 : 5;
    eh.e_shstrndx = 4;
    put(out, 0, eh);
    for (size_t i = 0; i < segments.size(); ++i) {
        const Segment &s = segments[i];
        Elf32_Phdr ph{};
        ph.p_type = PT_LOAD;
        ph.p_offset = s.file_size ? text_off : 0;
        ph.p_vaddr = ph.p_paddr = s.address;
        ph.p_filesz = s.file_size;
        ph.p_memsz = s.mem_size;
        ph.p_flags = s.flags;
        ph.p_align = 4;
        put(out, phoff + i * sizeof ph, ph);
    }
    put(out, text_off, code);
    const Elf32_Sym symbols[3] = {
        {},
        {1, segments[0].address, sizeof code, ELF32_ST_INFO(STB_GLOBAL, STT_FUNC), 0, 1},
        {6, segments[0].address + 4, 4, ELF32_ST_INFO(STB_LOCAL, STT_OBJECT), 0, 1},
    };
    put(out, symtab_off, symbols);
    put(out, strtab_off, strtab);
    put(out, shstrtab_off, shstrtab);
    const Elf32_Shdr sections[6] = {
        {},
        {1, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, segments[0].address, text_off, sizeof code, 0,
         0, 4, 0},
        {7, SHT_SYMTAB, 0, 0, symtab_off, sizeof symbols, 3, 1, 4, sizeof(Elf32_Sym)},
        {15, SHT_STRTAB, 0, 0, strtab_off, sizeof strtab, 0, 0, 1, 0},
        {23, SHT_STRTAB, 0, 0, shstrtab_off, sizeof shstrtab, 0, 0, 1, 0},
        {33, SHT_NOBITS, SHF_ALLOC | SHF_WRITE, reserves ? segments[1].address : 0, 0,
         reserves ? segments[1].mem_size : 0, 0, 0, 4, 0},
    };
    for (unsigned i = 0; i < eh.e_shnum; ++i)
        put(out, shoff + i * sizeof(Elf32_Shdr), sections[i]);
    return out;
}

void write_images(const fs::path &dir) {
    constexpr uint32_t kRX = PF_R | PF_X, kRW = PF_R | PF_W;
    save(dir / "sdram.elf", arm_image({{0x0C100000, 8, 8, kRX}}));
    save(dir / "sram.elf", arm_image({{0x10000000, 8, 8, kRX}}));
    save(dir / "reserved.elf",
         arm_image({{0x0C100000, 8, 0x40, kRX | PF_W}, {0x0C000000, 0, 0x1000, kRW}}));
    save(dir / "outside.elf", arm_image({{0x0C7F0000, 8, 8, kRX}}));
}

// A 4-bit bottom-up BMP with a 16-grey palette.
std::vector<uint8_t> bmp(int32_t width, int32_t height) {
    const uint32_t row = ((uint32_t(width) + 1) / 2 + 3) & ~3u;
    const uint32_t offset = 14 + 40 + 64, size = offset + row * uint32_t(height);
    std::vector<uint8_t> out(size, 0);
    out[0] = 'B';
    out[1] = 'M';
    put(out, 2, size);
    put(out, 10, offset);
    put(out, 14, uint32_t(40));
    put(out, 18, width);
    put(out, 22, height);
    put(out, 26, uint16_t(1));
    put(out, 28, uint16_t(4));
    for (uint32_t i = 0; i < 16; ++i)
        put(out, 54 + 4 * i, uint32_t(0x111111 * i));
    for (uint32_t i = offset; i < size; ++i)
        out[i] = uint8_t(i * 37);
    return out;
}

void write_screens(const fs::path &dir) {
    save(dir / "small.bmp", bmp(16, 16));
    save(dir / "full.bmp", bmp(320, 240));
}

// A short tone in the given format, read back as bytes, behind the byte picking the track.
std::vector<uint8_t> sound(int format, int channels, int rate, int frames, uint8_t track) {
    const fs::path tmp = fs::temp_directory_path() / ("vorn-seed-" + std::to_string(getpid()));
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    SNDFILE *f = sf_open(tmp.c_str(), SFM_WRITE, &info);
    if (!f)
        throw std::runtime_error(std::string("libsndfile: ") + sf_strerror(nullptr));
    std::vector<float> samples(size_t(frames) * size_t(channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(double(i / size_t(channels)) * 0.2));
    sf_writef_float(f, samples.data(), frames);
    sf_close(f);
    std::ifstream in(tmp, std::ios::binary);
    std::vector<uint8_t> out{track};
    out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(tmp);
    return out;
}

void write_sounds(const fs::path &dir) {
    save(dir / "pcm16-mono-16k.wav", sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000, 400, 1));
    save(dir / "float-stereo-44k.wav", sound(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 300, 9));
    save(dir / "u8-3ch-8k.wav", sound(SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 3, 8000, 300, 12));
    save(dir / "pcm24-aiff.aiff", sound(SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 22050, 200, 15));
    save(dir / "flac.flac", sound(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 32000, 500, 0));
    save(dir / "empty-track.wav", sound(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 16000, 50, 3));
    // Raw frames of exactly the closed hat's length (track 9: 4920 bytes).
    std::vector<uint8_t> raw(1 + 4920, 0);
    raw[0] = 0x10 | 9;
    save(dir / "track09.raw", raw);
}

// Arguments split at NULs, holding line feeds (the committed command lines are text, a line
// an argument).
void write_command_lines(const fs::path &dir) {
    const std::string args("run\0--sample\0ab\nx=y\0--screen\0menu=a\nb.bmp\0", 42);
    save(dir / "line-feeds", std::vector<uint8_t>(args.begin(), args.end()));
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUT_DIR\n");
        return 2;
    }
    try {
        const fs::path out = argv[1];
        for (const char *target : {"elf_image", "bmp_screen", "wav_sample", "cli_values"})
            fs::create_directories(out / target);
        write_images(out / "elf_image");
        write_screens(out / "bmp_screen");
        write_sounds(out / "wav_sample");
        write_command_lines(out / "cli_values");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
