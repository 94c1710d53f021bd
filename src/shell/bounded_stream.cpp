#include "shell/bounded_stream.hpp"

#include <algorithm>

namespace brivon::shell {

namespace {

struct BoundedStream {
    GFilterInputStream parent;
    std::uint64_t remaining;
};

struct BoundedStreamClass {
    GFilterInputStreamClass parent_class;
};

GType bounded_stream_get_type();

gssize bounded_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    auto* self = reinterpret_cast<BoundedStream*>(stream);
    if (self->remaining == 0) return 0;
    const auto wanted = static_cast<gsize>(std::min<std::uint64_t>(count, self->remaining));
    GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
    const gssize read = g_input_stream_read(base, buffer, wanted, cancellable, error);
    if (read > 0) self->remaining -= static_cast<std::uint64_t>(read);
    return read;
}

void bounded_stream_class_init(gpointer klass, gpointer) { G_INPUT_STREAM_CLASS(klass)->read_fn = bounded_read; }

void bounded_stream_init(GTypeInstance* instance, gpointer) {
    reinterpret_cast<BoundedStream*>(instance)->remaining = 0;
}

GType bounded_stream_get_type() {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        const GTypeInfo info{sizeof(BoundedStreamClass),
                             nullptr,
                             nullptr,
                             bounded_stream_class_init,
                             nullptr,
                             nullptr,
                             sizeof(BoundedStream),
                             0,
                             bounded_stream_init,
                             nullptr};
        const GType registered =
            g_type_register_static(G_TYPE_FILTER_INPUT_STREAM, "BrivonBoundedStream", &info, GTypeFlags(0));
        g_once_init_leave(&type, registered);
    }
    return type;
}

}  // namespace

GInputStream* bounded_stream_new(GInputStream* base, std::uint64_t length) {
    auto* stream = static_cast<BoundedStream*>(
        g_object_new(bounded_stream_get_type(), "base-stream", base, "close-base-stream", TRUE, nullptr));
    stream->remaining = length;
    return G_INPUT_STREAM(stream);
}

}  // namespace brivon::shell
