# `cmake --install` gives a tree that runs by itself, with no link into the sources:
#   <prefix>/bin/nps-server
#   <prefix>/share/u-zo.nps/README.md and web/ (templates, static files, the built widget module)
# The server finds README.md and web/ in its working directory, or where DIRETORIO_BASE says:
# point it at <prefix>/share/u-zo.nps (the packaged systemd unit does).
include(GNUInstallDirs)
set(NPS_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/u-zo.nps)

install(TARGETS nps-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${NPS_INSTALL_DATADIR})
install(DIRECTORY web/templates DESTINATION ${NPS_INSTALL_DATADIR}/web)
# The widget module comes from this build, never from the source folder, where an older
# build may have left a stale copy.
install(DIRECTORY web/static DESTINATION ${NPS_INSTALL_DATADIR}/web
        PATTERN u-zo.nps.wasm EXCLUDE)
install(FILES ${NPS_DEPLOY_DIR}/web/static/u-zo.nps.wasm
        DESTINATION ${NPS_INSTALL_DATADIR}/web/static)
