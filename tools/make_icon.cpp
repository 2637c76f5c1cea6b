// grimbolya-icon SIZE FILE.png: the game's icon, drawn by its own drawing
// primitives: a worm's discs on the black field and an apple before it.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/renderer/canvas.h"
#include "platform/renderer/image.h"

namespace {

// Writes the image as 8-bit RGBA and returns false when the file cannot be opened, set up or
// closed.
bool writePng(const renderer::Framebuffer& image, const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A null png leaves info null too, so one test covers both; setjmp gives 0 on the first pass.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(image.width) * 4);
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.at(x, y);
            png_byte* out = &row[static_cast<size_t>(x) * 4];
            // Pixels are packed as alpha, red, green, blue from the top byte down, while the PNG
            // row wants red first: 0xFFFF0000 becomes FF 00 00 FF.
            out[0] = static_cast<png_byte>(p >> 16);
            out[1] = static_cast<png_byte>(p >> 8);
            out[2] = static_cast<png_byte>(p);
            out[3] = static_cast<png_byte>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what is still buffered, so a failed write may show only here.
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count and text that is no number both give 0, which the range check
    // refuses; past it, argv[2] exists.
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: grimbolya-icon SIZE FILE.png (SIZE from 16 to 1024)\n");
        return 2;
    }
    // Drawn on a 64-pixel grid of the game's 10-pixel cells, scaled to the size.
    renderer::Framebuffer icon;
    renderer::resize(icon, size, size);
    const renderer::Canvas canvas(icon);
    // At size 128, k is 2: the tail's centre (12, 44) lands on (24, 88) with radius 10.
    const double k = size / 64.0;
    renderer::clear(canvas, 0xFF000000u);
    renderer::drawBox(canvas, 0, 0, size - 1, size - 1, 0xFFFFFFFFu);
    const double r = 5 * k;
    // Neighbouring centres lie 10 units apart, twice the radius, so the discs just touch. The
    // apple's centre is 12 from the head's, which leaves a gap of 2.
    const double cells[][2] = {{12, 44}, {22, 44}, {32, 44}, {32, 34}, {32, 24}, {42, 24}};
    for (size_t i = 0; i < 6; ++i) {
        const uint32_t colour = i == 0 ? 0xFF00FF00u : i == 5 ? 0xFFFF0000u : 0xFFFFFFFFu;  // tail ... head
        renderer::fillCircle(canvas, cells[i][0] * k, cells[i][1] * k, r, colour);
    }
    renderer::fillCircle(canvas, 54 * k, 24 * k, r, 0xFFFF0000u);  // the apple ahead
    if (!writePng(icon, argv[2])) {
        std::fprintf(stderr, "grimbolya-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
