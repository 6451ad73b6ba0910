// Opening files: error codes, the audio resampler decision, the facts and the information
// dictionary, the frame-form choice and network paths.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/engine/decoder_media.h"

using namespace decodertest;

// Checks what RvMovieDecoder reports when it opens ordinary clips, broken or missing files,
// network paths and byte buffers. Test cases mostly sit in tables of local structs: each row names
// a clip and an output format, open() builds a decoder for them, and the loop compares the error,
// the stream flags, the facts and the log with the row. Several tests go on to decode frames and
// check their length or contents. Call order matters where the decoder keeps state: the
// information dictionary stays as it was first built, while switching sound streams changes the
// selection and sample rate.
TEST(DecoderErrors, MessagesOfEveryCode) {
    const struct {
        int32_t code;
        // An empty optional means the code has no text at all, which differs from
        // RvMovieErrorNone: that is a known code whose text is empty. The first and last rows, -1
        // and 9, are the ones expected to be unknown.
        std::optional<std::string> message;
    } cases[] = {
        {-1, std::nullopt},
        {RvMovieErrorNone, ""},
        {RvMovieErrorOpenFile, "Unable to open file"},
        {RvMovieErrorStreamInfoNotFound, "Unable to find stream information"},
        {RvMovieErrorStreamNotFound, "Unable to find stream"},
        {RvMovieErrorCodecNotFound, "Unable to find codec"},
        {RvMovieErrorOpenCodec, "Unable to open codec"},
        {RvMovieErrorAllocateFrame, "Unable to allocate frame"},
        {RvMovieErrorSetupScaler, "Unable to setup scaler"},
        {RvMovieErrorSetupResampler, "Unable to setup resampler"},
        {9, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RvMovieErrorMessage(c.code), c.message) << c.code;
}

// Which code an open reports, for files and output formats that make one or both kinds of
// stream fail.
TEST(DecoderErrors, OpenFailuresReportTheirCodeAndTheVideoCodeWins) {
    // A subtitle file is recognised as media but holds only text, so the open gets past the file
    // stage and fails at finding streams.
    const fs::path subtitles = rvtest::scratchDirectory("decoder-errors") / "only-text.srt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a decoder reads it.
    std::ofstream(subtitles) << "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n";

    const struct {
        std::string what;
        fs::path path;
        uint32_t channels;  // 0: the output is not active and no sound can be made
        int expectedCode;
        bool video, audio;
    } cases[] = {
        {"missing file", "/nonexistent/folder/missing.mp4", 2, RvMovieErrorOpenFile, false, false},
        {"no picture and no sound", subtitles, 2, RvMovieErrorStreamNotFound, false, false},
        // The sound fails with code 8 but the missing picture's code 3 is the answer.
        {"sound only, no output", tone(44100, 2), 0, RvMovieErrorStreamNotFound, false, false},
        // The unknown picture codec's 4 wins over the sound's 8.
        {"unknown picture codec, no output", unknownVideoCodecClip(), 0, RvMovieErrorCodecNotFound,
         false, false},
        // A failed stream is no error while the other kind opened.
        {"unknown picture codec with sound", unknownVideoCodecClip(), 2, RvMovieErrorNone, false,
         true},
        {"picture with sound, no output", h264Clip(), 0, RvMovieErrorNone, true, false},
        {"picture with sound", h264Clip(), 2, RvMovieErrorNone, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture has to exist before the open, because the lines checked below are written
        // during it.
        LogCapture log;
        foundation::Error error;
        auto decoder = open(c.path, 44100, c.channels, &error);
        EXPECT_EQ(error.code, c.expectedCode);
        EXPECT_EQ(decoder->validVideo(), c.video);
        EXPECT_EQ(decoder->validAudio(), c.audio);
        if (c.expectedCode != RvMovieErrorNone) {
            // Dereferencing needs a code that has a text. Each failing code in the table above has
            // one.
            const std::string message = *RvMovieErrorMessage(c.expectedCode);
            EXPECT_EQ(error.domain, RvMovieErrorDomain);
            EXPECT_EQ(error.localizedDescription, message);
            // The log line names the file without its folder, for example "Unable to open file,
            // missing.mp4".
            EXPECT_TRUE(log.contains(message + ", " + c.path.filename().string()));
            // A failed open still leaves a usable object: decoding gives no frames, the dictionary
            // is an empty object rather than null, and the duration is zero.
            EXPECT_TRUE(decoder->decodeFrames(1).empty());
            EXPECT_EQ(decoder->info(), nlohmann::json::object());
            EXPECT_EQ(decoder->duration(), 0);
        } else {
            EXPECT_TRUE(error.domain.empty());
            // Each non-empty error text starts with these words, so one search covers them all. It
            // also shows that a stream which fails while the other kind opens logs none of these
            // texts.
            EXPECT_FALSE(log.contains("Unable to"));
        }
    }
}

// The caller must look at the error and not at the pointer, since the pointer is set in both
// outcomes. The path is kept even though nothing was opened, and -1 stands for no selected sound
// stream.
TEST(DecoderErrors, FactoryReturnsTheDecoderEvenWhenTheOpenFails) {
    foundation::Error error;
    auto decoder = RvMovieDecoder::movieDecoderWithContentPath("/nonexistent/x.mkv", &error);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(error.code, RvMovieErrorOpenFile);
    EXPECT_EQ(decoder->path(), "/nonexistent/x.mkv");
    EXPECT_FALSE(decoder->validVideo());
    EXPECT_FALSE(decoder->validAudio());
    EXPECT_EQ(decoder->selectedAudioStream(), -1);
}

TEST(DecoderErrors, AFreshDecoderReportsNoStreams) {
    // Only constructed, with no open attempted, so there is neither a container nor a stream
    // behind the calls below.
    RvMovieDecoder decoder(output(44100, 2));
    EXPECT_FALSE(decoder.validVideo());
    EXPECT_FALSE(decoder.validAudio());
    EXPECT_TRUE(decoder.decodeFrames(1).empty());
    decoder.setPosition(1);  // nothing to seek; must not touch a missing container
    // The requested time is remembered although there was nothing to seek in.
    EXPECT_EQ(decoder.position(), 1);
}

// The audio line of the open tells whether a resampler was made.
TEST(DecoderAudio, ResamplesUnlessTheStreamIsTheOutputsFormat) {
    const struct {
        fs::path path;
        double outputRate;
        uint32_t outputChannels;
        // Sound passes straight through only when rate, channel count and sample format all fit.
        // The last row has the output's rate and channel count and is still resampled, because of
        // its pcm_f32le samples.
        bool resample;
    } cases[] = {
        {tone(44100, 2), 44100, 2, false},
        {tone(44100, 2), 44100.9, 2, false},  // the output rate is truncated to whole hertz
        {tone(48000, 2), 44100, 2, true},
        {tone(44100, 1), 44100, 2, true},
        {tone(44100, 6), 44100, 2, true},
        {tone(22050, 1), 44100, 2, true},
        {tone(44100, 2, "pcm_f32le"), 44100, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string() + " for " + std::to_string(c.outputRate));
        LogCapture log;
        auto decoder = open(c.path, c.outputRate, c.outputChannels);
        ASSERT_TRUE(decoder->validAudio());
        int matched = 0;
        for (const auto& l : log.lines()) {
            // "audio codec smr: %d fmt: %d chn: %d tb: %f %s"
            std::istringstream in(l);
            std::string audio, codec, smr, fmt, chn, tb, last;
            int rate = 0, format = 0, channels = 0;
            double timeBase = 0;
            // Extraction stops at the first field that does not parse, so unrelated log lines fail
            // the chain and are skipped. The two label checks then reject a line that merely has
            // numbers in the same places.
            if (!(in >> audio >> codec >> smr >> rate >> fmt >> format >> chn >> channels >> tb >>
                  timeBase) ||
                audio != "audio" || smr != "smr:") {
                continue;
            }
            // Counted because the checks in this loop would silently not run if the line were
            // missing or its format changed. The count must end at exactly one.
            ++matched;
            // The rest of the line still includes the space after the time base. Without a
            // resampler the final %s is empty, so a single space remains.
            std::getline(in, last);
            EXPECT_EQ(last, c.resample ? " resample" : " ");
            // The rate in the log is the stream's own, not the output's: the 48000 Hz tone reports
            // 48000 although it is played at 44100.
            EXPECT_EQ(rate, decoder->sampleRate());
        }
        EXPECT_EQ(matched, 1);
        // Every block comes out in the output's channel count, about as long as the input.
        auto frames = framesOf<RvAudioFrame>(decodeAll(*decoder));
        size_t floats = 0;
        // The sample buffer is counted in bytes, so its size is divided by the size of a float to
        // get single values, all channels together.
        for (const auto& f : frames) floats += f->samples.size() / sizeof(float);
        // Half a second of stereo at 44100 Hz is 44100 floats; divided by 2 channels and by 44100
        // that gives 0.5. A wrong channel count would double or halve the result and fall far
        // outside the tolerance.
        const double seconds = static_cast<double>(floats) / c.outputChannels / c.outputRate;
        EXPECT_NEAR(seconds, 0.5, 0.03);
    }
}

// The expected values follow the rate factor times the channel factor times 2, with neither factor
// below 1. Truncation comes after the whole product: for 8000 to 44100 Hz and one to six channels,
// 5.5125 × 6 × 2 gives 66, whereas cutting the rate factor to 5 first would give 60.
TEST(DecoderAudio, ResamplerBufferRatio) {
    const struct {
        double outputRate;
        int inputRate;
        uint32_t outputChannels, inputChannels, ratio;
    } cases[] = {
        {44100, 22050, 2, 1, 8},  // twice the rate, twice the channels, then the margin of 2
        {44100, 48000, 2, 2, 2},  // down-sampling needs no more room
        {44100, 44100, 2, 6, 2},  // down-mixing: channel factor 1
        {48000, 44100, 2, 2, 2},  // 1.088 × 2 truncates to 2
        {96000, 44100, 2, 2, 4},  // 2.18 × 2 truncates to 4
        {44100, 8000, 6, 1, 66},  // 5.5125 × 6 × 2 = 66.15
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RvMovieDecoder::resampleBufferRatio(c.outputRate, c.inputRate, c.outputChannels,
                                                      c.inputChannels),
                  c.ratio)
            << c.outputRate << " " << c.inputRate << " " << c.outputChannels << " "
            << c.inputChannels;
    }
}

TEST(DecoderFacts, VideoAndAudioFactsOfAClip) {
    LogCapture log;
    auto decoder = open(h264Clip());
    ASSERT_TRUE(decoder->validVideo());
    ASSERT_TRUE(decoder->validAudio());
    EXPECT_EQ(decoder->frameWidth(), 320u);
    EXPECT_EQ(decoder->frameHeight(), 240u);
    EXPECT_FLOAT_EQ(decoder->fps(), 25);
    EXPECT_NEAR(decoder->duration(), 2.0, 0.1);
    EXPECT_EQ(decoder->sampleRate(), 44100);
    EXPECT_EQ(decoder->videoStreamFormatName(), "yuv420p");
    EXPECT_EQ(decoder->audioStreamsCount(), 1u);
    // The number counts sound streams only, starting at zero, and is not the stream's place in the
    // container.
    EXPECT_EQ(decoder->selectedAudioStream(), 0);
    EXPECT_FALSE(decoder->isNetwork());
    EXPECT_FALSE(decoder->isEOF());
    // The time base is printed with six decimals, so this compares a rounded value.
    EXPECT_TRUE(log.contains("video codec size: 320:240 fps: 25.000 tb: 0.000011"));
    // H.264 counts two ticks per frame, which the decoder reports and does not act on.
    EXPECT_TRUE(log.contains("WARNING: st.codec.ticks_per_frame=2"));

    // A file without a picture opens normally and reports neutral picture facts: no format name,
    // zero width and zero frame rate.
    auto audioOnly = open(tone(44100, 2));
    EXPECT_EQ(audioOnly->videoStreamFormatName(), std::nullopt);
    EXPECT_EQ(audioOnly->frameWidth(), 0u);
    EXPECT_EQ(audioOnly->fps(), 0);
}

TEST(DecoderFacts, AContainerWithoutDurationReportsZero) {
    auto decoder = open(rawMjpeg());
    ASSERT_TRUE(decoder->validVideo());
    // Zero here means the length is unknown, not that the open failed; the valid picture above
    // tells the two apart.
    EXPECT_EQ(decoder->duration(), 0);
}

TEST(DecoderFacts, FrameFormatChoice) {
    auto plain = open(h264VideoOnly());
    // RGB is the form in use until another is asked for, and a granted request can be taken back.
    EXPECT_EQ(plain->videoFrameFormat(), RvVideoFrameFormatRGB);
    EXPECT_TRUE(plain->setupVideoFrameFormat(RvVideoFrameFormatYUV));
    EXPECT_EQ(plain->videoFrameFormat(), RvVideoFrameFormatYUV);
    EXPECT_TRUE(plain->setupVideoFrameFormat(RvVideoFrameFormatRGB));
    EXPECT_EQ(plain->videoFrameFormat(), RvVideoFrameFormatRGB);

    // Full-range 4:2:0 is converted to RGB.
    auto full = open(fullRangeClip());
    EXPECT_EQ(full->videoStreamFormatName(), "yuvj420p");
    // A refused request returns false and leaves the form unchanged, so the caller must be ready
    // to receive RGB frames.
    EXPECT_FALSE(full->setupVideoFrameFormat(RvVideoFrameFormatYUV));
    EXPECT_EQ(full->videoFrameFormat(), RvVideoFrameFormatRGB);
    // Asking for zero seconds still delivers at least one frame, which is enough to see its actual
    // form.
    auto frames = framesOf<RvVideoFrame>(full->decodeFrames(0));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0]->format(), RvVideoFrameFormatRGB);

    // Without a picture there is nothing to deliver as planes.
    auto sound = open(tone(44100, 2));
    EXPECT_FALSE(sound->setupVideoFrameFormat(RvVideoFrameFormatYUV));
    // RGB is accepted even without a picture; only the request for planes depends on one.
    EXPECT_TRUE(sound->setupVideoFrameFormat(RvVideoFrameFormatRGB));
}

