#include "engine/RvMovieDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glib.h>
#include <malloc.h>

#include "engine/RvAVOpenGuard.h"
#include "engine/RvAudioManager.h"
#include "platform/audio/vector.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"

const char* const RvMovieErrorDomain = "org.rvplayer.RvMovie";

namespace {

// Seconds per timestamp unit when neither the stream nor its codec says.
constexpr float kDefaultVideoTimeBase = 0.04f;
constexpr float kDefaultAudioTimeBase = 0.025f;

// Sound is read this far (seconds) ahead of the next picture to decode, so that a picture that
// takes long to decode never holds up the sound that plays meanwhile. The pictures read ahead
// for it are bounded by the same span, so a file whose sound ends early, or lies far from its
// pictures, is not read into memory.
constexpr float kSoundReadAhead = 1.0f;

// The converter's picture: rows of whole blocks of this many pixels, at addresses and with
// line sizes aligned to this many bytes, as wide as the widest vector code FFmpeg has.
constexpr int kPicturePixelAlign = 64;
constexpr int kPictureAlign = 64;

// Pictures this many lines high or more are high definition: BT.709 unless they say otherwise.
constexpr int kHighDefinitionLines = 720;

// The buffer given to FFmpeg's one-line stream description.
constexpr int kStreamDescriptionSize = 256;

// The read buffer of a file opened from memory, and the name it goes by in the log.
constexpr int kMemoryIOBufferSize = 32768;
constexpr const char* kMemoryInputName = "memory";
// A file held in memory has no location of its own, so whatever it names (the entries of a
// playlist or of a list of files, a reference to another file) must not be opened from it:
// no protocol is allowed, which FFmpeg passes on to every input such a container opens.
constexpr const char* kMemoryProtocolWhitelist = "none";

// The single-precision value nearest to 1/32767: 16-bit samples are scaled by it, so that full
// scale positive is exactly 1 and full scale negative lies just below -1.
constexpr float kSampleScale = std::bit_cast<float>(0x38000100u);

std::string lastPathComponent(const std::string& path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? path : "/";
    size_t start = path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

// Whether a text FFmpeg hands over (a tag, a format name) is valid UTF-8 and can be shown as is.
bool isValidUTF8(const char* text) {
    return g_utf8_validate(text, -1, nullptr);
}

// Replaces every byte that is not part of valid UTF-8 with U+FFFD, for texts that must stay in
// a list even when FFmpeg hands over bytes of another encoding.
std::string sanitizedUTF8(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string repaired(valid);
    g_free(valid);
    return repaired;
}

float rationalSeconds(AVRational r) {
    return static_cast<float>(static_cast<double>(r.num) / static_cast<double>(r.den));
}

// Frame rate and seconds per timestamp unit of a stream, as the decoder reports them.
void streamTiming(const AVStream* st, const AVCodecContext* ctx, float defaultTimeBase, float* fps,
                  float* timeBase) {
    float tb;
    if (st->time_base.num && st->time_base.den) {
        tb = rationalSeconds(st->time_base);
    } else if (ctx->time_base.num && ctx->time_base.den) {
        tb = rationalSeconds(ctx->time_base);
    } else {
        tb = defaultTimeBase;
    }
    if (ctx->ticks_per_frame != 1) {
        foundation::log("WARNING: st.codec.ticks_per_frame=%d", ctx->ticks_per_frame);
    }
    if (fps) {
        if (st->avg_frame_rate.num && st->avg_frame_rate.den) {
            *fps = rationalSeconds(st->avg_frame_rate);
        } else {
            *fps = 1.0f / tb;
        }
    }
    *timeBase = tb;
}

std::vector<int> collectStreams(const AVFormatContext* ctx, AVMediaType type) {
    std::vector<int> streams;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type != type) continue;
        // Cover art of a music file comes as a video stream of one picture. Taken for the
        // film, it would leave playback waiting for pictures that never come, so such a file
        // plays as sound only.
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        streams.push_back(static_cast<int>(i));
    }
    return streams;
}

// Copies `rows` rows of `columns` bytes (at most the source's line size) from a plane whose rows
// are `linesize` bytes apart into a tightly packed buffer. The buffer is filled by copying only,
// never cleared first: these are the largest copies the decoder makes.
std::vector<uint8_t> copyPlane(const uint8_t* src, int linesize, int columns, int rows) {
    const int width = std::max(0, std::min(std::abs(linesize), columns));
    if (rows <= 0 || width == 0) return {};
    if (linesize == width)
        return std::vector<uint8_t>(src, src + static_cast<size_t>(width) * rows);
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(width) * static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        const uint8_t* row = src + static_cast<ptrdiff_t>(i) * linesize;
        out.insert(out.end(), row, row + width);
    }
    return out;
}

// Plane `index` of a decoded picture as a frame plane of `rows` packed rows of `columns` bytes.
// When the decoder's rows already are packed (line size equal to the columns), the plane becomes
// a window onto the picture's own reference-counted buffer, which it keeps a reference to:
// FFmpeg hands a buffer out again only after every reference to it is gone, so the bytes stay
// as decoded. Padded rows, and a plane that does not lie inside one buffer, are copied.
RvFrameBytes decodedPlane(const AVFrame* picture, int index, int columns, int rows) {
    const uint8_t* src = picture->data[index];
    const int linesize = picture->linesize[index];
    if (columns > 0 && rows > 0 && linesize == columns) {
        const size_t size = static_cast<size_t>(columns) * static_cast<size_t>(rows);
        // av_frame_get_plane_buffer() only reads the frame; its parameter is not const.
        const AVBufferRef* buffer = av_frame_get_plane_buffer(const_cast<AVFrame*>(picture), index);
        if (buffer && src >= buffer->data &&
            size <= static_cast<size_t>(buffer->data + buffer->size - src)) {
            if (AVBufferRef* ref = av_buffer_ref(buffer)) {
                std::shared_ptr<const void> owner(ref, [](AVBufferRef* r) { av_buffer_unref(&r); });
                return RvFrameBytes(std::move(owner), src, size);
            }
        }
    }
    return copyPlane(src, linesize, columns, rows);
}

int channelCount(const AVCodecContext* ctx) {
    return ctx->ch_layout.nb_channels;
}

// Whether a pixel format holds luma and colour differences (rather than RGB, grey or a
// palette), so that a matrix and a range apply to it.
bool isYUVFormat(int pixelFormat) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat));
    return desc && desc->nb_components >= 3 &&
           !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER));
}

int swsColorSpace(RvVideoColorMatrix matrix) {
    switch (matrix) {
        case RvVideoColorMatrixBT709:
            return SWS_CS_ITU709;
        case RvVideoColorMatrixBT2020:
            return SWS_CS_BT2020;
        case RvVideoColorMatrixBT601:
            break;
    }
    return SWS_CS_ITU601;
}

