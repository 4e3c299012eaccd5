#pragma once
// The widget files, the other static files, the test page and the icon, all read from
// web/static below the working directory on every request.
#include <string>

#include "lib/http/router.hpp"

// The start-up stamp of the widget files: the current time in nanoseconds since the Unix
// epoch, in decimal. Computed once per process; a restart gives a new one, so browsers pick up
// a new widget.
std::string NewVersaoWidget();

// Adds to `root`: the "/static" sub-router (the three widget files for GET, with the strong tag
// "\"<versaoWidget>\"" and "Cache-Control: no-cache, must-revalidate", and the file server over
// web/static for every method), and GET /teste.html and /favicon.ico. Call at start-up only.
void RegistrarRotasEstaticas(http::Router& root, const std::string& versaoWidget);