TEST(DecoderInfo, DictionaryOfAFileWithTwoSoundStreams) {
    auto decoder = open(twoAudioStreams());
    ASSERT_TRUE(decoder->validVideo());
    ASSERT_EQ(decoder->audioStreamsCount(), 2u);
    // Held as a separate copy, so the later comparisons detect a change in the decoder's own
    // dictionary.
    const nlohmann::json info = decoder->info();
    EXPECT_EQ(info["format"], "matroska,webm");
    EXPECT_GT(info["bitrate"].get<int>(), 0);
    EXPECT_EQ(info["metadata"]["title"], "Decoder test");
    ASSERT_EQ(info["video"].size(), 1u);
    const std::string video = info["video"][0];
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the codec name must come first in the description.
    EXPECT_EQ(video.rfind("mpeg4", 0), 0u) << video;
    EXPECT_NE(video.find("160x120"), std::string::npos) << video;
    ASSERT_EQ(info["audio"].size(), 2u);
    EXPECT_EQ(info["audio"][0].get<std::string>().rfind("pcm_s16le", 0), 0u);
    EXPECT_NE(info["audio"][0].get<std::string>().find("44100 Hz"), std::string::npos);
    EXPECT_NE(info["audio"][1].get<std::string>().find("22050 Hz"), std::string::npos);

    // Switching the sound keeps the dictionary as it was.
    EXPECT_EQ(decoder->selectedAudioStream(), 0);
    EXPECT_EQ(decoder->sampleRate(), 44100);
    // Index 1 refers to the second entry of the sound list. The sample rate follows the newly
    // selected stream, from 44100 to 22050.
    decoder->setSelectedAudioStream(1);
    EXPECT_EQ(decoder->selectedAudioStream(), 1);
    EXPECT_EQ(decoder->sampleRate(), 22050);
    EXPECT_EQ(decoder->info(), info);

    // A switch that fails leaves the decoder with the picture only.
    {
        LogCapture log;
        // Only indexes 0 and 1 exist. The decoder does not fall back to the stream that was
        // playing: sound is gone and the selection becomes -1.
        decoder->setSelectedAudioStream(5);
        EXPECT_TRUE(log.contains("Unable to find stream"));
    }
    EXPECT_FALSE(decoder->validAudio());
    EXPECT_EQ(decoder->selectedAudioStream(), -1);
    EXPECT_TRUE(decoder->validVideo());
    EXPECT_EQ(decoder->info(), info);

    // Sound that cannot be made for the output fails the switch the same way.
    auto silent = open(twoAudioStreams(), 0, 0);
    EXPECT_FALSE(silent->validAudio());
    {
        LogCapture log;
        silent->setSelectedAudioStream(1);
        EXPECT_TRUE(log.contains("Unable to setup resampler"));
    }
    EXPECT_FALSE(silent->validAudio());

    // The dictionary was built before the close and is served from the kept copy, without needing
    // the container.
    decoder->closeFile();
    EXPECT_EQ(decoder->info(), info);
}

