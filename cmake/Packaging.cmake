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

include(CPack)
