#include "platform/PngEncoder.h"

#include <QImage>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void appendUint32(QByteArray &out, std::uint32_t value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void appendChunk(QByteArray &out, const char type[4], const QByteArray &data) {
    appendUint32(out, std::uint32_t(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    // The chunk's CRC covers its type and data, and is zlib's.
    const auto covered = reinterpret_cast<const Bytef *>(out.constData() + start);
    appendUint32(out, std::uint32_t(crc32(0, covered, uInt(out.size() - start))));
}

// The Paeth predictor of the PNG filters.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// One row filtered with `type` (0 none, 1 sub, 2 up, 4 paeth) into `out`, its type
// byte first; the sum of the filtered bytes read as signed.
long filterRow(std::uint8_t *out, int type, const std::uint8_t *row, const std::uint8_t *above,
               int bytes, int bpp) {
    *out++ = std::uint8_t(type);
    long sum = 0;
    for (int i = 0; i < bytes; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = above ? above[i] : 0;
        const int c = above && i >= bpp ? above[i - bpp] : 0;
        int predicted = 0;
        switch (type) {
        case 1:
            predicted = a;
            break;
        case 2:
            predicted = b;
            break;
        case 4:
            predicted = paeth(a, b, c);
            break;
        default:
            break;
        }
        const std::uint8_t value = std::uint8_t(row[i] - predicted);
        out[i] = value;
        sum += std::abs(int(std::int8_t(value)));
    }
    return sum;
}

// The zlib stream PNG keeps its pixels in, at the best compression, with a window no
// larger than the data needs.
QByteArray deflated(const QByteArray &data) {
    int windowBits = 9;
    while (windowBits < 15 && (qsizetype(1) << windowBits) < data.size())
        ++windowBits;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = out.size() - qsizetype(stream.avail_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return {};
    out.truncate(written);
    return out;
}

} // namespace

QByteArray PngEncoder::encode(const QImage &source) {
    if (source.isNull())
        return {};
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    const int width = image.width(), height = image.height();
    bool grey = true;
    for (int y = 0; y < height && grey; ++y) {
        const std::uint8_t *p = image.constScanLine(y);
        for (int x = 0; x < width; ++x, p += 4)
            if (p[3] != 0 && (p[0] != p[1] || p[1] != p[2])) {
                grey = false;
                break;
            }
    }
    // Pixels as they go into the file: grey and alpha, or red, green, blue and alpha.
    // A fully transparent pixel's colour is never seen; it takes its row's last one so
    // that it packs.
    const int bpp = grey ? 2 : 4;
    const int rowBytes = width * bpp;
    std::vector<std::uint8_t> pixels(std::size_t(rowBytes) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *p = image.constScanLine(y);
        std::uint8_t *out = pixels.data() + std::size_t(y) * rowBytes;
        std::uint8_t last[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x, p += 4, out += bpp) {
            const bool seen = p[3] != 0;
            if (seen) {
                last[0] = p[0];
                last[1] = p[1];
                last[2] = p[2];
            }
            if (grey) {
                out[0] = last[0];
                out[1] = p[3];
            } else {
                out[0] = last[0];
                out[1] = last[1];
                out[2] = last[2];
                out[3] = p[3];
            }
        }
    }
    // Per row the usual choice of filter: the one whose bytes, read as signed, sum
    // smallest.
    QByteArray filtered((rowBytes + 1) * qsizetype(height), Qt::Uninitialized);
    std::vector<std::uint8_t> trial(std::size_t(rowBytes) + 1);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = pixels.data() + std::size_t(y) * rowBytes;
        const std::uint8_t *above = y > 0 ? row - rowBytes : nullptr;
        auto *out = reinterpret_cast<std::uint8_t *>(filtered.data()) +
                    std::size_t(y) * std::size_t(rowBytes + 1);
        long best = filterRow(out, 0, row, above, rowBytes, bpp);
        for (int type : {1, 2, 4}) {
            const long sum = filterRow(trial.data(), type, row, above, rowBytes, bpp);
            if (sum < best) {
                best = sum;
                std::copy(trial.begin(), trial.end(), out);
            }
        }
    }
    const QByteArray compressed = deflated(filtered);
    if (compressed.isEmpty())
        return {};

    QByteArray header;
    appendUint32(header, std::uint32_t(width));
    appendUint32(header, std::uint32_t(height));
    header.append(char(8));            // bits per sample
    header.append(char(grey ? 4 : 6)); // grey and alpha, or colour and alpha
    header.append(char(0));            // deflate
    header.append(char(0));            // adaptive filtering
    header.append(char(0));            // not interlaced

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(8 + 25 + 12 + compressed.size() + 12);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}