// A seek looks this far back for subtitle events still shown at its target, and reads at most
// this much of the file for them.
constexpr double kSubtitlePrerollSeconds = 15;
constexpr int64_t kSubtitlePrerollBytes = 32LL << 20;

// The subtitle streams FFmpeg decodes to text, in file order: the ones a caption can show.
// Picture subtitles (DVD, Blu-ray) are not among them.
std::vector<int> textSubtitleStreams(const AVFormatContext* ctx) {
    std::vector<int> streams;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
        const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
        if (!desc || !(desc->props & AV_CODEC_PROP_TEXT_SUB)) continue;
        if (!avcodec_find_decoder(par->codec_id)) continue;
        streams.push_back(static_cast<int>(i));
    }
    return streams;
}

std::once_flag networkInitialised;
std::once_flag classInitialised;

// Picture buffers are megabytes each (6 MB for a 1080p RGB frame) and are made and freed at the
// frame rate. With the allocator's default thresholds each one is mapped fresh from the kernel
// or the freed heap top is handed back after every batch, and faulting those pages in again costs
// more than decoding the picture. Serving them from the heap and keeping up to this much freed
// memory at the top keeps the pages in use.
constexpr int kMallocMmapThreshold = 32 << 20;  // the largest the allocator accepts
constexpr int kMallocTrimThreshold = 128 << 20;

void initialiseClass() {
    std::call_once(classInitialised, [] {
        mallopt(M_MMAP_THRESHOLD, kMallocMmapThreshold);
        mallopt(M_TRIM_THRESHOLD, kMallocTrimThreshold);
    });
}

}  // namespace

std::optional<std::string> RvMovieErrorMessage(int32_t code) {
    static const char* const kMessages[] = {
        "",
        "Unable to open file",
        "Unable to find stream information",
        "Unable to find stream",
        "Unable to find codec",
        "Unable to open codec",
        "Unable to allocate frame",
        "Unable to setup scaler",
        "Unable to setup resampler",
    };
    if (code < 0 || code > RvMovieErrorSetupResampler) return std::nullopt;
    if (code == RvMovieErrorNone) return std::string();
    return foundation::localized(kMessages[code]);
}

// ---------------------------------------------------------------------------------------------
// Creation and the pure helpers

// The bytes of a file opened from memory and the read position FFmpeg's reads have reached.
struct RvMovieDecoder::MemoryInput {
    std::vector<uint8_t> bytes;
    size_t position = 0;

    static int read(void* opaque, uint8_t* buffer, int size) {
        auto* input = static_cast<MemoryInput*>(opaque);
        const size_t left = input->bytes.size() - input->position;
        if (left == 0) return AVERROR_EOF;
        const size_t count = std::min(left, static_cast<size_t>(std::max(size, 0)));
        std::memcpy(buffer, input->bytes.data() + input->position, count);
        input->position += count;
        return static_cast<int>(count);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* input = static_cast<MemoryInput*>(opaque);
        const auto size = static_cast<int64_t>(input->bytes.size());
        // FFmpeg may add AVSEEK_FORCE to ask for a seek even when it would be slow; in memory
        // every seek is cheap.
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE) return size;
        int64_t base;
        switch (whence) {
            case SEEK_SET:
                base = 0;
                break;
            case SEEK_CUR:
                base = static_cast<int64_t>(input->position);
                break;
            case SEEK_END:
                base = size;
                break;
            default:
                return AVERROR(EINVAL);
        }
        // Offsets come from the file's own contents: reject anything outside the bytes
        // rather than overflow.
        if ((offset > 0 && base > size - offset) || (offset < 0 && base + offset < 0)) {
            return AVERROR(EINVAL);
        }
        input->position = static_cast<size_t>(base + offset);
        return base + offset;
    }
};

std::shared_ptr<RvMovieDecoder> RvMovieDecoder::movieDecoderWithContentPath(
    const std::string& path, foundation::Error* error) {
    auto decoder = std::make_shared<RvMovieDecoder>();
    decoder->openFile(path, error);
    return decoder;
}

std::shared_ptr<RvMovieDecoder> RvMovieDecoder::movieDecoderWithContentBytes(
    std::vector<uint8_t> bytes, foundation::Error* error) {
    auto decoder = std::make_shared<RvMovieDecoder>();
    decoder->openMemory(std::move(bytes), error);
    return decoder;
}

RvMovieDecoder::RvMovieDecoder() {
    initialiseClass();
}

RvMovieDecoder::RvMovieDecoder(RvAudioOutputFormatSource outputFormat)
    : _outputFormatSource(std::move(outputFormat)) {
    initialiseClass();
}

RvMovieDecoder::~RvMovieDecoder() {
    closeFile();
}

bool RvMovieDecoder::isNetworkPath(const std::string& path) {
    const size_t colon = path.find(':');
    if (colon == std::string::npos) return false;
    return path.substr(0, colon) != "file";
}

float RvMovieDecoder::videoFrameDuration(int64_t packetDuration, int repeatPict, float timeBase) {
    const float base = static_cast<float>(packetDuration) * timeBase;
    const float repeat = static_cast<float>(repeatPict) * timeBase;
    return static_cast<float>(base + repeat * 0.5);
}

uint32_t RvMovieDecoder::resampleBufferRatio(double outputRate, int inputRate,
                                             uint32_t outputChannels, uint32_t inputChannels) {
    return RvAudioResampler::bufferRatio(outputRate, inputRate, outputChannels, inputChannels);
}

void RvMovieDecoder::samplesToFloat(const int16_t* in, float* out, size_t count) {
    // Two vector passes over the whole block: widen, then scale.
    audio::int16ToFloat(in, 1, out, 1, count);
    audio::scale(out, 1, kSampleScale, out, 1, count);
}

RvMovieDecoder::VideoColor RvMovieDecoder::videoColor(int colorSpace, int colorRange,
                                                      int pixelFormat, int height) {
    VideoColor color;
    switch (colorSpace) {
        case AVCOL_SPC_BT709:
        case AVCOL_SPC_SMPTE240M:
            color.matrix = RvVideoColorMatrixBT709;
            break;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_FCC:
            color.matrix = RvVideoColorMatrixBT601;
            break;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            color.matrix = RvVideoColorMatrixBT2020;
            break;
        default:
            // Unnamed: high-definition pictures are made in BT.709, standard-definition ones
            // in BT.601.
            color.matrix =
                height >= kHighDefinitionLines ? RvVideoColorMatrixBT709 : RvVideoColorMatrixBT601;
            break;
    }
    const bool jpegFormat =
        pixelFormat == AV_PIX_FMT_YUVJ420P || pixelFormat == AV_PIX_FMT_YUVJ422P ||
        pixelFormat == AV_PIX_FMT_YUVJ444P || pixelFormat == AV_PIX_FMT_YUVJ440P ||
        pixelFormat == AV_PIX_FMT_YUVJ411P;
    color.range = colorRange == AVCOL_RANGE_JPEG || jpegFormat ? RvVideoColorRangeFull
                                                               : RvVideoColorRangeLimited;
    return color;
}

