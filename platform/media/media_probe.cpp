#include "platform/media/media_probe.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasetransform.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>
#include <sys/stat.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/foundation/log.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/timer.h"
#include "platform/media/gst_runtime.h"

namespace media::detail {

namespace {

// What the pipeline hands over: the decoder's own picture at square pixels (so its size is the
// video's display size), in one of the layouts pictureFormat() knows. The conversion to Cairo's
// ARGB32 is made only for a picture that is asked for, straight into the image's memory: the
// picture decoded when a file is opened is often not the one the thumbnail wants (and
// GStreamer's own converter takes several times as long as swscale for a 1080p picture).
constexpr const char* kThumbnailCaps =
    "video/x-raw,format={ I420, NV12, NV21, Y42B, Y444, Y41B, GRAY8, YUY2, UYVY, I420_10LE, "
    "I422_10LE, Y444_10LE, P010_10LE, I420_12LE, GBR, RGB, BGR, RGBx, BGRx, xRGB, xBGR, BGRA }"
    ",pixel-aspect-ratio=1/1";

using Clock = std::chrono::steady_clock;

// Threads for scaling one picture to square pixels or turning it upright (a 1080p picture is
// done in half the time by two).
constexpr int kConversionThreads = 2;

// The swscale layout of each picture layout the pipeline hands over (see kThumbnailCaps).
struct PictureLayout {
    GstVideoFormat gst;
    AVPixelFormat sws;
};
constexpr PictureLayout kPictureLayouts[] = {
    {GST_VIDEO_FORMAT_I420, AV_PIX_FMT_YUV420P},
    {GST_VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12},
    {GST_VIDEO_FORMAT_NV21, AV_PIX_FMT_NV21},
    {GST_VIDEO_FORMAT_Y42B, AV_PIX_FMT_YUV422P},
    {GST_VIDEO_FORMAT_Y444, AV_PIX_FMT_YUV444P},
    {GST_VIDEO_FORMAT_Y41B, AV_PIX_FMT_YUV411P},
    {GST_VIDEO_FORMAT_GRAY8, AV_PIX_FMT_GRAY8},
    {GST_VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUYV422},
    {GST_VIDEO_FORMAT_UYVY, AV_PIX_FMT_UYVY422},
    {GST_VIDEO_FORMAT_I420_10LE, AV_PIX_FMT_YUV420P10LE},
    {GST_VIDEO_FORMAT_I422_10LE, AV_PIX_FMT_YUV422P10LE},
    {GST_VIDEO_FORMAT_Y444_10LE, AV_PIX_FMT_YUV444P10LE},
    {GST_VIDEO_FORMAT_P010_10LE, AV_PIX_FMT_P010LE},
    {GST_VIDEO_FORMAT_I420_12LE, AV_PIX_FMT_YUV420P12LE},
    // Planar RGB: both keep the planes as G, B, R.
    {GST_VIDEO_FORMAT_GBR, AV_PIX_FMT_GBRP},
    {GST_VIDEO_FORMAT_RGB, AV_PIX_FMT_RGB24},
    {GST_VIDEO_FORMAT_BGR, AV_PIX_FMT_BGR24},
    {GST_VIDEO_FORMAT_RGBx, AV_PIX_FMT_RGB0},
    {GST_VIDEO_FORMAT_BGRx, AV_PIX_FMT_BGR0},
    {GST_VIDEO_FORMAT_xRGB, AV_PIX_FMT_0RGB},
    {GST_VIDEO_FORMAT_xBGR, AV_PIX_FMT_0BGR},
    {GST_VIDEO_FORMAT_BGRA, AV_PIX_FMT_BGRA},
};

AVPixelFormat pictureFormat(GstVideoFormat format) {
    for (const PictureLayout& layout : kPictureLayouts) {
        if (layout.gst == format) return layout.sws;
    }
    return AV_PIX_FMT_NONE;
}

// swscale's coefficient table for the picture's colour matrix (as GStreamer read it from the
// stream, or guessed it from the picture size).
int colourSpace(GstVideoColorMatrix matrix) {
    switch (matrix) {
        case GST_VIDEO_COLOR_MATRIX_BT709:
            return SWS_CS_ITU709;
        case GST_VIDEO_COLOR_MATRIX_FCC:
            return SWS_CS_FCC;
        case GST_VIDEO_COLOR_MATRIX_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case GST_VIDEO_COLOR_MATRIX_BT2020:
            return SWS_CS_BT2020;
        default:
            return SWS_CS_ITU601;
    }
}

// swscale's vector code writes whole blocks of pixels, so it may write past the end of a row
// whose width is not a multiple of its block. Inside the picture that is harmless (the next row
// is written afterwards); past the last row it would write beyond the picture's memory. Each
// picture's memory has a spare row and this much more.
constexpr size_t kConversionOverrun = 256;
const cairo_user_data_key_t kPictureMemoryKey{};

// An ARGB32 picture in memory of our own (with the room above), or nullptr.
cairo_surface_t* pictureSurface(int width, int height) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0 || width <= 0 || height <= 0) return nullptr;
    const size_t length =
        static_cast<size_t>(stride) * (static_cast<size_t>(height) + 1) + kConversionOverrun;
    auto* bytes = static_cast<unsigned char*>(std::malloc(length));
    if (!bytes) return nullptr;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_set_user_data(surface, &kPictureMemoryKey, bytes, std::free) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        std::free(bytes);
        return nullptr;
    }
    return surface;
}

