# Fails when a script of the built front-end is larger than the limit: the first comparison
# loads the editor's scripts while the user waits, so none of them may grow past it unseen.
#   cmake -DDIST=<dist folder> -DLIMIT=<bytes> -P check_chunk_sizes.cmake
file(GLOB scripts ${DIST}/assets/*.js)
if(NOT scripts)
  message(FATAL_ERROR "no scripts in ${DIST}/assets: build the front-end first")
endif()
set(too_large "")
foreach(script ${scripts})
  file(SIZE ${script} size)
  get_filename_component(name ${script} NAME)
  if(size GREATER LIMIT)
    list(APPEND too_large "${name} (${size} bytes)")
  endif()
endforeach()
if(too_large)
  list(JOIN too_large ", " listed)
  message(FATAL_ERROR "scripts larger than ${LIMIT} bytes: ${listed}")
endif()
