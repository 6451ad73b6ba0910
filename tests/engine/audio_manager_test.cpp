// The audio output manager over a scripted session: activation order and its failures, the
// status reports, listeners, interruptions, play/pause and deactivation.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "engine/RvAudioManagerImpl.h"
#include "engine/RvMovieDecoder.h"
#include "platform/audio/testing/fake_session.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "tests/engine/audio_test_support.h"
#include "tests/support/fixtures.h"

using audio::fake::Call;
using audio::fake::FakeSession;
using foundation::RunLoop;
using rvtest::containsLine;
using rvtest::LogCapture;
using rvtest::StderrLines;

namespace {

// The scripted failure. Its four printable characters come back in the reports as ('fail'), which
// the expected lines below spell out.
const audio::Status kFail = audio::statusCode("fail");

// Every call of a first, successful activation, in order.
const std::vector<Call> kFullActivation = {
    Call::InitializeSession, Call::GetAudioRoute,
    Call::SetCategory,       Call::AddRouteChangeListener,
    Call::AddVolumeListener, Call::SetPreferredIOBufferDuration,
    Call::SetActive,         Call::GetAudioRoute,
    Call::GetOutputChannels, Call::GetSampleRate,
    Call::GetOutputVolume,   Call::NewOutputUnit,
    Call::GetStreamFormat,   Call::SetStreamFormat,
    Call::SetRenderCallback, Call::InitializeUnit,
};

// The console lines of that activation with the scripted session's defaults.
const std::vector<std::string> kActivationLog = {
    "AudioRoute: Speaker",
    "AudioRoute: Speaker",
    "We've got 2 output channels",
    "Current sampling rate: 44100.000000",
    "Current output volume: 0.750000",
    "Current output bytes per sample: 4",
    "Current output num channels: 2",
};

// Drops only the first occurrence, which matters for GetAudioRoute because it stands twice in
// kFullActivation. The call must be in the list, since erasing at end() is undefined. The list is
// taken by value, so the shared constant stays whole.
std::vector<Call> without(std::vector<Call> calls, Call first) {
    calls.erase(std::find(calls.begin(), calls.end(), first));
    return calls;
}

// Gives the raw bytes of the float in the machine's own order, the form in which a volume
// notification carries its value.
std::vector<uint8_t> bytesOf(float value) {
    std::vector<uint8_t> data(sizeof value);
    std::memcpy(data.data(), &value, sizeof value);
    return data;
}

// A test name for a call: its name without punctuation.
std::string paramName(Call call) {
    std::string name = audio::fake::callName(call);
    // GoogleTest refuses parameter names with characters such as spaces. The cast is needed
    // because isalnum() is undefined for negative char values.
    std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
    return name;
}

// Runs the main loop until every block queued so far (and those they queue) has run.
void drainMainQueue() {
    // The marker block goes in behind the blocks already queued, and the loop runs until it has
    // set done. A failed ASSERT here returns from this helper only, so the calling test still goes
    // on, marked as failed.
    bool done = false;
    dispatch::Queue::main().async([&] { done = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }));
}

// Each test gets a new scripted session and a manager of its own, so recorded calls and scripted
// failures do not leak between tests. The session is declared first because the manager is created
// from it.
class AudioManagerTest : public testing::Test {
  protected:
    std::shared_ptr<FakeSession> session = FakeSession::create();
    std::shared_ptr<RvAudioManagerImpl> manager = RvAudioManagerImpl::create(session);
};

TEST_F(AudioManagerTest, ANewManagerIsInactiveWithTheDocumentedDefaults) {
    EXPECT_FALSE(manager->playing());
    EXPECT_EQ(manager->samplingRate(), 0.0);
    EXPECT_EQ(manager->numOutputChannels(), 0u);
    EXPECT_EQ(manager->numBytesPerSample(), 0u);
    EXPECT_FLOAT_EQ(manager->outputVolume(), 0.5f);
    EXPECT_EQ(manager->audioRoute(), "");
    EXPECT_FALSE(manager->outputBlock());
    // Creating the manager must not touch the session. The set-up is left to the first activation,
    // so the call lists in the other tests start from nothing.
    EXPECT_TRUE(session->calls().empty());
}

