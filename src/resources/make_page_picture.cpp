// Writes page_picture.bmp, the property page's picture (bitmap 113): 73 x 50 pixels,
// 8 bits per pixel with a 256-colour palette. A noisy waveform on the left turns into a
// clean one on the right over a dark blue ground. Run once; the output is committed.
//   c++ -std=c++20 -O2 make_page_picture.cpp -o make_page_picture && ./make_page_picture
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

}  // namespace

int main(int argc, char** argv) {
    const int width = 73, height = 50, stride = (width + 3) / 4 * 4;
    const uint32_t palette = 256 * 4, pixels = stride * height;
    const uint32_t offset = 14 + 40 + palette;

    // Palette: 0-127 a ramp of ground blues, 128-255 a ramp from grey to bright green.
    std::vector<uint8_t> colours;
    for (int i = 0; i < 256; ++i) {
        int r, g, b;
        if (i < 128) {
            r = i / 8;
            g = i / 4;
            b = 48 + i;
        } else {
            int k = i - 128;
            r = 160 - k;
            g = 160 + k * 95 / 127;
            b = 160 - k;
        }
        colours.insert(colours.end(), {uint8_t(b), uint8_t(g), uint8_t(r), 0});
    }

    std::vector<uint8_t> image(pixels, 0);
    uint32_t seed = 0x1234567u;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 24) % 9) - 4;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image[y * stride + x] = uint8_t(y * 127 / (height - 1));
    for (int x = 0; x < width; ++x) {
        double t = double(x) / (width - 1);
        int clean = int(std::lround(height / 2.0 + 14.0 * std::sin(2.0 * M_PI * 2.5 * t)));
        int amount = int(std::lround((1.0 - t) * 1.6 * noise()));
        int y = clean + amount;
        if (y < 1) y = 1;
        if (y > height - 2) y = height - 2;
        uint8_t colour = uint8_t(128 + int(t * 127));
        for (int dy = -1; dy <= 1; ++dy) image[(y + dy) * stride + x] = colour;
    }

    std::vector<uint8_t> file;
    file.push_back('B');
    file.push_back('M');
    Put32(file, offset + pixels);
    Put32(file, 0);
    Put32(file, offset);
    Put32(file, 40);  // information header
    Put32(file, width);
    Put32(file, height);  // bottom-up rows
    Put16(file, 1);
    Put16(file, 8);
    Put32(file, 0);  // no compression
    Put32(file, pixels);
    Put32(file, 2835);  // 72 dots per inch
    Put32(file, 2835);
    Put32(file, 256);
    Put32(file, 0);
    file.insert(file.end(), colours.begin(), colours.end());
    for (int y = height - 1; y >= 0; --y)
        file.insert(file.end(), image.begin() + y * stride, image.begin() + (y + 1) * stride);

    const char* path = argc > 1 ? argv[1] : "page_picture.bmp";
    FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size()) return 1;
    return std::fclose(f) == 0 ? 0 : 1;
}