TEST(DecoderInfo, TagsThatAreNotUTF8AreLeftOut) {
    auto decoder = open(latin1TagClip());
    ASSERT_TRUE(decoder->validAudio());
    const nlohmann::json info = decoder->info();
    // Only the tag with invalid bytes is dropped; the readable tag beside it survives.
    EXPECT_FALSE(info["metadata"].contains("title"));
    EXPECT_EQ(info["metadata"]["COMMENT"], "plain");  // Matroska keeps its tag names in capitals
    EXPECT_TRUE(info["video"].empty());
    EXPECT_EQ(info["audio"].size(), 1u);
    // The JSON library throws when it serialises a string that is not valid UTF-8, so one bad tag
    // left in would make the whole dictionary impossible to write out.
    EXPECT_NO_THROW(info.dump());
}

TEST(DecoderInfo, EmptyWhenFirstAskedAfterAFailedOpen) {
    auto decoder = open("/nonexistent/file.avi");
    // This first request is what fixes the dictionary as empty for the decoder's later life.
    EXPECT_EQ(decoder->info(), nlohmann::json::object());
    // The same decoder can open another file after a failure. This open succeeds, so the empty
    // dictionary below comes from the earlier request and not from a second failure.
    decoder->openFile(h264Clip().string());
    ASSERT_TRUE(decoder->validVideo());
    // Built once and kept.
    EXPECT_EQ(decoder->info(), nlohmann::json::object());
}

