// The video catalogue: which entries of the documents folder are videos, and the facts a row of
// the video list shows for one of them (a thumbnail, its picture size, the duration and the
// file size). The facts come first from the platform's media services (media::) and, when the
// platform cannot picture a file, from the application's own decoder on a worker of the global
// queue.
//
// The list of names is made on a worker (the list screen's) or wherever it is asked for. The
// platform's answers for a row are asked for
// on the main thread and found on worker threads (platformFacts, askPlatformFactsAhead), so the
// main thread never waits for a file: a row shows placeholders until they come. The decoded
// thumbnail runs on a worker, and its completion comes back to the main thread.
//
// The rows' pictures are kept in the desktop's shared thumbnail cache (desktop::ThumbnailCache),
// in the size class that covers the row's box at the main screen's scale: the workers look
// there before they open a file, and a thumbnail found there (ours, or another program's for the
// file as it is now) is the row's picture, made into the pixels and scale the platform's own
// picture would have (its size in points stays the video's). A picture found by the platform or
// by the decoder is written there, and a file neither can picture is recorded as a failure, which
// spares it the decoder while it stays unchanged.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/core/drawing.h"

class RvVideoFrameRGB;

namespace video {

// The extensions a video is known by, compared exactly (case included) with what follows the
// last "." of a name: lower and upper case forms only ("DivX" and "divx" for DivX), so
// clip.Mp4 is not a video. The 28 forms of the phone application come first, in their order,
// then the containers desktop users keep their films in (Matroska, WebM, Ogg video, Blu-ray
// and AVCHD transport streams).
const std::vector<std::string>& videoExtensions();
bool isVideoName(const std::string& name);

// The documents folder's videos in the file manager's order (names, not paths). A folder that
// cannot be listed has none. Entries are matched by name only: a folder named x.mp4 is listed.
std::vector<std::string> videoRecords();
// The same of `folder` (any thread: the list screen lists its folder on a worker).
std::vector<std::string> videoRecords(const std::filesystem::path& folder);

// --- Row facts ------------------------------------------------------------------------------
// The time the platform thumbnail of a row is asked for: 0.1 s (the single-precision 0.1
// widened) for a video shorter than 10 s, else 3 s. A duration that is not a number is not
// shorter than 10 s.
inline constexpr float kShortVideoSeconds = 10.0f;
inline constexpr double kShortVideoThumbnailTime = static_cast<double>(0.1f);
inline constexpr double kThumbnailTime = 3.0;
double platformThumbnailTime(float duration);

// The platform's duration of the documents folder's `name`, narrowed to float; NaN when the
// platform cannot read it.
float platformDuration(const std::string& name);
// The side of a row's picture box in points (the row's height).
inline constexpr double kRowPictureSide = 80;
// How many pixels a side the platform's pictures are made with at most beyond need: twice the
// picture box's pixels on the main screen, so that the box averages at least two by two
// picture pixels into each of its own, as it would from the full-size picture.
int rowPictureShownSide();

// The platform's picture of `name` at platformThumbnailTime(duration), from the nearest key
// frame; nullptr when there is none. It is made for a box of rowPictureShownSide() pixels
// (fewer pixels, the same size in points: see media::thumbnailImageAtTime).
ui::Image::Ptr platformThumbnail(const std::string& name, float duration);

// The platform's duration and picture of `name` (as platformDuration and platformThumbnail
// answer them, or as the desktop's thumbnail cache keeps them), found on a worker and handed to
// `completion` on the main thread: within the call when they were found ahead already. A completion
// not yet called when the list goes (forgetPlatformFactsAhead) is released without a call.
using PlatformFactsCompletion = std::function<void(float duration, ui::Image::Ptr picture)>;
void platformFacts(const std::string& name, PlatformFactsCompletion completion);
// How many platformFacts completions are still to come (tests wait for none).
int platformFactsPending();

// Asks the platform, on worker threads, for the facts of the documents folder's `names` (the
// duration, then the thumbnail at platformThumbnailTime) before the rows are built, so that
// platformDuration and platformThumbnail give the same answers without opening the files on the
// main thread. Names asked for already are skipped.
void askPlatformFactsAhead(const std::vector<std::string>& names);
// Drops what was asked ahead and not yet used (the list is gone).
void forgetPlatformFactsAhead();

// The decoded-thumbnail fallback: on a worker of the global queue, opens `name` with the
// application's decoder, decodes one 0.1 s batch in RGB and hands the last picture of the batch
// and the decoder's duration to `completion` on the main thread, waiting until it has run.
// The picture is reduced on the worker for the row's box as the platform's are (see
// reducedImageFromRGBFrame); the full decoded picture is never kept.
// A file without a video stream, or a batch without a picture, ends the task with no call and is
// recorded as a failure in the desktop's thumbnail cache; a failure recorded there for the file
// as it is now ends it at once. A picture is written there before it is handed over.
// Whatever `completion` holds is released on the main thread in every case.
using DecodedThumbnailCompletion = std::function<void(ui::Image::Ptr picture, float duration)>;
void decodedThumbnail(const std::string& name, DecodedThumbnailCompletion completion);
// How many decoded-thumbnail tasks have been started and not yet finished (tests and
// benchmarks wait for none).
int decodedThumbnailsRunning();

// The picture of an RGB frame: width × height pixels, rows `linesize` bytes apart. nullptr
// when the frame's bytes do not hold that many rows.
ui::Image::Ptr imageFromRGBFrame(const RvVideoFrameRGB& frame);
// The same picture made for a box of at most `shownSide` pixels a side (see
// media::thumbnailImageAtTime): its longer side reduced to `shownSide` when it is longer, its
// scale set so that its size in points stays the frame's size in pixels.
ui::Image::Ptr reducedImageFromRGBFrame(const RvVideoFrameRGB& frame, int shownSide);

// "(%dx%d)": the picture's size in points truncated to integers (a picture made with fewer
// pixels than its size in points counts whole points), "(0x0)" without a picture.
std::string pictureSizeText(const ui::Image::Ptr& picture);

}  // namespace video