RvAudioOutputFormat RvMovieDecoder::outputFormat() const {
    if (_outputFormatSource) return _outputFormatSource();
    RvAudioManager* manager = RvAudioManager::audioManager();
    return {manager->samplingRate(), manager->numOutputChannels()};
}

// ---------------------------------------------------------------------------------------------
// Opening

bool RvMovieDecoder::openFile(const std::string& path, foundation::Error* error) {
    return open(path, nullptr, error);
}

bool RvMovieDecoder::openMemory(std::vector<uint8_t> bytes, foundation::Error* error) {
    auto memory = std::make_unique<MemoryInput>();
    memory->bytes = std::move(bytes);
    return open(std::string(), std::move(memory), error);
}

bool RvMovieDecoder::open(const std::string& path, std::unique_ptr<MemoryInput> memory,
                          foundation::Error* error) {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    closeFile();

    _isNetwork = !memory && isNetworkPath(path);
    if (_isNetwork) std::call_once(networkInitialised, [] { avformat_network_init(); });
    _path = path;
    _memoryInput = std::move(memory);
    const std::string name = _memoryInput ? kMemoryInputName : lastPathComponent(path);
    _isEOF = false;
    _position = 0;
    _nextVideoPosition = _nextAudioPosition = 0;
    _pendingVideo.clear();
    _inputEnded = false;
    _soundReadEnd = 0;
    _videoDecodedPosition = 0;
    resetSkip();
    _framesDecoded = _framesSkipped = _videoPacketsSent = _picturesReceived = 0;

    int code = openInput(name);
    if (code == RvMovieErrorNone) {
        const int videoCode = openVideoStream();
        const int audioCode = openAudioStream();
        (void)audioCode;
        _subtitleStreams = textSubtitleStreams(_formatCtx.get());
        // One stream of either kind is enough; when both fail the video code is the answer.
        if (videoCode != RvMovieErrorNone && _audioStream == -1) code = videoCode;
    }
    if (code == RvMovieErrorNone) return true;

    closeFile();
    const std::string message = RvMovieErrorMessage(code).value_or("");
    foundation::log("%s, %s", message.c_str(), name.c_str());
    if (error) *error = foundation::Error(RvMovieErrorDomain, code, message);
    return false;
}

int RvMovieDecoder::openInput(const std::string& name) {
    AVFormatContext* ctx = nullptr;
    if (_memoryInput) {
        // The container reads the bytes through an I/O context of our own; FFmpeg does not
        // close it (AVFMT_FLAG_CUSTOM_IO), closeFile() does.
        RvAVBytes buffer(static_cast<uint8_t*>(av_malloc(kMemoryIOBufferSize)));
        if (!buffer) return RvMovieErrorOpenFile;
        _ioCtx.reset(avio_alloc_context(buffer.get(), kMemoryIOBufferSize, 0, _memoryInput.get(),
                                        &MemoryInput::read, nullptr, &MemoryInput::seek));
        if (!_ioCtx) return RvMovieErrorOpenFile;
        // The I/O context owns the buffer from here on.
        (void)buffer.release();
        ctx = avformat_alloc_context();
        if (!ctx) return RvMovieErrorOpenFile;
        ctx->pb = _ioCtx.get();
        ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    AVDictionary* options = nullptr;
    if (_memoryInput) av_dict_set(&options, "protocol_whitelist", kMemoryProtocolWhitelist, 0);
    // With an I/O context of our own the name only labels the input.
    const std::string url = _memoryInput ? std::string() : _path;
    // Only regular files are opened, and opening and probing end in bounded time; the guard
    // stays with the container, whose reads keep calling it.
    _openGuard = std::make_unique<RvAVOpenGuard>();
    const RvAVOpenGuard::Failure failure = _openGuard->openInput(&ctx, url.c_str(), &options);
    av_dict_free(&options);
    if (failure == RvAVOpenGuard::Failure::Open) return RvMovieErrorOpenFile;
    RvAVPtr<AVFormatContext> owned(ctx);
    if (failure == RvAVOpenGuard::Failure::StreamInfo) return RvMovieErrorStreamInfoNotFound;
    av_dump_format(ctx, 0, name.c_str(), 0);
    _formatCtx = std::move(owned);
    // A container that cannot tell its length says so with the no-value timestamp; callers
    // read 0 as "unknown" rather than a huge negative length.
    _duration =
        ctx->duration == AV_NOPTS_VALUE ? 0.0f : static_cast<float>(ctx->duration) / 1000000.0f;
    return RvMovieErrorNone;
}

int RvMovieDecoder::openVideoStream() {
    _videoStream = -1;
    _videoStreams = collectStreams(_formatCtx.get(), AVMEDIA_TYPE_VIDEO);
    int code = RvMovieErrorStreamNotFound;
    for (int index : _videoStreams) {
        code = openVideoStreamAt(index);
        if (code == RvMovieErrorNone) break;
    }
    return code;
}

int RvMovieDecoder::openAudioStream() {
    _audioStream = -1;
    _audioStreams = collectStreams(_formatCtx.get(), AVMEDIA_TYPE_AUDIO);
    int code = RvMovieErrorStreamNotFound;
    for (int index : _audioStreams) {
        code = openAudioStreamAt(index);
        if (code == RvMovieErrorNone) break;
    }
    return code;
}

RvAVPtr<AVCodecContext> RvMovieDecoder::openCodecContext(int index, int* code) {
    const AVStream* st = _formatCtx->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        *code = RvMovieErrorCodecNotFound;
        return nullptr;
    }
    RvAVPtr<AVCodecContext> ctx(avcodec_alloc_context3(codec));
    if (!ctx || avcodec_parameters_to_context(ctx.get(), st->codecpar) < 0) {
        *code = RvMovieErrorOpenCodec;
        return nullptr;
    }
    ctx->pkt_timebase = st->time_base;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Let FFmpeg pick the thread count from the processor count, with both frame and slice
        // threads: decoding large pictures on one core cannot keep up with playback.
        ctx->thread_count = 0;
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        *code = RvMovieErrorOpenCodec;
        return nullptr;
    }
    *code = RvMovieErrorNone;
    return ctx;
}

