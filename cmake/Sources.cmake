# Source lists are globbed per folder, so adding a unit means adding its files, nothing more.

function(cx_collect_sources out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(cx_static_library name)
  cx_collect_sources(srcs ${ARGN})
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
endfunction()

# The link options of a driver library loaded by the driver manager.
function(cx_driver_link_options name)
  set(map ${CMAKE_SOURCE_DIR}/cmake/exports.map)
  # nodelete: the driver keeps process-wide threads and library callbacks that must outlive a
  # dlclose by the driver manager. Symbolic: calls inside the driver never resolve to another
  # library's ODBC symbols.
  target_link_options(${name} PRIVATE
    -Wl,--version-script=${map} -Wl,-z,nodelete -Wl,-Bsymbolic -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${map})
endfunction()

function(cx_copy_message_files)
  file(GLOB msgs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/messages/*.xml)
  set(outs)
  foreach(m ${msgs})
    get_filename_component(n ${m} NAME)
    foreach(d lib bin)
      add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${d}/${n}
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${m} ${CMAKE_BINARY_DIR}/${d}/${n}
        DEPENDS ${m})
      list(APPEND outs ${CMAKE_BINARY_DIR}/${d}/${n})
    endforeach()
  endforeach()
  add_custom_target(cx_message_files ALL DEPENDS ${outs})
endfunction()
