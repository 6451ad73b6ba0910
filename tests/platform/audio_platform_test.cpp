// The platform audio layer: status texts, formats, the vector helpers, session listeners, and
// the SDL session and output unit on SDL's dummy driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/sdl_session.h"
#include "platform/audio/session_listeners.h"
#include "platform/audio/status.h"
#include "platform/audio/vector.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"

using foundation::RunLoop;

namespace {

// Queues a block behind whatever is already on the main queue and runs the main loop until that
// block has run. The tests use it as a barrier: with blocks running in order, anything posted
// earlier has been delivered, or dropped, by the time it returns. A failed ASSERT here leaves only
// this helper; the calling test goes on.
void drainMainQueue() {
    bool done = false;
    dispatch::Queue::main().async([&] { done = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }));
}

// --- Status texts ------------------------------------------------------------------------------

TEST(AudioStatus, CodeTextIsFourCharactersWhenPrintableElseDecimal) {
    // The code is read from its high byte down: 0x61636174 is the bytes 61 63 61 74, so 'acat'.
    // One byte outside the printable range is enough to switch the whole text to signed decimal,
    // while a space still counts as printable.
    const std::vector<std::pair<audio::Status, std::string>> table = {
        {audio::statusCode("fmt?"), "'fmt?'"},
        {audio::statusCode("!dev"), "'!dev'"},
        {0x61636174, "'acat'"},
        {audio::statusCode(" sp "), "' sp '"},
        {-50, "-50"},
        {1, "1"},
        {0x7f414141, "2134982977"},  // DEL is not printable
        {0x41414100, "1094795520"},  // nor is NUL
        {std::numeric_limits<int32_t>::min(), "-2147483648"},
    };
    for (const auto& [status, text] : table) EXPECT_EQ(audio::statusText(status), text) << status;
}

// --- Formats -----------------------------------------------------------------------------------

TEST(AudioFormat, LinearPCMFormatsDescribeTheirLayout) {
    // Interleaved: a frame holds both channels, 2 x 4 bytes = 8. Linear PCM has one frame per
    // packet, so the packet size is the same.
    auto f = audio::linearPCMFormat(44100, 2, audio::SampleType::Float32);
    EXPECT_EQ(f.formatID, audio::kFormatLinearPCM);
    EXPECT_TRUE(f.formatFlags & audio::kFormatFlagIsFloat);
    EXPECT_FALSE(f.formatFlags & audio::kFormatFlagIsNonInterleaved);
    EXPECT_EQ(f.bytesPerFrame, 8u);
    EXPECT_EQ(f.bytesPerPacket, 8u);
    EXPECT_EQ(f.framesPerPacket, 1u);
    EXPECT_EQ(f.bitsPerChannel, 32u);

    // The last argument turns interleaving off. Each channel then has its own buffer, so
    // bytesPerFrame drops to the 3 bytes of one sample while channelsPerFrame stays 2.
    auto s = audio::linearPCMFormat(48000, 2, audio::SampleType::Int24, false);
    EXPECT_TRUE(s.formatFlags & audio::kFormatFlagIsSignedInteger);
    EXPECT_TRUE(s.formatFlags & audio::kFormatFlagIsNonInterleaved);
    EXPECT_EQ(s.bytesPerFrame, 3u);  // one channel's sample per buffer
    EXPECT_EQ(s.bitsPerChannel, 24u);
    EXPECT_EQ(s.channelsPerFrame, 2u);
}

TEST(AudioFormat, FramesNearestADuration) {
    EXPECT_EQ(audio::framesNearestDuration(0.0232, 44100), 1023u);  // 1023.12
    EXPECT_EQ(audio::framesNearestDuration(0.0232, 48000), 1114u);  // 1113.6
    EXPECT_EQ(audio::framesNearestDuration(0.01, 8000), 80u);
    EXPECT_EQ(audio::framesNearestDuration(0, 44100), 1u);
    EXPECT_EQ(audio::framesNearestDuration(std::nan(""), 44100), 1u);
}

// --- Vector helpers ----------------------------------------------------------------------------

