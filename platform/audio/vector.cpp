/*
 * Element-by-element loops convert samples between 16-bit integers and floats, scale, offset and
 * copy them. Both paths that produce 16-bit samples go through one helper, so they round and clip
 * alike. The functions share no state, and a count of zero touches neither array.
 */
#include "platform/audio/vector.h"

namespace audio {
namespace {

inline int16_t toInt16TowardZero(float v) {
    // NaN fails every ordered comparison, so it would pass both range checks below and reach the
    // cast, whose result is undefined for it.
    if (!(v == v)) return 0;  // NaN
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    // Conversion from floating point to integer truncates, which is rounding toward zero.
    return static_cast<int16_t>(v);
}

}  // namespace

void int16ToFloat(const int16_t* src, ptrdiff_t srcStride, float* dst, ptrdiff_t dstStride,
                  size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[static_cast<ptrdiff_t>(i) * dstStride] =
            static_cast<float>(src[static_cast<ptrdiff_t>(i) * srcStride]);
    }
}

void floatToInt16(const float* src, ptrdiff_t srcStride, int16_t* dst, ptrdiff_t dstStride,
                  size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The index is made signed before multiplying, so a negative stride walks backwards from
        // the given pointer.
        dst[static_cast<ptrdiff_t>(i) * dstStride] =
            toInt16TowardZero(src[static_cast<ptrdiff_t>(i) * srcStride]);
    }
}

void scale(const float* src, ptrdiff_t srcStride, float factor, float* dst, ptrdiff_t dstStride,
           size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[static_cast<ptrdiff_t>(i) * dstStride] =
            src[static_cast<ptrdiff_t>(i) * srcStride] * factor;
    }
}

void addScalar(const float* src, ptrdiff_t srcStride, float value, float* dst, ptrdiff_t dstStride,
               size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[static_cast<ptrdiff_t>(i) * dstStride] =
            src[static_cast<ptrdiff_t>(i) * srcStride] + value;
    }
}

void copyStrided(const float* src, ptrdiff_t srcStride, float* dst, ptrdiff_t dstStride,
                 size_t count) {
    for (size_t i = 0; i < count; ++i) {
        dst[static_cast<ptrdiff_t>(i) * dstStride] = src[static_cast<ptrdiff_t>(i) * srcStride];
    }
}

void scaleInt16(int16_t* samples, size_t count, float factor) {
    for (size_t i = 0; i < count; ++i) {
        // Going through float lets the product leave the int16 range before it is clipped: 20000 *
        // 2 gives 40000 and stores 32767, while -3 * 0.5 gives -1.5 and stores -1.
        samples[i] = toInt16TowardZero(static_cast<float>(samples[i]) * factor);
    }
}

}  // namespace audio