int RvMovieDecoder::openVideoStreamAt(int index) {
    int code = RvMovieErrorNone;
    RvAVPtr<AVCodecContext> ctx = openCodecContext(index, &code);
    if (!ctx) return code;
    RvAVPtr<AVFrame> frame(av_frame_alloc());
    if (!frame) return RvMovieErrorAllocateFrame;
    _videoStream = index;
    _videoCodecCtx = std::move(ctx);
    _videoFrame = std::move(frame);
    _frameWidth = static_cast<uint32_t>(_videoCodecCtx->width);
    _frameHeight = static_cast<uint32_t>(_videoCodecCtx->height);
    float fps = 0;
    streamTiming(_formatCtx->streams[index], _videoCodecCtx.get(), kDefaultVideoTimeBase, &fps,
                 &_videoTimeBase);
    _fps = fps;
    foundation::log("video codec size: %d:%d fps: %.3f tb: %f", frameWidth(), frameHeight(), fps,
                    _videoTimeBase);
    return RvMovieErrorNone;
}

int RvMovieDecoder::openAudioStreamAt(int index) {
    int code = RvMovieErrorNone;
    RvAVPtr<AVCodecContext> ctx = openCodecContext(index, &code);
    if (!ctx) return code;

    RvAudioResampler resampler;
    const uint32_t channels = static_cast<uint32_t>(channelCount(ctx.get()));
    if (!resampler.setup(ctx->sample_fmt, ctx->sample_rate, channels, outputFormat())) {
        return RvMovieErrorSetupResampler;
    }
    RvAVPtr<AVFrame> frame(av_frame_alloc());
    if (!frame) return RvMovieErrorAllocateFrame;
    _audioStream = index;
    _audioCodecCtx = std::move(ctx);
    _audioFrame = std::move(frame);
    _resampler = std::move(resampler);
    const AVCodecContext* opened = _audioCodecCtx.get();
    _sampleRate = static_cast<float>(opened->sample_rate);
    streamTiming(_formatCtx->streams[index], opened, kDefaultAudioTimeBase, nullptr,
                 &_audioTimeBase);
    foundation::log("audio codec smr: %.d fmt: %d chn: %d tb: %f %s", opened->sample_rate,
                    opened->sample_fmt, channelCount(opened), _audioTimeBase,
                    _resampler.active() ? "resample" : "");
    return RvMovieErrorNone;
}

// ---------------------------------------------------------------------------------------------
// Closing

void RvMovieDecoder::closeFile() {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    closeAudioStream();
    closeVideoStream();
    closeSubtitleStream();
    _videoStreams.clear();
    _audioStreams.clear();
    _subtitleStreams.clear();
    // The container first: it reads through the I/O context, which reads the bytes in memory.
    _formatCtx.reset();
    _openGuard.reset();
    _ioCtx.reset();
    _memoryInput.reset();
    _duration = 0;
}

void RvMovieDecoder::closeVideoStream() {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    _videoStream = -1;
    _frameWidth = _frameHeight = 0;
    _pendingVideo.clear();
    closeScaler();
    _videoFrame.reset();
    _videoCodecCtx.reset();
}

void RvMovieDecoder::closeAudioStream() {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    _audioStream = -1;
    _sampleRate = 0;
    _resampler = RvAudioResampler();
    _audioFrame.reset();
    _audioCodecCtx.reset();
}

// ---------------------------------------------------------------------------------------------
// Facts

const std::string& RvMovieDecoder::path() const {
    return _path;
}

float RvMovieDecoder::duration() const {
    return _duration;
}
float RvMovieDecoder::position() const {
    return _position;
}
float RvMovieDecoder::fps() const {
    return _fps;
}
uint32_t RvMovieDecoder::frameWidth() const {
    return _frameWidth;
}
uint32_t RvMovieDecoder::frameHeight() const {
    return _frameHeight;
}
float RvMovieDecoder::sampleRate() const {
    return _sampleRate;
}
bool RvMovieDecoder::validVideo() const {
    return _videoStream != -1;
}
bool RvMovieDecoder::validAudio() const {
    return _audioStream != -1;
}
bool RvMovieDecoder::isEOF() const {
    return _isEOF;
}
bool RvMovieDecoder::isNetwork() const {
    return _isNetwork;
}

uint32_t RvMovieDecoder::audioStreamsCount() const {
    return static_cast<uint32_t>(_audioStreams.size());
}

int32_t RvMovieDecoder::selectedAudioStream() const {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    if (_audioStream == -1) return -1;
    auto it = std::find(_audioStreams.begin(), _audioStreams.end(), _audioStream);
    return it == _audioStreams.end() ? -1 : static_cast<int32_t>(it - _audioStreams.begin());
}

void RvMovieDecoder::setSelectedAudioStream(int32_t index) {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    closeAudioStream();
    int code = RvMovieErrorStreamNotFound;
    if (_formatCtx && index >= 0 && static_cast<size_t>(index) < _audioStreams.size()) {
        code = openAudioStreamAt(_audioStreams[index]);
    }
    if (code != RvMovieErrorNone) {
        foundation::log("%s", RvMovieErrorMessage(code).value_or("").c_str());
    }
}

std::optional<std::string> RvMovieDecoder::videoStreamFormatName() const {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    if (!_videoCodecCtx) return std::nullopt;
    if (_videoCodecCtx->pix_fmt == AV_PIX_FMT_NONE) return std::string();
    const char* name = av_get_pix_fmt_name(_videoCodecCtx->pix_fmt);
    return std::string(name ? name : "?");
}

bool RvMovieDecoder::setupVideoFrameFormat(RvVideoFrameFormat format) {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    if (format == RvVideoFrameFormatYUV && _videoCodecCtx &&
        _videoCodecCtx->pix_fmt == AV_PIX_FMT_YUV420P) {
        _videoFrameFormat = RvVideoFrameFormatYUV;
        return true;
    }
    _videoFrameFormat = RvVideoFrameFormatRGB;
    return format == RvVideoFrameFormatRGB;
}

RvVideoFrameFormat RvMovieDecoder::videoFrameFormat() const {
    return _videoFrameFormat;
}

std::vector<std::string> RvMovieDecoder::streamDescriptions(const std::vector<int>& streams,
                                                            const char* prefix) const {
    std::vector<std::string> list;
    const size_t prefixLength = std::strlen(prefix);
    for (int index : streams) {
        // Describe the stream's own parameters through a scratch context, so that every stream
        // reads the same whether or not it is the open one.
        RvAVPtr<AVCodecContext> ctx(avcodec_alloc_context3(nullptr));
        std::string text;
        if (ctx &&
            avcodec_parameters_to_context(ctx.get(), _formatCtx->streams[index]->codecpar) >= 0) {
            char buffer[kStreamDescriptionSize] = {};
            avcodec_string(buffer, sizeof buffer, ctx.get(), 1);
            text = buffer;
        }
        if (text.compare(0, prefixLength, prefix) == 0) text.erase(0, prefixLength);
        list.push_back(sanitizedUTF8(text));
    }
    return list;
}