TEST(AudioVector, FloatToInt16RoundsTowardZeroAndSaturates) {
    // The rows sit on both sides of each edge. Fractions are dropped toward zero, so -1.5 gives -1
    // and not -2. Values past the int16 range stick at its ends; a bare cast would be undefined
    // for them, as it would be for NaN, which maps to 0 here.
    const std::vector<std::pair<float, int16_t>> table = {
        {0.0f, 0},
        {0.9f, 0},
        {-0.9f, 0},
        {1.5f, 1},
        {-1.5f, -1},
        {16383.5f, 16383},
        {-16383.5f, -16383},
        {32766.99f, 32766},
        {32767.0f, 32767},
        {32768.0f, 32767},
        {1e9f, 32767},
        {-32768.0f, -32768},
        {-32769.0f, -32768},
        {-1e9f, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
    };
    std::vector<float> in;
    for (auto& row : table) in.push_back(row.first);
    // Prefilled with 99, which no row expects, so an element the conversion skips fails the
    // comparison.
    std::vector<int16_t> out(in.size(), 99);
    audio::floatToInt16(in.data(), 1, out.data(), 1, in.size());
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(out[i], table[i].second) << table[i].first;
}

TEST(AudioVector, StridesPickOneChannelOfAnInterleavedBuffer) {
    // Stereo interleaved source: left = 1, 2, 3; right = -1, -2, -3.
    const float stereo[] = {1, -1, 2, -2, 3, -3};
    // Starting one float in and stepping by two reads indices 1, 3 and 5, the right channel.
    // Strides count elements, not bytes, and the last argument is the number of samples moved, not
    // the length of the buffer.
    float right[3] = {};
    audio::copyStrided(stereo + 1, 2, right, 1, 3);
    EXPECT_EQ(std::vector<float>(right, right + 3), (std::vector<float>{-1, -2, -3}));

    // Into the second slot of a three-channel buffer.
    float three[9] = {};
    // Writes land on indices 1, 4 and 7. The zeros expected around them check that the gaps
    // between strided outputs are left untouched.
    audio::copyStrided(stereo, 2, three + 1, 3, 3);
    EXPECT_EQ(std::vector<float>(three, three + 9),
              (std::vector<float>{0, 1, 0, 0, 2, 0, 0, 3, 0}));

    float added[3];
    audio::addScalar(stereo, 2, 0.5f, added, 1, 3);
    EXPECT_EQ(std::vector<float>(added, added + 3), (std::vector<float>{1.5f, 2.5f, 3.5f}));

    float scaled[6];
    // With stride 1 and a count of 6 the interleaving does not matter: both channels are scaled as
    // one run.
    audio::scale(stereo, 1, 2.0f, scaled, 1, 6);
    EXPECT_EQ(std::vector<float>(scaled, scaled + 6), (std::vector<float>{2, -2, 4, -4, 6, -6}));
    // In place.
    audio::scale(scaled, 1, 0.5f, scaled, 1, 6);
    // Exact comparison is fine here, because doubling and halving these small floats loses no
    // bits.
    EXPECT_EQ(std::vector<float>(scaled, scaled + 6), std::vector<float>(stereo, stereo + 6));

    const int16_t ints[] = {1, 100, -32768, 32767};
    float back[2];
    // Reads indices 1 and 3, which hold 100 and 32767. The integers become floats of the same
    // value; they are not scaled down to the range -1 to 1.
    audio::int16ToFloat(ints + 1, 2, back, 1, 2);
    EXPECT_EQ(back[0], 100.0f);
    EXPECT_EQ(back[1], 32767.0f);

    int16_t outInts[4] = {};
    const float values[] = {0.7f, -2.9f};
    // Both the stride and the truncation apply: 0.7 becomes 0 at index 1 and -2.9 becomes -2 at
    // index 3, while indices 0 and 2 keep their zeros.
    audio::floatToInt16(values, 1, outInts + 1, 2, 2);
    EXPECT_EQ(std::vector<int16_t>(outInts, outInts + 4), (std::vector<int16_t>{0, 0, 0, -2}));

    int16_t gain[] = {1000, -1000, 32767, -32768, 3};
    // Works in place and truncates toward zero like floatToInt16: 32767 x 0.5 = 16383.5 gives
    // 16383, and 3 x 0.5 = 1.5 gives 1.
    audio::scaleInt16(gain, 5, 0.5f);
    EXPECT_EQ(std::vector<int16_t>(gain, gain + 5),
              (std::vector<int16_t>{500, -500, 16383, -16384, 1}));
}

// --- Session listeners -------------------------------------------------------------------------

TEST(AudioSessionListeners, OneListenerPerOwnerDeliveredOnTheMainLoopUnlessRemovedFirst) {
    audio::SessionListeners listeners;
    int a = 0, b = 0;
    // An owner is known by its address alone. Both variables hold 0, yet they count as two owners
    // because they are distinct objects.
    const int ownerA = 0, ownerB = 0;
    bool onMain = true;
    auto count = [&](int* n) {
        // The pointer n is captured by value because it is a parameter of the outer lambda and is
        // gone once that returns. The test's own locals can be captured by reference, since they
        // outlive every delivery.
        return [&, n](audio::Property, uint32_t size, const void*) {
            onMain = onMain && RunLoop::main().isMainThread();
            EXPECT_EQ(size, 4u);
            ++*n;
        };
    };
    ASSERT_EQ(listeners.add(audio::Property::AudioRouteChange, &ownerA, count(&a)),
              audio::kNoError);
    // Adding again for the same owner replaces the listener rather than doubling it.
    ASSERT_EQ(listeners.add(audio::Property::AudioRouteChange, &ownerA, count(&a)),
              audio::kNoError);
    ASSERT_EQ(listeners.add(audio::Property::AudioRouteChange, &ownerB, count(&b)),
              audio::kNoError);
    // A code that is not a known property is refused at registration, so a mistyped property shows
    // up as an error and not as a listener that stays silent.
    EXPECT_EQ(listeners.add(static_cast<audio::Property>(audio::fourCharCode("xxxx")), &ownerA,
                            count(&a)),
              audio::kErrorUnknownProperty);

    // Posted from another thread to show that the thread of the caller does not decide where
    // listeners run. The join makes sure the post is complete before the counters are read, so a
    // zero below means delivery is waiting for the main loop.
    std::thread([&] {
        listeners.postProperty(audio::Property::AudioRouteChange, {1, 0, 0, 0});
    }).join();
    EXPECT_EQ(a, 0);  // not before the main loop runs
    drainMainQueue();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(onMain);

    // Removed after the post but before delivery: not called.
    listeners.postProperty(audio::Property::AudioRouteChange, {1, 0, 0, 0});
    // Listeners are looked up when the notification is delivered, not when it is posted, so a
    // removal in between takes effect. The other owner's count still rises to 2, which shows that
    // the notification itself went out.
    EXPECT_EQ(listeners.remove(audio::Property::AudioRouteChange, &ownerA), audio::kNoError);
    drainMainQueue();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    // Other properties reach nobody here.
    listeners.postProperty(audio::Property::CurrentHardwareOutputVolume, {0, 0, 0, 0});
    drainMainQueue();
    EXPECT_EQ(b, 2);
}

// The registry is destroyed with an interruption still pending. The counter lives outside the
// inner scope, so a late call would be counted and not write to a dead variable.
TEST(AudioSessionListeners, NotificationsForADestroyedRegistryAreDropped) {
    int calls = 0;
    {
        audio::SessionListeners listeners;
        listeners.setInterruptionListener([&](audio::InterruptionState) { ++calls; });
        listeners.postInterruption(audio::InterruptionState::Begin);
    }
    // Gives the pending notification its chance to run; without this, a count of zero would prove
    // nothing.
    drainMainQueue();
    EXPECT_EQ(calls, 0);
}

// --- The SDL session on the dummy driver ---------------------------------------------------------

// Records what the render callback saw.
struct RenderProbe {
    // Guards the fields below: render() writes them on the audio thread while the test reads them
    // on its own. Read them through count() or await(), or take the lock, for as long as the unit
    // may be playing.
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    // This and the next three fields describe the latest call only. The call count adds up, and
    // onMainThread stays true once any call has set it.
    uint32_t frames = 0;
    size_t buffers = 0;
    uint32_t channels = 0;
    uint32_t bytes = 0;
    bool onMainThread = false;

    // Static so that it fits a plain function pointer; the probe itself comes back through
    // clientData. The probe must therefore stay alive for as long as a unit can call this. The
    // buffers are only measured, no samples are written.
    static audio::Status render(void* clientData, uint32_t frames, audio::BufferList list) {
        auto* self = static_cast<RenderProbe*>(clientData);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            ++self->calls;
            self->frames = frames;
            self->buffers = list.size();
            // The first buffer stands for the list, so an empty list has to be caught before it is
            // indexed; it records zeros instead.
            self->channels = list.empty() ? 0 : list[0].numberChannels;
            self->bytes = list.empty() ? 0 : list[0].dataByteSize;
            self->onMainThread = self->onMainThread || RunLoop::main().isMainThread();
        }
        // Notified after the lock is released, so that a woken await() does not at once block on
        // the mutex.
        self->cv.notify_all();
        return audio::kNoError;
    }

    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    // Waits for a total since the probe was made, not for new calls; to wait for new ones, pass
    // count() plus the number wanted. Calls already made satisfy it immediately, and after 10
    // seconds without enough of them it returns false, so that a silent device fails the test and
    // does not hang it.
    bool await(int atLeast) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= atLeast; });
    }
};

