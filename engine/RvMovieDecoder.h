// RvMovieDecoder: one open media file. It opens the container, selects one video and one audio
// stream, reports the file's facts (duration, picture size, frame rate, sample rate, streams,
// an information dictionary) and turns packets into the frame records of RvMovieFrame.h.
//
// Threads: the decoder has no thread of its own. Every caller of decodeFrames() and of
// setPosition() takes monitor() around the call (and around any sequence of calls that must
// not be interleaved with another caller's); the decoding and seeking methods also take it
// themselves, so a single call is always safe. The monitor is re-entrant. The facts
// (position(), isEOF(), validVideo(), validAudio(), duration(), fps(), frameWidth(),
// frameHeight(), sampleRate()) may be read from any thread without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/RvAVHandles.h"
#include "engine/RvAudioResampler.h"
#include "engine/RvMovieFrame.h"
#include "platform/foundation/error.h"

struct AVPacket;
class RvAVOpenGuard;

enum RvMovieError : int32_t {
    RvMovieErrorNone = 0,
    RvMovieErrorOpenFile = 1,
    RvMovieErrorStreamInfoNotFound = 2,
    RvMovieErrorStreamNotFound = 3,
    RvMovieErrorCodecNotFound = 4,
    RvMovieErrorOpenCodec = 5,
    RvMovieErrorAllocateFrame = 6,
    RvMovieErrorSetupScaler = 7,
    RvMovieErrorSetupResampler = 8,
};

// The error domain of every error value the decoder hands out.
extern const char* const RvMovieErrorDomain;

// The localized message of an error code ("" for RvMovieErrorNone); no message (nullopt) for a
// code outside 0..8.
std::optional<std::string> RvMovieErrorMessage(int32_t code);

using RvAudioOutputFormatSource = std::function<RvAudioOutputFormat()>;

class RvMovieDecoder {
  public:
    // Creates a decoder and opens `path` on it. The decoder is returned whether or not the open
    // succeeded; the caller tells failure by `error` (when given) or by validVideo() and
    // validAudio() both being false.
    static std::shared_ptr<RvMovieDecoder> movieDecoderWithContentPath(
        const std::string& path, foundation::Error* error = nullptr);
    // The same for a media file held in memory (see openMemory()).
    static std::shared_ptr<RvMovieDecoder> movieDecoderWithContentBytes(
        std::vector<uint8_t> bytes, foundation::Error* error = nullptr);

    // A decoder whose audio frames follow the shared audio output manager
    // (RvAudioManager::audioManager()).
    RvMovieDecoder();
    // A decoder that asks `outputFormat` instead of the shared audio output manager; an empty
    // function means the shared manager.
    explicit RvMovieDecoder(RvAudioOutputFormatSource outputFormat);
    virtual ~RvMovieDecoder();

    RvMovieDecoder(const RvMovieDecoder&) = delete;
    RvMovieDecoder& operator=(const RvMovieDecoder&) = delete;

    // Opens the container and its first openable video and audio streams. On failure everything
    // is closed, one line is logged and `error` (when given) receives the code and message.
    bool openFile(const std::string& path, foundation::Error* error = nullptr);
    // Opens a media file held in memory, which the decoder keeps until it is closed: the same
    // streams and the same error codes as openFile() of the same bytes on disk. The path is
    // empty. A container that names other files or locations (playlists, references) cannot
    // reach them from memory: those opens are refused.
    bool openMemory(std::vector<uint8_t> bytes, foundation::Error* error = nullptr);
    void closeFile();
    void closeVideoStream();
    void closeAudioStream();

    // Chooses the form of the video frames (RGB unless YUV is asked for and the stream is plain
    // planar YUV 4:2:0); answers whether the wanted form is the one now in use.
    bool setupVideoFrameFormat(RvVideoFrameFormat format);
    RvVideoFrameFormat videoFrameFormat() const;

    // Reads and decodes packets until the counted frames cover more than minDuration seconds or
    // the input ends. Video frames count when there is a video stream, audio frames otherwise;
    // the frames of both kinds come back in decoding order. Empty when no stream is open.
    std::vector<RvMovieFramePtr> decodeFrames(float minDuration);

