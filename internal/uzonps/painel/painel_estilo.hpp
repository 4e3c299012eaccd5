#pragma once
// Style rules the panel's pages share on top of their own: a visible focus ring on every
// control (the black buttons had none), controls that stay inside their card, and tables that
// scroll sideways inside their card on a narrow screen instead of widening the page (their
// scrolling box takes the keyboard focus, so it can be scrolled without a mouse).
#include <string>
#include <string_view>

namespace uzonps {

// The panel's base style, for the pages made outside the panel's templates (webhooks and
// personal data), so that they look like the others.
inline constexpr std::string_view kEstiloPainel =
    R"(body{font-family:system-ui,-apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif;margin:0;padding:18px;background:#fafafa;color:#111}
.top{display:flex;gap:12px;flex-wrap:wrap;align-items:center}
.card{background:#fff;border:1px solid #e5e5e5;border-radius:12px;padding:14px}
select,input{padding:10px;border:1px solid #ddd;border-radius:10px}
a{color:#111}
table{width:100%;border-collapse:collapse;font-size:13px}
th,td{padding:8px;border-bottom:1px solid #eee;text-align:left;vertical-align:top}
.muted{color:#666;font-size:12px}
.badge{display:inline-block;padding:2px 8px;border-radius:999px;background:#f2f2f2;border:1px solid #e5e5e5;font-size:12px}
)";

inline constexpr std::string_view kEstiloAcessivel =
    "input,select,button{box-sizing:border-box;max-width:100%}\n"
    "a:focus-visible,button:focus-visible,input:focus-visible,select:focus-visible,"
    ".rolagem:focus-visible"
    "{outline:3px solid #1a73e8;outline-offset:2px}\n"
    ".card{min-width:0;max-width:100%}\n"
    ".rolagem{overflow-x:auto;max-width:100%}\n"
    ".atalhos{display:flex;gap:14px;flex-wrap:wrap;margin:10px 0 0;font-size:14px}\n";

// Both, as a page's style sheet.
inline std::string EstiloPainel() {
  return std::string(kEstiloPainel) + std::string(kEstiloAcessivel);
}

}  // namespace uzonps
