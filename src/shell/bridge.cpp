#include "shell/bridge.hpp"

#include <gtk/gtk.h>

#include "app/backend.hpp"
#include "core/base64.hpp"
#include "shell/command_thread.hpp"
#include "shell/http_service.hpp"
#include "shell/link_opener.hpp"
#include "shell/ui_thread.hpp"
#include "shell/windows.hpp"

namespace brivon::shell {

namespace {

const Json* text_member(const Json& object, std::string_view key) {
    const Json* value = json_member(object, key);
    return value != nullptr && value->is_string() ? value : nullptr;
}

bool is_event_name(std::string_view name) {
    if (name.empty() || name.front() == '-' || name.back() == '-') return false;
    char previous = 0;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok || (c == '-' && previous == '-')) return false;
        previous = c;
    }
    return true;
}

std::optional<RedirectMode> redirect_mode(const Json& message) {
    const Json* mode = json_member(message, "redirect");
    if (mode == nullptr || mode->is_null()) return RedirectMode::Follow;
    if (!mode->is_string()) return std::nullopt;
    const auto& text = mode->get_ref<const std::string&>();
    if (text == "follow") return RedirectMode::Follow;
    if (text == "error") return RedirectMode::Error;
    if (text == "manual") return RedirectMode::Manual;
    return std::nullopt;
}

std::optional<HttpRequest> http_request_of(const Json& message) {
    const Json* method = text_member(message, "method");
    const Json* url = text_member(message, "url");
    const Json* headers = json_member(message, "headers");
    const Json* body = json_member(message, "body");
    const auto redirect = redirect_mode(message);
    if (method == nullptr || url == nullptr || headers == nullptr || !headers->is_array() || !redirect) {
        return std::nullopt;
    }
    HttpRequest request;
    request.method = method->get<std::string>();
    request.url = url->get<std::string>();
    request.redirect = *redirect;
    for (const auto& header : *headers) {
        if (!header.is_array() || header.size() != 2 || !header[0].is_string() || !header[1].is_string()) {
            return std::nullopt;
        }
        request.headers.emplace_back(header[0].get<std::string>(), header[1].get<std::string>());
    }
    if (body != nullptr && !body->is_null()) {
        if (!body->is_string()) return std::nullopt;
        auto bytes = base64_decode(body->get_ref<const std::string&>());
        if (!bytes) return std::nullopt;
        request.body = std::string(bytes->begin(), bytes->end());
    }
    return request;
}

Json response_json(const HttpResponse& response) {
    Json headers = Json::array();
    for (const auto& [name, value] : response.headers) headers.push_back(Json::array({name, value}));
    Json out = Json::object();
    out["status"] = response.status;
    out["statusText"] = response.status_text;
    out["headers"] = std::move(headers);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(response.body.data());
    out["body"] = base64_encode(std::span<const std::uint8_t>(bytes, response.body.size()));
    out["url"] = response.url;
    out["redirected"] = response.redirected;
    return out;
}

}  // namespace

std::string settle_script(const Json& id, bool ok, const Json& value) {
    return "window.__brivonBridge&&window.__brivonBridge.settle(" + to_compact_text(id) + "," +
           (ok ? "true" : "false") + "," + to_compact_text(value) + ");";
}

Json failure_json(const Error& error) {
    Json out = Json::object();
    out["code"] = error.code;
    out["message"] = error.text;
    return out;
}

std::string deliver_script(std::string_view event, const Json& payload) {
    return "window.__brivonBridge&&window.__brivonBridge.deliver(" + to_compact_text(Json(event)) + "," +
           to_compact_text(payload) + ");";
}

Bridge::Bridge(Backend& backend, CommandThread& commands, const UiThread& ui, const HttpService& http)
    : backend_(backend), commands_(commands), ui_(ui), http_(http) {}

void Bridge::handle(std::string_view label, std::string_view text) {
    // Shared, so that a command's arguments reach the command thread without
    // being copied.
    const auto shared = std::make_shared<const Json>(parse_outside_json(text));
    const Json& message = *shared;
    const Json* kind = text_member(message, "kind");
    const Json* id = text_member(message, "id");
    // Without an id nothing can be answered; such a message is dropped.
    if (!message.is_object() || id == nullptr) return;
    const std::string window(label);
    if (kind == nullptr) {
        answer(window, *id, fail(kNotAMessageText));
        return;
    }
    const auto& name = kind->get_ref<const std::string&>();
    if (name == "invoke") {
        invoke(window, *id, shared);
    } else if (name == "emit") {
        emit(window, *id, message);
    } else if (name == "window") {
        window_op(window, *id, message);
    } else if (name == "http") {
        http(window, *id, message);
    } else if (name == "http-abort") {
        http_abort(message);
    } else if (name == "open") {
        open(window, *id, message);
    } else {
        answer(window, *id, fail(kNotAMessageText));
    }
}

