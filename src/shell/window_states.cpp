#include "shell/window_states.hpp"

namespace brivon::shell {

namespace {

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

ChooserSession ChooserSession::from_args(const commands::OpenChooserArgs& args) {
    return {args.artwork_id, args.title, args.remembered_app, args.remembered_title, args.select};
}

Json ChooserSession::to_json() const {
    Json out = Json::object();
    out["artworkId"] = artwork_id;
    out["title"] = title;
    out["rememberedApp"] = optional_text(remembered_app);
    out["rememberedTitle"] = optional_text(remembered_title);
    out["select"] = select;
    return out;
}

Result<void> ChooserState::store(ChooserSession session) {
    auto guard = session_.lock();
    if (!guard) return fail(kWindowListNotOpenedText);
    **guard = std::move(session);
    return {};
}

Result<Json> ChooserState::session_json() {
    auto guard = session_.lock();
    if (!guard) return fail(kWindowListNotOpenedText);
    const auto& session = **guard;
    return session ? session->to_json() : Json(nullptr);
}

void GlassState::record(std::string_view label, bool applied) {
    auto guard = flags_.lock();
    if (!guard) return;
    (**guard).insert_or_assign(std::string(label), applied);
}

bool GlassState::is_active(std::string_view label) {
    auto guard = flags_.lock();
    if (!guard) return false;
    const auto found = (**guard).find(label);
    return found != (**guard).end() && found->second;
}

}  // namespace brivon::shell
