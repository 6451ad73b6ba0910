// The GLib service thread: one thread that runs a GMainContext of its own for the GLib-based
// platform services (GStreamer buses, GDBus, ...), so that their sources and callbacks never
// run on the main thread. Services attach their sources to context() or hand work to it with
// invoke(); results go back to the main queue (dispatch::Queue::main()).
#pragma once

#include <glib.h>

#include <functional>

namespace foundation {

class GlibService {
  public:
    // The process-wide service thread, started on first use; it lives for the whole process.
    static GlibService& shared();

    // The context the thread iterates. Attach sources here (g_source_attach), never to the
    // global default context.
    GMainContext* context() const { return context_; }

    // Runs `work` on the service thread, soon and in submission order. From the service thread
    // itself it is queued too (never run inline).
    void invoke(std::function<void()> work);

    // Runs `work` on the service thread and waits for it. Must not be called from the service
    // thread.
    void invokeAndWait(const std::function<void()>& work);

    bool isServiceThread() const;

  private:
    GlibService();
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GThread* thread_ = nullptr;
};

}  // namespace foundation