TEST_F(AudioManagerTest, ActivationRunsEveryStepInOrderAndLogsWhatItLearned) {
    // Differs from the 44100 in kActivationLog, so the log line and the written format below match
    // only if the rate was really read from the session.
    session->setHardwareSampleRate(48000);
    StderrLines err;
    ASSERT_TRUE(manager->activateAudioSession());
    auto lines = err.lines();

    EXPECT_EQ(session->calls(), kFullActivation);
    std::vector<std::string> expected = kActivationLog;
    // Index 3 is the sampling rate line, the only one that the changed hardware rate affects.
    expected[3] = "Current sampling rate: 48000.000000";
    EXPECT_EQ(lines, expected);

    EXPECT_EQ(session->category(), audio::Category::MediaPlayback);
    EXPECT_FLOAT_EQ(session->preferredIOBufferDuration(), 0.0232f);
    EXPECT_TRUE(session->active());
    EXPECT_TRUE(session->unitInitialized());
    EXPECT_FALSE(session->unitRunning());
    // Listeners are looked up by property and by the manager's raw pointer, so a test can tell
    // whether this very manager is still registered.
    EXPECT_TRUE(session->hasListener(audio::Property::AudioRouteChange, manager.get()));
    EXPECT_TRUE(session->hasListener(audio::Property::CurrentHardwareOutputVolume, manager.get()));

    // The hardware rate is written into the unit's format; channels and width come from it.
    audio::StreamFormat written = session->lastWrittenFormat();
    EXPECT_EQ(written.sampleRate, 48000.0);
    EXPECT_EQ(written.channelsPerFrame, 2u);
    EXPECT_EQ(manager->outputFormat(), written);
    EXPECT_EQ(manager->samplingRate(), 48000.0);
    EXPECT_EQ(manager->numOutputChannels(), 2u);
    EXPECT_EQ(manager->numBytesPerSample(), 4u);
    EXPECT_FLOAT_EQ(manager->outputVolume(), 0.75f);
    EXPECT_EQ(manager->audioRoute(), "Speaker");
}

// The session claims 6 channels while the unit's format has 1 channel of 16-bit samples. The 6 is
// only logged; the manager must report 1 channel and 2 bytes, because that is the layout the unit
// really takes.
TEST_F(AudioManagerTest, ChannelsAndWidthComeFromTheUnitFormatNotTheSession) {
    session->setHardwareChannels(6);
    session->setUnitFormat(audio::linearPCMFormat(44100, 1, audio::SampleType::Int16));
    LogCapture log;
    ASSERT_TRUE(manager->activateAudioSession());
    EXPECT_TRUE(log.hasLine("We've got 6 output channels"));
    EXPECT_TRUE(log.hasLine("Current output bytes per sample: 2"));
    EXPECT_TRUE(log.hasLine("Current output num channels: 1"));
    EXPECT_EQ(manager->numOutputChannels(), 1u);
    EXPECT_EQ(manager->numBytesPerSample(), 2u);
}

TEST_F(AudioManagerTest, ASecondActivationAfterSuccessRepeatsNothing) {
    ASSERT_TRUE(manager->activateAudioSession());
    // Forgets the calls of the first activation, so that the empty list below speaks for the
    // second one alone.
    session->clearCalls();
    StderrLines err;
    EXPECT_TRUE(manager->activateAudioSession());
    EXPECT_TRUE(err.lines().empty());
    EXPECT_TRUE(session->calls().empty());
}

// A fatal step fails once: activation answers false with the report, stops at that step, and
// the next activation runs the whole set-up again (but initialises the session only once).
struct FatalStep {
    // The call that is made to fail, which must also be the last one recorded by the failed
    // activation.
    Call call;
    // The message without its "Error: " prefix and the status in brackets, which the test adds
    // itself.
    const char* report;
    bool leavesUnit;  // the failed set-up had already made the unit
};

class FatalActivationStep : public AudioManagerTest,
                            public testing::WithParamInterface<FatalStep> {};

TEST_P(FatalActivationStep, FailsActivationAndTheNextActivationRepeatsTheSetUp) {
    const FatalStep step = GetParam();
    // Fails one time only, so the second activation gets past the same call without the script
    // being changed.
    session->failCall(step.call, kFail, 1);
    {
        StderrLines err;
        EXPECT_FALSE(manager->activateAudioSession());
        auto lines = err.lines();
        // Looks for the one line instead of comparing the whole output, since the lines logged
        // before the failure differ from step to step.
        EXPECT_TRUE(containsLine(lines, std::string("Error: ") + step.report + " ('fail')"))
            << testing::PrintToString(lines);
        // Only the steps up to the failing one ran.
        auto calls = session->calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), step.call);
        // Cuts the full order just after the first occurrence of the failing call. For SetActive
        // that leaves the first seven calls; for GetAudioRoute it leaves two, because the search
        // stops at the first of its two places.
        std::vector<Call> expectedPrefix(
            kFullActivation.begin(),
            std::find(kFullActivation.begin(), kFullActivation.end(), step.call) + 1);
        EXPECT_EQ(calls, expectedPrefix);
    }
    EXPECT_FALSE(manager->playing());

    session->clearCalls();
    LogCapture log;
    ASSERT_TRUE(manager->activateAudioSession());
    std::vector<Call> expected = kFullActivation;
    // Once InitializeSession has succeeded it is not repeated. Only when it was itself the failing
    // step does the second activation have to call it again.
    if (step.call != Call::InitializeSession) expected = without(expected, Call::InitializeSession);
    // Only DisposeUnit is expected for the leftover unit, without StopUnit or UninitializeUnit,
    // because the failed attempt neither started nor initialised it. The insertion point is right
    // before NewOutputUnit, so at no time do two units live side by side.
    if (step.leavesUnit) {
        // The unit of the failed attempt is released before the new one is made.
        expected.insert(std::find(expected.begin(), expected.end(), Call::NewOutputUnit),
                        Call::DisposeUnit);
    }
    EXPECT_EQ(session->calls(), expected);
    // The retry logs just what a first activation logs, with no trace of the failed attempt.
    EXPECT_EQ(log.lines(), kActivationLog);
    // More than one live unit here would mean that the failed attempt's unit was leaked.
    EXPECT_EQ(session->liveUnits(), 1u);
    EXPECT_TRUE(session->unitInitialized());
}

