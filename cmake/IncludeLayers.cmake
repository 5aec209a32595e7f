# Checks the includes of the sources below src/ against the layers, at configure time, beside the
# link check of Layers.cmake (whose tavimo_linked_closure it uses): a file includes the headers of
# its own folder and of the folders whose libraries its library links; Qt and the X11 headers only
# in src/platform; the codec libraries' headers only in src/picture. A wrong include fails the
# configuration with every such include named, before anything is compiled.

set(tavimo_codec_headers jpeglib.h jerror.h jconfig.h jmorecfg.h turbojpeg.h png.h pngconf.h zlib.h zconf.h tiff.h
    tiffio.h tiffconf.h openjpeg.h lcms2.h lcms2_plugin.h)

# What is wrong with including `included` (as written: <…> or "…") in a file of src/folder, whose
# library links the targets in `linked`; empty when nothing is.
function(tavimo_include_fault folder linked included out)
  set(fault "")
  if(included MATCHES "^\"([a-z_]+)/")
    set(other ${CMAKE_MATCH_1})
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${other} AND NOT other STREQUAL folder
       AND NOT tavimo_${other} IN_LIST linked)
      set(fault "tavimo_${folder} does not link tavimo_${other}")
    endif()
  elseif(included MATCHES "^<(Q[A-Za-z0-9]*|Qt[A-Za-z]+/.*|qpa/.*|private/.*|xcb/.*)>$")
    if(NOT folder STREQUAL "platform")
      set(fault "only src/platform sees Qt and the window system")
    endif()
  elseif(included MATCHES "^<([^>]+)>$")
    if(CMAKE_MATCH_1 IN_LIST tavimo_codec_headers AND NOT folder STREQUAL "picture")
      set(fault "only src/picture sees the codec libraries")
    endif()
  endif()
  set(${out} "${fault}" PARENT_SCOPE)
endfunction()

function(tavimo_check_includes)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "FOLDERS")
  set(faults "")
  foreach(folder IN LISTS arg_FOLDERS)
    tavimo_linked_closure(tavimo_${folder} linked)
    file(GLOB_RECURSE sources ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"]).*$" "\\1" included "${line}")
        tavimo_include_fault(${folder} "${linked}" "${included}" fault)
        if(fault)
          file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
          list(APPEND faults "${shown}: ${included}: ${fault}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " listed)
    message(FATAL_ERROR "Includes across the layers:\n  ${listed}")
  endif()
endfunction()
