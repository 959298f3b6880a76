# What `cmake --install` and the Debian package carry: the programs that this tree builds
# (helper and test programs are not installed), one man page for each, README and LICENSE.
include(GNUInstallDirs)

set(VORLA_PROGRAMS)
foreach(program IN ITEMS staking-ledger staking-ledger-check)
  if(TARGET ${program})
    list(APPEND VORLA_PROGRAMS ${program})
  endif()
endforeach()

# Directories made by the install get the usual modes whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS ${VORLA_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/staking-ledger)

# Man pages: help2man over each program's help, with man/<program>.h2m for what help cannot
# say. A program without --version is named with the version text of the build.
find_program(VORLA_HELP2MAN help2man)
if(NOT VORLA_HELP2MAN)
  message(WARNING "help2man is missing (scripts/install-deps.sh installs it): no man pages")
else()
  if(VORLA_VERSION STREQUAL "")
    set(version_text "0.0-unset")
  else()
    set(version_text "${VORLA_VERSION}")
  endif()
  set(pages)
  foreach(program IN LISTS VORLA_PROGRAMS)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    set(include ${PROJECT_SOURCE_DIR}/man/${program}.h2m)
    if(NOT EXISTS ${include})
      set(include "")
    endif()
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${VORLA_HELP2MAN} -DPROGRAM=$<TARGET_FILE:${program}>
              -DOUTPUT=${page} -DINCLUDE=${include} -DVERSION_TEXT=${version_text}
              -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
      DEPENDS ${program} ${include} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
      COMMENT "Writing the man page ${program}.1"
      VERBATIM)
    list(APPEND pages ${page})
    if(VORLA_TESTS)
      # groff prints a warning for anything it cannot set as written.
      add_test(NAME man_page_${program} COMMAND groff -ww -z -man ${page})
      set_tests_properties(man_page_${program} PROPERTIES LABELS man FAIL_REGULAR_EXPRESSION ".")
    endif()
  endforeach()
  add_custom_target(man ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The Debian package (`cpack -G DEB` in the build tree, `make deb`).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME staking-ledger)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "staking ledger of a proof-of-stake genesis document")
set(CPACK_PACKAGE_DESCRIPTION "staking-ledger verifies the signed entity packages of a network's
participants and writes the staking ledger of its genesis document.")
if(TARGET staking-ledger-check)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\nstaking-ledger-check validates what was built.")
endif()
set(CPACK_PACKAGE_CONTACT "staking-ledger developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# A package must name the version its programs print.
set(CPACK_VORLA_VERSION "${VORLA_VERSION}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageCheck.cmake)
include(CPack)