nlohmann::json RvMovieDecoder::info() {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    if (_info) return *_info;
    nlohmann::json dictionary = nlohmann::json::object();
    if (_formatCtx) {
        const char* name = _formatCtx->iformat ? _formatCtx->iformat->name : nullptr;
        if (name && isValidUTF8(name)) dictionary["format"] = name;
        if (_formatCtx->bit_rate)
            dictionary["bitrate"] = static_cast<int32_t>(_formatCtx->bit_rate);
        if (_formatCtx->metadata) {
            nlohmann::json metadata = nlohmann::json::object();
            const AVDictionaryEntry* tag = nullptr;
            while ((tag = av_dict_get(_formatCtx->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
                // A tag whose key or value is not UTF-8 cannot be shown as text; it is left out.
                if (isValidUTF8(tag->key) && isValidUTF8(tag->value)) {
                    metadata[tag->key] = tag->value;
                }
            }
            dictionary["metadata"] = std::move(metadata);
        }
        dictionary["video"] = streamDescriptions(_videoStreams, "Video: ");
        dictionary["audio"] = streamDescriptions(_audioStreams, "Audio: ");
        dictionary["subtitle"] = streamDescriptions(_subtitleStreams, "Subtitle: ");
    }
    _info = std::move(dictionary);
    return *_info;
}

// ---------------------------------------------------------------------------------------------
// Decoding

// One call of decodeFrames(): the frames decoded so far in decoding order, the media duration
// of those that count, and whether that has passed the wanted duration.
struct RvMovieDecoder::DecodeBatch {
    explicit DecodeBatch(float minDuration) : minDuration(minDuration) {}

    void add(RvMovieFramePtr frame, bool counts) {
        if (counts) pass(frame->duration);
        frames.push_back(std::move(frame));
    }
    // Media the batch went past without a frame (a picture left out on request).
    void pass(float duration) {
        decodedDuration += duration;
        if (decodedDuration > minDuration) finished = true;
    }

    const float minDuration;
    std::vector<RvMovieFramePtr> frames;
    float decodedDuration = 0;
    bool finished = false;
};

// --- Test hook: a delay per picture ----------------------------------------------------------
namespace {
std::mutex gPictureHookLock;
std::function<void()> gPictureHook;
std::atomic<bool> gHasPictureHook{false};

void runPictureHook() {
    if (!gHasPictureHook.load(std::memory_order_relaxed)) return;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(gPictureHookLock);
        hook = gPictureHook;
    }
    if (hook) hook();
}
}  // namespace

void RvMovieDecoder::setPictureHookForTesting(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(gPictureHookLock);
    gHasPictureHook = static_cast<bool>(hook);
    gPictureHook = std::move(hook);
}
// --- End of the test hook ------------------------------------------------------------------

std::vector<RvMovieFramePtr> RvMovieDecoder::decodeFrames(float minDuration) {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    if (_videoStream == -1 && _audioStream == -1) return {};

    DecodeBatch batch(minDuration);
    RvAVPtr<AVPacket> packet(av_packet_alloc());
    if (!packet) return {};
    while (!batch.finished) {
        // Sound first: it is read ahead of the pictures and decoded as it comes, so that the
        // sound queue never waits for a slow picture.
        if (soundReadBehind()) {
            readPacket(packet.get(), batch);
            continue;
        }
        if (!_pendingVideo.empty()) {
            RvAVPtr<AVPacket> next = std::move(_pendingVideo.front());
            _pendingVideo.pop_front();
            applySkip(*next, batch);
            decodePacket(next.get(), true, batch);
            continue;
        }
        if (!_inputEnded && readPacket(packet.get(), batch)) continue;
        // The decoders hold back pictures (reordering, frame threads) and sound until they are
        // told that no more input comes; hand out what they still have. Only then is the end
        // reached: a reader that sees isEOF() must not miss any of these frames.
        if (_videoStream != -1) decodePacket(nullptr, true, batch);
        if (_audioStream != -1) decodePacket(nullptr, false, batch);
        _isEOF = true;
        break;
    }
    return std::move(batch.frames);
}

bool RvMovieDecoder::readPacket(AVPacket* packet, DecodeBatch& batch) {
    if (_inputEnded || av_read_frame(_formatCtx.get(), packet) < 0) {
        _inputEnded = true;
        return false;
    }
    if (packet->stream_index == _videoStream) {
        RvAVPtr<AVPacket> kept(av_packet_alloc());
        if (kept) {
            av_packet_move_ref(kept.get(), packet);
            _pendingVideo.push_back(std::move(kept));
        }
    } else if (packet->stream_index == _audioStream) {
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (ts != AV_NOPTS_VALUE) {
            _soundReadEnd =
                static_cast<float>(ts + std::max<int64_t>(packet->duration, 0)) * _audioTimeBase;
        }
        decodePacket(packet, false, batch);
    } else if (packet->stream_index == _subtitleStream) {
        decodeSubtitlePacket(packet);
    }
    av_packet_unref(packet);
    return true;
}

namespace {

// Seconds at which a video packet is decoded: its decoding timestamp (in order even where
// pictures are reordered), else its presentation timestamp; nullopt without either.
std::optional<float> decodeTime(const AVPacket& packet, float timeBase) {
    const int64_t ts = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (ts == AV_NOPTS_VALUE) return std::nullopt;
    return static_cast<float>(ts) * timeBase;
}

}  // namespace

bool RvMovieDecoder::soundReadBehind() const {
    if (_videoStream == -1 || _audioStream == -1 || _inputEnded || _pendingVideo.empty())
        return false;
    const std::optional<float> next = decodeTime(*_pendingVideo.front(), _videoTimeBase);
    const std::optional<float> last = decodeTime(*_pendingVideo.back(), _videoTimeBase);
    if (!next || !last) return false;
    return _soundReadEnd < *next + kSoundReadAhead && *last - *next < kSoundReadAhead;
}

// ---------------------------------------------------------------------------------------------
// Leaving pictures out

void RvMovieDecoder::setSkip(Skip skip) {
    _skipRequest = static_cast<int>(skip);
}

uint64_t RvMovieDecoder::framesSkipped() const {
    uint64_t skipped = _framesSkipped;
    if (_skip != static_cast<int>(Skip::None)) {
        // The stretch going on now.
        const uint64_t sent = _videoPacketsSent - _stretchPacketsStart;
        const uint64_t received = _picturesReceived - _stretchPicturesStart;
        if (sent > received) skipped += sent - received;
    }
    return skipped;
}

void RvMovieDecoder::setSkipInEffect(Skip skip) {
    const int level = static_cast<int>(skip);
    const int before = _skip;
    if (level == before) return;
    if (before == static_cast<int>(Skip::None)) {
        _stretchPacketsStart = _videoPacketsSent.load();
        _stretchPicturesStart = _picturesReceived.load();
    } else if (level == static_cast<int>(Skip::None)) {
        _framesSkipped = framesSkipped();
    }
    _skip = level;
    static constexpr AVDiscard kDiscard[] = {AVDISCARD_DEFAULT, AVDISCARD_NONREF, AVDISCARD_NONKEY};
    if (_videoCodecCtx) _videoCodecCtx->skip_frame = kDiscard[level];
}

void RvMovieDecoder::resetSkip() {
    setSkipInEffect(Skip::None);
    _skipRequest = static_cast<int>(Skip::None);
    _leftOutSinceKey = false;
    _hasResumeFloor = false;
}

void RvMovieDecoder::applySkip(const AVPacket& packet, DecodeBatch& batch) {
    const bool key = packet.flags & AV_PKT_FLAG_KEY;
    const int64_t ts = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
    const float position =
        ts == AV_NOPTS_VALUE ? _nextVideoPosition : static_cast<float>(ts) * _videoTimeBase;
    const int requested = _skipRequest;
    const int nonKey = static_cast<int>(Skip::NonKey);
    bool resume = false;
    if (_skip == nonKey && key && requested == nonKey && position >= _catchUpPosition) {
        // Caught up: this key picture comes in time to be shown, and so may the ones after it.
        _skipRequest = static_cast<int>(Skip::None);
        resume = true;
    } else if (_skip == nonKey && requested < nonKey) {
        // The pictures after one left out lack a reference until the next key picture.
        resume = key || !_leftOutSinceKey;
    } else if (requested != _skip) {
        setSkipInEffect(static_cast<Skip>(requested));
    }
    if (resume) {
        setSkipInEffect(static_cast<Skip>(_skipRequest.load()));
        _leftOutSinceKey = false;
        // Pictures the decoder puts before this key picture may refer to what was left out.
        _hasResumeFloor = key && ts != AV_NOPTS_VALUE;
        _resumeFloor = position;
        if (position > _videoDecodedPosition) _videoDecodedPosition = position;
    }
    if (_skip == nonKey) {
        if (key) {
            _leftOutSinceKey = false;
        } else {
            _leftOutSinceKey = true;
            // The batch goes past the picture left out as if it had been decoded, so that a
            // batch that leaves out everything still ends.
            const float period = _fps > 0 ? 1.0f / _fps : _videoTimeBase;
            batch.pass(packet.duration > 0 ? static_cast<float>(packet.duration) * _videoTimeBase
                                           : period);
        }
    }
    ++_videoPacketsSent;
}

void RvMovieDecoder::decodePacket(const AVPacket* packet, bool video, DecodeBatch& batch) {
    AVCodecContext* ctx = video ? _videoCodecCtx.get() : _audioCodecCtx.get();
    AVFrame* frame = video ? _videoFrame.get() : _audioFrame.get();
    const char* errorText =
        video ? "decode video error, skip packet" : "decode audio error, skip packet";
    int rc = avcodec_send_packet(ctx, packet);
    // Draining a decoder that was already drained answers end of file; that is not an error.
    if (rc < 0 && !(packet == nullptr && rc == AVERROR_EOF)) {
        foundation::log("%s", errorText);
        return;
    }
    // With a video stream only video frames count toward the wanted duration.
    const bool counts = video || _videoStream == -1;
    for (;;) {
        rc = avcodec_receive_frame(ctx, frame);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) {
            foundation::log("%s", errorText);
            break;
        }
        if (video) {
            ++_picturesReceived;
            runPictureHook();
        }
        RvMovieFramePtr made = video ? handleVideoFrame() : handleAudioFrame();
        av_frame_unref(frame);
        if (!made) continue;
        if (video) {
            if (_hasResumeFloor) {
                if (made->position < _resumeFloor) {
                    ++_framesSkipped;
                    continue;
                }
                // The key picture itself: pictures come out in order, none before it follows.
                _hasResumeFloor = false;
            }
            ++_framesDecoded;
            const float end = made->position + made->duration;
            if (end > _videoDecodedPosition) _videoDecodedPosition = end;
        }
        if (counts) _position = made->position;
        batch.add(std::move(made), counts);
    }
}