TEST(DecoderNetwork, PathsWithASchemeOtherThanFileAreNetworkPaths) {
    // The text before the colon decides, and no slashes are needed: "file:clip.mp4" is local while
    // "my:clip.mp4" counts as network. A path without a colon, including the empty one, is local.
    const struct {
        const char* path;
        bool network;
    } cases[] = {
        {"/home/user/Documents/clip.mp4", false},
        {"clip.mp4", false},
        {"file:///home/user/clip.mp4", false},
        {"file:clip.mp4", false},
        {"http://example.org/clip.mp4", true},
        {"rtsp://example.org/stream", true},
        {"File:///clip.mp4", true},  // the scheme must be exactly "file"
        {"files:///clip.mp4", true},
        {"my:clip.mp4", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RvMovieDecoder::isNetworkPath(c.path), c.network) << c.path;
}

TEST(DecoderNetwork, OpeningANetworkPathMarksTheDecoder) {
    // Nothing listens on port 1 of the loopback address, so the open fails at once.
    foundation::Error error;
    auto decoder = open("http://127.0.0.1:1/clip.mp4", 44100, 2, &error);
    // The mark depends on the path alone, so it is set although the connection failed.
    EXPECT_TRUE(decoder->isNetwork());
    EXPECT_EQ(error.code, RvMovieErrorOpenFile);

    // The prefixed path is handed to the decoder as it stands and must still find the clip on
    // disk.
    auto local = open("file:" + h264VideoOnly().string());
    EXPECT_FALSE(local->isNetwork());
    EXPECT_TRUE(local->validVideo());
}

// A file opened from memory is the same file: the same streams, facts, frames and error codes
// as when it is opened by its path.
TEST(DecoderMemory, OpensTheSameAsFromItsPath) {
    const fs::path folder = rvtest::scratchDirectory("decoder-memory");
    const fs::path subtitles = folder / "only-text.srt";
    std::ofstream(subtitles) << "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n\r\n";
    const fs::path garbage = folder / "garbage.mp4";
    // No container format matches a run of equal bytes, and the .mp4 ending does not rescue it.
    // From memory there is no file name at all, so the contents alone must lead to the same code.
    std::ofstream(garbage) << std::string(3000, '\x5a');
    const fs::path empty = folder / "empty.mkv";
    // Braces make this a temporary that creates the file with no bytes in it. With parentheses the
    // statement would be read as declaring a variable named empty.
    std::ofstream{empty};

    const struct {
        fs::path path;
        uint32_t channels;
        int code;
    } cases[] = {
        {h264Clip(), 2, RvMovieErrorNone},
        {twoAudioStreams(), 2, RvMovieErrorNone},
        {tone(22050, 1), 2, RvMovieErrorNone},
        {rawMjpeg(), 2, RvMovieErrorNone},
        {unknownVideoCodecClip(), 2, RvMovieErrorNone},
        {unknownVideoCodecClip(), 0, RvMovieErrorCodecNotFound},
        {subtitles, 2, RvMovieErrorStreamNotFound},
        {garbage, 2, RvMovieErrorOpenFile},
        {empty, 2, RvMovieErrorOpenFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string() + " " + std::to_string(c.channels));
        foundation::Error fileError, memoryError;
        auto fromFile = open(c.path, 44100, c.channels, &fileError);
        // Uses the same output rate and channel count as the decoder opened by path; otherwise the
        // resampled sound could differ for reasons unrelated to memory.
        auto fromMemory = std::make_shared<RvMovieDecoder>(output(44100, c.channels));
        const std::vector<char> bytes = readFile(c.path);
        // The return value must agree with the error: true exactly when the code is
        // RvMovieErrorNone.
        EXPECT_EQ(
            fromMemory->openMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()), &memoryError),
            c.code == RvMovieErrorNone);
        EXPECT_EQ(fileError.code, c.code);
        EXPECT_EQ(memoryError.code, c.code);
        EXPECT_EQ(memoryError.localizedDescription, fileError.localizedDescription);
        EXPECT_EQ(fromMemory->path(), "");
        EXPECT_FALSE(fromMemory->isNetwork());

        // Everything below is compared exactly, floating-point values included, because both
        // decoders do the same work on the same bytes.
        EXPECT_EQ(fromMemory->validVideo(), fromFile->validVideo());
        EXPECT_EQ(fromMemory->validAudio(), fromFile->validAudio());
        EXPECT_EQ(fromMemory->frameWidth(), fromFile->frameWidth());
        EXPECT_EQ(fromMemory->frameHeight(), fromFile->frameHeight());
        EXPECT_EQ(fromMemory->duration(), fromFile->duration());
        EXPECT_EQ(fromMemory->fps(), fromFile->fps());
        EXPECT_EQ(fromMemory->sampleRate(), fromFile->sampleRate());
        EXPECT_EQ(fromMemory->audioStreamsCount(), fromFile->audioStreamsCount());
        EXPECT_EQ(fromMemory->selectedAudioStream(), fromFile->selectedAudioStream());
        EXPECT_EQ(fromMemory->info(), fromFile->info());

        // Every frame, also after a seek, which moves the read position through the bytes.
        for (float seek : {-1.0f, 0.5f}) {
            if (seek >= 0) {
                fromFile->setPosition(seek);
                fromMemory->setPosition(seek);
            }
            const auto a = decodeAll(*fromFile);
            const auto b = decodeAll(*fromMemory);
            // Must stop the test on a mismatch, since the loop indexes both lists by the size of
            // the first.
            ASSERT_EQ(a.size(), b.size()) << seek;
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i]->type(), b[i]->type());
                EXPECT_EQ(a[i]->position, b[i]->position);
                EXPECT_EQ(a[i]->duration, b[i]->duration);
                // The cast gives null for a frame of another kind, so each pair is compared only
                // as what it is: picture bytes here, sound samples below.
                auto ra = std::dynamic_pointer_cast<RvVideoFrameRGB>(a[i]);
                auto rb = std::dynamic_pointer_cast<RvVideoFrameRGB>(b[i]);
                if (ra && rb) {
                    // Comparing inside EXPECT_TRUE reports just the frame index on failure instead
                    // of printing whole picture buffers.
                    EXPECT_TRUE(ra->rgb == rb->rgb) << i;
                }
                auto sa = std::dynamic_pointer_cast<RvAudioFrame>(a[i]);
                auto sb = std::dynamic_pointer_cast<RvAudioFrame>(b[i]);
                if (sa && sb) {
                    EXPECT_TRUE(sa->samples == sb->samples) << i;
                }
            }
        }
    }

    // The factory beside the path's.
    const std::vector<char> bytes = readFile(h264VideoOnly());
    foundation::Error error;
    auto made = RvMovieDecoder::movieDecoderWithContentBytes(
        std::vector<uint8_t>(bytes.begin(), bytes.end()), &error);
    EXPECT_EQ(error.code, RvMovieErrorNone);
    EXPECT_TRUE(made->validVideo());
}