// The threads of SDL's open playback devices in this process, by thread id (SDL names them
// "SDLAudioP<device>"). A paused device keeps its thread; only a closed one has none.
std::vector<std::string> audioThreads() {
    // On Linux each thread of the process is a directory named by its id, with the thread's name
    // in the file comm. The ids tell devices apart: the same id later means the same device kept
    // playing, a different id means it was opened anew.
    std::vector<std::string> ids;
    std::error_code ec;
    // With the error code given, a directory that cannot be opened yields an empty list instead of
    // an exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread may end between being listed and being read; getline then fails and the thread
        // is left out.
        if (std::getline(comm, name) && name.starts_with("SDLAudioP")) {
            ids.push_back(task.path().filename().string());
        }
    }
    return ids;
}

// Shaped as a predicate so it can be handed straight to runUntil(). Tests wait on it where a
// device may still be closing.
bool noAudioThread() {
    return audioThreads().empty();
}

// Runs the main loop for a while: for checks that something does NOT happen.
void runMainLoopFor(std::chrono::milliseconds time) {
    // The condition never holds, so the loop runs for the full time, delivering whatever comes
    // due. The result says only that the time ran out and is ignored.
    RunLoop::main().runUntil([] { return false; }, time);
}

const audio::ComponentDescription kOutput{audio::kUnitTypeOutput, audio::kUnitSubTypeDeviceOutput,
                                          audio::kUnitManufacturerSystem, 0, 0};