RvMovieFramePtr RvMovieDecoder::handleVideoFrame() {
    const AVFrame* picture = _videoFrame.get();
    if (!picture->data[0]) return nullptr;
    // The picture's own size and format, which follow a change inside the stream; the codec
    // context reports the same values when nothing changed.
    const int width = picture->width;
    const int height = picture->height;
    const int format = picture->format;
    const VideoColor color = videoColor(picture->colorspace, picture->color_range, format, height);

    RvMovieFramePtr result;
    if (_videoFrameFormat == RvVideoFrameFormatYUV) {
        auto frame = std::make_shared<RvVideoFrameYUV>();
        if (format == AV_PIX_FMT_YUV420P) {
            frame->luma = decodedPlane(picture, 0, width, height);
            frame->chromaB = decodedPlane(picture, 1, width / 2, height / 2);
            frame->chromaR = decodedPlane(picture, 2, width / 2, height / 2);
        } else {
            // The stream began as planar 4:2:0 and its owner draws planes; keep it so. The
            // converter's picture is written again for the next frame, so the planes are copied.
            if (!setupScaler(width, height, format, AV_PIX_FMT_YUV420P, color)) {
                foundation::log("fail setup video scaler");
                return nullptr;
            }
            sws_scale(_swsContext.get(), picture->data, picture->linesize, 0, height, _picture,
                      _pictureLinesize);
            frame->luma = copyPlane(_picture[0], _pictureLinesize[0], width, height);
            frame->chromaB = copyPlane(_picture[1], _pictureLinesize[1], width / 2, height / 2);
            frame->chromaR = copyPlane(_picture[2], _pictureLinesize[2], width / 2, height / 2);
        }
        frame->colorMatrix = color.matrix;
        frame->colorRange = color.range;
        frame->width = static_cast<uint32_t>(width);
        frame->height = static_cast<uint32_t>(height);
        result = frame;
    } else {
        if (!setupScaler(width, height, format, AV_PIX_FMT_RGB24, color)) {
            foundation::log("fail setup video scaler");
            return nullptr;
        }
        // The converter's vector code writes whole blocks of pixels, past the end of a row
        // whose width is not a multiple of its block: it writes into the padded picture, whose
        // rows are then packed into the frame.
        sws_scale(_swsContext.get(), picture->data, picture->linesize, 0, height, _picture,
                  _pictureLinesize);
        auto frame = std::make_shared<RvVideoFrameRGB>();
        frame->linesize = static_cast<uint32_t>(width) * 3;
        frame->rgb = copyPlane(_picture[0], _pictureLinesize[0], width * 3, height);
        frame->width = static_cast<uint32_t>(width);
        frame->height = static_cast<uint32_t>(height);
        result = frame;
    }

    const float tb = _videoTimeBase;
    const int64_t timestamp = picture->best_effort_timestamp;
    // A picture without any timestamp follows the previous one.
    result->position =
        timestamp == AV_NOPTS_VALUE ? _nextVideoPosition : static_cast<float>(timestamp) * tb;
    if (picture->pkt_duration > 0) {
        result->duration = videoFrameDuration(picture->pkt_duration, picture->repeat_pict, tb);
    } else {
        // Without a packet duration the frame rate tells how long the picture stays, so that a
        // batch still ends after the wanted duration.
        const float period = _fps > 0 ? 1.0f / _fps : tb;
        result->duration = static_cast<float>(period + picture->repeat_pict * period * 0.5);
    }
    if (picture->repeat_pict >= 1) {
        foundation::log("_videoFrame.repeat_pict %d", picture->repeat_pict);
    }
    _nextVideoPosition = result->position + result->duration;
    return result;
}