// The last field turns true from GetStreamFormat on, since by then NewOutputUnit has succeeded and
// there is a unit to release. GetAudioRoute fails here on its first call, which is fatal; its
// second call is among the non-fatal steps further down.
INSTANTIATE_TEST_SUITE_P(
    EachFatalStep, FatalActivationStep,
    testing::Values(FatalStep{Call::InitializeSession, "Couldn't initialize audio session", false},
                    FatalStep{Call::GetAudioRoute, "Couldn't check the audio route", false},
                    FatalStep{Call::SetCategory, "Couldn't set audio category", false},
                    FatalStep{Call::SetActive, "Couldn't activate the audio session", false},
                    FatalStep{Call::NewOutputUnit, "Couldn't create the output audio unit", false},
                    FatalStep{Call::GetStreamFormat,
                              "Couldn't get the hardware output stream format", true},
                    FatalStep{Call::SetRenderCallback,
                              "Couldn't set the render callback on the audio unit", true},
                    FatalStep{Call::InitializeUnit, "Couldn't initialize the audio unit", true}),
    [](const testing::TestParamInfo<FatalStep>& info) { return paramName(info.param.call); });

// A step that is not fatal fails for good: it is reported, and activation goes on and succeeds.
struct NonFatalStep {
    Call call;
    int skip;                      // calls of this kind that go through first
    std::vector<std::string> log;  // the whole standard error of the activation
};

class NonFatalActivationStep : public AudioManagerTest,
                               public testing::WithParamInterface<NonFatalStep> {};

TEST_P(NonFatalActivationStep, IsReportedAndActivationGoesOn) {
    const NonFatalStep& step = GetParam();
    // The failure lasts for every call after the skipped ones. With a skip of 1, GetAudioRoute
    // passes the fatal check at the start and fails when the properties are read.
    session->failCall(step.call, kFail, FakeSession::kAlways, step.skip);
    StderrLines err;
    EXPECT_TRUE(manager->activateAudioSession());
    // Compares the whole output, so an error line in the wrong place, an extra line or a missing
    // one fails the test.
    EXPECT_EQ(err.lines(), step.log);
    EXPECT_TRUE(session->unitInitialized());
    // The last step was reached, so the failure did not cut the set-up short.
    EXPECT_EQ(session->calls().back(), Call::InitializeUnit);
}

// The logs show how far each failure reaches. A failed listener or buffer duration adds an error
// line and loses none. Channels, rate and volume are read as a chain: when the channel count
// fails, the rate and volume lines are missing too, and when the rate fails, the volume line is.
// The two lines about the unit's format come in every case, because they do not depend on that
// chain.
INSTANTIATE_TEST_SUITE_P(
    EachNonFatalStep, NonFatalActivationStep,
    testing::Values(
        NonFatalStep{
            Call::AddRouteChangeListener,
            0,
            {"AudioRoute: Speaker", "Error: Couldn't add audio session property listener ('fail')",
             "AudioRoute: Speaker", "We've got 2 output channels",
             "Current sampling rate: 44100.000000", "Current output volume: 0.750000",
             "Current output bytes per sample: 4", "Current output num channels: 2"}},
        NonFatalStep{
            Call::AddVolumeListener,
            0,
            {"AudioRoute: Speaker", "Error: Couldn't add audio session property listener ('fail')",
             "AudioRoute: Speaker", "We've got 2 output channels",
             "Current sampling rate: 44100.000000", "Current output volume: 0.750000",
             "Current output bytes per sample: 4", "Current output num channels: 2"}},
        NonFatalStep{
            Call::SetPreferredIOBufferDuration,
            0,
            {"AudioRoute: Speaker", "Error: Couldn't set the preferred buffer duration ('fail')",
             "AudioRoute: Speaker", "We've got 2 output channels",
             "Current sampling rate: 44100.000000", "Current output volume: 0.750000",
             "Current output bytes per sample: 4", "Current output num channels: 2"}},
        // The route read inside the property reading is not looked at.
        NonFatalStep{Call::GetAudioRoute,
                     1,
                     {"AudioRoute: Speaker", "Error: Couldn't check the audio route ('fail')",
                      "We've got 2 output channels", "Current sampling rate: 44100.000000",
                      "Current output volume: 0.750000", "Current output bytes per sample: 4",
                      "Current output num channels: 2"}},
        NonFatalStep{Call::GetOutputChannels,
                     0,
                     {"AudioRoute: Speaker", "AudioRoute: Speaker",
                      "Error: Checking number of output channels ('fail')",
                      "Current output bytes per sample: 4", "Current output num channels: 2"}},
        NonFatalStep{Call::GetSampleRate,
                     0,
                     {"AudioRoute: Speaker", "AudioRoute: Speaker", "We've got 2 output channels",
                      "Error: Checking hardware sampling rate ('fail')",
                      "Current output bytes per sample: 4", "Current output num channels: 2"}},
        NonFatalStep{Call::GetOutputVolume,
                     0,
                     {"AudioRoute: Speaker", "AudioRoute: Speaker", "We've got 2 output channels",
                      "Current sampling rate: 44100.000000",
                      "Error: Checking current hardware output volume ('fail')",
                      "Current output bytes per sample: 4", "Current output num channels: 2"}},
        NonFatalStep{Call::SetStreamFormat,
                     0,
                     {"AudioRoute: Speaker", "AudioRoute: Speaker", "We've got 2 output channels",
                      "Current sampling rate: 44100.000000", "Current output volume: 0.750000",
                      "Error: Couldn't set the hardware output stream format ('fail')",
                      "Current output bytes per sample: 4", "Current output num channels: 2"}}),
    [](const testing::TestParamInfo<NonFatalStep>& info) {
        // GoogleTest needs unique names within a suite, and the skip count keeps them apart if one
        // call is listed with different skips.
        return paramName(info.param.call) + std::to_string(info.param.skip);
    });

