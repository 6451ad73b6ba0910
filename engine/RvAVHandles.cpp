/*
 * Frees each FFmpeg handle with the library's own call, picked by overload on the pointer type
 * when its unique_ptr lets go; calls taking an address null only the local parameter.
 */
#include "engine/RvAVHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

void RvAVDeleter::operator()(AVFormatContext* ctx) const {
    avformat_close_input(&ctx);
}

// Reads through ctx, so it must not be null; unique_ptr never calls its deleter with null.
void RvAVDeleter::operator()(AVIOContext* ctx) const {
    // FFmpeg may have replaced the buffer it was given; the context's own is the one to free.
    av_freep(&ctx->buffer);
    // Comes last, since it frees the context but not its buffer.
    avio_context_free(&ctx);
}

void RvAVDeleter::operator()(AVCodecContext* ctx) const {
    avcodec_free_context(&ctx);
}

void RvAVDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

void RvAVDeleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

void RvAVDeleter::operator()(SwrContext* ctx) const {
    swr_free(&ctx);
}

void RvAVDeleter::operator()(SwsContext* ctx) const {
    sws_freeContext(ctx);
}

void RvAVBytesDeleter::operator()(uint8_t* bytes) const {
    av_free(bytes);
}
