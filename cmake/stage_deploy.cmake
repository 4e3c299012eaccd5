# Assembles the tree the server runs from: cmake -DSRC=<source> -DDEPLOY=<dir> -DBIN=<binary>
# -P stage_deploy.cmake. The server reads web/ and README.md from its working directory, so
# the tree holds the binary, README.md and web/ as links to their sources (edits show on the
# next request) beside the widget module that the build writes into web/static. Copy it with
# links followed (cp -rL) to deploy it.

cmake_minimum_required(VERSION 3.25)

function(nps_link target name)
  if(IS_SYMLINK ${name})
    file(READ_SYMLINK ${name} current)
    if(current STREQUAL target)
      return()
    endif()
  endif()
  file(REMOVE ${name})
  file(CREATE_LINK ${target} ${name} SYMBOLIC)
endfunction()

file(MAKE_DIRECTORY ${DEPLOY}/web/static)
nps_link(${BIN} ${DEPLOY}/nps-server)
nps_link(${SRC}/README.md ${DEPLOY}/README.md)
nps_link(${SRC}/web/templates ${DEPLOY}/web/templates)
nps_link(${SRC}/web/api ${DEPLOY}/web/api)

# The widget module is built here, never linked: a copy an older build left in the source
# folder is stale.
file(GLOB sources RELATIVE ${SRC}/web/static ${SRC}/web/static/*)
list(REMOVE_ITEM sources u-zo.nps.wasm)
foreach(f IN LISTS sources)
  nps_link(${SRC}/web/static/${f} ${DEPLOY}/web/static/${f})
endforeach()
# Links to files since removed from the source go too.
file(GLOB staged RELATIVE ${DEPLOY}/web/static LIST_DIRECTORIES true ${DEPLOY}/web/static/*)
foreach(f IN LISTS staged)
  if(IS_SYMLINK ${DEPLOY}/web/static/${f} AND NOT f IN_LIST sources)
    file(REMOVE ${DEPLOY}/web/static/${f})
  endif()
endforeach()