bool RvMovieDecoder::setupScaler(int width, int height, int pixelFormat, int targetFormat,
                                 const VideoColor& color) {
    if (_swsContext && _swsSourceWidth == width && _swsSourceHeight == height &&
        _swsSourceFormat == pixelFormat && _swsTargetFormat == targetFormat && _swsColor == color) {
        return true;
    }
    closeScaler();
    // Rows hold whole blocks of the converter's widest vector code, and av_image_alloc() adds
    // a block of padding after the last row, so that no write lands outside the picture. The
    // planes lie in one allocation, which starts with the first.
    if (av_image_alloc(_picture, _pictureLinesize, FFALIGN(width, kPicturePixelAlign), height,
                       static_cast<AVPixelFormat>(targetFormat), kPictureAlign) < 0) {
        return false;
    }
    _pictureBytes.reset(_picture[0]);
    _swsContext.reset(sws_getCachedContext(
        nullptr, width, height, static_cast<AVPixelFormat>(pixelFormat), width, height,
        static_cast<AVPixelFormat>(targetFormat), SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
    if (!_swsContext) return false;
    if (isYUVFormat(pixelFormat)) {
        // The picture's own matrix and range, as the YUV shader reads them. RGB is full range;
        // converted planes keep the picture's range, which their frame carries on.
        const int sourceRange = color.range == RvVideoColorRangeFull ? 1 : 0;
        const int targetRange = targetFormat == AV_PIX_FMT_RGB24 ? 1 : sourceRange;
        const int* coefficients = sws_getCoefficients(swsColorSpace(color.matrix));
        sws_setColorspaceDetails(_swsContext.get(), coefficients, sourceRange, coefficients,
                                 targetRange, 0, 1 << 16, 1 << 16);
    }
    _swsSourceWidth = width;
    _swsSourceHeight = height;
    _swsSourceFormat = pixelFormat;
    _swsTargetFormat = targetFormat;
    _swsColor = color;
    return true;
}

void RvMovieDecoder::closeScaler() {
    _swsContext.reset();
    _pictureBytes.reset();
    std::fill(std::begin(_picture), std::end(_picture), nullptr);
    std::fill(std::begin(_pictureLinesize), std::end(_pictureLinesize), 0);
    _swsSourceWidth = _swsSourceHeight = 0;
    _swsSourceFormat = _swsTargetFormat = -1;
}

RvMovieFramePtr RvMovieDecoder::handleAudioFrame() {
    const AVFrame* block = _audioFrame.get();
    if (!block->data[0]) return nullptr;

    const RvAudioOutputFormat out = outputFormat();
    const uint32_t channels = out.numOutputChannels;
    const std::optional<RvAudioResampler::Samples> converted = _resampler.convert(block, out);
    if (!converted) {
        foundation::log("fail resample audio");
        return nullptr;
    }
    if (!converted->data) return nullptr;
    const int16_t* samples = converted->data;
    const int count = converted->count;

    auto frame = std::make_shared<RvAudioFrame>();
    const size_t elements = static_cast<size_t>(count) * channels;
    frame->samples.resize(elements * sizeof(float));
    samplesToFloat(samples, reinterpret_cast<float*>(frame->samples.data()), elements);

    const int64_t timestamp = block->best_effort_timestamp;
    frame->position = timestamp == AV_NOPTS_VALUE ? _nextAudioPosition
                                                  : static_cast<float>(timestamp) * _audioTimeBase;
    if (block->pkt_duration > 0) {
        frame->duration = static_cast<float>(block->pkt_duration) * _audioTimeBase;
    } else if (block->sample_rate > 0) {
        // Without a packet duration the block's own length counts, so that an audio-only batch
        // still ends after the wanted duration.
        frame->duration =
            static_cast<float>(static_cast<double>(block->nb_samples) / block->sample_rate);
    }
    _nextAudioPosition = frame->position + frame->duration;
    return frame;
}

// ---------------------------------------------------------------------------------------------
// Seeking

int RvMovieDecoder::seekFile(int streamIndex, int64_t minTs, int64_t ts, int64_t maxTs, int flags) {
    return avformat_seek_file(_formatCtx.get(), streamIndex, minTs, ts, maxTs, flags);
}

void RvMovieDecoder::setPosition(float seconds) {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    _position = seconds;
    _isEOF = false;
    _nextVideoPosition = _nextAudioPosition = seconds;
    // What was read ahead belongs to the place left; the new place starts at a key picture.
    _pendingVideo.clear();
    _inputEnded = false;
    _soundReadEnd = seconds;
    _videoDecodedPosition = seconds;
    resetSkip();
    if (_videoStream != -1) {
        const auto ts = static_cast<int64_t>(seconds / _videoTimeBase);
        seekFile(_videoStream, ts, ts, ts, AVSEEK_FLAG_FRAME);
        avcodec_flush_buffers(_videoCodecCtx.get());
    }
    if (_audioStream != -1) {
        const auto ts = static_cast<int64_t>(seconds / _audioTimeBase);
        seekFile(_audioStream, ts, ts, ts, AVSEEK_FLAG_FRAME);
        avcodec_flush_buffers(_audioCodecCtx.get());
    }
    // A subtitle decoder keeps nothing a later event needs; flushed all the same, as it starts
    // over at the new place.
    if (_subtitleCodecCtx) avcodec_flush_buffers(_subtitleCodecCtx.get());
    // A container keeps a subtitle event where it begins, which a seek to a picture during it
    // passes over (Matroska does). Those events are read first; then the seek is made again.
    if (!_prerollingSubtitles && prerollSubtitles(seconds)) {
        _prerollingSubtitles = true;
        setPosition(seconds);
        _prerollingSubtitles = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Subtitles

uint32_t RvMovieDecoder::subtitleStreamsCount() const {
    return static_cast<uint32_t>(_subtitleStreams.size());
}

int32_t RvMovieDecoder::selectedSubtitleStream() const {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    if (_subtitleStream == -1) return -1;
    auto it = std::find(_subtitleStreams.begin(), _subtitleStreams.end(), _subtitleStream);
    return it == _subtitleStreams.end() ? -1 : static_cast<int32_t>(it - _subtitleStreams.begin());
}

int32_t RvMovieDecoder::defaultSubtitleStream() const {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    if (_subtitleStreams.empty() || !_formatCtx) return -1;
    for (size_t i = 0; i < _subtitleStreams.size(); ++i) {
        if (_formatCtx->streams[_subtitleStreams[i]]->disposition & AV_DISPOSITION_DEFAULT)
            return static_cast<int32_t>(i);
    }
    return 0;
}

bool RvMovieDecoder::setSelectedSubtitleStream(int32_t index) {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    closeSubtitleStream();
    {
        std::lock_guard<std::mutex> cues(_subtitleCuesLock);
        _subtitleCues.clear();
    }
    if (index == -1) return true;
    if (!_formatCtx || index < 0 || static_cast<size_t>(index) >= _subtitleStreams.size()) {
        return false;
    }
    const int stream = _subtitleStreams[static_cast<size_t>(index)];
    int code = RvMovieErrorNone;
    RvAVPtr<AVCodecContext> ctx = openCodecContext(stream, &code);
    if (!ctx) {
        foundation::log("%s", RvMovieErrorMessage(code).value_or("").c_str());
        return false;
    }
    // Text that is not UTF-8 (subtitles of old films are often Windows-1252) is handed on as it
    // is, for the captions to read as they read a subtitle file, rather than refused by FFmpeg.
    ctx->sub_charenc_mode = FF_SUB_CHARENC_MODE_IGNORE;
    _subtitleCodecCtx = std::move(ctx);
    _subtitleStream = stream;
    return true;
}

void RvMovieDecoder::closeSubtitleStream() {
    std::lock_guard<std::recursive_mutex> lock(_monitor);
    _subtitleStream = -1;
    _subtitleCodecCtx.reset();
}

bool RvMovieDecoder::prerollSubtitles(float seconds) {
    if (_subtitleStream == -1 || !_subtitleCodecCtx || !_formatCtx) return false;
    AVFormatContext* ctx = _formatCtx.get();
    AVStream* st = ctx->streams[_subtitleStream];
    const double tb = av_q2d(st->time_base);
    if (!(tb > 0)) return false;
    const auto target = static_cast<int64_t>(seconds / tb);
    // The container's index tells where the stream's last event before the target is; without
    // an entry there (or one long past) there is nothing to look for.
    const AVIndexEntry* entry =
        avformat_index_get_entry_from_timestamp(st, target, AVSEEK_FLAG_BACKWARD);
    if (!entry || entry->timestamp > target ||
        static_cast<double>(target - entry->timestamp) * tb > kSubtitlePrerollSeconds) {
        return false;
    }
    // To the key frame at or before the event, on the container's own lead stream: reading on
    // from there meets the event, and the pictures and sound come from where they can be read.
    const auto from =
        static_cast<int64_t>(static_cast<double>(entry->timestamp) * tb * AV_TIME_BASE);
    if (av_seek_frame(ctx, -1, from, AVSEEK_FLAG_BACKWARD) < 0) return true;
    RvAVPtr<AVPacket> packet(av_packet_alloc());
    if (!packet) return true;
    int64_t bytes = 0;
    while (bytes < kSubtitlePrerollBytes && av_read_frame(ctx, packet.get()) >= 0) {
        bytes += packet->size;
        const AVStream* of = ctx->streams[packet->stream_index];
        const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        const bool past =
            ts != AV_NOPTS_VALUE && static_cast<double>(ts) * av_q2d(of->time_base) > seconds;
        if (!past && packet->stream_index == _subtitleStream) decodeSubtitlePacket(packet.get());
        av_packet_unref(packet.get());
        if (past) break;
    }
    avcodec_flush_buffers(_subtitleCodecCtx.get());
    return true;
}

std::vector<RvMovieDecoder::SubtitleCue> RvMovieDecoder::takeSubtitleCues() {
    std::lock_guard<std::mutex> lock(_subtitleCuesLock);
    std::vector<SubtitleCue> cues;
    cues.swap(_subtitleCues);
    return cues;
}

void RvMovieDecoder::decodeSubtitlePacket(const AVPacket* packet) {
    AVSubtitle subtitle{};
    int got = 0;
    // FFmpeg only reads the packet; its parameter is not const in this generation.
    const int rc = avcodec_decode_subtitle2(_subtitleCodecCtx.get(), &subtitle, &got,
                                            const_cast<AVPacket*>(packet));
    if (rc < 0) {
        foundation::log("decode subtitle error, skip packet");
        return;
    }
    if (!got) return;
    // The event's times count from its presentation timestamp (microseconds), which the
    // decoder takes from the packet's; an event without one cannot be placed.
    if (subtitle.pts == AV_NOPTS_VALUE) {
        avsubtitle_free(&subtitle);
        return;
    }
    const double base = static_cast<double>(subtitle.pts) / AV_TIME_BASE;
    SubtitleCue cue;
    for (unsigned i = 0; i < subtitle.num_rects; ++i) {
        const AVSubtitleRect* rect = subtitle.rects[i];
        const char* text = rect->type == SUBTITLE_ASS ? rect->ass : rect->text;
        if (!text || !*text) continue;
        if (!cue.text.empty()) cue.text += '\n';
        cue.text += text;
        cue.ass = cue.ass || rect->type == SUBTITLE_ASS;
    }
    if (!cue.text.empty()) {
        cue.start = static_cast<float>(base + subtitle.start_display_time / 1000.0);
        // An end of 0 (or the largest value) means that the event stays until the next one.
        const uint32_t end = subtitle.end_display_time;
        if (end > subtitle.start_display_time && end != UINT32_MAX) {
            cue.end = static_cast<float>(base + end / 1000.0);
        }
        std::lock_guard<std::mutex> lock(_subtitleCuesLock);
        _subtitleCues.push_back(std::move(cue));
    }
    avsubtitle_free(&subtitle);
}
