# The Debian package: `cmake --build build --target package` makes tavimo_VERSION_amd64.deb.
# Included at the end of the top-level CMakeLists.txt, after every other install rule.

set(package_data ${PROJECT_SOURCE_DIR}/data/package)

# Debian wants the changelog compressed without name or time stamp, so equal input gives an
# equal package.
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${package_data}/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog
  COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/changelog
  DEPENDS ${package_data}/changelog
  VERBATIM)
add_custom_target(tavimo_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${package_data}/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# "Programm" is the German word of the user interface (and of its manual page), not a misspelling.
install(FILES ${package_data}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tavimo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "Tavimo maintainers <maintainers@users.noreply.c-seed-0a114e65.example>")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${package_data}/description)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binary; these are loaded at run time without being linked: the
# font Qt draws with, the Wayland platform plugin and Qt's own German texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, qt6-wayland, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
# Same modes whatever the builder's umask; CPack writes every entry as root:root.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