// An initialised output unit of `session` that renders into `probe`; null (with the failure
// recorded) when a step fails.
std::unique_ptr<audio::OutputUnit> initializedUnit(audio::SdlSession& session, RenderProbe& probe) {
    // The checks here are EXPECT and ADD_FAILURE because ASSERT returns without a value and cannot
    // be used in a function that returns one. Callers must therefore test the pointer themselves.
    // The session has to be initialised first, or newOutputUnit() fails.
    std::unique_ptr<audio::OutputUnit> unit;
    EXPECT_EQ(session.newOutputUnit(kOutput, &unit), audio::kNoError);
    if (!unit) return nullptr;
    // The unit keeps the address of the probe, so callers declare the probe before the unit;
    // locals are destroyed in reverse order and the unit goes first.
    EXPECT_EQ(unit->setRenderCallback(audio::Scope::Input, 0, {&RenderProbe::render, &probe}),
              audio::kNoError);
    if (unit->initialize() != audio::kNoError) {
        ADD_FAILURE() << "the unit does not initialise";
        return nullptr;
    }
    return unit;
}

TEST(SdlSession, CallsBeforeInitializeFailAndInitializeHappensOnce) {
    auto session = audio::SdlSession::create();
    std::string route;
    double rate = 0;
    std::unique_ptr<audio::OutputUnit> unit;
    EXPECT_EQ(session->audioRoute(&route), audio::kErrorSessionNotInitialized);
    EXPECT_EQ(session->setCategory(audio::Category::MediaPlayback),
              audio::kErrorSessionNotInitialized);
    EXPECT_EQ(session->setActive(true), audio::kErrorSessionNotInitialized);
    EXPECT_EQ(session->currentHardwareSampleRate(&rate), audio::kErrorSessionNotInitialized);
    EXPECT_EQ(session->newOutputUnit(kOutput, &unit), audio::kErrorSessionNotInitialized);

    ASSERT_EQ(session->initialize(nullptr), audio::kNoError);
    // A repeated initialize() is refused but does no harm: the session still answers the route
    // query that follows.
    EXPECT_EQ(session->initialize(nullptr), audio::kErrorSessionAlreadyInitialized);
    EXPECT_EQ(session->audioRoute(&route), audio::kNoError);
    EXPECT_FALSE(route.empty());
}

TEST(SdlSession, ParametersAreChecked) {
    auto session = audio::SdlSession::create();
    ASSERT_EQ(session->initialize(nullptr), audio::kNoError);
    EXPECT_EQ(session->setCategory(audio::Category::MediaPlayback), audio::kNoError);
    EXPECT_EQ(session->category(), audio::Category::MediaPlayback);
    // The cast makes a value outside the named categories, which the type system would otherwise
    // keep out. It has to be refused at run time.
    EXPECT_EQ(session->setCategory(static_cast<audio::Category>(7)), audio::kErrorBadParameter);
    EXPECT_EQ(session->setPreferredIOBufferDuration(0), audio::kErrorBadParameter);
    EXPECT_EQ(session->setPreferredIOBufferDuration(-1), audio::kErrorBadParameter);
    // NaN needs its own case, because a plain test for values of zero or less is false for it.
    EXPECT_EQ(session->setPreferredIOBufferDuration(std::nanf("")), audio::kErrorBadParameter);
    EXPECT_EQ(session->setPreferredIOBufferDuration(0.01f), audio::kNoError);
    EXPECT_FLOAT_EQ(session->preferredIOBufferDuration(), 0.01f);

    std::unique_ptr<audio::OutputUnit> unit;
    audio::ComponentDescription other = kOutput;
    other.subType = audio::fourCharCode("nope");
    EXPECT_EQ(session->newOutputUnit(other, &unit), audio::kErrorNoComponent);
    // A failed creation leaves the caller's pointer null, which initializedUnit() relies on to
    // notice it.
    EXPECT_EQ(unit, nullptr);
}

