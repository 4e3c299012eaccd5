#pragma once
// Style rules the panel's pages share on top of their own: a visible focus ring on every
// control (the black buttons had none), controls that stay inside their card, and tables that
// scroll sideways inside their card on a narrow screen instead of widening the page (their
// scrolling box takes the keyboard focus, so it can be scrolled without a mouse).
#include <string_view>

namespace uzonps {

inline constexpr std::string_view kEstiloAcessivel =
    "input,select,button{box-sizing:border-box;max-width:100%}\n"
    "a:focus-visible,button:focus-visible,input:focus-visible,select:focus-visible,"
    ".rolagem:focus-visible"
    "{outline:3px solid #1a73e8;outline-offset:2px}\n"
    ".card{min-width:0;max-width:100%}\n"
    ".rolagem{overflow-x:auto;max-width:100%}\n"
    ".atalhos{display:flex;gap:14px;flex-wrap:wrap;margin:10px 0 0;font-size:14px}\n";

}  // namespace uzonps
