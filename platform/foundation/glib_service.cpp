/*
 * Runs a private GLib main loop on one thread and turns closures into sources on its context.
 * invoke() moves the closure to the heap, where runWork() calls it and deleteWork() frees it once
 * GLib drops the source. invokeAndWait() builds on invoke() and blocks the caller until the
 * closure has run.
 */
#include "platform/foundation/glib_service.h"

#include <condition_variable>
#include <mutex>

namespace foundation {

namespace {

gboolean runWork(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

GlibService& GlibService::shared() {
    // Never destroyed: sources of services that live until exit stay attached to it.
    static GlibService* service = new GlibService;
    return *service;
}

GlibService::GlibService() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = g_thread_new(
        "rv-glib-service",
        [](gpointer data) -> gpointer {
            auto* self = static_cast<GlibService*>(data);
            g_main_context_push_thread_default(self->context_);
            g_main_loop_run(self->loop_);
            g_main_context_pop_thread_default(self->context_);
            return nullptr;
        },
        this);
}

void GlibService::invoke(std::function<void()> work) {
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority, where busy default-priority sources could hold the
    // work back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runWork, new std::function<void()>(std::move(work)), deleteWork);
    g_source_attach(source, context_);
    // The context holds its own reference after the attach, so the source lives on until it has
    // run.
    g_source_unref(source);
}

void GlibService::invokeAndWait(const std::function<void()>& work) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    invoke([&] {
        work();
        // Notifying under the lock keeps the waiter from returning, and so destroying the
        // condition variable on its stack, before notify_one() is done.
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
}

bool GlibService::isServiceThread() const {
    return g_main_context_is_owner(context_);
}

}  // namespace foundation
