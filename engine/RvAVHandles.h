// Owning pointers for the FFmpeg handles the decoder keeps. Each handle is released by the
// library's own function for it when its pointer goes away, so that no failure path has to
// remember what it already made.
#pragma once

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;
struct SwsContext;

struct RvAVDeleter {
    // Closes the input and everything it opened (but not an I/O context of the caller's own).
    void operator()(AVFormatContext* ctx) const;
    // Frees the I/O context together with the read buffer it holds now.
    void operator()(AVIOContext* ctx) const;
    void operator()(AVCodecContext* ctx) const;
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
    void operator()(SwrContext* ctx) const;
    void operator()(SwsContext* ctx) const;
};

template <class T>
using RvAVPtr = std::unique_ptr<T, RvAVDeleter>;

// Bytes from FFmpeg's allocator (av_malloc, av_realloc, av_image_alloc), freed with av_free.
struct RvAVBytesDeleter {
    void operator()(uint8_t* bytes) const;
};
using RvAVBytes = std::unique_ptr<uint8_t, RvAVBytesDeleter>;