// Sets how videoflip turns the pictures. Unturned pictures pass through untouched: the element
// copies every picture otherwise, even when it is told to leave them as they are (8 MB for a
// 1080p picture, twice per row of a list).
void turnPictures(GstElement* flip, GstVideoOrientationMethod method) {
    g_object_set(flip, "video-direction", method, nullptr);
    if (method == GST_VIDEO_ORIENTATION_IDENTITY)
        gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(flip), TRUE);
}

// decodebin's GstAutoplugSelectResult (its header is not installed).
constexpr int kAutoplugTry = 0;
constexpr int kAutoplugExpose = 1;

Clock::time_point deadlineFromNow() {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(kQueryTimeoutSeconds));
}

bool startsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Whether a missing plugin keeps the file from being read: the container or a video stream.
// Missing decoders for sound, subtitles and data streams do not matter here (sound is never
// decoded by the probe, and such streams go to fake sinks).
bool missingPluginMatters(GstMessage* message) {
    const GstStructure* s = gst_message_get_structure(message);
    const gchar* type = gst_structure_get_string(s, "type");
    if (!type || std::strcmp(type, "decoder") != 0) return true;
    const GValue* detail = gst_structure_get_value(s, "detail");
    if (!detail || !GST_VALUE_HOLDS_CAPS(detail)) return true;
    const GstCaps* caps = gst_value_get_caps(detail);
    if (gst_caps_is_empty(caps)) return true;
    const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    for (const char* harmless :
         {"audio/", "text/", "subpicture/", "subtitle/", "application/x-ass", "application/x-ssa",
          "application/x-subtitle", "application/x-usf", "application/x-teletext"}) {
        if (startsWith(name, harmless)) return false;
    }
    return true;
}

}  // namespace

std::optional<FileIdentity> regularFileIdentity(const std::filesystem::path& path) {
    const foundation::FileCheck check = foundation::checkRegularFile(path);
    if (!check) return std::nullopt;
    const struct stat& st = check.status;
    FileIdentity identity;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.changeSeconds = st.st_ctim.tv_sec;
    identity.changeNanoseconds = st.st_ctim.tv_nsec;
    return identity;
}

MediaProbe& MediaProbe::shared() {
    // Lives for the whole process; its timer callback may run at any time before exit.
    static MediaProbe* probe = new MediaProbe;
    return *probe;
}

MediaProbe::MediaProbe(bool releaseWhenIdle)
    : lastPictureSeconds_(std::numeric_limits<double>::quiet_NaN()),
      releaseWhenIdle_(releaseWhenIdle) {}