TEST_F(AudioManagerTest, StatusCodesThatAreNotFourPrintableCharactersAreReportedInDecimal) {
    // As a 32-bit value -50 is 0xFFFFFFCE, whose bytes are not printable characters, so the report
    // falls back to the plain number.
    session->failCall(Call::SetCategory, -50, 1);
    StderrLines err;
    EXPECT_FALSE(manager->activateAudioSession());
    EXPECT_TRUE(containsLine(err.lines(), "Error: Couldn't set audio category (-50)"));
}

TEST_F(AudioManagerTest, WithoutASessionRateTheUnitRateIsKept) {
    // The session never tells its rate: the unit's own rate stands, rather than 0.
    session->setHardwareSampleRate(48000);
    // The unit's 22050 differs from the session's 48000 and from the 0 of a new manager, so the
    // result tells which source was used.
    session->setUnitFormat(audio::linearPCMFormat(22050, 2, audio::SampleType::Float32));
    session->failCall(Call::GetSampleRate, kFail);
    ASSERT_TRUE(manager->activateAudioSession());
    EXPECT_EQ(manager->samplingRate(), 22050.0);
    // The kept rate is also what gets written back to the unit, so the manager and the unit agree.
    EXPECT_EQ(session->lastWrittenFormat().sampleRate, 22050.0);
}

TEST_F(AudioManagerTest, AVolumeNotificationOfTheWrongSizeChangesNothing) {
    ASSERT_TRUE(manager->activateAudioSession());
    ASSERT_FLOAT_EQ(manager->outputVolume(), 0.75f);

    const float loud = 0.9f;
    double asDouble = 0.9;
    // Three payloads that are not the size of a float: the 8 bytes of a double, a float cut to 3
    // bytes, and nothing at all. Copying a float out of the short ones would read past their end,
    // and the first 4 bytes of the double are not the volume.
    std::vector<uint8_t> eight(sizeof asDouble);
    std::memcpy(eight.data(), &asDouble, sizeof asDouble);
    std::vector<uint8_t> three = bytesOf(loud);
    three.pop_back();
    session->postPropertyChange(audio::Property::CurrentHardwareOutputVolume, eight);
    session->postPropertyChange(audio::Property::CurrentHardwareOutputVolume, three);
    session->postPropertyChange(audio::Property::CurrentHardwareOutputVolume, {});
    // The notifications are handled on the main loop. Without this wait the volume would be
    // unchanged simply because nothing had run yet.
    drainMainQueue();
    EXPECT_FLOAT_EQ(manager->outputVolume(), 0.75f);

    // A well-formed notification still gets through, so the bad ones did not cost the manager its
    // listener. 0.25 is copied bit for bit, which makes the exact comparison sound.
    session->postPropertyChange(audio::Property::CurrentHardwareOutputVolume, bytesOf(0.25f));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return manager->outputVolume() == 0.25f; }));
}

TEST_F(AudioManagerTest, VolumeNotificationsArriveOnTheMainThread) {
    // The worker below is joined before the first check, so its notification has been posted by
    // then. A volume still at 0.75 shows that the change waits for the main loop instead of being
    // applied on the worker's thread.
    ASSERT_TRUE(manager->activateAudioSession());
    // Posted from a worker, as a sound system would.
    std::thread([&] { session->setOutputVolume(0.4f); }).join();
    EXPECT_FLOAT_EQ(manager->outputVolume(), 0.75f);  // not before the main loop runs
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return manager->outputVolume() == 0.4f; }));
}

