#include "engine/RvAudioManager.h"

#include "engine/RvAudioManagerImpl.h"
#include "platform/audio/session.h"

RvAudioManager* RvAudioManager::audioManager() {
    // A function-local static is initialised exactly once, even when several threads make the
    // first call at the same time; the others wait for it. The manager then lives for the
    // whole process.
    static const auto* const holder = new std::shared_ptr<RvAudioManagerImpl>(
        RvAudioManagerImpl::create(audio::Session::shared()));
    return holder->get();
}
