# Read by cpack: a package must carry programs that print its own version.
if(NOT CPACK_VORLA_VERSION STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "this tree was configured with VORLA_VERSION=\"${CPACK_VORLA_VERSION}\", "
    "so its programs do not print the package's version ${CPACK_PACKAGE_VERSION}: configure "
    "with -DVORLA_VERSION=${CPACK_PACKAGE_VERSION} (make deb does)")
endif()
