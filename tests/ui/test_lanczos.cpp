// Our Lanczos-3 resampler: invariants that any correct resampler keeps, and agreement with
// ImageMagick's Lanczos filter on a small committed pattern (tests/data/lanczos/).
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "lanczos.h"

using namespace steadix;

namespace {

QString fixture(const char16_t* name) {
    return QDir(QStringLiteral(STEADIX_TEST_DATA_DIR "/lanczos"))
        .filePath(QString::fromUtf16(name));
}

QImage load_fixture(const char16_t* name) {
    QImage image(fixture(name));
    EXPECT_FALSE(image.isNull()) << fixture(name).toStdString();
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::string size_text(QSize s) {
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

struct ChannelMeans {
    double r = 0, g = 0, b = 0, a = 0;
};

ChannelMeans means(const QImage& image) {
    const QImage im = image.convertToFormat(QImage::Format_ARGB32);
    ChannelMeans m;
    for (int y = 0; y < im.height(); ++y) {
        for (int x = 0; x < im.width(); ++x) {
            const QRgb p = im.pixel(x, y);
            m.r += qRed(p);
            m.g += qGreen(p);
            m.b += qBlue(p);
            m.a += qAlpha(p);
        }
    }
    const double n = static_cast<double>(im.width()) * im.height();
    return {m.r / n, m.g / n, m.b / n, m.a / n};
}

struct Difference {
    double mean_abs = 0;
    int max_abs = 0;
};

// Over every colour channel of two opaque images of the same size.
Difference difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    Difference d;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            for (int diff : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += std::abs(diff);
                d.max_abs = std::max(d.max_abs, std::abs(diff));
            }
        }
    }
    d.mean_abs = sum / (3.0 * x.width() * x.height());
    return d;
}

// Black on the left half, white on the right: the sharpest edge, where the kernel rings most.
QImage hard_edge(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, x < w / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    }
    return image;
}

}  // namespace

TEST(LanczosResize, NullSourceOrEmptyTargetGivesNullImage) {
    const QImage some(8, 8, QImage::Format_ARGB32);
    const std::pair<QImage, QSize> cases[] = {
        {QImage(), QSize(4, 4)}, {some, QSize(0, 4)}, {some, QSize(4, 0)},
        {some, QSize(-1, 4)},    {some, QSize()},
    };
    for (const auto& [src, target] : cases) {
        EXPECT_TRUE(lanczos_resize(src, target).isNull()) << size_text(target);
    }
}

TEST(LanczosResize, ResultHasTheTargetSize) {
    const QImage src = load_fixture(u"source.png");
    for (QSize target : {QSize(1, 1), QSize(1, 64), QSize(200, 3), QSize(341, 341)}) {
        const QImage out = lanczos_resize(src, target);
        EXPECT_EQ(out.size(), target);
        EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    }
}

TEST(LanczosResize, SameSizeGivesTheSourceBack) {
    // At scale 1 the kernel's zeros fall on the neighbours; any shift of the sample grid by a
    // fraction of a pixel blurs the pattern here.
    const QImage src = load_fixture(u"source.png");
    const Difference d = difference(lanczos_resize(src, src.size()), src);
    EXPECT_EQ(d.max_abs, 0);
}

TEST(LanczosResize, FlatImageStaysFlat) {
    // Normalised weights: any scale, any colour, transparent or not.
    const QRgb colours[] = {qRgb(37, 180, 250), qRgba(200, 100, 0, 128), qRgba(0, 0, 0, 0),
                            qRgb(255, 255, 255)};
    const QSize targets[] = {{5, 5}, {13, 7}, {100, 31}, {1, 1}, {64, 200}};
    for (QRgb colour : colours) {
        QImage src(24, 18, QImage::Format_ARGB32);
        src.fill(colour);
        const QRgb expected = src.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(0, 0);
        for (QSize target : targets) {
            const QImage out = lanczos_resize(src, target);
            int worst = 0;
            for (int y = 0; y < out.height(); ++y) {
                for (int x = 0; x < out.width(); ++x) {
                    const QRgb p = out.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(p) - qRed(expected)),
                                      std::abs(qGreen(p) - qGreen(expected)),
                                      std::abs(qBlue(p) - qBlue(expected)),
                                      std::abs(qAlpha(p) - qAlpha(expected))});
                }
            }
            EXPECT_EQ(worst, 0) << std::hex << colour << std::dec << " to " << size_text(target);
        }
    }
}

TEST(LanczosResize, KeepsTheMeanWhenShrinkingAndEnlarging) {
    // Measured: within 0.4 of the source's mean per channel; the rest of the 1.0 allowed is for
    // the clipped overshoot at the pattern's hard edges.
    const QImage src = load_fixture(u"source.png");
    const ChannelMeans before = means(src);
    const QSize targets[] = {{32, 32}, {27, 19}, {16, 64}, {100, 90}, {128, 128}, {341, 341}};
    for (QSize target : targets) {
        const ChannelMeans after = means(lanczos_resize(src, target));
        EXPECT_NEAR(after.r, before.r, 1.0) << size_text(target);
        EXPECT_NEAR(after.g, before.g, 1.0) << size_text(target);
        EXPECT_NEAR(after.b, before.b, 1.0) << size_text(target);
        EXPECT_EQ(after.a, 255.0) << size_text(target);
    }
}