    // Pictures left out on request, for a player whose decoding cannot keep up: every picture
    // (None), none that another picture refers to (NonReference, FFmpeg's AVDISCARD_NONREF), or
    // every picture but the key pictures (NonKey, AVDISCARD_NONKEY). Raising the level takes
    // effect at the next video packet. After pictures were left out under NonKey, the
    // pictures that follow lack their references: a lower level then starts at a key picture
    // (at once when nothing was left out since the last one sent), and a picture that the
    // decoder puts before that key picture is never handed out. Under NonKey the decoder
    // also goes back to None by itself at the first key picture at or after the catch-up
    // position (setCatchUpPosition()), so that the pictures after it are decoded while there
    // is time to show them. Any thread; the levels are read and applied under the monitor.
    enum class Skip : int { None = 0, NonReference = 1, NonKey = 2 };
    void setSkip(Skip skip);
    // The level in effect (which lags a lowered request until a key picture comes).
    Skip skip() const { return static_cast<Skip>(_skip.load()); }
    // Seconds: where the player's clock will stand by the time a picture decoded now is
    // shown. Any thread.
    void setCatchUpPosition(float seconds) { _catchUpPosition = seconds; }
    // Seconds: how far the pictures are decoded: the end of the last picture handed out, or
    // the key picture where decoding went back to every picture after a catch-up, whichever
    // is later. Any thread.
    float videoDecodedPosition() const { return _videoDecodedPosition; }
    // Pictures handed out, and pictures left out on request (including a picture that came
    // before the key picture decoding resumed at), since the file was opened. Any thread.
    uint64_t framesDecoded() const { return _framesDecoded; }
    uint64_t framesSkipped() const;

    // Seconds: the position of the last counted frame, or the last seek target.
    float position() const;
    // Seeks both open streams to `seconds` and clears isEOF().
    void setPosition(float seconds);

    const std::string& path() const;
    float duration() const;
    float fps() const;
    uint32_t frameWidth() const;
    uint32_t frameHeight() const;
    float sampleRate() const;
    bool validVideo() const;
    bool validAudio() const;
    bool isEOF() const;
    bool isNetwork() const;

    // The information dictionary ("format", "bitrate", "metadata", "video", "audio", and
    // "subtitle" for the text subtitle streams), built on
    // the first call while a container is open and kept from then on.
    nlohmann::json info();
    // The pixel format's name: nullopt without a video stream, "" when the codec reports none,
    // "?" when FFmpeg has no name for it.
    std::optional<std::string> videoStreamFormatName() const;

    uint32_t audioStreamsCount() const;
    // -1 without an audio stream, else the position of the open one among all audio streams.
    int32_t selectedAudioStream() const;
    // Closes the audio stream and opens the one at `index` among all audio streams; a failure
    // is logged and leaves the decoder without sound.
    void setSelectedAudioStream(int32_t index);

    // --- Text subtitle streams ----------------------------------------------------------------
    // A file's text subtitle streams (SubRip, ASS/SSA, MP4 timed text, WebVTT, ...: every codec
    // FFmpeg decodes to text) are listed when it opens; none is decoded until one is selected.
    // The batches then decode the selected stream's packets as they meet them and keep its cues
    // for takeSubtitleCues().

    // One event of a subtitle stream: seconds on the file's clock, as the frames' positions are;
    // `end` is below `start` when the stream does not say how long the event stays. `ass` tells
    // an ASS event line (what FFmpeg's text decoders hand out) from plain text.
    struct SubtitleCue {
        float start = 0;
        float end = -1;
        std::string text;
        bool ass = false;
    };
    uint32_t subtitleStreamsCount() const;
    // -1 when none is selected, else the position of the selected one among the text streams.
    int32_t selectedSubtitleStream() const;
    // The stream a player starts with: the first marked default, else the first; -1 without any.
    int32_t defaultSubtitleStream() const;
    // Selects the text subtitle stream at `index`, or none with -1; the cues of the stream before
    // that were not taken yet are dropped. A stream whose decoder cannot be opened is logged and
    // leaves none selected. Answers whether `index` is selected now.
    bool setSelectedSubtitleStream(int32_t index);
    // The cues decoded since the last call, in decoding order. Any thread; it never waits for a
    // running batch.
    std::vector<SubtitleCue> takeSubtitleCues();

