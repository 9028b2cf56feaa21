# The Debian package of scripts/package-deb, made from this build tree as it
# is built (CPack over the installed programs, no second build): control
# fields, file list, desktop entry, metainfo, man pages, completion, icons.
# As root with LW_PACKAGE_INSTALL_TEST=1 in the environment it is also
# installed with apt-get and removed again. A sanitizer build is not packaged.
if(NOT LW_SANITIZE)
    add_test(NAME package_deb
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/package_deb_test.py
            ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
    set_tests_properties(package_deb PROPERTIES TIMEOUT 900 LABELS package)
endif()