bool MediaProbe::build() {
    if (built_) return pipeline_ != nullptr;
    built_ = true;
    if (!ensureGstreamer()) return false;
    loadPlugins();

    GstElement* pipeline = gst_pipeline_new("mediaProbe");
    GstElement* decoder = gst_element_factory_make("uridecodebin", nullptr);
    GstElement* branch = gst_bin_new("thumbnailBranch");
    GstElement* flip = gst_element_factory_make("videoflip", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!pipeline || !decoder || !branch || !flip || !convert || !scale || !sink) {
        foundation::log(
            "media: the thumbnail pipeline cannot be made (GStreamer's base and good "
            "plugins are missing)");
        for (GstElement* e : {pipeline, decoder, branch, flip, convert, scale, sink}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        return false;
    }
    g_object_set(convert, "n-threads", kConversionThreads, nullptr);
    g_object_set(scale, "n-threads", kConversionThreads, nullptr);
    // Pictures stored turned (phone videos) come out upright. The turn is set from the stream's
    // orientation tag by onBranchInput rather than by the element's own "auto" mode, which copies
    // every picture even when there is nothing to turn.
    turnPictures(flip, GST_VIDEO_ORIENTATION_IDENTITY);
    GstCaps* caps = gst_caps_from_string(kThumbnailCaps);
    g_object_set(sink, "caps", caps, "sync", FALSE, "max-buffers", 1, "enable-last-sample", FALSE,
                 nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(branch), flip, convert, scale, sink, nullptr);
    gst_element_link_many(flip, convert, scale, sink, nullptr);
    GstPad* target = gst_element_get_static_pad(flip, "sink");
    gst_pad_add_probe(target,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                   GST_PAD_PROBE_TYPE_BUFFER),
                      onBranchInput, this, nullptr);
    gst_element_add_pad(branch, gst_ghost_pad_new("sink", target));
    gst_object_unref(target);

    gst_bin_add(GST_BIN(pipeline), decoder);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(onPadAdded), this);
    g_signal_connect(decoder, "autoplug-select", G_CALLBACK(onAutoplugSelect), this);
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(onDeepElementAdded), this);

    pipeline_ = pipeline;
    decoder_ = decoder;
    flip_ = flip;
    videoBranch_ = GST_ELEMENT(gst_object_ref_sink(branch));
    appsink_ = sink;
    return true;
}

GstPadProbeReturn MediaProbe::onBranchInput(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<MediaProbe*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        ++self->decodedPictures_;
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_TAG) return GST_PAD_PROBE_OK;
    GstTagList* tags = nullptr;
    gst_event_parse_tag(event, &tags);
    GstVideoOrientationMethod method = GST_VIDEO_ORIENTATION_IDENTITY;
    // The same reading of the tag as the element's "auto" mode; the element renegotiates its
    // picture size when the turn changes, before the tag's pictures reach it.
    if (tags && gst_video_orientation_from_tag(tags, &method)) turnPictures(self->flip_, method);
    return GST_PAD_PROBE_OK;
}

void MediaProbe::onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<MediaProbe*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const bool video =
        caps && !gst_caps_is_empty(caps) &&
        startsWith(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/x-raw");
    if (caps) gst_caps_unref(caps);

    std::lock_guard<std::mutex> lock(self->sinksMutex_);
    GstElement* target = nullptr;
    if (video && !self->videoLinked_) {
        self->videoLinked_ = true;
        target = self->videoBranch_;
        gst_bin_add(GST_BIN(self->pipeline_), target);
    } else {
        // Sound, subtitles and further video streams are only needed for the preroll.
        target = gst_element_factory_make("fakesink", nullptr);
        g_object_set(target, "sync", FALSE, nullptr);
        gst_bin_add(GST_BIN(self->pipeline_), target);
        self->extraSinks_.push_back(GST_ELEMENT(gst_object_ref(target)));
    }
    GstPad* sinkPad = gst_element_get_static_pad(target, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    gst_element_sync_state_with_parent(target);
}

int MediaProbe::onAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory,
                                 gpointer) {
    // Decoding sound or subtitles would only cost time: their streams stop, parsed, at a fake
    // sink. Demuxers and parsers are still plugged, so sound-only files give their duration.
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    if (klass && std::strstr(klass, "Decoder") &&
        (std::strstr(klass, "Audio") || std::strstr(klass, "Subtitle"))) {
        return kAutoplugExpose;
    }
    return kAutoplugTry;
}

