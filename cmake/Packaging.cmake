# The Debian package, built by CPack (scripts/package.sh runs it): the files of
# `cmake --install`, with the dependencies the program needs at run time.
set(CPACK_PACKAGE_NAME tarnvexapi)
set(CPACK_PACKAGE_VENDOR "TarnvexApi developers")
set(CPACK_PACKAGE_CONTACT "TarnvexApi maintainers <maintainers@users.noreply.c-seed-da60b7c4.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "one-shot bridge between a browser-profile manager and Chromium")
set(CPACK_PACKAGE_DESCRIPTION
    "TarnvexApi reads a JSON request file, runs one action on a Chrome/Chromium
that is running with remote debugging on 127.0.0.1 (a WebDriver function
through chromedriver, evaluating a script, reading the page state, opening a
URL, bringing a tab to the front or closing it) and writes the result into a
JSON response file.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds all the program needs: what it links (libc, zlib).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Action 1 starts chromedriver; "paste" reads the clipboard through one of these.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium, chromium-driver, xclip | xsel | wl-clipboard")

# What `cmake --install` and the package carry beside the program: the README,
# the license as Debian's machine-readable copyright file, CHANGELOG.md as
# Debian's changelog and the manual page, the last two gzipped as Debian wants
# them. The Windows zip is put together by scripts/package.sh.
set(doc_dir share/doc/${CPACK_PACKAGE_NAME})
install(FILES README.md DESTINATION ${doc_dir})
if(NOT WIN32)
  set(package_docs ${PROJECT_BINARY_DIR}/package-docs)

  # LICENSE's notice and text, indented, a lone "." for each empty line.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)\n(.*)" found "${license}")
  if(NOT found)
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) <year> <holder>\"")
  endif()
  set(copyright_holder ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" license_text)
  string(REPLACE "\n" "\n " license_text " ${license_text}")
  string(REPLACE "\n \n" "\n .\n" license_text "${license_text}")
  file(WRITE ${package_docs}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${PROJECT_NAME}\n\n"
       "Files: *\n"
       "Copyright: ${copyright_holder}\n"
       "License: Expat\n"
       "${license_text}\n")

  add_custom_command(
    OUTPUT ${package_docs}/changelog.gz
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.sh ${PROJECT_SOURCE_DIR}/CHANGELOG.md
            ${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_CONTACT} ${package_docs}/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian-changelog.sh
    VERBATIM)

  configure_file(${PROJECT_SOURCE_DIR}/docs/TarnvexApi.1.in ${package_docs}/TarnvexApi.1 @ONLY)
  add_custom_command(
    OUTPUT ${package_docs}/TarnvexApi.1.gz
    COMMAND gzip -9nkf ${package_docs}/TarnvexApi.1
    DEPENDS ${package_docs}/TarnvexApi.1
    VERBATIM)
  add_custom_target(package_docs ALL DEPENDS ${package_docs}/changelog.gz ${package_docs}/TarnvexApi.1.gz)

  install(FILES ${package_docs}/copyright ${package_docs}/changelog.gz DESTINATION ${doc_dir})
  install(FILES ${package_docs}/TarnvexApi.1.gz DESTINATION share/man/man1)
endif()

include(CPack)
