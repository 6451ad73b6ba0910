// The frame records the decoder hands to the rest of the player. They are made only by the
// decoder, complete when decodeFrames() returns them, never changed afterwards, and shared
// (std::shared_ptr) between the decode queue, the playback buffers and the presenting code.
// Every buffer is the frame's own copy.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

enum RvMovieFrameType : int32_t {
    RvMovieFrameTypeAudio = 0,
    RvMovieFrameTypeVideo = 1,
};

enum RvVideoFrameFormat : int32_t {
    RvVideoFrameFormatRGB = 0,
    RvVideoFrameFormatYUV = 1,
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

    std::vector<uint8_t> luma;     // height rows of width bytes, packed
    std::vector<uint8_t> chromaB;  // height/2 rows of width/2 bytes (rounded down), packed
    std::vector<uint8_t> chromaR;  // same size as chromaB
};
