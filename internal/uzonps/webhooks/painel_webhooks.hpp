#pragma once
// The panel's webhook page, for the panel's guarded router:
//   GET  /webhooks           the destinations (URLs without their credentials or paths, no
//                            secrets), pending and dead counts, the last deliveries with
//                            status and latency, the pending and the dead deliveries
//   POST /webhooks/reenviar  form fields "evento" and "destino": a dead delivery becomes
//                            pending and due now; then 303 back to the page
// Without destinations the page says so. A database failure shows as the page's badge.
#include <memory>

#include "internal/db/webhook_store.hpp"
#include "internal/uzonps/webhooks/config.hpp"
#include "lib/http/router.hpp"

namespace uzonps {

void RegisterWebhookPages(http::Router& guardado, std::shared_ptr<const WebhookConfig> cfg,
                          db::WebhookStore store);

}  // namespace uzonps
