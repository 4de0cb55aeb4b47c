// vorn-assets: the firmware's preset samples and screens, generated on the host. The screens
// are drawn in the font read from the firmware image; the sounds are synthesised, the same
// bytes on every run.
#include <cstdio>
#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>

#include "board/assets/asset_loader.h"
#include "board/assets/preset_layout.h"
#include "board/devices/panel.h"
#include "tools/assets/bmp_writer.h"
#include "tools/assets/font.h"
#include "tools/assets/screens.h"
#include "tools/assets/sounds.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn::assets;

// Filled by CLI11 through references in main, then only read by generate.
struct Options {
    std::string elf;
    std::string out;
    // Empty when the option is not given, and then no previews are made.
    std::string preview; // PNGs of the screens as the panel shows them
    bool quiet = false;
};

// Two digits with a leading zero, so track 3 becomes track03.raw.
std::string sample_name(unsigned track) {
    char name[32];
    std::snprintf(name, sizeof name, "track%02u.raw", track);
    return name;
}

// What the board's loader puts in SDRAM, as records a start-up copies from the flash
// (vorn-flash.bin): each a little-endian address and length, the bytes padded to a word;
// an address of 0 ends them.
void write_pack(const fs::path &out) {
    std::vector<uint8_t> pack;
    const auto word = [&pack](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            pack.push_back(uint8_t(v >> (8 * i)));
    };
    vorn::load_assets(vorn::default_assets(out.string()),
                      [&](uint32_t address, const void *data, uint32_t size) {
                          word(address);
                          word(size);
                          const auto *bytes = static_cast<const uint8_t *>(data);
                          pack.insert(pack.end(), bytes, bytes + size);
                          pack.resize((pack.size() + 3) & ~size_t(3), 0);
                      });
    word(0);
    word(0);
    write_file((out / "preset.pack").string(), pack);
}

int generate(const Options &opt) {
    const Font font = Font::from_image(vorn::ElfImage::load(opt.elf));
    const fs::path out(opt.out);
    fs::create_directories(out / "samples");
    fs::create_directories(out / "screens");
    if (!opt.preview.empty())
        fs::create_directories(opt.preview);

    for (unsigned track = 0; track < kTracks; ++track) {
        if (kPresetSlots[track].empty())
            continue;
        const fs::path path = out / "samples" / sample_name(track);
        write_file(path.string(), preset_sample(track));
        if (!opt.quiet)
            std::printf("%s  %s, %u bytes\n", path.c_str(),
                        std::string(kPresetSlots[track].name).c_str(), kPresetSlots[track].length);
    }
    for (unsigned s = 0; s < kScreens; ++s) {
        const Canvas canvas = draw_screen(Screen(s), font);
        const std::string name(kScreenNames[s]);
        const fs::path path = out / "screens" / (name + ".bmp");
        write_file(path.string(), encode_bmp4(canvas.pixels(), canvas.width(), canvas.height()));
        if (!opt.quiet)
            std::printf("%s\n", path.c_str());
        if (!opt.preview.empty()) {
            // The firmware shows palette index v as panel level 15 - v.
            std::vector<uint8_t> levels(canvas.pixels().size());
            for (size_t i = 0; i < levels.size(); ++i)
                levels[i] = uint8_t(15 - canvas.pixels()[i]);
            vorn::Panel panel(canvas.width(), canvas.height());
            panel.show(levels);
            panel.write_png((fs::path(opt.preview) / (name + ".png")).string(), 2);
        }
    }
    write_pack(out);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"vorn-assets: the preset samples and screens the Vorn firmware expects"};
    Options opt;
    // ExistingFile makes a wrong path a usage error during parsing, before generate runs.
    app.add_option("--elf", opt.elf, "Firmware image (ELF), for its font")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--out", opt.out, "Directory for samples/ and screens/")->required();
    app.add_option("--preview", opt.preview,
                   "Also write the screens as PNG pictures of the panel to this directory");
    app.add_flag("-q,--quiet", opt.quiet, "Print nothing but errors");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 reports --help through this exception too. exit prints the help or the error and
        // returns the matching status, which is 0 for help.
        return app.exit(e);
    }
    // The font, file and sample errors arrive here as exceptions; they become one line on stderr
    // and exit status 1.
    try {
        return generate(opt);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vorn-assets: error: %s\n", e.what());
        return 1;
    }
}
