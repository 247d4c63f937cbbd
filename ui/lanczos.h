#pragma once

#include <QImage>
#include <QSize>

namespace steadix {

// Resamples `src` to exactly `target` pixels with a separable Lanczos-3 filter (Qt offers only
// bilinear smoothing). Works on premultiplied colour, so transparent pixels lend no colour to
// their neighbours. Returns a premultiplied ARGB32 image, or a null image when `src` is null or
// `target` has a side below 1.
QImage lanczos_resize(const QImage& src, QSize target);

}  // namespace steadix
