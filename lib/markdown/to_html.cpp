#include "lib/markdown/to_html.hpp"

#include <cmark.h>

#include <array>
#include <memory>
#include <vector>

namespace markdown {
namespace {

struct NodeFree {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterFree {
  void operator()(cmark_iter* it) const { cmark_iter_free(it); }
};
struct TextFree {
  void operator()(char* s) const { cmark_get_default_mem_allocator()->free(s); }
};
using Node = std::unique_ptr<cmark_node, NodeFree>;
using Text = std::unique_ptr<char, TextFree>;

constexpr const char* kOmitted = "<!-- raw HTML omitted -->";

bool StartsWithFold(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool DangerousURL(std::string_view url) {
  static constexpr std::array<std::string_view, 5> kImages = {
      "data:image/png;", "data:image/gif;", "data:image/jpeg;", "data:image/webp;",
      "data:image/svg+xml;"};
  for (auto ok : kImages) {
    if (StartsWithFold(url, ok)) return false;
  }
  for (auto bad : {"javascript:", "vbscript:", "file:", "data:"}) {
    if (StartsWithFold(url, bad)) return true;
  }
  return false;
}

// The nodes whose reference rendering breaks a rule, gathered before the tree changes.
struct Rewrites {
  std::vector<cmark_node*> raw_html;       // HTML blocks and inline HTML
  std::vector<cmark_node*> links;          // links and images: destinations to check
  std::vector<cmark_node*> void_elements;  // hard breaks, thematic breaks, images
};

// Nodes below an image only become its alt text, which the renderer writes as plain
// escaped text; they are left as parsed so that the alt text stays the reference one.
Rewrites Gather(cmark_node* doc) {
  Rewrites rw;
  std::unique_ptr<cmark_iter, IterFree> it(cmark_iter_new(doc));
  int in_image = 0;
  for (auto ev = cmark_iter_next(it.get()); ev != CMARK_EVENT_DONE;
       ev = cmark_iter_next(it.get())) {
    cmark_node* n = cmark_iter_get_node(it.get());
    auto type = cmark_node_get_type(n);
    if (type == CMARK_NODE_IMAGE && ev == CMARK_EVENT_EXIT) {
      --in_image;
      continue;
    }
    if (ev != CMARK_EVENT_ENTER) continue;
    if (in_image > 0) {
      if (type == CMARK_NODE_IMAGE) ++in_image;
      continue;
    }
    switch (type) {
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_HTML_INLINE:
        rw.raw_html.push_back(n);
        break;
      case CMARK_NODE_LINK:
        rw.links.push_back(n);
        break;
      case CMARK_NODE_IMAGE:
        rw.links.push_back(n);
        rw.void_elements.push_back(n);
        ++in_image;
        break;
      case CMARK_NODE_LINEBREAK:
      case CMARK_NODE_THEMATIC_BREAK:
        rw.void_elements.push_back(n);
        break;
      default:
        break;
    }
  }
  return rw;
}

// The reference renderer ends void elements with " />"; the same markup ended with ">".
std::expected<std::string, std::string> HTMLVoid(cmark_node* n) {
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_LINEBREAK:
      return "<br>\n";
    case CMARK_NODE_THEMATIC_BREAK:
      return "<hr>";
    default:
      break;
  }
  Text img(cmark_render_html(n, CMARK_OPT_UNSAFE));
  if (!img) return std::unexpected("erro ao renderizar imagem");
  std::string s = img.get();
  if (s.ends_with(" />")) s.replace(s.size() - 3, 3, ">");
  return s;
}

// Swaps `old` for a raw node of the same kind (block or inline) holding `markup`.
std::expected<void, std::string> ReplaceWithRaw(cmark_node* old, const std::string& markup) {
  bool block = cmark_node_get_type(old) == CMARK_NODE_THEMATIC_BREAK;
  Node raw(cmark_node_new(block ? CMARK_NODE_HTML_BLOCK : CMARK_NODE_HTML_INLINE));
  if (!raw || !cmark_node_set_literal(raw.get(), markup.c_str()) ||
      !cmark_node_replace(old, raw.get())) {
    return std::unexpected("erro ao reescrever o documento");
  }
  raw.release();  // now owned by the tree
  cmark_node_free(old);
  return {};
}

}  // namespace

std::expected<std::string, std::string> ToHTML(std::string_view markdown) {
  Node doc(cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT));
  if (!doc) return std::unexpected("erro ao ler o documento");

  // The reference renderer's safe mode filters the same schemes but drops svg+xml images,
  // and its void elements are XHTML. So the document is rendered in unsafe mode after every
  // raw HTML node and every destination has been dealt with here, and the void elements
  // have become raw nodes that hold their HTML form.
  Rewrites rw = Gather(doc.get());
  for (cmark_node* n : rw.raw_html) {
    if (!cmark_node_set_literal(n, kOmitted)) return std::unexpected("erro ao omitir HTML");
  }
  for (cmark_node* n : rw.links) {
    const char* url = cmark_node_get_url(n);
    if (url != nullptr && DangerousURL(url) && !cmark_node_set_url(n, "")) {
      return std::unexpected("erro ao limpar destino");
    }
  }
  for (cmark_node* n : rw.void_elements) {
    auto markup = HTMLVoid(n);
    if (!markup) return std::unexpected(markup.error());
    if (auto ok = ReplaceWithRaw(n, *markup); !ok) return std::unexpected(ok.error());
  }

  Text html(cmark_render_html(doc.get(), CMARK_OPT_UNSAFE));
  if (!html) return std::unexpected("erro ao renderizar o documento");
  return std::string(html.get());
}

}  // namespace markdown