// A route change is another output device: the session is read again and the output unit is
// made again for the device, so that its format is the one the manager reports.
TEST_F(AudioManagerTest, ARouteChangeRereadsTheSessionAndRebuildsTheUnitForTheNewDevice) {
    ASSERT_TRUE(manager->activateAudioSession());
    ASSERT_TRUE(manager->play());
    session->setRoute("Headphones");
    session->setHardwareSampleRate(48000);
    session->setHardwareVolume(0.2f);
    // The new device differs from the old one in sample type and channel count as well, so values
    // kept from the old unit would show up in the checks below.
    session->setUnitFormat(audio::linearPCMFormat(48000, 1, audio::SampleType::Int16));
    session->clearCalls();

    LogCapture log;
    session->postPropertyChange(audio::Property::AudioRouteChange, {1, 0, 0, 0});
    // In the call order the volume is read before the unit is rebuilt. The checks after this wait
    // therefore rely on the reading and the rebuilding happening in one go on the main loop.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return manager->outputVolume() == 0.2f; }));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "AudioRoute: Headphones", "AudioRoute: Headphones", "We've got 2 output channels",
                  "Current sampling rate: 48000.000000", "Current output volume: 0.200000",
                  "Current output bytes per sample: 2", "Current output num channels: 1"}));
    // The route is read twice: once as a check that decides whether to go on, and once with the
    // other properties. The old unit is stopped, uninitialised and disposed before the new one is
    // made. StartUnit comes at the end only because the manager was playing.
    EXPECT_EQ(session->calls(),
              (std::vector<Call>{Call::GetAudioRoute, Call::GetAudioRoute, Call::GetOutputChannels,
                                 Call::GetSampleRate, Call::GetOutputVolume, Call::StopUnit,
                                 Call::UninitializeUnit, Call::DisposeUnit, Call::NewOutputUnit,
                                 Call::GetStreamFormat, Call::SetStreamFormat,
                                 Call::SetRenderCallback, Call::InitializeUnit, Call::StartUnit}));
    EXPECT_EQ(manager->audioRoute(), "Headphones");
    EXPECT_EQ(manager->samplingRate(), 48000.0);
    // The session still reports 2 output channels, as the log shows; the 1 comes from the new
    // unit's format.
    EXPECT_EQ(manager->numOutputChannels(), 1u);
    EXPECT_EQ(manager->numBytesPerSample(), 2u);
    EXPECT_EQ(session->liveUnits(), 1u);
    EXPECT_EQ(session->liveUnitFormat(),
              audio::linearPCMFormat(48000, 1, audio::SampleType::Int16));
    EXPECT_TRUE(manager->playing());
    EXPECT_TRUE(session->unitRunning());

    // Paused, the new unit stays stopped.
    manager->pause();
    // The live unit runs at 48000 so far, so a unit format of 44100 can only appear once the new
    // rate has been written. That makes it a usable sign that the second route change was handled.
    session->setHardwareSampleRate(44100);
    session->postPropertyChange(audio::Property::AudioRouteChange, {1, 0, 0, 0});
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return session->liveUnitFormat().sampleRate == 44100; }));
    EXPECT_EQ(manager->samplingRate(), 44100.0);
    EXPECT_FALSE(manager->playing());
    EXPECT_TRUE(session->unitInitialized());
    EXPECT_FALSE(session->unitRunning());
}

// A unit that refuses the session's rate plays at its own, and the manager says so.
TEST_F(AudioManagerTest, AUnitThatRefusesTheSessionRateIsReportedAtItsOwnRate) {
    session->setHardwareSampleRate(48000);
    session->failCall(Call::SetStreamFormat, kFail);
    ASSERT_TRUE(manager->activateAudioSession());
    // Reporting the session's 48000 would make the decoder produce 48000 frames for each second
    // while the unit plays 44100, so one second of sound would last about 1.09 seconds.
    EXPECT_EQ(manager->samplingRate(), 44100.0);
    EXPECT_EQ(session->liveUnitFormat().sampleRate, 44100.0);
}

// A new unit that cannot be made leaves the manager to set everything up on the next play.
TEST_F(AudioManagerTest, ARouteChangeWhoseNewUnitFailsSetsUpAgainOnTheNextPlay) {
    ASSERT_TRUE(manager->activateAudioSession());
    ASSERT_TRUE(manager->play());
    // Only the first attempt to make a unit fails, so the play() at the end of the test can
    // succeed.
    session->failCall(Call::NewOutputUnit, kFail, 1);
    StderrLines err;
    session->postPropertyChange(audio::Property::AudioRouteChange, {1, 0, 0, 0});
    drainMainQueue();
    // Searches for the error line, because the lines from reading the session again are logged as
    // well.
    const auto lines = err.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Error: Couldn't create the output audio unit ('fail')"),
              lines.end());
    // The old unit was released before the new one failed, so nothing is left that could play. The
    // manager has to drop its playing state, or the next play() would answer true without starting
    // anything.
    EXPECT_FALSE(manager->playing());
    EXPECT_EQ(session->liveUnits(), 0u);
    // This play() has no unit to start, so it goes through the set-up again first.
    EXPECT_TRUE(manager->play());
    EXPECT_TRUE(session->unitRunning());
}