TEST(SdlSession, ActivationLearnsTheDeviceFormat) {
    // Each row pairs the requested options with the format the session should report once active.
    // Empty options show the defaults: 44100 Hz, two channels, 32 bits.
    struct Row {
        audio::SdlSessionOptions options;
        double rate;
        uint32_t channels;
        uint32_t bits;
    };
    // The dummy driver cannot tell its format and gives what is asked.
    const Row rows[] = {
        {{}, 44100, 2, 32},
        {{48000, 1, audio::SampleType::Int16}, 48000, 1, 16},
    };
    for (const Row& row : rows) {
        auto session = audio::SdlSession::create(row.options);
        ASSERT_EQ(session->initialize(nullptr), audio::kNoError);
        ASSERT_EQ(session->setActive(true), audio::kNoError);
        EXPECT_TRUE(session->active());
        double rate = 0;
        uint32_t channels = 0;
        float volume = 0;
        ASSERT_EQ(session->currentHardwareSampleRate(&rate), audio::kNoError);
        ASSERT_EQ(session->currentHardwareOutputChannels(&channels), audio::kNoError);
        ASSERT_EQ(session->currentHardwareOutputVolume(&volume), audio::kNoError);
        EXPECT_EQ(rate, row.rate);
        EXPECT_EQ(channels, row.channels);
        EXPECT_EQ(volume, 1.0f);

        std::unique_ptr<audio::OutputUnit> unit;
        // A unit made while the session is active starts out with the device's format on its input
        // side, so a caller need not set one.
        ASSERT_EQ(session->newOutputUnit(kOutput, &unit), audio::kNoError);
        audio::StreamFormat format;
        ASSERT_EQ(unit->streamFormat(audio::Scope::Input, 0, &format), audio::kNoError);
        EXPECT_EQ(format.sampleRate, row.rate);
        EXPECT_EQ(format.channelsPerFrame, row.channels);
        EXPECT_EQ(format.bitsPerChannel, row.bits);
        EXPECT_FALSE(format.formatFlags & audio::kFormatFlagIsNonInterleaved);
        audio::StreamFormat output;
        ASSERT_EQ(unit->streamFormat(audio::Scope::Output, 0, &output), audio::kNoError);
        // The output side reports the same format as the input side. Global scope and any element
        // but 0, here 1, are errors; they are distinguished so that a caller can see which
        // argument was wrong.
        EXPECT_EQ(output, format);
        EXPECT_EQ(unit->streamFormat(audio::Scope::Global, 0, &format), audio::kErrorBadScope);
        EXPECT_EQ(unit->streamFormat(audio::Scope::Input, 1, &format), audio::kErrorBadElement);
    }
}

TEST(SdlSession, TheUnitAcceptsOnlyFormatsItCanPlayAndOnlyWhileUninitialised) {
    auto session = audio::SdlSession::create();
    ASSERT_EQ(session->initialize(nullptr), audio::kNoError);
    std::unique_ptr<audio::OutputUnit> unit;
    ASSERT_EQ(session->newOutputUnit(kOutput, &unit), audio::kNoError);

    using audio::SampleType;
    EXPECT_EQ(unit->setStreamFormat(audio::Scope::Input, 0,
                                    audio::linearPCMFormat(44100, 2, SampleType::Float32, false)),
              audio::kErrorFormatNotSupported);
    EXPECT_EQ(unit->setStreamFormat(audio::Scope::Input, 0,
                                    audio::linearPCMFormat(44100, 2, SampleType::Int24)),
              audio::kErrorFormatNotSupported);
    EXPECT_EQ(unit->setStreamFormat(audio::Scope::Input, 0,
                                    audio::linearPCMFormat(44100, 0, SampleType::Int16)),
              audio::kErrorFormatNotSupported);
    // The two zero arguments fail differently: zero channels is a format that is not supported,
    // while a zero sample rate is a bad parameter.
    EXPECT_EQ(unit->setStreamFormat(audio::Scope::Input, 0,
                                    audio::linearPCMFormat(0, 2, SampleType::Int16)),
              audio::kErrorBadParameter);
    auto odd = audio::linearPCMFormat(44100, 2, SampleType::Int16);
    // Two channels of 2 bytes make 4 bytes per frame, so 6 contradicts the other fields. The unit
    // checks that the fields agree and not only that each is plausible.
    odd.bytesPerFrame = 6;
    EXPECT_EQ(unit->setStreamFormat(audio::Scope::Input, 0, odd), audio::kErrorFormatNotSupported);

    const auto mono16 = audio::linearPCMFormat(22050, 1, SampleType::Int16);
    ASSERT_EQ(unit->setStreamFormat(audio::Scope::Input, 0, mono16), audio::kNoError);
    audio::StreamFormat got;
    ASSERT_EQ(unit->streamFormat(audio::Scope::Input, 0, &got), audio::kNoError);
    EXPECT_EQ(got, mono16);

    // The session is not active either, but the unit's own state is reported first. Initialising,
    // on the next line, works without an active session; only start() needs one.
    EXPECT_EQ(unit->start(), audio::kErrorUnitNotInitialized);
    ASSERT_EQ(unit->initialize(), audio::kNoError);
    // The same format again is fine; another one is not while initialised.
    EXPECT_EQ(unit->setStreamFormat(audio::Scope::Input, 0, mono16), audio::kNoError);
    EXPECT_EQ(unit->setStreamFormat(audio::Scope::Input, 0,
                                    audio::linearPCMFormat(44100, 2, SampleType::Int16)),
              audio::kErrorUnitInitialized);
    // To change the format of an initialised unit, uninitialise it, set the format and initialise
    // it again.
    ASSERT_EQ(unit->uninitialize(), audio::kNoError);
    EXPECT_EQ(unit->setStreamFormat(audio::Scope::Input, 0,
                                    audio::linearPCMFormat(44100, 2, SampleType::Int16)),
              audio::kNoError);

    // Disposal is final. The object lives on in its pointer, but later calls, even a second
    // dispose(), report that it is disposed.
    ASSERT_EQ(unit->dispose(), audio::kNoError);
    EXPECT_EQ(unit->initialize(), audio::kErrorUnitDisposed);
    EXPECT_EQ(unit->dispose(), audio::kErrorUnitDisposed);
}

