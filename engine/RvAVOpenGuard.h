// RvAVOpenGuard: opening a media input with FFmpeg within bounds.
//
// A folder entry may be anything under a media file's name. Two things keep opening it from
// hanging a worker:
// - Every local file FFmpeg opens for the input (the input itself, and any file a playlist or
//   a reference in it names) goes through foundation::RegularFile first: pipes, sockets,
//   devices and folders are refused with one log line, and FFmpeg opens the checked file
//   itself (through its /proc/self/fd path), not whatever the name points to a moment later.
//   Names in other protocols (network addresses) are opened as FFmpeg opens them.
// - While the container is opened and its streams are probed (avformat_open_input and
//   avformat_find_stream_info), FFmpeg's interrupt callback ends the work once it has taken
//   longer than a deadline or read more than a budget of bytes. A multi-gigabyte file of
//   garbage would otherwise be scanned to its end for something that looks like a frame. Once
//   open, reading is not limited (playback reads the whole file).
//
// Every FFmpeg input of the application is opened here: the decoder's (and so the players',
// the video list's decoded thumbnails, the audio catalogue's probe and the command-line tools).
//
// One guard per input, owned by whoever owns the format context, and outliving it: FFmpeg
// keeps calling the callback while the input is read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

struct AVDictionary;
struct AVFormatContext;

class RvAVOpenGuard {
  public:
    // Opening and probing a sound or film file takes a few milliseconds and reads a few
    // megabytes (the container's header and index, which for a film of hours is some tens of
    // megabytes, a cover picture, and FFmpeg's probe of up to 5 MB of packets). These leave a
    // margin above that and still end a scan of a useless file within seconds. The budget also
    // bounds memory: while FFmpeg's parsers look for a first frame they keep what they have
    // read (up to twice the budget, with the buffer's growth).
    static constexpr std::chrono::milliseconds kDefaultDeadline{15000};
    static constexpr int64_t kDefaultReadBudget = 64LL << 20;

    struct Limits {
        std::chrono::steady_clock::duration deadline = kDefaultDeadline;
        int64_t readBudget = kDefaultReadBudget;
    };

    // Why the guard ended an open.
    enum class Stop { None, Deadline, ReadBudget };

    // Which step failed.
    enum class Failure { None, Open, StreamInfo };

    RvAVOpenGuard();
    explicit RvAVOpenGuard(Limits limits);
    RvAVOpenGuard(const RvAVOpenGuard&) = delete;
    RvAVOpenGuard& operator=(const RvAVOpenGuard&) = delete;

    // Opens `url` into `*ctx` and reads its stream information within the limits, then lifts
    // them. `*ctx` is either null or a context from avformat_alloc_context() (with an I/O
    // context of the caller's own, for input from memory); like avformat_open_input() this frees
    // it and sets it to null when the open fails. After a failed stream-information step the
    // context is still open and the caller's to close. `options` as for avformat_open_input().
    // When the limits ended either step, that step failed (FFmpeg takes an interrupted read for
    // the end of the input and may go on with what it read) and one line says so.
    Failure openInput(AVFormatContext** ctx, const char* url, AVDictionary** options);

    // Why the last openInput() was ended by the guard, if it was.
    Stop stopped() const { return stopped_.load(); }

    // The path FFmpeg's file protocol would read for `url`, or empty when the url names
    // another protocol ("http://...", "pipe:"). "file:" is taken off.
    static std::string localFilePath(const char* url);

  private:
    static int interrupted(void* opaque);
    bool overLimits();

    Limits limits_;
    // Set while openInput() runs. FFmpeg calls the callback on the thread that reads, which
    // after the open may be another one (a decoding queue), and from threads of its own for
    // some network protocols.
    std::atomic<AVFormatContext*> ctx_{nullptr};
    std::atomic<bool> armed_{false};
    std::chrono::steady_clock::time_point deadline_{};
    std::atomic<Stop> stopped_{Stop::None};
};