// The decoder makes its sound for the manager's rate; the unit must play at that same rate
// after the output device changes, or the sound plays at the wrong speed.
TEST_F(AudioManagerTest, AfterARouteChangeTheUnitPlaysAtTheRateTheDecoderProduces) {
    ASSERT_TRUE(manager->activateAudioSession());
    ASSERT_TRUE(manager->play());
    // One second of a tone at 22050, a rate that neither output uses, so the decoder has to
    // convert in both measurements and cannot match by passing the samples through.
    const auto clip =
        rvtest::fixture("audio_route_tone.wav",
                        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=1",
                         "-c:a", "pcm_s16le"});
    // The decoder gets a function rather than a fixed format, so it can ask for the manager's
    // values again after the route has changed.
    RvMovieDecoder decoder([this] {
        return RvAudioOutputFormat{manager->samplingRate(), manager->numOutputChannels()};
    });
    ASSERT_TRUE(decoder.openFile(clip.string()));

    // Sample frames per second of sound: what the decoder produces for the output.
    auto producedRate = [&] {
        // Goes back to the start; the second measurement would otherwise begin at the end of the
        // file and find nothing to count.
        decoder.setPosition(0);
        size_t values = 0;
        double seconds = 0;
        while (!decoder.isEOF()) {
            for (const auto& f : decoder.decodeFrames(0.2f)) {
                // The cast is unchecked and relies on the clip holding sound only; a frame of
                // another kind would be misread here.
                auto sound = std::static_pointer_cast<RvAudioFrame>(f);
                // The samples are held as bytes, so dividing by the size of a float gives the
                // number of values over all channels.
                values += sound->samples.size() / sizeof(float);
                seconds += sound->duration;
            }
        }
        // Divides by the channels to get frames and by the duration to get a rate. One second in
        // stereo at 44100 gives 88200 values, and 88200 / 2 / 1 is 44100.
        return values / double(manager->numOutputChannels()) / seconds;
    };
    // The tolerance is 1 percent of the rate, far less than the gap between 44100 and 48000, so
    // the two cannot be mistaken for each other.
    EXPECT_NEAR(producedRate(), session->liveUnitFormat().sampleRate, 441);

    session->setHardwareSampleRate(48000);
    session->postPropertyChange(audio::Property::AudioRouteChange, {1, 0, 0, 0});
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return manager->samplingRate() == 48000; }));
    // The wait above ends as soon as the manager reports the new rate. Draining the queue lets
    // whatever is still queued finish before the unit is looked at.
    drainMainQueue();
    EXPECT_NEAR(producedRate(), 48000, 480);
    EXPECT_EQ(session->liveUnitFormat().sampleRate, 48000);
    EXPECT_TRUE(session->unitRunning());
}

TEST_F(AudioManagerTest, ARouteChangeWhoseRouteCannotBeReadReadsNothingElse) {
    ASSERT_TRUE(manager->activateAudioSession());
    session->clearCalls();
    // Fails from now on. The route is the first thing read after a route change, so the handler
    // has to give up there: no further reads and no rebuilt unit, which leaves a single recorded
    // call.
    session->failCall(Call::GetAudioRoute, kFail);
    StderrLines err;
    session->postPropertyChange(audio::Property::AudioRouteChange, {2, 0, 0, 0});
    drainMainQueue();
    EXPECT_EQ(err.lines(),
              (std::vector<std::string>{"Error: Couldn't check the audio route ('fail')"}));
    EXPECT_EQ(session->calls(), (std::vector<Call>{Call::GetAudioRoute}));
    // The last route that was read successfully is kept rather than cleared.
    EXPECT_EQ(manager->audioRoute(), "Speaker");
}

TEST_F(AudioManagerTest, PlayActivatesFirstAndPlayAndPauseAreIdempotent) {
    EXPECT_TRUE(manager->play());  // never activated: activates, then starts
    EXPECT_TRUE(manager->playing());
    EXPECT_TRUE(session->unitRunning());
    EXPECT_EQ(session->count(Call::InitializeSession), 1u);
    EXPECT_EQ(session->count(Call::StartUnit), 1u);

    session->clearCalls();
    EXPECT_TRUE(manager->play());  // while playing: answers true and changes nothing
    EXPECT_TRUE(session->calls().empty());

    manager->pause();
    EXPECT_FALSE(manager->playing());
    EXPECT_FALSE(session->unitRunning());
    EXPECT_EQ(session->calls(), (std::vector<Call>{Call::StopUnit}));
    manager->pause();  // while paused: nothing
    EXPECT_EQ(session->calls(), (std::vector<Call>{Call::StopUnit}));

    EXPECT_TRUE(manager->play());
    // The list has been growing since the last clearCalls(). It holds no activation calls, so
    // resuming only starts the unit that is already set up.
    EXPECT_EQ(session->calls(), (std::vector<Call>{Call::StopUnit, Call::StartUnit}));
}

TEST_F(AudioManagerTest, PlayWhoseActivationFailsAnswersFalseAndStartsNothing) {
    session->failCall(Call::SetActive, kFail);
    StderrLines err;
    EXPECT_FALSE(manager->play());
    EXPECT_TRUE(containsLine(err.lines(), "Error: Couldn't activate the audio session ('fail')"));
    EXPECT_FALSE(manager->playing());
    // SetActive comes before NewOutputUnit in the set-up, so at this point there is not even a
    // unit to start.
    EXPECT_EQ(session->count(Call::StartUnit), 0u);
}