TEST(SdlSession, TheRenderCallbackRunsOnTheAudioThreadWithTheNearestBuffer) {
    auto session = audio::SdlSession::create();
    ASSERT_EQ(session->initialize(nullptr), audio::kNoError);
    ASSERT_EQ(session->setPreferredIOBufferDuration(0.0232f), audio::kNoError);
    std::unique_ptr<audio::OutputUnit> unit;
    ASSERT_EQ(session->newOutputUnit(kOutput, &unit), audio::kNoError);
    RenderProbe probe;
    ASSERT_EQ(unit->setRenderCallback(audio::Scope::Input, 0, {&RenderProbe::render, &probe}),
              audio::kNoError);
    // The callback supplies the unit's input, so it can be set on the input side only.
    EXPECT_EQ(unit->setRenderCallback(audio::Scope::Output, 0, {&RenderProbe::render, &probe}),
              audio::kErrorBadScope);
    ASSERT_EQ(unit->initialize(), audio::kNoError);

    // Being initialised is not enough: the session has to be active at the moment of the start,
    // and it is checked again at each start, as the refusal after deactivation below shows.
    EXPECT_EQ(unit->start(), audio::kErrorSessionNotActive);
    ASSERT_EQ(session->setActive(true), audio::kNoError);
    ASSERT_EQ(unit->start(), audio::kNoError);
    // Three calls and not one, to see the device keep asking for data.
    ASSERT_TRUE(probe.await(3));
    // A running unit keeps the session busy.
    EXPECT_EQ(session->setActive(false), audio::kErrorSessionBusy);
    // Order matters: stop() has to come before setActive(false), which has just been refused while
    // the unit was running.
    ASSERT_EQ(unit->stop(), audio::kNoError);
    {
        std::lock_guard<std::mutex> lock(probe.mutex);
        EXPECT_FALSE(probe.onMainThread);
        EXPECT_EQ(probe.frames, 1023u);  // 0.0232 s at 44100 Hz
        EXPECT_EQ(probe.buffers, 1u);
        EXPECT_EQ(probe.channels, 2u);
        // 1023 frames x 2 channels x 4 bytes per float = 8184 bytes, all in one interleaved
        // buffer.
        EXPECT_EQ(probe.bytes, 1023u * 2 * 4);
    }
    EXPECT_EQ(session->setActive(false), audio::kNoError);
    EXPECT_EQ(unit->start(), audio::kErrorSessionNotActive);

    // After stop() no render runs: a callback swapped in now is never called.
    RenderProbe later;
    ASSERT_EQ(unit->setRenderCallback(audio::Scope::Input, 0, {&RenderProbe::render, &later}),
              audio::kNoError);
    ASSERT_EQ(unit->dispose(), audio::kNoError);
    // Read without the lock, since a disposed unit has no audio thread left that could write it.
    EXPECT_EQ(later.calls, 0);
}