void MediaProbe::onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    auto* self = static_cast<MediaProbe*>(data);
    GstElementFactory* factory = gst_element_get_factory(element);
    const gchar* klass =
        factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (klass && std::strstr(klass, "Decoder") && std::strstr(klass, "Video")) {
        std::lock_guard<std::mutex> lock(self->sinksMutex_);
        if (!self->decoderInput_) {
            if (GstPad* input = gst_element_get_static_pad(element, "sink")) {
                self->decoderInput_ = input;
                gst_pad_add_probe(input,
                                  static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                               GST_PAD_PROBE_TYPE_EVENT_FLUSH |
                                                               GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                                  onDecoderInput, self, nullptr);
            }
        }
    }
    // Threaded decoders hold pictures back until every thread has one; for one picture a single
    // thread is quickest.
    if (factory && startsWith(GST_OBJECT_NAME(factory), "avdec_") &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads")) {
        g_object_set(element, "max-threads", 1, nullptr);
    }
}

GstPadProbeReturn MediaProbe::onDecoderInput(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<MediaProbe*>(data);
    std::unique_lock<std::mutex> lock(self->sinksMutex_);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
            if (self->watch_ == Watch::AwaitingFlush) {
                self->watch_ = Watch::FirstBuffer;
            } else if (self->watch_ == Watch::Dropping || self->watch_ == Watch::Skipping) {
                self->watch_ = Watch::Off;
            }
        }
        return GST_PAD_PROBE_OK;
    }
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        // While the decoder is kept idle, the end of the stream (or a gap) must not reach the
        // sink either: the sink would preroll on it and post an ASYNC_DONE that nobody waits
        // for, and the next query on this file would take that stale message for its own
        // answer and find no picture. The probe's own gap, which stands for the first picture,
        // goes through.
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        const GstEventType type = GST_EVENT_TYPE(event);
        const bool ending = type == GST_EVENT_EOS || type == GST_EVENT_GAP;
        const bool idle = self->watch_ == Watch::Dropping || self->watch_ == Watch::Skipping;
        const bool ours = type == GST_EVENT_GAP && gst_event_get_seqnum(event) == self->gapSeqnum_;
        return ending && idle && !ours ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }
    switch (self->watch_) {
        case Watch::Off:
        case Watch::AwaitingFlush:
            return GST_PAD_PROBE_OK;
        case Watch::Dropping:
        case Watch::Skipping:
            return GST_PAD_PROBE_DROP;
        case Watch::Opening:
            return self->skipFirstPicture(lock, pad, GST_PAD_PROBE_INFO_BUFFER(info));
        case Watch::FirstBuffer:
            break;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime pts = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
    if (!GST_CLOCK_TIME_IS_VALID(pts) || pts != self->heldTimestamp_) {
        self->watch_ = Watch::Off;
        return GST_PAD_PROBE_OK;
    }
    // The seek landed on the picture already held: tell the waiting query and keep the decoder
    // idle until the next seek.
    self->watch_ = Watch::Dropping;
    GstElement* pipeline = self->pipeline_;
    lock.unlock();
    gst_element_post_message(
        pipeline,
        gst_message_new_application(GST_OBJECT(pipeline), gst_structure_new_empty("samePicture")));
    return GST_PAD_PROBE_DROP;
}

GstPadProbeReturn MediaProbe::skipFirstPicture(std::unique_lock<std::mutex>& lock, GstPad* pad,
                                               GstBuffer* buffer) {
    // Headers the decoder needs pass.
    if (!buffer || GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER)) return GST_PAD_PROBE_OK;
    // Only a stream whose set-up travels beside its pictures (in the caps) can lose its first
    // picture: in other streams (MPEG transport and program streams, raw elementary streams)
    // the first picture may carry the set-up that later pictures rely on.
    GstCaps* caps = gst_pad_get_current_caps(pad);
    const GstStructure* s =
        caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const bool setUpApart = s && (gst_structure_has_field(s, "codec_data") ||
                                  gst_structure_has_field(s, "streamheader"));
    if (caps) gst_caps_unref(caps);
    if (!setUpApart) {
        watch_ = Watch::Off;
        return GST_PAD_PROBE_OK;
    }
    // The sink completes the opening on a gap at the start of the stream instead of on a decoded
    // first picture; the pictures before the first seek are dropped undecoded.
    GstClockTime start = 0;
    if (GstEvent* segmentEvent = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(segmentEvent, &segment);
        if (segment && segment->format == GST_FORMAT_TIME) start = segment->start;
        gst_event_unref(segmentEvent);
    }
    GstEvent* gap = gst_event_new_gap(start, GST_CLOCK_TIME_NONE);
    gapSeqnum_ = gst_event_get_seqnum(gap);
    watch_ = Watch::Skipping;
    lock.unlock();
    gst_pad_send_event(pad, gap);
    return GST_PAD_PROBE_DROP;
}

