// Renders an SVG picture into a Windows .ico file with one image per size asked for (default
// 16, 32 and 48 pixels; 32-bit colour with alpha, plus the 1-bit mask older Windows versions
// draw with). The .ico files are committed; scripts/make-icons.sh makes all of them again
// after an SVG changes:
//
//   make_icon PICTURE.svg OUT.ico [SIZE...]
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Appends the low 16 bits of `v`, low byte first, the order the icon format stores its numbers in:
// 0x1234 becomes 34 12. Higher bits are dropped.
void put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// Low half first, so together with put16 the four bytes come out little-endian: 40 becomes 28 00
// 00 00.
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One icon image: BITMAPINFOHEADER, bottom-up BGRA rows, then the AND mask.
std::vector<unsigned char> dib(const QImage& image) {
    // The width serves as the height too, so the image must be square.
    const int size = image.width();
    std::vector<unsigned char> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2));  // colour rows and mask rows
    put16(out, 1);
    put16(out, 32);
    // Compression, image size, both resolutions and both colour counts stay zero. These 24 bytes
    // complete the 40 that the first field announces.
    for (int i = 0; i < 6; ++i) put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const QRgb p = image.pixel(x, y);
            out.push_back(static_cast<unsigned char>(qBlue(p)));
            out.push_back(static_cast<unsigned char>(qGreen(p)));
            out.push_back(static_cast<unsigned char>(qRed(p)));
            out.push_back(static_cast<unsigned char>(qAlpha(p)));
        }
    }
    // Mask rows hold one bit per pixel and are padded to whole 32-bit words: 16 pixels take 4
    // bytes, 48 take 8. The colour rows need no padding, as each of their pixels is already 4
    // bytes.
    const int maskStride = ((size + 31) / 32) * 4;
    for (int y = size - 1; y >= 0; --y) {
        std::vector<unsigned char> row(static_cast<std::size_t>(maskStride), 0);
        for (int x = 0; x < size; ++x) {
            // A set mask bit means transparent, and the leftmost pixel is the highest bit: x = 10
            // sets 0x20 in byte 1. One bit cannot hold partial alpha, so the cut is at half.
            if (qAlpha(image.pixel(x, y)) < 128)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before the arguments are counted, since Qt removes the options it recognises from argc
    // and argv.
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icon PICTURE.svg OUT.ico [SIZE...]\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "make_icon: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<int> sizes{16, 32, 48};
    // Sizes on the command line replace the defaults rather than add to them.
    if (argc > 3) sizes.clear();
    for (int i = 3; i < argc; ++i) {
        // Text that is no number reads as 0 and so fails the range check below.
        const int size = std::atoi(argv[i]);
        if (size < 1 || size > 256) {
            std::fprintf(stderr, "make_icon: size %s is not between 1 and 256\n", argv[i]);
            return 2;
        }
        sizes.push_back(size);
    }
    std::vector<std::vector<unsigned char>> images;
    for (int size : sizes) {
        QImage image(size, size, QImage::Format_ARGB32);
        // A new QImage has uninitialised pixels, and whatever the picture leaves unpainted must be
        // transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        // Painting has to be finished before dib reads the pixels.
        painter.end();
        images.push_back(dib(image));
    }
    std::vector<unsigned char> out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, static_cast<unsigned>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: at 54 for three
    // images.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<unsigned char>(sizes[i] & 0xFF));  // 256 is written as 0
        out.push_back(static_cast<unsigned char>(sizes[i] & 0xFF));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        // A 16-pixel image takes 40 + 1024 + 64 = 1128 bytes, so after a first one at 54 the next
        // starts at 1182.
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    // Must keep the order of the entries above, whose offsets assume it.
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size())) !=
            static_cast<qint64>(out.size())) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
