#include "platform/media/gst_runtime.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/foundation/glib_service.h"
#include "platform/foundation/log.h"

namespace media::detail {

namespace {

// Plugins the thumbnail pipeline and the player need at once; loading them ahead keeps the
// first query on the main thread short.
constexpr const char* kWarmUpFactories[] = {"uridecodebin", "playbin",      "qtdemux",
                                            "avdec_h264",   "videoconvert", "videoscale",
                                            "videoflip",    "appsink",      "fakesink"};

bool writableFolder(const std::string& folder) {
    return g_mkdir_with_parents(folder.c_str(), 0700) == 0 && access(folder.c_str(), W_OK) == 0;
}

// GStreamer keeps its plugin registry in the user's cache folder. Where that cannot be written
// (a read-only home) it would scan every plugin again at each start, and where the scan's
// result cannot be stored some plugins are not found at all; the registry then goes to the
// user's private runtime folder, or to a private temporary folder made for this process. A
// folder that others can write (plain /tmp) is never used: a registry names the libraries
// GStreamer loads.
void chooseRegistryLocation() {
    if (std::getenv("GST_REGISTRY") || std::getenv("GST_REGISTRY_1_0")) return;
    const std::string cache = std::string(g_get_user_cache_dir()) + "/gstreamer-1.0";
    if (writableFolder(cache)) return;

    std::string registry;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && access(runtime, W_OK) == 0) {
        registry = std::string(runtime) + "/rvplayer-gst-registry.bin";
    } else {
        GError* error = nullptr;
        gchar* folder = g_dir_make_tmp("rvplayer-gst-XXXXXX", &error);
        if (!folder) {
            foundation::log("media: no writable folder for the GStreamer registry: %s",
                            error ? error->message : "unknown error");
            g_clear_error(&error);
            return;
        }
        registry = std::string(folder) + "/registry.bin";
        g_free(folder);
    }
    g_setenv("GST_REGISTRY", registry.c_str(), TRUE);
    foundation::log("media: %s cannot be written; the GStreamer registry is %s", cache.c_str(),
                    registry.c_str());
}

bool startGstreamer() {
    chooseRegistryLocation();
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        foundation::log("media: GStreamer cannot start: %s",
                        error ? error->message : "unknown error");
        g_clear_error(&error);
        return false;
    }
    return true;
}

// The element autoaudiosink picked, or nullptr.
GstElement* chosenChild(GstElement* autoSink) {
    GstElement* child = nullptr;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(autoSink));
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        child = GST_ELEMENT(g_value_dup_object(&item));
        g_value_unset(&item);
    }
    gst_iterator_free(it);
    return child;
}

}  // namespace

bool ensureGstreamer() {
    static const bool running = startGstreamer();
    return running;
}

void loadPlugins() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!ensureGstreamer()) return;
        for (const char* name : kWarmUpFactories) {
            if (GstElementFactory* factory = gst_element_factory_find(name)) {
                if (GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
                    gst_object_unref(loaded);
                gst_object_unref(factory);
            }
        }
    });
}

void warmUp() {
    foundation::GlibService::shared().invoke([] { loadPlugins(); });
}

GstElement* makeAudioSink() {
    static std::atomic<bool> told{false};
    GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
    bool usable = false;
    if (sink) {
        gst_object_ref_sink(sink);
        // autoaudiosink picks its output on the way to READY and puts a fake sink in when no
        // real one opens; that is the case to tell about.
        if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
            if (GstElement* child = chosenChild(sink)) {
                GstElementFactory* factory = gst_element_get_factory(child);
                const gchar* name = factory ? GST_OBJECT_NAME(factory) : "";
                usable = !g_str_has_prefix(name, "fake");
                gst_object_unref(child);
            }
        }
        gst_element_set_state(sink, GST_STATE_NULL);
        if (usable) {
            // Hand it back floating, as a new element would be.
            GstElement* floating = sink;
            g_object_force_floating(G_OBJECT(floating));
            return floating;
        }
        gst_object_unref(sink);
    }
    if (!told.exchange(true)) {
        foundation::log("media: no sound output can start; movies play without sound");
    }
    GstElement* fake = gst_element_factory_make("fakesink", nullptr);
    // A fake sink that waits for the clock paces the pipeline as a sound card would.
    g_object_set(fake, "sync", TRUE, nullptr);
    return fake;
}

}  // namespace media::detail