void MediaProbe::holdPicture(GstSample* sample) {
    if (heldSample_) gst_sample_unref(heldSample_);
    heldSample_ = sample;
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    std::lock_guard<std::mutex> lock(sinksMutex_);
    heldTimestamp_ = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
}

void MediaProbe::reset() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (GST_OBJECT_PARENT(videoBranch_) == GST_OBJECT(pipeline_)) {
        gst_bin_remove(GST_BIN(pipeline_), videoBranch_);
    }
    holdPicture(nullptr);
    // The next file says its own turn (or none).
    turnPictures(flip_, GST_VIDEO_ORIENTATION_IDENTITY);
    std::vector<GstElement*> sinks;
    {
        std::lock_guard<std::mutex> lock(sinksMutex_);
        sinks.swap(extraSinks_);
        videoLinked_ = false;
        if (decoderInput_) gst_object_unref(decoderInput_);
        decoderInput_ = nullptr;
        watch_ = Watch::Off;
    }
    for (GstElement* sink : sinks) {
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline_), sink);
        gst_object_unref(sink);
    }
    // Messages of the file that is let go must not answer the next query.
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_flushing(bus, FALSE);
    gst_object_unref(bus);
    state_ = State::Closed;
    path_.clear();
}

MediaProbe::Outcome MediaProbe::await(Clock::time_point deadline) {
    GstBus* bus = gst_element_get_bus(pipeline_);
    Outcome outcome = Outcome::TimedOut;
    const auto types = static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR |
                                                   GST_MESSAGE_ELEMENT | GST_MESSAGE_APPLICATION);
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left);
        GstMessage* message =
            gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(nanoseconds.count()), types);
        if (!message) break;
        bool done = true;
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ASYNC_DONE:
                done = GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_);
                outcome = Outcome::Ready;
                break;
            case GST_MESSAGE_ERROR:
                outcome = Outcome::Failed;
                break;
            case GST_MESSAGE_APPLICATION:
                outcome = Outcome::SamePicture;
                break;
            default:
                done = gst_is_missing_plugin_message(message) && missingPluginMatters(message);
                outcome = Outcome::MissingPlugin;
                break;
        }
        gst_message_unref(message);
        if (done) break;
        outcome = Outcome::TimedOut;
    }
    gst_object_unref(bus);
    return outcome;
}

bool MediaProbe::open(const std::filesystem::path& path, Clock::time_point deadline) {
    // GStreamer opens the file itself: anything but a regular file (a named pipe would keep it
    // waiting for ever) is refused before it is handed over, with one line for the file's
    // questions in a row.
    const foundation::FileCheck check = foundation::checkRegularFile(path);
    if (!check) {
        if (check.refused && refusedPath_ != path.native()) {
            foundation::logText(foundation::refusalLine(path, check.reason));
            refusedPath_ = path.native();
        }
        lastOutcome_ = Outcome::NotAFile;
        return false;
    }
    refusedPath_.clear();
    FileIdentity identity;
    identity.device = check.status.st_dev;
    identity.inode = check.status.st_ino;
    identity.size = check.status.st_size;
    identity.changeSeconds = check.status.st_ctim.tv_sec;
    identity.changeNanoseconds = check.status.st_ctim.tv_nsec;
    if (state_ != State::Closed && path_ == path.native() && identity_ == identity) {
        if (state_ == State::Open) lastOutcome_ = Outcome::Ready;
        return state_ == State::Open;
    }

    reset();
    path_ = path.native();
    identity_ = identity;
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    if (!uri) {
        state_ = State::Failed;
        lastOutcome_ = Outcome::Failed;
        return false;
    }
    g_object_set(decoder_, "uri", uri, nullptr);
    g_free(uri);
    ++opens_;
    {
        // Every query that opens a file goes on to seek (a thumbnail) or needs no picture at
        // all (a duration): the first picture is not decoded at the opening.
        std::lock_guard<std::mutex> lock(sinksMutex_);
        watch_ = Watch::Opening;
    }

    Outcome outcome = Outcome::Failed;
    if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        // The error is on the bus already; no need to wait for it.
        outcome = Outcome::Failed;
    } else {
        outcome = await(deadline);
    }
    {
        // A file without pictures never reached the step.
        std::lock_guard<std::mutex> lock(sinksMutex_);
        if (watch_ == Watch::Opening) watch_ = Watch::Off;
    }
    lastOutcome_ = outcome;
    if (outcome != Outcome::Ready) {
        if (outcome == Outcome::TimedOut) {
            foundation::log("media: %s gave no answer within %.0f s", path.c_str(),
                            kQueryTimeoutSeconds);
        }
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        state_ = State::Failed;
        return false;
    }
    state_ = State::Open;
    holdPicture(gst_app_sink_try_pull_preroll(GST_APP_SINK(appsink_), 0));
    gint64 nanoseconds = -1;
    duration_ =
        gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &nanoseconds) && nanoseconds >= 0
            ? static_cast<float>(static_cast<double>(nanoseconds) / GST_SECOND)
            : std::numeric_limits<float>::quiet_NaN();
    return true;
}

