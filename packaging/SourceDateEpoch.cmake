# zur_source_date_epoch(SOURCE_DIR EPOCH_VAR FROM_VAR): the time stamp that every file in a
# package carries, so that the same source makes the same bytes on any machine. In order:
#   the environment's SOURCE_DATE_EPOCH, when the caller gives one;
#   the time of the last commit, when SOURCE_DIR is the top of a git work tree and git is there;
#   the date of the top entry of packaging/changelog (a source tarball has no .git).
# Never the clock: a build whose time stamp changed with the day would never be checked
# against another. FROM_VAR says which of the three it was. Read at configure time, which says
# it, and again by cpack, so a commit made since configuring counts.

# Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
function(zur_days_from_civil year month day out_var)
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  if(month GREATER 2)
    math(EXPR month_from_march "${month} - 3")
  else()
    math(EXPR month_from_march "${month} + 9")
  endif()
  math(EXPR day_of_year "(153 * ${month_from_march} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  set(${out_var} ${days} PARENT_SCOPE)
endfunction()

# The date of the changelog's top entry, its first trailer line
# " -- NAME <MAIL>  Mon, 21 Dec 2026 12:00:00 +0000" (Debian's changelog format).
function(zur_changelog_epoch changelog out_var)
  file(STRINGS ${changelog} trailers REGEX "^ -- .*>  ")
  if(NOT trailers)
    message(FATAL_ERROR "${changelog}: no entry ends in a line \" -- NAME <MAIL>  DATE\"")
  endif()
  list(GET trailers 0 trailer)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "${changelog}: the top entry's date line is not \"DAY, DD MON YYYY HH:MM:SS +ZZZZ\": ${trailer}")
  endif()
  # Each part before the next regular expression overwrites the matches.
  set(day ${CMAKE_MATCH_1})
  set(month_name ${CMAKE_MATCH_2})
  set(year ${CMAKE_MATCH_3})
  set(sign ${CMAKE_MATCH_7})
  foreach(part IN ITEMS 4 5 6 8 9)
    set(field_${part} ${CMAKE_MATCH_${part}})
  endforeach()
  list(FIND months ${month_name} month)
  if(month LESS 0)
    message(FATAL_ERROR "${changelog}: no month ${month_name} in the top entry's date line")
  endif()
  math(EXPR month "${month} + 1")
  zur_days_from_civil(${year} ${month} ${day} days)
  math(EXPR offset "${field_8} * 3600 + ${field_9} * 60")
  math(EXPR epoch "${days} * 86400 + ${field_4} * 3600 + ${field_5} * 60 + ${field_6} - (${sign}${offset})")
  set(${out_var} ${epoch} PARENT_SCOPE)
endfunction()

function(zur_source_date_epoch source_dir epoch_var from_var)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: $ENV{SOURCE_DATE_EPOCH}")
    endif()
    set(${epoch_var} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    set(${from_var} "the environment" PARENT_SCOPE)
    return()
  endif()
  find_program(ZUR_GIT git)
  if(ZUR_GIT)
    # Only a work tree whose top is the source itself: a tarball unpacked inside some other
    # checkout must not take that checkout's commit.
    execute_process(COMMAND ${ZUR_GIT} -C ${source_dir} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${source_dir}" source_real)
    endif()
    if(NOT failed AND top STREQUAL source_real)
      execute_process(COMMAND ${ZUR_GIT} -C ${source_dir} log -1 --format=%ct
                      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
      if(NOT failed AND commit_time MATCHES "^[0-9]+$")
        set(${epoch_var} ${commit_time} PARENT_SCOPE)
        set(${from_var} "the last commit" PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  zur_changelog_epoch(${source_dir}/packaging/changelog epoch)
  set(${epoch_var} ${epoch} PARENT_SCOPE)
  set(${from_var} "the top entry of packaging/changelog" PARENT_SCOPE)
endfunction()