    // --- Test hook -------------------------------------------------------------------------------
    // Called on the decoding thread for every picture the video decoder gives back, when set
    // (tests slow decoding down with it, as a picture too large for the machine would). Any
    // thread; nullptr removes it.
    static void setPictureHookForTesting(std::function<void()> hook);

    // The re-entrant monitor every caller of decodeFrames() and setPosition() takes.
    std::recursive_mutex& monitor() const { return _monitor; }

    // Answers whether `path` names a network location (a scheme other than "file").
    static bool isNetworkPath(const std::string& path);

    // The pure computations of the decoding steps, named so that they can be checked alone.
    // Duration of a picture: packet duration × tb, plus repeatPict × tb × 0.5.
    static float videoFrameDuration(int64_t packetDuration, int repeatPict, float timeBase);
    // Capacity factor of the resampler's output buffer (RvAudioResampler::bufferRatio).
    static uint32_t resampleBufferRatio(double outputRate, int inputRate, uint32_t outputChannels,
                                        uint32_t inputChannels);
    // Signed 16-bit samples to floats divided by 32767.
    static void samplesToFloat(const int16_t* in, float* out, size_t count);
    // How a YUV picture's values become colours, from FFmpeg's colour space (AVColorSpace),
    // colour range (AVColorRange) and pixel format of a picture `height` lines high: the
    // matrix the stream names (BT.709 from 720 lines up and BT.601 below when it names none);
    // full range when the stream says so or the pixel format is a JPEG one (yuvj...), else
    // limited.
    struct VideoColor {
        RvVideoColorMatrix matrix = RvVideoColorMatrixBT601;
        RvVideoColorRange range = RvVideoColorRangeLimited;
        bool operator==(const VideoColor&) const = default;
    };
    static VideoColor videoColor(int colorSpace, int colorRange, int pixelFormat, int height);

  protected:
    // Repositions the container for one stream; the decoder always passes the target as minimum,
    // target and maximum. Answers FFmpeg's result. Tests override it to watch the arguments.
    virtual int seekFile(int streamIndex, int64_t minTs, int64_t ts, int64_t maxTs, int flags);

  private:
    struct MemoryInput;
    struct DecodeBatch;

    bool open(const std::string& path, std::unique_ptr<MemoryInput> memory,
              foundation::Error* error);
    int openInput(const std::string& name);
    int openVideoStream();
    int openAudioStream();
    int openVideoStreamAt(int index);
    int openAudioStreamAt(int index);
    RvAVPtr<AVCodecContext> openCodecContext(int index, int* code);
    RvAudioOutputFormat outputFormat() const;

    // Sends `packet` (null: the end of the input) to the video or the audio decoder and adds
    // every frame it gives back to `batch`.
    void decodePacket(const AVPacket* packet, bool video, DecodeBatch& batch);
    // Reads the next packet: sound is decoded at once, pictures wait in _pendingVideo. False
    // at the end of the input.
    bool readPacket(AVPacket* packet, DecodeBatch& batch);
    // Whether the sound read so far ends less than the read-ahead beyond the next picture to
    // decode, while the pictures read ahead stay within the same span.
    bool soundReadBehind() const;
    // Applies the requested skip level before `packet` goes to the video decoder.
    void applySkip(const AVPacket& packet, DecodeBatch& batch);
    void setSkipInEffect(Skip skip);
    void resetSkip();
    RvMovieFramePtr handleVideoFrame();
    RvMovieFramePtr handleAudioFrame();
    void decodeSubtitlePacket(const AVPacket* packet);
    void closeSubtitleStream();
    // After a seek: reads the selected subtitle stream's events that began shortly before
    // `seconds` and may still be shown there. Answers whether the input was moved, which the
    // seek then puts right.
    bool prerollSubtitles(float seconds);
    bool setupScaler(int width, int height, int pixelFormat, int targetFormat,
                     const VideoColor& color);
    void closeScaler();
    std::vector<std::string> streamDescriptions(const std::vector<int>& streams,
                                                const char* prefix) const;

    mutable std::recursive_mutex _monitor;
    RvAudioOutputFormatSource _outputFormatSource;

