#pragma once
// Product names and the product tables they name.
//
// Each product keeps its surveys in its own table, "nps_" followed by the normalised product,
// in the connection's current schema. A table name is written into statement text only as a
// ProdutoTable, which can be made only from a product name that normalises, so it holds only
// "nps_", a-z, 0-9 and "_".
//
// Nothing here keeps state: every function may be called from any thread at once.
#include <expected>
#include <string>
#include <string_view>

#include "lib/errors/error.hpp"

namespace db {

// Refusals decided before any database is contacted. Functions that return pg::Error carry
// them unchanged (no SQLSTATE), so callers test `err.Is(db::ErrProdutoInvalido)`.
inline const errors::Error ErrProdutoInvalido = errors::Error::Sentinel("produto invalido");
inline const errors::Error ErrNomeTabelaInvalido =
    errors::Error::Sentinel("nome de tabela invalido");

// What every product table's name begins with.
inline constexpr std::string_view kTablePrefix = "nps_";

// The normalised product for a product name as a host application sent it: trimmed of
// Unicode white space, lower-cased, accents removed, every character other than a-z and 0-9
// (malformed bytes included) turned into one "_", runs of "_" collapsed and "_" stripped at
// both ends. The result is 1 to 59 characters of a-z, 0-9 and "_", starting with a letter;
// anything else is ErrProdutoInvalido.
std::expected<std::string, errors::Error> NormalizeProduto(std::string_view produtoNome);

// "nps_" followed by a normalised product.
std::string TableNameForProduto(std::string_view produto);

// True exactly when `tableName` is "nps_" followed by a text that matches ^[a-z_][a-z0-9_]*$.
// There is no upper length limit.
bool TableNameValido(std::string_view tableName);

// One product's table: the normalised product and its table name, together. The only way to
// make one is from a product name that normalises, so holding one means the name is safe to
// write into statement text. A cheap, immutable value.
class ProdutoTable {
 public:
  // The table of `produtoNome` as a client sent it; ErrProdutoInvalido when it does not
  // normalise (see NormalizeProduto).
  static std::expected<ProdutoTable, errors::Error> For(std::string_view produtoNome);

  // The normalised product, as answers and pages show it.
  const std::string& Produto() const { return produto_; }
  // "nps_" followed by Produto().
  const std::string& Name() const { return name_; }

 private:
  explicit ProdutoTable(std::string produto)
      : produto_(std::move(produto)), name_(TableNameForProduto(produto_)) {}

  std::string produto_;
  std::string name_;
};

}  // namespace db
