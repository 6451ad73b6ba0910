// The rvplayer --probe and --decode tools, run as a person would run them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/engine/decoder_media.h"

using namespace decodertest;

namespace {

// Parses each non-empty line as a JSON document of its own. Text that is not JSON makes parse
// throw, which fails the calling test, so the tools must print nothing else into the text checked
// here.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

}  // namespace

TEST(DecodeTool, YUVPlanesMatchFfmpegFrameForFrame) {
    struct Case {
        fs::path clip;
        int width, height;
        size_t frames;
    };
    // Rows the decoder pads (planes copied) and rows already packed (planes shared with the
    // decoded pictures), from the H.264 and the MPEG-4 decoders.
    const Case cases[] = {{h264Clip(), 320, 240, 50},
                          {packedClip("libx264"), 256, 144, 100},
                          {packedClip("mpeg4"), 256, 144, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip.filename().string());
        std::string ours;
        ASSERT_EQ(rvtest::runProgram({RVPLAYER_EXE, "--decode", c.clip.string(), "--yuv"}, &ours),
                  0);
        std::vector<std::string> ourMd5;
        int batches = 0;
        bool sawEOF = false;
        // Lines with a "batch" key sum up a batch; the others describe one frame each. Only the
        // pictures' checksums are kept, in the order printed, because the comparison below depends
        // on order.
        for (const auto& line : jsonLines(ours)) {
            if (line.contains("batch")) {
                ++batches;
                // Overwritten by each batch, so after the loop it holds the flag of the last one.
                sawEOF = line["isEOF"];
            } else if (line["type"] == "video") {
                EXPECT_EQ(line["format"], "yuv");
                // One full-size luma plane plus two chroma planes of a quarter the size: 320 * 240
                // * 3 / 2 = 115200 bytes.
                EXPECT_EQ(line["bytes"], c.width * c.height * 3 / 2);
                ourMd5.push_back(line["md5"]);
            }
        }
        EXPECT_GT(batches, 1);
        EXPECT_TRUE(sawEOF);

        std::string reference;
        // The framemd5 muxer prints one checksum row per frame. Asking for yuv420p makes it hash
        // the same packed planes that --yuv hashes.
        ASSERT_EQ(
            rvtest::runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i",
                                c.clip.string(), "-f", "framemd5", "-pix_fmt", "yuv420p", "-"},
                               &reference),
            0);
        std::vector<std::string> theirMd5;
        std::istringstream in(reference);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // stream, dts, pts, duration, size, md5
            std::vector<std::string> fields;
            std::istringstream row(line);
            std::string field;
            while (std::getline(row, field, ',')) fields.push_back(field);
            ASSERT_EQ(fields.size(), 6u) << line;
            if (std::stoi(fields[0]) != 0) continue;  // sound
            // The columns are padded with blanks after the comma, which would make equal checksums
            // compare as different.
            const auto start = fields[5].find_first_not_of(' ');
            theirMd5.push_back(fields[5].substr(start));
        }
        // Checked against the known count first, so two lists that are equally short, or both
        // empty, cannot pass as a match.
        ASSERT_EQ(theirMd5.size(), c.frames);
        EXPECT_EQ(ourMd5, theirMd5);
    }
}