    // The bytes of a file opened from memory and the I/O context that reads them; absent for a
    // file opened by path. The container is declared after them, so that it closes first.
    std::unique_ptr<MemoryInput> _memoryInput;
    RvAVPtr<AVIOContext> _ioCtx;
    // Bounds the opening of the container (RvAVOpenGuard.h), whose reads call it for as long as
    // it is open.
    std::unique_ptr<RvAVOpenGuard> _openGuard;
    RvAVPtr<AVFormatContext> _formatCtx;
    RvAVPtr<AVCodecContext> _videoCodecCtx;
    RvAVPtr<AVCodecContext> _audioCodecCtx;
    RvAVPtr<AVFrame> _videoFrame;
    RvAVPtr<AVFrame> _audioFrame;
    // -1 for none. A decoder that never opened a file reports no streams.
    std::atomic<int32_t> _videoStream = -1;
    std::atomic<int32_t> _audioStream = -1;
    // The converter's picture (RGB24, or YUV 4:2:0 for a YUV stream whose pictures change
    // format), with rows and an end padded for the converter's vector code, and the source it
    // was built for.
    RvAVBytes _pictureBytes;
    uint8_t* _picture[4] = {};
    int _pictureLinesize[4] = {};
    RvAVPtr<SwsContext> _swsContext;
    int _swsSourceWidth = 0, _swsSourceHeight = 0, _swsSourceFormat = -1, _swsTargetFormat = -1;
    VideoColor _swsColor;
    float _videoTimeBase = 0;
    float _audioTimeBase = 0;
    std::atomic<float> _position = 0;
    std::vector<int> _videoStreams;
    std::vector<int> _audioStreams;
    // The open audio stream's conversion to the output's format.
    RvAudioResampler _resampler;
    std::optional<nlohmann::json> _info;
    RvVideoFrameFormat _videoFrameFormat = RvVideoFrameFormatRGB;
    std::atomic<float> _fps = 0;
    std::string _path;
    std::atomic<bool> _isEOF = false;
    bool _isNetwork = false;
    // Where the next frame of each kind is expected to start; used for frames that carry no
    // timestamp of their own.
    float _nextVideoPosition = 0;
    float _nextAudioPosition = 0;
    // Sound first: video packets read ahead of their decoding, so that the sound that goes
    // with them is decoded as it arrives, and where the sound read so far ends (seconds).
    std::deque<RvAVPtr<AVPacket>> _pendingVideo;
    bool _inputEnded = false;
    float _soundReadEnd = 0;
    // Leaving pictures out (setSkip()). The request and the level in effect; whether a
    // picture was left out under NonKey since the last key packet sent; the position before
    // which no picture is handed out after resuming at a key picture (none: -infinity).
    std::atomic<int> _skipRequest{0};
    std::atomic<int> _skip{0};
    std::atomic<float> _catchUpPosition{0};
    bool _leftOutSinceKey = false;
    float _resumeFloor = 0;
    bool _hasResumeFloor = false;
    std::atomic<float> _videoDecodedPosition{0};
    // Counters: pictures handed out; video packets sent and pictures received, so that the
    // pictures a skip level leaves out are their difference over the stretch it lasts (the
    // pictures inside the decoder's threads are as many at its end as at its start); the
    // pictures left out in finished stretches.
    std::atomic<uint64_t> _framesDecoded{0};
    std::atomic<uint64_t> _videoPacketsSent{0};
    std::atomic<uint64_t> _picturesReceived{0};
    std::atomic<uint64_t> _stretchPacketsStart{0};
    std::atomic<uint64_t> _stretchPicturesStart{0};
    std::atomic<uint64_t> _framesSkipped{0};
    // The facts as they were when the container and streams opened, so that the screens can read
    // them without taking the monitor while a batch is being decoded.
    std::atomic<float> _duration = 0;
    std::atomic<uint32_t> _frameWidth = 0, _frameHeight = 0;
    std::atomic<float> _sampleRate = 0;

    // Text subtitle streams (container indices) and the selected one (-1 for none) with its
    // decoder; the cues decoded and not taken yet, under their own lock.
    std::vector<int> _subtitleStreams;
    std::atomic<int32_t> _subtitleStream = -1;
    RvAVPtr<AVCodecContext> _subtitleCodecCtx;
    std::mutex _subtitleCuesLock;
    std::vector<SubtitleCue> _subtitleCues;
    bool _prerollingSubtitles = false;
};

using RvMovieDecoderPtr = std::shared_ptr<RvMovieDecoder>;
