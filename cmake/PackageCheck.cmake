# Read by cpack: a package must carry programs that print its own version.
if(NOT CPACK_VORLA_VERSION STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "the programs of this tree print the version \"${CPACK_VORLA_VERSION}\", "
    "not the package's ${CPACK_PACKAGE_VERSION}: configure with "
    "-DVORLA_VERSION=${CPACK_PACKAGE_VERSION} (make deb does)")
endif()