float MediaProbe::duration(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // GStreamer's start and plugin loading (once per process) are not the file's time.
    if (!build()) return std::numeric_limits<float>::quiet_NaN();
    const auto deadline = deadlineFromNow();
    const bool ok = open(path, deadline);
    scheduleRelease();
    return ok ? duration_ : std::numeric_limits<float>::quiet_NaN();
}

std::optional<ui::Size> MediaProbe::pictureSize(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!build()) return std::nullopt;
    const bool ok = open(path, deadlineFromNow());
    scheduleRelease();
    if (!ok) return std::nullopt;
    {
        std::lock_guard<std::mutex> sinksLock(sinksMutex_);
        if (!videoLinked_) return std::nullopt;
    }
    // The sink's caps were settled by the opening (they precede the picture it skipped).
    GstPad* pad = gst_element_get_static_pad(appsink_, "sink");
    GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
    GstVideoInfo info;
    std::optional<ui::Size> size;
    if (caps && gst_video_info_from_caps(&info, caps) && GST_VIDEO_INFO_WIDTH(&info) > 0 &&
        GST_VIDEO_INFO_HEIGHT(&info) > 0)
        size = ui::Size(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
    if (caps) gst_caps_unref(caps);
    if (pad) gst_object_unref(pad);
    return size;
}

ui::Image::Ptr MediaProbe::thumbnail(const std::filesystem::path& path, double seconds,
                                     TimeOption option, int shownSide) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!build()) return nullptr;
    const auto deadline = deadlineFromNow();
    const bool ok = open(path, deadline);
    scheduleRelease();
    if (!ok) return nullptr;
    {
        std::lock_guard<std::mutex> sinksLock(sinksMutex_);
        if (!videoLinked_) return nullptr;
    }
    const double at = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    GstSample* sample = nullptr;
    if (option == TimeOption::Exact) {
        if (!seekAndPull(path, at, GST_SEEK_FLAG_ACCURATE, deadline, &sample)) return nullptr;
    } else {
        // GStreamer's nearest key frame, as the demuxer finds it (qtdemux takes the key frame
        // at or before the time; Matroska and AVI look both ways). Looking both ways here
        // would cost a second decode of a whole picture for every row of the video list.
        const auto nearest =
            static_cast<GstSeekFlags>(GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_NEAREST);
        if (!seekAndPull(path, at, nearest, deadline, &sample)) return nullptr;
    }
    if (!sample) return nullptr;
    lastPictureSeconds_ = sampleSeconds(sample);
    ui::Image::Ptr image = toImage(sample, shownSide);
    gst_sample_unref(sample);
    return image;
}

