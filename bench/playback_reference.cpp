// The leanest player this machine allows, as the yardstick of bench/playback_cost: decode a
// file's video with FFmpeg (the same automatic thread count, frame and slice threads, as
// RvMovieDecoder), upload the three planes of each picture with glTexSubImage2D into textures
// allocated once, draw one letterboxed quad with a YUV shader into a window and swap, each
// picture at its own time. Nothing else: no user interface, no sound, no queues.
//
//   playback_reference FILE SCREEN_WIDTH SCREEN_HEIGHT SECONDS
//
// The window is made as the application makes its own for a screen of SCREEN_WIDTH ×
// SCREEN_HEIGHT pixels (at most 90% of the display's usable area, same shape), so that both
// draw the same number of pixels. Prints one line: "decoded N presented M".
#include <GLES2/gl2.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// The share of the display's usable area the application's window may take at most.
constexpr double kMaxDesktopShare = 0.9;

const char* kVertexShader = R"(
attribute vec2 a_position;
attribute vec2 a_texcoord;
varying vec2 v_texcoord;
void main() {
    gl_Position = vec4(a_position, 0.0, 1.0);
    v_texcoord = a_texcoord;
}
)";

// BT.709 limited range, as the generated clip is made.
const char* kFragmentShader = R"(
precision mediump float;
varying vec2 v_texcoord;
uniform sampler2D s_y;
uniform sampler2D s_u;
uniform sampler2D s_v;
void main() {
    vec3 yuv = vec3(texture2D(s_y, v_texcoord).r - 0.0625, texture2D(s_u, v_texcoord).r - 0.5,
                    texture2D(s_v, v_texcoord).r - 0.5);
    gl_FragColor = vec4(mat3(1.164, 1.164, 1.164, 0.0, -0.213, 2.112, 1.793, -0.533, 0.0) * yuv,
                        1.0);
}
)";

GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {0};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "playback_reference: shader: %s\n", log);
        std::exit(1);
    }
    return shader;
}

int fail(const char* what) {
    std::fprintf(stderr, "playback_reference: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return fail("usage: playback_reference FILE SCREEN_WIDTH SCREEN_HEIGHT SECONDS");
    const char* path = argv[1];
    int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);

    // Decoder first, as the player opens the file before it shows a picture.
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path, nullptr, nullptr) < 0) return fail("cannot open file");
    avformat_find_stream_info(format, nullptr);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return fail("no video");
    const AVStream* video = format->streams[stream];
    const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, video->codecpar);
    decoder->thread_count = 0;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(decoder, codec, nullptr) < 0) return fail("cannot open decoder");
    const double timeBase = av_q2d(video->time_base);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail(SDL_GetError());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        const double fit = std::min(
            {1.0, kMaxDesktopShare * usable.w / width, kMaxDesktopShare * usable.h / height});
        width = std::max(1, static_cast<int>(std::lround(width * fit)));
        height = std::max(1, static_cast<int>(std::lround(height * fit)));
    }
    SDL_Window* window = SDL_CreateWindow("playback_reference", SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_OPENGL);
    if (!window) return fail(SDL_GetError());
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return fail(SDL_GetError());
    SDL_GL_SetSwapInterval(0);
    SDL_GL_GetDrawableSize(window, &width, &height);

    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, kVertexShader));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, kFragmentShader));
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_texcoord");
    glLinkProgram(program);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "s_y"), 0);
    glUniform1i(glGetUniformLocation(program, "s_u"), 1);
    glUniform1i(glGetUniformLocation(program, "s_v"), 2);
    GLuint textures[3];
    glGenTextures(3, textures);
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);

    int allocatedWidth = 0, allocatedHeight = 0, allocatedStride = 0;
    GLfloat positions[8] = {};
    GLfloat texcoords[8] = {};
    long decoded = 0, presented = 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto start = std::chrono::steady_clock::now();
    double firstTime = -1;
    bool done = false;

    auto show = [&](AVFrame* picture) {
        const int64_t pts = picture->best_effort_timestamp;
        const double time = pts == AV_NOPTS_VALUE ? decoded / 30.0 : pts * timeBase;
        if (firstTime < 0) firstTime = time;
        if (time - firstTime >= seconds) {
            done = true;
            return;
        }
        ++decoded;
        // Rows are uploaded as the decoder lays them out (stride-wide textures, the padding
        // cropped by the texture coordinates): no copy on the way.
        const int stride = picture->linesize[0];
        if (picture->width != allocatedWidth || picture->height != allocatedHeight ||
            stride != allocatedStride) {
            for (int i = 0; i < 3; ++i) {
                glActiveTexture(GL_TEXTURE0 + i);
                const int w = i == 0 ? stride : picture->linesize[i];
                const int h = i == 0 ? picture->height : (picture->height + 1) / 2;
                glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE,
                             GL_UNSIGNED_BYTE, nullptr);
            }
            allocatedWidth = picture->width;
            allocatedHeight = picture->height;
            allocatedStride = stride;
            const double s = std::min(static_cast<double>(width) / picture->width,
                                      static_cast<double>(height) / picture->height);
            const auto x = static_cast<GLfloat>(picture->width * s / width);
            const auto y = static_cast<GLfloat>(picture->height * s / height);
            const GLfloat p[8] = {-x, -y, x, -y, -x, y, x, y};
            const auto right = static_cast<GLfloat>(static_cast<double>(picture->width) / stride);
            const GLfloat t[8] = {0, 1, right, 1, 0, 0, right, 0};
            std::copy(p, p + 8, positions);
            std::copy(t, t + 8, texcoords);
        }
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            const int w = i == 0 ? stride : picture->linesize[i];
            const int h = i == 0 ? picture->height : (picture->height + 1) / 2;
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                            picture->data[i]);
        }
        const auto due = start + std::chrono::duration<double>(time - firstTime);
        std::this_thread::sleep_until(due);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        glClear(GL_COLOR_BUFFER_BIT);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texcoords);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        SDL_GL_SwapWindow(window);
        ++presented;
    };

    while (!done && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) == 0) {
            while (!done && avcodec_receive_frame(decoder, frame) == 0) show(frame);
        }
        av_packet_unref(packet);
    }
    if (!done) {
        avcodec_send_packet(decoder, nullptr);
        while (!done && avcodec_receive_frame(decoder, frame) == 0) show(frame);
    }
    std::printf("decoded %ld presented %ld\n", decoded, presented);

    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