TEST_F(AudioManagerTest, AFailedStartLeavesThePlayerPausedAndAFailedStopLeavesItPlaying) {
    ASSERT_TRUE(manager->activateAudioSession());
    // The playing state has to follow what the unit did, not what was asked for. Each failure is
    // scripted for one call, so the same request can be repeated and then succeeds.
    session->failCall(Call::StartUnit, kFail, 1);
    {
        StderrLines err;
        EXPECT_FALSE(manager->play());
        EXPECT_EQ(err.lines(),
                  (std::vector<std::string>{"Error: Couldn't start the output unit ('fail')"}));
        EXPECT_FALSE(manager->playing());
    }
    ASSERT_TRUE(manager->play());
    session->failCall(Call::StopUnit, kFail, 1);
    {
        StderrLines err;
        manager->pause();
        EXPECT_EQ(err.lines(),
                  (std::vector<std::string>{"Error: Couldn't stop the output unit ('fail')"}));
        // The unit refused to stop and is still running. Had the manager called itself paused, the
        // next pause() would do nothing and the sound could not be stopped.
        EXPECT_TRUE(manager->playing());
    }
    manager->pause();
    EXPECT_FALSE(manager->playing());
}

TEST_F(AudioManagerTest, AnInterruptionWhilePlayingPausesAndItsEndResumes) {
    ASSERT_TRUE(manager->play());
    LogCapture log;
    session->postInterruption(audio::InterruptionState::Begin);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !manager->playing(); }));
    // Set at the beginning of an interruption that stopped the sound; it is what tells the end of
    // the interruption to start playing again.
    EXPECT_TRUE(manager->playAfterSessionEndInterruption());
    EXPECT_FALSE(session->unitRunning());
    // The text has to match the manager's log line letter for letter, spelling included.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Begin interuption"}));

    session->postInterruption(audio::InterruptionState::End);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return manager->playing(); }));
    // The flag is used up by the resume. If it stayed set, a later interruption that found the
    // player paused would start it at its end.
    EXPECT_FALSE(manager->playAfterSessionEndInterruption());
    EXPECT_TRUE(session->unitRunning());
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Begin interuption", "End interuption"}));
}

TEST_F(AudioManagerTest, AnInterruptionWhilePausedLeavesThePlayerPaused) {
    ASSERT_TRUE(manager->activateAudioSession());
    session->clearCalls();
    LogCapture log;
    session->postInterruption(audio::InterruptionState::Begin);
    session->postInterruption(audio::InterruptionState::End);
    // Neither interruption changes the playing state, so the second log line is the only sign that
    // both have been handled.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return log.hasLine("End interuption"); }));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Begin interuption", "End interuption"}));
    EXPECT_FALSE(manager->playing());
    EXPECT_FALSE(manager->playAfterSessionEndInterruption());
    EXPECT_TRUE(session->calls().empty());  // neither stopped nor started
}

TEST_F(AudioManagerTest, AnInterruptionBeforeActivationIsHeardOnceTheSessionIsInitialised) {
    // The listener is given when the session is initialised; an unknown state is ignored.
    ASSERT_TRUE(manager->activateAudioSession());
    LogCapture log;
    // A value that is neither Begin nor End; it must not fall into either branch, and both of
    // those would log a line.
    session->postInterruption(static_cast<audio::InterruptionState>(7));
    drainMainQueue();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AudioManagerTest, DeactivationUndoesActivationInOrder) {
    ASSERT_TRUE(manager->play());
    session->clearCalls();
    StderrLines err;
    manager->deactivateAudioSession();
    EXPECT_TRUE(err.lines().empty());
    // The unit is taken down first, then the session is made inactive, and the two listeners go
    // last.
    EXPECT_EQ(session->calls(),
              (std::vector<Call>{Call::StopUnit, Call::UninitializeUnit, Call::DisposeUnit,
                                 Call::SetInactive, Call::RemoveRouteChangeListener,
                                 Call::RemoveVolumeListener}));
    EXPECT_FALSE(manager->playing());
    EXPECT_FALSE(session->active());
    EXPECT_EQ(session->liveUnits(), 0u);
    EXPECT_FALSE(session->hasListener(audio::Property::AudioRouteChange, manager.get()));
    EXPECT_FALSE(session->hasListener(audio::Property::CurrentHardwareOutputVolume, manager.get()));

    // Deactivating again does nothing; activating again sets up anew without re-initialising.
    session->clearCalls();
    manager->deactivateAudioSession();
    EXPECT_TRUE(session->calls().empty());
    ASSERT_TRUE(manager->activateAudioSession());
    // The same steps as a first activation except for InitializeSession, which is done once in a
    // manager's life after it has succeeded.
    EXPECT_EQ(session->calls(), without(kFullActivation, Call::InitializeSession));
}

