#pragma once
// The webhook configuration of the process.
#include <memory>
#include <string_view>

#include "internal/uzonps/webhooks/config.hpp"

// Reads the destinations' file `arquivo`; empty gives no destinations. Ends the process with
// status 2 and one line on standard error ("WEBHOOKS_ARQUIVO: <reason>") when the file cannot
// be read or is not valid. `urlPainel` becomes the configuration's urlPainel.
std::shared_ptr<const uzonps::WebhookConfig> mustLoadWebhooks(std::string_view arquivo,
                                                              std::string urlPainel = {});