bool MediaProbe::seekAndPull(const std::filesystem::path& path, double at, GstSeekFlags how,
                             Clock::time_point deadline, GstSample** sample) {
    *sample = nullptr;
    const bool keyFrame = (how & GST_SEEK_FLAG_KEY_UNIT) != 0;
    {
        std::lock_guard<std::mutex> lock(sinksMutex_);
        // Pictures skipped since the opening stay skipped until the seek's flush.
        if (watch_ != Watch::Skipping)
            watch_ = keyFrame && heldSample_ && decoderInput_ ? Watch::AwaitingFlush : Watch::Off;
    }
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | how);
    if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags,
                                 static_cast<gint64>(at * GST_SECOND))) {
        // A file that cannot seek has no picture at a time; it stays open for its duration.
        return false;
    }
    Outcome outcome = await(deadline);
    if (outcome == Outcome::SamePicture) {
        lastOutcome_ = Outcome::Ready;
        *sample = gst_sample_ref(heldSample_);
        return true;
    }
    lastOutcome_ = outcome;
    if (outcome != Outcome::Ready) {
        if (outcome == Outcome::TimedOut) {
            foundation::log("media: %s gave no picture within %.0f s", path.c_str(),
                            kQueryTimeoutSeconds);
        }
        // The pipeline is in an unknown state after a failed seek; the file is opened afresh
        // next time.
        reset();
        return false;
    }
    // Past the end there is no picture (the preroll ended with end-of-stream).
    *sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(appsink_), 0);
    if (*sample) holdPicture(gst_sample_ref(*sample));
    return true;
}

double MediaProbe::sampleSeconds(GstSample* sample) {
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    if (!buffer) return std::numeric_limits<double>::quiet_NaN();
    const GstSegment* segment = gst_sample_get_segment(sample);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const guint64 streamTime = segment && GST_CLOCK_TIME_IS_VALID(pts)
                                   ? gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts)
                                   : pts;
    return GST_CLOCK_TIME_IS_VALID(streamTime) ? static_cast<double>(streamTime) / GST_SECOND
                                               : std::numeric_limits<double>::quiet_NaN();
}

ui::Image::Ptr MediaProbe::toImage(GstSample* sample, int shownSide) {
    GstVideoInfo info;
    GstVideoFrame frame;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return nullptr;
    const AVPixelFormat format = pictureFormat(GST_VIDEO_INFO_FORMAT(&info));
    if (format == AV_PIX_FMT_NONE || !gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return nullptr;
    const int width = GST_VIDEO_FRAME_WIDTH(&frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
    // A picture for a small box is reduced while it is converted: the box never shows more,
    // and the list that shows it then neither holds nor scales down a full-size picture. The
    // scale, a power of two, keeps the size in points exact.
    const int halvings = pictureHalvings(width, height, shownSide);
    const int outWidth = width >> halvings;
    const int outHeight = height >> halvings;
    ui::Image::Ptr image;
    converter_ = sws_getCachedContext(converter_, width, height, format, outWidth, outHeight,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The allocator's memory, not pages mapped for each picture: a freed picture's memory is
    // reused for the next, where fresh pages would have to be faulted in every time.
    cairo_surface_t* surface = pictureSurface(outWidth, outHeight);
    if (converter_ && surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        if (GST_VIDEO_INFO_IS_YUV(&info)) {
            const bool fullRange = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
            sws_setColorspaceDetails(
                converter_, sws_getCoefficients(colourSpace(info.colorimetry.matrix)),
                fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        }
        const uint8_t* planes[4] = {};
        int strides[4] = {};
        for (guint i = 0; i < GST_VIDEO_FRAME_N_PLANES(&frame) && i < 4; ++i) {
            planes[i] = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i));
            strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i);
        }
        cairo_surface_flush(surface);
        uint8_t* out[4] = {cairo_image_surface_get_data(surface)};
        int outStrides[4] = {cairo_image_surface_get_stride(surface)};
        sws_scale(converter_, planes, strides, 0, height, out, outStrides);
        cairo_surface_mark_dirty(surface);
        image = ui::Image::fromSurface(surface, 1.0 / static_cast<double>(1 << halvings));
    }
    cairo_surface_destroy(surface);
    gst_video_frame_unmap(&frame);
    return image;
}

void MediaProbe::scheduleRelease() {
    if (!releaseWhenIdle_) return;
    if (releaseTimer_) releaseTimer_->invalidate();
    releaseTimer_ =
        foundation::Timer::scheduled(kIdleReleaseSeconds, false, [this](foundation::Timer&) {
            std::lock_guard<std::mutex> lock(mutex_);
            reset();
        });
}

void MediaProbe::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    reset();
}

MediaProbe::Outcome MediaProbe::lastOutcome() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastOutcome_;
}

double MediaProbe::lastPictureSeconds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastPictureSeconds_;
}

int MediaProbe::decodedPictures() const {
    return decodedPictures_.load();
}

int MediaProbe::opens() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

}  // namespace media::detail
