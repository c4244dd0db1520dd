# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS). CPack writes the
# .deb's three ar members (debian-binary, control.tar.*, data.tar.*) as files of its own and takes
# their modes from the disk, so the builder's umask would show in the package (100664 under
# umask 002). Each member's mode field is set to 100644, as dpkg-deb writes it.
find_program(ZUR_DD dd REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE ${package} total)
  file(WRITE ${package}.mode "100644  ")
  set(offset 8) # past "!<arch>\n"
  while(offset LESS total)
    # A member's header: name 16, time 12, owner 6, group 6, mode 8, size 10, then "`\n".
    file(READ ${package} header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$" OR NOT mode MATCHES "^100[0-7][0-7][0-7] *$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${offset}")
    endif()
    if(NOT mode STREQUAL "100644  ")
      math(EXPR at "${offset} + 40")
      execute_process(COMMAND ${ZUR_DD} of=${package} bs=1 seek=${at} count=8 conv=notrunc status=none
                      INPUT_FILE ${package}.mode COMMAND_ERROR_IS_FATAL ANY)
    endif()
    # Members start on even offsets.
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
  file(REMOVE ${package}.mode)
endforeach()
