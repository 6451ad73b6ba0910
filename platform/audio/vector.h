// Vector helpers for sample conversion. Strides count elements, not bytes, so that one channel
// of an interleaved buffer is read or written with the channel count as its stride. None of
// them allocates; all are safe on the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace audio {

// dst[i*dstStride] = src[i*srcStride], as float.
void int16ToFloat(const int16_t* src, ptrdiff_t srcStride, float* dst, ptrdiff_t dstStride,
                  size_t count);

// dst[i*dstStride] = src[i*srcStride] converted to int16, rounding toward zero. Values beyond
// the int16 range saturate at -32768 or 32767 and NaN becomes 0, so that decoded sound which
// overshoots full scale clips instead of wrapping around.
void floatToInt16(const float* src, ptrdiff_t srcStride, int16_t* dst, ptrdiff_t dstStride,
                  size_t count);

// dst[i*dstStride] = src[i*srcStride] * factor. src and dst may be the same array.
void scale(const float* src, ptrdiff_t srcStride, float factor, float* dst, ptrdiff_t dstStride,
           size_t count);

// dst[i*dstStride] = src[i*srcStride] + value. src and dst may be the same array.
void addScalar(const float* src, ptrdiff_t srcStride, float value, float* dst, ptrdiff_t dstStride,
               size_t count);

// dst[i*dstStride] = src[i*srcStride].
void copyStrided(const float* src, ptrdiff_t srcStride, float* dst, ptrdiff_t dstStride,
                 size_t count);

// Multiplies 16-bit samples in place by `factor`, rounding toward zero and saturating.
void scaleInt16(int16_t* samples, size_t count, float factor);

}  // namespace audio
