# What `cmake --install` puts under a prefix, and the packages CPack makes of it: in the build
# folder, `cpack` makes zur-VERSION-SYSTEM.tar.gz and, where dpkg is, zur_VERSION_ARCH.deb.
include(GNUInstallDirs)

set(ZUR_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(ZUR_SHIPPED_DIR ${PROJECT_BINARY_DIR}/shipped)

# Manual pages and the changelog are shipped compressed, without a name or a time stamp in
# the gzip header, so the same text always gives the same bytes.
find_program(ZUR_GZIP gzip REQUIRED)
set(ZUR_COMPRESSED)
foreach(text IN ITEMS man/zurinstall.1 man/zurpak.1 packaging/changelog)
  get_filename_component(name ${text} NAME)
  add_custom_command(OUTPUT ${ZUR_SHIPPED_DIR}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -DGZIP=${ZUR_GZIP} -DINPUT=${PROJECT_SOURCE_DIR}/${text}
            -DOUTPUT=${ZUR_SHIPPED_DIR}/${name}.gz -P ${ZUR_PACKAGING_DIR}/Compress.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${text} ${ZUR_PACKAGING_DIR}/Compress.cmake
    VERBATIM)
  list(APPEND ZUR_COMPRESSED ${ZUR_SHIPPED_DIR}/${name}.gz)
endforeach()
add_custom_target(ShippedTexts ALL DEPENDS ${ZUR_COMPRESSED})

# The licence in the machine-readable form Debian reads, made from LICENSE itself.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE ZUR_LICENCE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" ZUR_COPYRIGHT_LINE "${ZUR_LICENCE}")
set(ZUR_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${ZUR_LICENCE}" "Permission is hereby granted" ZUR_PERMISSION_AT)
string(SUBSTRING "${ZUR_LICENCE}" ${ZUR_PERMISSION_AT} -1 ZUR_LICENCE_TEXT)
string(STRIP "${ZUR_LICENCE_TEXT}" ZUR_LICENCE_TEXT)
string(REPLACE "\n" "\n " ZUR_LICENCE_TEXT " ${ZUR_LICENCE_TEXT}")
string(REPLACE "\n \n" "\n .\n" ZUR_LICENCE_TEXT "${ZUR_LICENCE_TEXT}")
configure_file(${ZUR_PACKAGING_DIR}/copyright.in ${ZUR_SHIPPED_DIR}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# Every folder an install or a package makes is 0755 whatever the umask of the one who builds:
# CMake would otherwise make them as the umask says (0775 under umask 002). The files need
# nothing: install(FILES) gives 0644 and install(TARGETS) 0755 of its own accord.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS zurinstall zurpak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the packages are) also drops the compilers' identification comments.
if(CMAKE_OBJCOPY AND NOT APPLE)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(tool IN ITEMS zurinstall zurpak)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${tool}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")
endif()
install(FILES ${ZUR_SHIPPED_DIR}/zurinstall.1.gz ${ZUR_SHIPPED_DIR}/zurpak.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/zurpak.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME zurpak)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_zurpak DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
install(FILES ${ZUR_SHIPPED_DIR}/copyright ${ZUR_SHIPPED_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zur)
# The tar.gz alone has a README and the licence at its top, beside bin/ and share/.
set(CPACK_PACKAGE_FILE_NAME zur-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})
configure_file(${ZUR_PACKAGING_DIR}/README.in ${ZUR_SHIPPED_DIR}/README @ONLY)
install(FILES ${ZUR_SHIPPED_DIR}/README ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT Archive EXCLUDE_FROM_ALL)

# `cmake --build BUILD --target uninstall` removes what the last `cmake --install` of this build
# folder put in place. CMake's own install_manifest.txt cannot tell: CPack rewrites it with the
# paths of every package it builds.
install(CODE "
  if(NOT \"\$ENV{ZUR_PACKAGING}\")
    file(WRITE \"${PROJECT_BINARY_DIR}/zur_install_manifest.txt\" \"\")
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      file(APPEND \"${PROJECT_BINARY_DIR}/zur_install_manifest.txt\" \"\$ENV{DESTDIR}\${file}\\n\")
    endforeach()
  endif()")
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/zur_install_manifest.txt -P ${ZUR_PACKAGING_DIR}/Uninstall.cmake
  VERBATIM)

set(CPACK_PACKAGE_NAME zur)
set(CPACK_PACKAGE_VENDOR "The zur authors")
set(CPACK_PACKAGE_CONTACT "Zur release engineering <release@zur.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "zurinstall places a product's plug-in bundles (vpa, vst, component and dpm
bundles and a pak file) from its packed archive, run by a calling installer
with seven arguments; it reports through its exit status and a status log.

zurpak is the release engineer's tool for those archives: it creates,
bundles, lists, checks, extracts and compares them, and verifies an
installation against its product.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR TGZ)
set(CPACK_STRIP_FILES ON)
find_program(ZUR_DPKG dpkg)
if(ZUR_DPKG)
  list(APPEND CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_POST_BUILD_SCRIPTS ${ZUR_PACKAGING_DIR}/DebMemberModes.cmake)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The tools use no Boost and carry the C++ runtime inside them; the C library is all they need,
# at the version that the symbols they use call for.
find_program(ZUR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZUR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(ZUR_DPKG)
  message(WARNING "dpkg-shlibdeps (Debian's dpkg-dev) is missing: the .deb will depend on libc6 of no version")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
# Every time stamp in the packages: said here, and taken again by cpack (see SourceDateEpoch.cmake).
include(${ZUR_PACKAGING_DIR}/SourceDateEpoch.cmake)
zur_source_date_epoch(${PROJECT_SOURCE_DIR} ZUR_SOURCE_DATE_EPOCH ZUR_SOURCE_DATE_EPOCH_FROM)
message(STATUS "SOURCE_DATE_EPOCH for the packages: ${ZUR_SOURCE_DATE_EPOCH}, from ${ZUR_SOURCE_DATE_EPOCH_FROM}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
# Per generator, and when the packages are built: the time stamp and what goes in.
configure_file(${ZUR_PACKAGING_DIR}/CPackProjectConfig.cmake.in ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
