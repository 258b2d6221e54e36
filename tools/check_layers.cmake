# Fails when a file of a room includes from a room above its own. The rooms,
# from the bottom: base/, codepage/, script/, translation/, app/, then web/,
# which runs the app room's game commands over its in-memory folders. A
# room's tests may also include the helpers of tests/.
#
#   cmake -DROOT=<source folder> -P tools/check_layers.cmake

set(rooms base codepage script translation app web)
set(rank_base 0)
set(rank_codepage 1)
set(rank_script 2)
set(rank_translation 3)
set(rank_app 4)
set(rank_web 5)

set(leaks "")
foreach(room ${rooms})
  file(GLOB files RELATIVE ${ROOT} ${ROOT}/${room}/*.h ${ROOT}/${room}/*.cc)
  foreach(file ${files})
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
      string(REGEX MATCH "^[^/]*" from "${included}")
      if(from STREQUAL "tests" AND file MATCHES "_test\\.cc$")
        continue()
      endif()
      if(NOT DEFINED rank_${from})
        list(APPEND leaks "${file}: ${included} is in no room")
      elseif(rank_${from} GREATER rank_${room}
             OR (rank_${from} EQUAL rank_${room} AND NOT from STREQUAL room))
        list(APPEND leaks "${file}: ${included} is in a room above ${room}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(leaks)
  list(JOIN leaks "\n" text)
  message(FATAL_ERROR "${text}")
endif()