// A list of files in memory names other files; they are not opened from there.
TEST(DecoderMemory, AListOfFilesInMemoryOpensNothingItNames) {
    // FFmpeg's concatenating demuxer opens the names it reads, relative to the working folder.
    const fs::path clip = h264VideoOnly();
    const fs::path before = fs::current_path();
    // With the clip's folder as working folder, the bare name in the list would resolve to a real,
    // playable file. A failure to open it can therefore not be blamed on a missing file.
    fs::current_path(clip.parent_path());
    const std::string list =
        "ffconcat version 1.0\nfile " + clip.filename().string() + "\nduration 1\n";
    foundation::Error error;
    auto fromMemory = std::make_shared<RvMovieDecoder>(output(44100, 2));
    fromMemory->openMemory(std::vector<uint8_t>(list.begin(), list.end()), &error);
    // The working folder belongs to the whole process, so it is put back before the checks and
    // nothing in between may leave the test early.
    fs::current_path(before);
    EXPECT_FALSE(fromMemory->validVideo());
    // Any error code will do; what matters is that the open fails and no picture from the named
    // clip appears.
    EXPECT_NE(error.code, RvMovieErrorNone);
}

// Sound that names only its channel count, not which channels they are (a plain PCM WAV header
// of four channels): the resampler takes the usual layout of that many channels.
TEST(DecoderAudio, SoundWithOnlyAChannelCountOpensAndPlays) {
    const fs::path path = rvtest::scratchDirectory("decoder-unknown-layout") / "four.wav";
    {
        // 11025 frames at 44100 Hz last a quarter of a second.
        constexpr uint32_t kRate = 44100, kChannels = 4, kFrames = 11025;
        std::vector<int16_t> samples(kFrames * kChannels);
        for (uint32_t i = 0; i < kFrames; ++i) {
            for (uint32_t c = 0; c < kChannels; ++c) {
                // A square wave between 0 and 8000 that flips every 50 frames, with neighbouring
                // channels opposite: frame 0 holds 0, 8000, 0, 8000 and frame 50 holds 8000, 0,
                // 8000, 0.
                samples[i * kChannels + c] = static_cast<int16_t>(8000 * ((i / 50 + c) % 2));
            }
        }
        // Two bytes per sample: 44100 samples make 88200 bytes.
        const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
        // Declared inside the inner block so that it is closed, and the file complete, before the
        // decoder opens it.
        std::ofstream out(path, std::ios::binary);
        // Writes the value's bytes as they lie in memory, which matches the little-endian order of
        // WAV only on a little-endian machine.
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        out << "RIFF";
        // The size counts everything after this field: 4 bytes for "WAVE", 24 for the format chunk
        // with its header, 8 for the data chunk's header, then the samples. Here that is 36 +
        // 88200 = 88236.
        u32(36 + dataBytes);
        out << "WAVEfmt ";
        u32(16);
        u16(1);  // plain PCM: no channel mask
        u16(kChannels);
        u32(kRate);
        // Bytes per second: 44100 × 4 × 2 = 352800. The next field is the size of one frame across
        // all channels, 8 bytes.
        u32(kRate * kChannels * 2);
        u16(kChannels * 2);
        u16(16);
        out << "data";
        u32(dataBytes);
        out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
    }
    // Two outputs are tried so that the four channels are both mixed down and spread over more
    // channels.
    for (uint32_t outputChannels : {2u, 6u}) {
        auto decoder = open(path, 48000, outputChannels);
        ASSERT_TRUE(decoder->validAudio()) << outputChannels;
        auto sound = framesOf<RvAudioFrame>(decodeAll(*decoder));
        size_t values = 0;
        for (const auto& f : sound) values += f->samples.size() / sizeof(float);
        // A quarter of a second at 48000 Hz is 12000 frames. The slack of 200 frames is about 4
        // milliseconds.
        EXPECT_NEAR(values / double(outputChannels), 12000, 200) << outputChannels;
    }
}
