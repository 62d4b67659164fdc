# CLI11 and stb_image are header libraries from Debian's packages. A cross
# build sees them through links of their own folders, never the whole of
# /usr/include, whose C library headers are not the target's.
if(CMAKE_CROSSCOMPILING)
  set(THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
  file(MAKE_DIRECTORY ${THIRD_PARTY_INCLUDE})
  foreach(dir CLI stb)
    if(NOT EXISTS ${THIRD_PARTY_INCLUDE}/${dir})
      file(CREATE_LINK /usr/include/${dir} ${THIRD_PARTY_INCLUDE}/${dir} SYMBOLIC)
    endif()
  endforeach()
  set(STB_INCLUDE_DIR ${THIRD_PARTY_INCLUDE})
  set(CLI11_INCLUDE_DIR ${THIRD_PARTY_INCLUDE})
else()
  find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
  find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp REQUIRED)
endif()
