#pragma once
// The form fields of a product's settings, shared by the panel's page and its tests: the
// settings a form posts, read strictly (whole decimal numbers, a checkbox), over the ones the
// product had.
#include <expected>
#include <string>

#include "internal/contratos/config_produto.hpp"
#include "lib/http/url.hpp"

namespace uzonps {

// `atual` with the form's values: "pausado" (present and "1" pauses; absent resumes),
// "janela_resposta_dias", "janela_pedido_dias" and "amostra_percentual" (1 to 4 decimal digits
// each), and "escala" ("1-10" or "0-10"; absent or empty keeps the product's). The error names the
// first field that is no number, or the first out of range (contratos::ErroConfigProduto).
std::expected<contratos::ConfigProduto, std::string> ConfigDoForm(const http::Values& form,
                                                                  contratos::ConfigProduto atual);

}  // namespace uzonps