void Bridge::answer(const std::string& label, const Json& id, Result<Json> outcome) const {
    std::string script =
        outcome ? settle_script(id, true, *outcome) : settle_script(id, false, failure_json(outcome.error()));
    ui_.post([this, label, script = std::move(script)] {
        if (windows_ != nullptr) windows_->run_script(label, script);
    });
}

void Bridge::invoke(const std::string& label, const Json& id, std::shared_ptr<const Json> message) {
    const Json* command = text_member(*message, "cmd");
    const Json* args = json_member(*message, "args");
    if (command == nullptr) {
        answer(label, id, fail(kNotAMessageText));
        return;
    }
    if (args != nullptr && !args->is_object()) {
        answer(label, id, fail(kArgumentsNotObjectText));
        return;
    }
    commands_.post([this, label, id, name = command->get<std::string>(), message = std::move(message)] {
        static const Json kNoArgs = Json::object();
        const Json* args = json_member(*message, "args");
        backend_.dispatcher().dispatch(
            name, args != nullptr ? *args : kNoArgs, commands::CallContext{label},
            [this, label, id](commands::Reply reply) { answer(label, id, std::move(reply)); });
    });
}

void Bridge::emit(const std::string& label, const Json& id, const Json& message) {
    const Json* event = text_member(message, "event");
    const Json* to = json_member(message, "to");
    const Json* payload = json_member(message, "payload");
    if (event == nullptr || !is_event_name(event->get_ref<const std::string&>()) ||
        (to != nullptr && !to->is_null() && !to->is_string())) {
        answer(label, id, fail(kNotAMessageText));
        return;
    }
    const std::string script = deliver_script(event->get_ref<const std::string&>(), payload ? *payload : Json());
    if (windows_ != nullptr) {
        if (to != nullptr && to->is_string()) {
            windows_->run_script(to->get_ref<const std::string&>(), script);
        } else {
            windows_->run_script(std::nullopt, script);
        }
    }
    answer(label, id, Json(nullptr));
}

void Bridge::window_op(const std::string& label, const Json& id, const Json& message) {
    const Json* op = text_member(message, "op");
    WebWindow* window = windows_ != nullptr ? windows_->find(label) : nullptr;
    if (op == nullptr) {
        answer(label, id, fail(kNotAMessageText));
        return;
    }
    if (window == nullptr) {
        answer(label, id, fail(kPageWindowClosedText));
        return;
    }
    const auto& name = op->get_ref<const std::string&>();
    if (name == "close") {
        // Answered first: closing may destroy the page that waits.
        answer(label, id, Json(nullptr));
        window->request_close();
    } else if (name == "startDragging") {
        window->start_dragging();
        answer(label, id, Json(nullptr));
    } else if (name == "isVisible") {
        answer(label, id, Json(window->is_visible()));
    } else if (name == "setTheme") {
        const Json* theme = json_member(message, "theme");
        const bool dark = theme == nullptr || theme->is_null() || *theme == "dark";
        if (!dark && *theme != "light") {
            answer(label, id, fail(kUnknownThemeText));
            return;
        }
        // GTK 3 has one theme for all windows of a program.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
        answer(label, id, Json(nullptr));
    } else {
        answer(label, id, fail(kNotAMessageText));
    }
}

void Bridge::http(const std::string& label, const Json& id, const Json& message) {
    auto request = http_request_of(message);
    if (!request) {
        answer(label, id, fail(kBadRequestText));
        return;
    }
    const std::string key = id.get<std::string>();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(in_flight_mutex_);
        in_flight_[key] = cancelled;
    }
    http_workers_.submit([this, label, id, key, cancelled, request = std::move(*request)]() mutable {
        Result<Json> outcome = fail(kRequestFailedText);
        try {
            auto response = http_.perform(std::move(request), cancelled.get());
            outcome = response ? Result<Json>(response_json(*response)) : Result<Json>(fail(response.error()));
        } catch (...) {
            outcome = fail(kRequestFailedText);
        }
        {
            std::lock_guard lock(in_flight_mutex_);
            in_flight_.erase(key);
        }
        answer(label, id, std::move(outcome));
    });
}

void Bridge::http_abort(const Json& message) {
    const Json* target = text_member(message, "target");
    if (target == nullptr) return;
    std::lock_guard lock(in_flight_mutex_);
    const auto found = in_flight_.find(target->get<std::string>());
    if (found != in_flight_.end()) found->second->store(true);
}

void Bridge::open(const std::string& label, const Json& id, const Json& message) {
    const Json* url = text_member(message, "url");
    if (url == nullptr) {
        answer(label, id, fail(kNotAMessageText));
        return;
    }
    open_link(url->get<std::string>(), [this, label, id](Result<void> outcome) {
        answer(label, id, outcome ? Result<Json>(Json(nullptr)) : Result<Json>(fail(outcome.error())));
    });
}

}  // namespace brivon::shell
