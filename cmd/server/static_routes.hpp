#pragma once
// The widget files, the other static files, the test page and the icon, all read from
// web/static below the working directory on every request.
#include <string>

#include "lib/http/router.hpp"
#include "lib/slog/logger.hpp"

// The start-up stamp of the widget files: the current time in nanoseconds since the Unix
// epoch, in decimal. Computed once per process; a restart gives a new one, so browsers pick up
// a new widget.
std::string NewVersaoWidget();

// Adds to `root`: the "/static" sub-router (the three widget files for GET, with the strong tag
// "\"<versaoWidget>\"" and "Cache-Control: no-cache, must-revalidate", and the file server over
// web/static for every method), and GET /teste.html and /favicon.ico. Call at start-up only.
void RegistrarRotasEstaticas(http::Router& root, const std::string& versaoWidget);

// The widget cannot work without web/static, its script and its WebAssembly module, and
// nothing else would say so: a host page only gets {"erro":"modulo_indisponivel"}. Logs one
// ERROR line for each that is missing, with the absolute path as caminho: "web/static
// ausente" for the folder (and then nothing more), "arquivo do widget ausente" for a file.
void CheckWidgetFiles(slog::Logger& l);