TEST(SdlSession, TheDeviceIsOpenOnlyWhileTheUnitPlaysAndForAGracePeriodAfter) {
    audio::SdlSessionOptions options;
    // A grace period of 50 ms keeps the test short. The waits of 200 and 300 ms below are several
    // times that, so a close that was planned would have come due within them.
    options.idleCloseSeconds = 0.05;
    auto session = audio::SdlSession::create(options);
    ASSERT_EQ(session->initialize(nullptr), audio::kNoError);
    ASSERT_EQ(session->setActive(true), audio::kNoError);
    RenderProbe probe;
    std::unique_ptr<audio::OutputUnit> unit = initializedUnit(*session, probe);
    ASSERT_TRUE(unit);

    // Initialised and active but never started: no device, no thread, no render.
    ASSERT_TRUE(RunLoop::main().runUntil(noAudioThread));
    runMainLoopFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(noAudioThread());
    EXPECT_EQ(probe.count(), 0);

    ASSERT_EQ(unit->start(), audio::kNoError);
    ASSERT_TRUE(probe.await(1));
    // Remembered to recognise this device later by its thread id.
    const std::vector<std::string> first = audioThreads();
    ASSERT_EQ(first.size(), 1u);

    // Stopped and started again before the grace period ends (the main loop has not run): the
    // same device plays on, and the close planned by the stop does not end it later.
    ASSERT_EQ(unit->stop(), audio::kNoError);
    ASSERT_EQ(unit->start(), audio::kNoError);
    EXPECT_EQ(audioThreads(), first);
    runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_EQ(audioThreads(), first);
    // A thread that exists may still be paused, so two further renders are required to show that
    // the device really plays.
    const int calls = probe.count();
    EXPECT_TRUE(probe.await(calls + 2));

    // Left stopped, the device closes on the main loop.
    ASSERT_EQ(unit->stop(), audio::kNoError);
    // Stopping does not close anything by itself: the main loop has not run since, so the thread
    // is still there. An application whose main loop stands still would keep the device open.
    EXPECT_EQ(audioThreads(), first);
    EXPECT_TRUE(RunLoop::main().runUntil(noAudioThread));

    // A later start opens it again.
    ASSERT_EQ(unit->start(), audio::kNoError);
    EXPECT_TRUE(probe.await(probe.count() + 1));
    EXPECT_EQ(audioThreads().size(), 1u);
    // A new thread id: the device was opened afresh and the old one was not kept.
    EXPECT_NE(audioThreads(), first);

    // Uninitialising closes at once, planned close or not.
    ASSERT_EQ(unit->stop(), audio::kNoError);
    ASSERT_EQ(unit->uninitialize(), audio::kNoError);
    EXPECT_TRUE(RunLoop::main().runUntil(noAudioThread));
    EXPECT_EQ(unit->start(), audio::kErrorUnitNotInitialized);

    // Disposed, and the session released, while a close is planned: it finds nothing to do.
    ASSERT_EQ(unit->initialize(), audio::kNoError);
    ASSERT_EQ(unit->start(), audio::kNoError);
    ASSERT_EQ(unit->stop(), audio::kNoError);
    // The unit goes before the session that made it. The close planned by stop() outlives both.
    unit.reset();
    session.reset();
    EXPECT_TRUE(RunLoop::main().runUntil(noAudioThread));
    // Runs past the grace period so that the planned close comes due with unit and session gone;
    // if it still reached for either, this is where it would show.
    runMainLoopFor(std::chrono::milliseconds(200));
}

TEST(SdlSession, AStartThatCannotOpenTheDeviceFailsAndLeavesTheUnitStopped) {
    // The dummy driver opens one device at a time: a unit that plays holds the only one.
    auto session = audio::SdlSession::create();
    ASSERT_EQ(session->initialize(nullptr), audio::kNoError);
    ASSERT_EQ(session->setActive(true), audio::kNoError);
    // Three units for three cases: one holds the device, one was initialised before the device was
    // taken, and one tries to initialise after.
    std::unique_ptr<audio::OutputUnit> playing, waiting, late;
    ASSERT_EQ(session->newOutputUnit(kOutput, &playing), audio::kNoError);
    ASSERT_EQ(session->newOutputUnit(kOutput, &waiting), audio::kNoError);
    ASSERT_EQ(session->newOutputUnit(kOutput, &late), audio::kNoError);
    RenderProbe probe;
    ASSERT_EQ(waiting->setRenderCallback(audio::Scope::Input, 0, {&RenderProbe::render, &probe}),
              audio::kNoError);
    // Both check the device while it is free.
    ASSERT_EQ(playing->initialize(), audio::kNoError);
    ASSERT_EQ(waiting->initialize(), audio::kNoError);

    ASSERT_EQ(playing->start(), audio::kNoError);
    // Initialising still fails when no device can be opened.
    EXPECT_EQ(late->initialize(), audio::kErrorNoDevice);
    // A failed initialize() leaves the unit uninitialised, so this start is refused before the
    // device is tried. The next one passes that check and fails on opening the device.
    EXPECT_EQ(late->start(), audio::kErrorUnitNotInitialized);
    EXPECT_EQ(waiting->start(), audio::kErrorNoDevice);

    ASSERT_EQ(playing->stop(), audio::kNoError);
    // After stop() alone the device would stay open for the grace period. Disposing gives it up at
    // once, which lets the waiting unit open it below without the main loop running.
    ASSERT_EQ(playing->dispose(), audio::kNoError);
    // The unit whose start failed does not count as running.
    EXPECT_EQ(session->setActive(false), audio::kNoError);
    EXPECT_EQ(probe.count(), 0);
    ASSERT_EQ(session->setActive(true), audio::kNoError);
    // Started again without another initialize(): the failed start left the unit stopped but still
    // initialised.
    ASSERT_EQ(waiting->start(), audio::kNoError);
    EXPECT_TRUE(probe.await(1));
    EXPECT_EQ(waiting->stop(), audio::kNoError);
}