TEST(DecodeTool, FramesAndBatchesDescribeWhatWasDecoded) {
    std::string out;
    ASSERT_EQ(rvtest::runProgram({RVPLAYER_EXE, "--decode", h264Clip().string(), "--seek", "0.5",
                                  "--min-duration", "0.2", "--batches", "2"},
                                 &out),
              0);
    const auto lines = jsonLines(out);
    int batches = 0, frames = 0, video = 0;
    for (const auto& line : lines) {
        // A batch's summary follows the lines of its frames, so its "frames" value must equal the
        // lines counted since the previous summary. Batches are numbered from 0.
        if (line.contains("batch")) {
            EXPECT_EQ(line["batch"], batches);
            EXPECT_EQ(line["frames"], frames);
            EXPECT_FALSE(line["isEOF"]);
            // A little under the 0.5 s target, leaving room for about one 0.04 s picture.
            EXPECT_GE(line["position"].get<double>(), 0.45);
            ++batches;
            frames = 0;
            continue;
        }
        ++frames;
        EXPECT_EQ(line["md5"].get<std::string>().size(), 32u);
        if (line["type"] == "video") {
            ++video;
            EXPECT_EQ(line["format"], "rgb");
            // Packed RGB rows without padding: 320 * 3 = 960 bytes.
            EXPECT_EQ(line["linesize"], 960);
            EXPECT_EQ(line["bytes"], 960 * 240);
            EXPECT_GE(line["position"].get<double>(), 0.45);
        } else {
            EXPECT_EQ(line["type"], "audio");
            EXPECT_GT(line["bytes"].get<int>(), 0);
        }
    }
    EXPECT_EQ(batches, 2);
    // A batch must exceed 0.2 s of pictures. Five of 0.04 s only reach it, so it takes six, and
    // two batches give at least 12.
    EXPECT_GE(video, 12);

    // Bad arguments are refused before anything is opened.
    EXPECT_EQ(rvtest::runProgram({RVPLAYER_EXE, "--decode", h264Clip().string(), "--seek"}, &out),
              2);
    // A missing file name is also a usage error, told apart by exit code 2 from the 1 of a file
    // that cannot be opened.
    EXPECT_EQ(rvtest::runProgram({RVPLAYER_EXE, "--decode"}, &out), 2);

    // The options read the same with "=": the same frames come out.
    std::string joined;
    // The clip comes last here, so this also checks that options may precede the file name.
    ASSERT_EQ(rvtest::runProgram({RVPLAYER_EXE, "--decode", "--seek=0.5", "--min-duration=0.2",
                                  "--batches=2", h264Clip().string()},
                                 &joined),
              0);
    std::string spaced;
    ASSERT_EQ(rvtest::runProgram({RVPLAYER_EXE, "--decode", h264Clip().string(), "--seek", "0.5",
                                  "--min-duration", "0.2", "--batches", "2"},
                                 &spaced),
              0);
    // Compares the whole text, checksums and batch summaries included, so the output must not vary
    // between identical runs.
    EXPECT_EQ(joined, spaced);
}

TEST(ProbeTool, ReportsTheFactsOfAFile) {
    std::string out;
    ASSERT_EQ(rvtest::runProgram({RVPLAYER_EXE, "--probe", h264Clip().string()}, &out), 0);
    const auto lines = jsonLines(out);
    ASSERT_EQ(lines.size(), 1u);
    // Through a const reference, [] does not insert missing keys, so each key read below has to be
    // in the report, even when its value is null.
    const auto& p = lines[0];
    EXPECT_TRUE(p["validVideo"]);
    EXPECT_EQ(p["frameWidth"], 320);
    EXPECT_EQ(p["frameHeight"], 240);
    EXPECT_NEAR(p["fps"].get<double>(), 25, 1e-3);
    EXPECT_NEAR(p["duration"].get<double>(), 2, 0.1);
    EXPECT_EQ(p["isNetwork"], false);
    EXPECT_EQ(p["videoStreamFormatName"], "yuv420p");
    EXPECT_EQ(p["audioStreamsCount"], 1);
    // FFmpeg's name for the demuxer, which covers a family of formats, not the clip's extension.
    EXPECT_EQ(p["info"]["format"], "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(p["info"]["video"].size(), 1u);
    EXPECT_TRUE(p["error"].is_null());
    // The activated output decides whether the sound can be made; either way it is consistent.
    EXPECT_EQ(p["selectedAudioStream"], p["validAudio"].get<bool>() ? 0 : -1);
    EXPECT_EQ(p["sampleRate"], p["validAudio"].get<bool>() ? 44100 : 0);
}

TEST(ProbeTool, AFailedOpenExitsWithOneAndTheError) {
    std::string out;
    // The exit code signals the failure, yet one JSON report is still printed with the reason.
    ASSERT_EQ(rvtest::runProgram({RVPLAYER_EXE, "--probe", "/nonexistent/clip.mkv"}, &out), 1);
    const auto lines = jsonLines(out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["error"]["code"], 1);
    EXPECT_EQ(lines[0]["error"]["message"], "Unable to open file");
    EXPECT_EQ(lines[0]["validVideo"], false);
    // With nothing opened, "info" is an empty object, while the format name is null.
    EXPECT_EQ(lines[0]["info"], nlohmann::json::object());
    EXPECT_TRUE(lines[0]["videoStreamFormatName"].is_null());

    out.clear();
    EXPECT_EQ(rvtest::runProgram({RVPLAYER_EXE, "--decode", "/nonexistent/clip.mkv"}, &out), 1);
    // at() throws if nothing was printed, so an empty output fails the test instead of reading
    // past the vector.
    EXPECT_EQ(jsonLines(out).at(0)["error"]["code"], 1);
}