TEST(LanczosResize, MatchesImageMagickLanczos) {
    // References made by scripts/make_lanczos_fixture with `convert -filter Lanczos -resize`.
    // Measured differences (mean abs / max, per colour channel, 0-255):
    //   ours                         0.51 / 7 (40x24)   0.45 / 28 (100x90)
    //   Lanczos-2 kernel             1.18 / 11          1.12 / 20
    //   sample grid off by 0.1 px    1.17 / 19          2.34 / 37
    //   Qt's bilinear smoothing      2.23 / 31          2.47 / 45
    // The remaining mean difference is rounding and edge handling (ImageMagick drops taps
    // outside the image, we repeat the edge pixel). The 28 at 100x90 is one pixel at the end
    // of the thin black bar: ImageMagick's 16-bit build clips the first pass's undershoot to 0
    // before the second pass, we keep it in float.
    const QImage src = load_fixture(u"source.png");
    struct Case {
        const char16_t* reference;
        double mean_tolerance;
        int max_tolerance;
    };
    const Case cases[] = {
        {u"resized_40x24.png", 0.7, 10},
        {u"resized_100x90.png", 0.7, 32},
    };
    for (const Case& c : cases) {
        const QImage ref = load_fixture(c.reference);
        const QImage out = lanczos_resize(src, ref.size());
        ASSERT_EQ(out.size(), ref.size());
        const Difference d = difference(out, ref);
        EXPECT_LE(d.mean_abs, c.mean_tolerance) << size_text(ref.size());
        EXPECT_LE(d.max_abs, c.max_tolerance) << size_text(ref.size());
    }
}

TEST(LanczosResize, OvershootAtHardEdgesIsClampedNotWrapped) {
    // The negative lobes push values below 0 beside the dark side of an edge and above 255
    // beside the bright side; stored unclamped in a byte they would wrap to the opposite end.
    const QImage src = hard_edge(16, 4);
    for (QSize target : {QSize(64, 4), QSize(37, 3), QSize(11, 4)}) {
        const QImage out = lanczos_resize(src, target);
        for (int x = 0; x < out.width(); ++x) {
            const int v = qRed(out.pixel(x, 0));
            const double source_x = (x + 0.5) * 16 / target.width();
            if (source_x < 6) {
                EXPECT_LT(v, 40) << size_text(target) << " x " << x;
            } else if (source_x > 10) {
                EXPECT_GT(v, 215) << size_text(target) << " x " << x;
            }
        }
    }
}

TEST(LanczosResize, ShrinkingFineDetailGivesItsAverage) {
    // A one-pixel checkerboard has all its energy above the new sampling rate; a kernel that is
    // not widened by the shrink factor samples it instead of averaging it and keeps a pattern.
    QImage src(60, 60, QImage::Format_ARGB32);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            src.setPixel(x, y, (x + y) % 2 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        }
    }
    for (QSize target : {QSize(20, 20), QSize(17, 13), QSize(7, 29)}) {
        const QImage out = lanczos_resize(src, target);
        int lo = 255, hi = 0;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                lo = std::min(lo, qGreen(out.pixel(x, y)));
                hi = std::max(hi, qGreen(out.pixel(x, y)));
            }
        }
        EXPECT_GE(lo, 112) << size_text(target);
        EXPECT_LE(hi, 143) << size_text(target);
    }
}

TEST(LanczosResize, TransparentPixelsLendNoColour) {
    // Fully transparent red beside opaque blue: blending straight colour would tint the
    // blue's soft edge red, premultiplied colour cannot.
    QImage src(20, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            src.setPixel(x, y, x < 10 ? qRgba(255, 0, 0, 0) : qRgba(0, 0, 255, 255));
        }
    }
    for (QSize target : {QSize(7, 4), QSize(55, 10)}) {
        const QImage out = lanczos_resize(src, target).convertToFormat(QImage::Format_ARGB32);
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, 1);
            EXPECT_EQ(qRed(p), 0) << size_text(target) << " x " << x;
            EXPECT_EQ(qGreen(p), 0) << size_text(target) << " x " << x;
        }
    }
}

TEST(LanczosResize, PremultipliedColourNeverExceedsAlpha) {
    // Half-transparent light grey beside opaque black: the grey's colour rings upwards where
    // its alpha rings downwards, which would make an invalid premultiplied pixel.
    QImage src(16, 4, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 16; ++x) {
            src.setPixel(x, y, x < 8 ? qRgba(200, 200, 200, 200) : qRgba(0, 0, 0, 255));
        }
    }
    for (QSize target : {QSize(64, 4), QSize(23, 4), QSize(9, 2)}) {
        const QImage out = lanczos_resize(src, target);
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, 0);
            EXPECT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}), qAlpha(p))
                << size_text(target) << " x " << x;
        }
    }
}
