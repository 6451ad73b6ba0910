// GStreamer for the platform media services: started once per process, its plugin registry
// kept where the user can write, and the sound output chosen.
//
// Internal to platform/media.
#pragma once

#include <gst/gst.h>

namespace media::detail {

// Starts GStreamer on the first call (from any thread; later calls wait for the first) and
// answers whether it runs. When GST_REGISTRY is not set and the user's cache folder cannot be
// written (a read-only home), the registry goes to the user's runtime folder, else to a private
// temporary folder, so that plugins are found either way. A failure is logged once.
bool ensureGstreamer();

// Loads the plugins the services use most (once; later calls wait for the first).
void loadPlugins();

// Starts GStreamer and loads those plugins on the GLib service thread, so that the first
// query on the main thread does not pay for them. Returns at once.
void warmUp();

// A new floating sound sink for a player: GStreamer's automatic sink when a real output can
// start, else a fake sink that keeps time as a sound card would (one log line the first time),
// so that movies play silently without a sound server.
GstElement* makeAudioSink();

}  // namespace media::detail
