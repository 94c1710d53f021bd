#include "seal/commands.hpp"

#include "commands/dispatcher.hpp"
#include "core/base64.hpp"
#include "seal/device_key.hpp"
#include "seal/manifest_shape.hpp"

namespace brivon::seal {

void route_commands(commands::Dispatcher& dispatcher) {
    dispatcher.route<commands::SignMessageArgs>(
        commands::kSignMessage,
        [](const commands::SignMessageArgs& args, const commands::CallContext&) -> commands::Reply {
            // The key signs upload manifests only: a text of any other shape
            // could be a clip digest, and its signature a forged seal.
            if (!has_manifest_shape(args.message)) return fail(kSealFailedText);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(args.message.data());
            const auto signature = sign_bytes(std::span<const std::uint8_t>(bytes, args.message.size()));
            if (!signature) return fail(signature.error());
            return Json(base64_encode(*signature));
        });
    dispatcher.route<commands::NoArgs>(commands::kRecorderPublicKey,
                                       [](const commands::NoArgs&, const commands::CallContext&) -> commands::Reply {
                                           auto key = device_public_key();
                                           if (!key) return fail(key.error());
                                           return Json(std::move(*key));
                                       });
}

}  // namespace brivon::seal