TEST(SdlSession, InterruptionsSilenceUnitsAndAreHeardOnTheMainLoop) {
    auto session = audio::SdlSession::create();
    // Filled only by the listener on the main loop, so the test can read it without a lock
    // although the interruption is posted from another thread.
    std::vector<audio::InterruptionState> heard;
    bool onMain = true;
    ASSERT_EQ(session->initialize([&](audio::InterruptionState s) {
        onMain = onMain && RunLoop::main().isMainThread();
        heard.push_back(s);
    }),
              audio::kNoError);
    ASSERT_EQ(session->setActive(true), audio::kNoError);
    RenderProbe probe;
    std::unique_ptr<audio::OutputUnit> unit = initializedUnit(*session, probe);
    ASSERT_TRUE(unit);

    // The state changes within the call itself: the session is interrupted and refuses starts
    // before the main loop has told the listener. Code must therefore expect start() to fail
    // before it hears why.
    std::thread([&] { session->postInterruption(audio::InterruptionState::Begin); }).join();
    EXPECT_TRUE(session->interrupted());
    EXPECT_EQ(unit->start(), audio::kErrorInterrupted);
    EXPECT_TRUE(RunLoop::main().runUntil(noAudioThread)) << "a refused start opened the device";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return heard.size() == 1; }));

    // The interruption is over only when End is posted; the notifications arrive in the order
    // posted.
    session->postInterruption(audio::InterruptionState::End);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector<audio::InterruptionState>{audio::InterruptionState::Begin,
                                                            audio::InterruptionState::End}));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(unit->start(), audio::kNoError);
    EXPECT_TRUE(probe.await(1));
    EXPECT_EQ(unit->stop(), audio::kNoError);
}

TEST(SdlSession, VolumeChangesAreClampedAndNotified) {
    auto session = audio::SdlSession::create();
    ASSERT_EQ(session->initialize(nullptr), audio::kNoError);
    std::vector<float> heard;
    const int owner = 0;
    ASSERT_EQ(session->addPropertyListener(audio::Property::CurrentHardwareOutputVolume, &owner,
                                           [&](audio::Property, uint32_t size, const void* data) {
                                               ASSERT_EQ(size, sizeof(float));
                                               float v;
                                               // The payload comes as untyped bytes, so it is
                                               // copied into a float, which does not depend on its
                                               // alignment.
                                               std::memcpy(&v, data, sizeof v);
                                               heard.push_back(v);
                                           }),
              audio::kNoError);
    EXPECT_EQ(session->setOutputVolume(0.25f), audio::kNoError);
    EXPECT_EQ(session->setOutputVolume(0.25f), audio::kNoError);  // unchanged: no notification
    // Clamped to 1.0 before it is compared with the current 0.25, so it counts as a change and
    // listeners hear 1.0, not 3.0.
    EXPECT_EQ(session->setOutputVolume(3.0f), audio::kNoError);
    EXPECT_EQ(session->setOutputVolume(std::nanf("")), audio::kErrorBadParameter);
    // Three accepted calls make two notifications, as the repeated 0.25 is silent. NaN cannot be
    // clamped to anything sensible and is refused, leaving the volume at 1.0.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector<float>{0.25f, 1.0f}));
    float volume = 0;
    ASSERT_EQ(session->currentHardwareOutputVolume(&volume), audio::kNoError);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(session->removePropertyListener(audio::Property::CurrentHardwareOutputVolume, &owner),
              audio::kNoError);
    EXPECT_EQ(session->setOutputVolume(0.5f), audio::kNoError);
    // Removal with the same owner address stops delivery. The drain gives a notification that was
    // wrongly queued the chance to arrive before the count is checked.
    drainMainQueue();
    EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
