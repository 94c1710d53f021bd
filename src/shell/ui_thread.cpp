#include "shell/ui_thread.hpp"

#include <glib.h>

namespace brivon::shell {

namespace {

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

UiThread::UiThread() : owner_(std::this_thread::get_id()) {}

void UiThread::post(std::function<void()> fn) const {
    if (is_current()) {
        fn();
        return;
    }
    // Always queued from other threads: g_main_context_invoke would run the
    // work on the calling thread whenever the loop is not running.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

void UiThread::mark_stopped() const { stopped_.store(true); }

}  // namespace brivon::shell
