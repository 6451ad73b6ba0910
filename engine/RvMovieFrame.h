// The frame records the decoder hands to the rest of the player. They are made only by the
// decoder, complete when decodeFrames() returns them, never changed afterwards, and shared
// (std::shared_ptr) between the decode queue, the playback buffers and the presenting code.
// Sound and RGB pictures are the frame's own copies. A YUV plane is its own copy too unless the
// decoded picture's plane already has exactly the frame's packed layout: then the plane is a
// window onto the decoder's reference-counted picture buffer, which the frame keeps alive and
// which the decoder never writes again while any reference to it is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

enum RvMovieFrameType : int32_t {
    RvMovieFrameTypeAudio = 0,
    RvMovieFrameTypeVideo = 1,
};

enum RvVideoFrameFormat : int32_t {
    RvVideoFrameFormatRGB = 0,
    RvVideoFrameFormatYUV = 1,
};

// The matrix that turns a YUV picture's luma and colour differences into RGB: the standard the
// stream names, or the usual one for its picture size when it names none.
enum RvVideoColorMatrix : int32_t {
    RvVideoColorMatrixBT601 = 0,
    RvVideoColorMatrixBT709 = 1,
    RvVideoColorMatrixBT2020 = 2,
};

// Where black and white lie in a YUV picture: limited (luma 16 to 235, colour differences 16 to
// 240, as video is broadcast and most files store it) or full (0 to 255, as JPEG pictures).
enum RvVideoColorRange : int32_t {
    RvVideoColorRangeLimited = 0,
    RvVideoColorRangeFull = 1,
};

// The read-only bytes of one plane of a frame. They are either bytes the plane owns (moved in
// from a vector) or a window onto a buffer with another owner, such as a decoded picture, that
// the plane keeps alive. Copying an RvFrameBytes shares the bytes; nothing can change them.
class RvFrameBytes {
  public:
    RvFrameBytes() = default;
    // Takes the bytes over; implicit so that a freshly built vector can simply be assigned.
    RvFrameBytes(std::vector<uint8_t>&& bytes)
        : RvFrameBytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}
    // `size` bytes at `data`, which stay valid for as long as `owner` lives.
    RvFrameBytes(std::shared_ptr<const void> owner, const uint8_t* data, size_t size)
        : _owner(std::move(owner)), _data(size ? data : nullptr), _size(size), _shared(true) {}

    const uint8_t* data() const { return _data; }
    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    const uint8_t* begin() const { return _data; }
    const uint8_t* end() const { return _data + _size; }
    uint8_t operator[](size_t i) const { return _data[i]; }
    // Whether the bytes are a window onto another owner's buffer rather than the plane's own.
    bool isShared() const { return _shared; }

  private:
    explicit RvFrameBytes(const std::shared_ptr<const std::vector<uint8_t>>& bytes)
        : _owner(bytes), _data(bytes->empty() ? nullptr : bytes->data()), _size(bytes->size()) {}

    std::shared_ptr<const void> _owner;
    const uint8_t* _data = nullptr;
    size_t _size = 0;
    bool _shared = false;
};

class RvMovieFrame {
  public:
    virtual ~RvMovieFrame() = default;
    virtual RvMovieFrameType type() const = 0;

    float position = 0;  // presentation time, seconds from the start of the stream's time line
    float duration = 0;  // seconds the frame covers
};

using RvMovieFramePtr = std::shared_ptr<RvMovieFrame>;

class RvAudioFrame final : public RvMovieFrame {
  public:
    RvMovieFrameType type() const override { return RvMovieFrameTypeAudio; }

    // Interleaved 32-bit float samples in the audio output's channel count; 16-bit samples
    // divided by 32767, so they lie in [-32768/32767, 1].
    std::vector<uint8_t> samples;
};

class RvVideoFrame : public RvMovieFrame {
  public:
    RvMovieFrameType type() const override { return RvMovieFrameTypeVideo; }
    virtual RvVideoFrameFormat format() const = 0;

    uint32_t height = 0;
    uint32_t width = 0;
};

class RvVideoFrameRGB final : public RvVideoFrame {
  public:
    RvVideoFrameFormat format() const override { return RvVideoFrameFormatRGB; }

    std::vector<uint8_t> rgb;  // linesize × height bytes, rows of width R,G,B pixels
    uint32_t linesize = 0;     // bytes per row (width × 3 from this decoder)
};

class RvVideoFrameYUV final : public RvVideoFrame {
  public:
    RvVideoFrameFormat format() const override { return RvVideoFrameFormatYUV; }

    RvFrameBytes luma;     // height rows of width bytes, packed
    RvFrameBytes chromaB;  // height/2 rows of width/2 bytes (rounded down), packed
    RvFrameBytes chromaR;  // same size as chromaB
    // How the planes' values become colours.
    RvVideoColorMatrix colorMatrix = RvVideoColorMatrixBT601;
    RvVideoColorRange colorRange = RvVideoColorRangeLimited;
};