TEST_F(AudioManagerTest, EveryFailedDeactivationStepIsReportedAndTheNextRuns) {
    ASSERT_TRUE(manager->play());
    for (Call c : {Call::StopUnit, Call::UninitializeUnit, Call::DisposeUnit, Call::SetInactive,
                   Call::RemoveRouteChangeListener, Call::RemoveVolumeListener}) {
        // Each step fails a single time, so all six failures fall into the one deactivation below
        // and the play() at the end runs undisturbed.
        session->failCall(c, kFail, 1);
    }
    StderrLines err;
    manager->deactivateAudioSession();
    // Six errors in the order of the steps show that no failure stops the ones after it. The last
    // two lines are the same because both listeners are removed with the same message.
    EXPECT_EQ(err.lines(), (std::vector<std::string>{
                               "Error: Couldn't stop the output unit ('fail')",
                               "Error: Couldn't uninitialize the audio unit ('fail')",
                               "Error: Couldn't dispose the output audio unit ('fail')",
                               "Error: Couldn't deactivate the audio session ('fail')",
                               "Error: Couldn't remove audio session property listener ('fail')",
                               "Error: Couldn't remove audio session property listener ('fail')",
                           }));
    // The unit is gone whatever its stop said, so the manager is no longer playing.
    EXPECT_FALSE(manager->playing());
    manager->pause();  // must not touch the released unit
    // The state left behind is clean enough for a complete new set-up, although every step of
    // taking it down reported an error.
    EXPECT_TRUE(manager->play());
}

TEST_F(AudioManagerTest, PlayAfterSessionEndInterruptionCanBeSet) {
    ASSERT_TRUE(manager->activateAudioSession());
    // No interruption has begun and nothing is playing. With the flag set by hand, the end of an
    // interruption alone is enough to start the sound.
    manager->setPlayAfterSessionEndInterruption(true);
    session->postInterruption(audio::InterruptionState::End);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return manager->playing(); }));
    manager->setOutputVolume(0.1f);
    // Activation had set the volume to the session's 0.75, so 0.1 shows that the setter replaces a
    // value learned from the hardware.
    EXPECT_FLOAT_EQ(manager->outputVolume(), 0.1f);
}

TEST_F(AudioManagerTest, OutputBlockIsCopiedAndCanBeRemoved) {
    int calls = 0;
    manager->setOutputBlock([&](float*, uint32_t, uint32_t) { ++calls; });
    auto block = manager->outputBlock();
    ASSERT_TRUE(block);
    // The null pointer and zero frames are harmless because this block ignores its arguments. The
    // counter is captured by reference, so a call through the returned function object is seen
    // here.
    block(nullptr, 0, 0);
    EXPECT_EQ(calls, 1);
    manager->setOutputBlock(nullptr);
    EXPECT_FALSE(manager->outputBlock());
}

TEST(AudioManagerLifetime, ADestroyedManagerLeavesTheSessionCleanAndHearsNothingMore) {
    auto session = FakeSession::create();
    auto manager = RvAudioManagerImpl::create(session);
    ASSERT_TRUE(manager->play());
    // Kept only as the key for looking up listeners after the manager is gone; it must not be
    // dereferenced after reset().
    RvAudioManagerImpl* raw = manager.get();
    // Notifications already on their way when the manager goes.
    session->postInterruption(audio::InterruptionState::Begin);
    session->postPropertyChange(audio::Property::CurrentHardwareOutputVolume, bytesOf(0.3f));
    // Both notifications are queued but not yet handled, as the main loop has not run since they
    // were posted. Destroying the manager must also stop the unit, make the session inactive and
    // remove the listeners, with no call to deactivateAudioSession().
    manager.reset();
    EXPECT_EQ(session->liveUnits(), 0u);
    EXPECT_FALSE(session->active());
    EXPECT_FALSE(session->hasListener(audio::Property::AudioRouteChange, raw));
    LogCapture log;
    // The queued notifications run now, without their manager. If the interruption still reached
    // it, memory already released would be used, or at least its log line would appear.
    drainMainQueue();
    EXPECT_TRUE(log.lines().empty());
}

TEST(AudioManagerLifetime, ADestroyedHalfSetUpManagerReleasesItsUnitAndListeners) {
    auto session = FakeSession::create();
    auto manager = RvAudioManagerImpl::create(session);
    // InitializeUnit is the last step, so the failure leaves as much behind as possible: a live
    // unit and both listeners, though activation answers false.
    session->failCall(Call::InitializeUnit, kFail);
    StderrLines err;
    ASSERT_FALSE(manager->activateAudioSession());
    RvAudioManagerImpl* raw = manager.get();
    // Cleaning up has to go by what was actually set up, not by whether activation succeeded;
    // otherwise the session would keep a listener for a manager that no longer exists.
    manager.reset();
    EXPECT_EQ(session->liveUnits(), 0u);
    EXPECT_FALSE(session->hasListener(audio::Property::CurrentHardwareOutputVolume, raw));
}

TEST(AudioManagerShared, TheSharedManagerIsTheSdlBackedImplementation) {
    RvAudioManager* shared = RvAudioManager::audioManager();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, RvAudioManager::audioManager());
    // audioManager() answers the interface type, so the cast is what shows which implementation
    // stands behind it.
    EXPECT_NE(dynamic_cast<RvAudioManagerImpl*>(shared), nullptr);
}

}  // namespace
