#include "lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace steadix {

namespace {

constexpr int LOBES = 3;
constexpr int CHANNELS = 4;

double sinc(double x) {
    if (x == 0.0) {
        return 1.0;
    }
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos(double x) {
    return std::abs(x) < LOBES ? sinc(x) * sinc(x / LOBES) : 0.0;
}

// The source samples and their normalised weights for one output sample.
struct Taps {
    int first = 0;  // source index of the first weight, before clamping to the edges
    std::vector<float> weights;
};

// One Taps per output sample along an axis of `src_len` samples resampled to `dst_len`.
std::vector<Taps> make_taps(int src_len, int dst_len) {
    const double scale = static_cast<double>(src_len) / dst_len;
    // When shrinking, the kernel is stretched over the source so that it also low-passes;
    // otherwise every source pixel between output samples would alias.
    const double stretch = std::max(1.0, scale);
    const double support = LOBES * stretch;
    std::vector<Taps> taps(static_cast<std::size_t>(dst_len));
    for (int i = 0; i < dst_len; ++i) {
        // Pixel centres line up: output centre i + 0.5 sits at source position (i + 0.5) * scale.
        const double centre = (i + 0.5) * scale - 0.5;
        const int first = static_cast<int>(std::ceil(centre - support));
        const int last = static_cast<int>(std::floor(centre + support));
        Taps& t = taps[static_cast<std::size_t>(i)];
        t.first = first;
        double sum = 0.0;
        for (int j = first; j <= last; ++j) {
            const double w = lanczos((j - centre) / stretch);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        // Normalised so that a flat area stays flat at any scale.
        for (float& w : t.weights) {
            w = static_cast<float>(w / sum);
        }
    }
    return taps;
}

int clamp_index(int j, int len) {
    return std::clamp(j, 0, len - 1);
}

}  // namespace

QImage lanczos_resize(const QImage& src, QSize target) {
    if (src.isNull() || target.width() < 1 || target.height() < 1) {
        return {};
    }
    // RGBA byte order in memory on every platform, and premultiplied so that colour is weighted
    // by coverage.
    const QImage in = src.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (in.isNull()) {
        return {};
    }
    const int sw = in.width();
    const int sh = in.height();
    const int dw = target.width();
    const int dh = target.height();

    // Horizontal pass into floats, so the vertical pass does not see rounded intermediate values.
    const std::vector<Taps> htaps = make_taps(sw, dw);
    std::vector<float> mid(static_cast<std::size_t>(dw) * sh * CHANNELS);
    for (int y = 0; y < sh; ++y) {
        const uchar* row = in.constScanLine(y);
        float* out = &mid[static_cast<std::size_t>(y) * dw * CHANNELS];
        for (int x = 0; x < dw; ++x) {
            const Taps& t = htaps[static_cast<std::size_t>(x)];
            float acc[CHANNELS] = {};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const uchar* px = row + clamp_index(t.first + static_cast<int>(k), sw) * CHANNELS;
                for (int c = 0; c < CHANNELS; ++c) {
                    acc[c] += t.weights[k] * px[c];
                }
            }
            std::copy(acc, acc + CHANNELS, out + static_cast<std::size_t>(x) * CHANNELS);
        }
    }

    const std::vector<Taps> vtaps = make_taps(sh, dh);
    QImage result(dw, dh, QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull()) {
        return {};
    }
    const auto to_byte = [](float v, float high) {
        // The kernel's negative lobes overshoot at hard edges; clamp instead of wrapping.
        return static_cast<uchar>(std::clamp(v, 0.0f, high) + 0.5f);
    };
    for (int y = 0; y < dh; ++y) {
        const Taps& t = vtaps[static_cast<std::size_t>(y)];
        uchar* out = result.scanLine(y);
        for (int x = 0; x < dw; ++x) {
            float acc[CHANNELS] = {};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const int sy = clamp_index(t.first + static_cast<int>(k), sh);
                const float* px = &mid[(static_cast<std::size_t>(sy) * dw + x) * CHANNELS];
                for (int c = 0; c < CHANNELS; ++c) {
                    acc[c] += t.weights[k] * px[c];
                }
            }
            uchar* o = out + static_cast<std::size_t>(x) * CHANNELS;
            const uchar alpha = to_byte(acc[3], 255.0f);
            // Premultiplied colour can never exceed its alpha.
            for (int c = 0; c < 3; ++c) {
                o[c] = to_byte(acc[c], alpha);
            }
            o[3] = alpha;
        }
    }
    return result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace steadix
