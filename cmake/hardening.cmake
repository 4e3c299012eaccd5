# The release build takes Debian's hardening flags (fortified functions, stack protector,
# full RELRO with immediate binding), as dpkg-buildflags gives them with every hardening
# feature on, so the binary built here and the packaged one are the same. Sanitizer and fuzz
# builds keep their own: _FORTIFY_SOURCE and the sanitizers' interceptors do not mix.
# -g and -O come from the build type; -ffile-prefix-map keeps the checkout's path out of the
# binary.
if(NPS_SANITIZE OR NPS_FUZZ OR NPS_TSAN)
  return()
endif()
find_program(NPS_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT NPS_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
  return()
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${NPS_DPKG_BUILDFLAGS} --get ${kind}
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O[0-9s]?)$")
  if(kind STREQUAL "LDFLAGS")
    add_link_options(${flags})
  else()
    add_compile_options(${flags})
  endif()
endforeach()
