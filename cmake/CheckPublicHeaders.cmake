# Compiles each installed header alone, as a host with no JSON library would: nlohmann's headers
# are shadowed by ones that stop the compiler, and the library's sources are not on the path.
#   cmake -DCXX=<compiler> -DINCLUDE_DIR=<include/> -DWORK_DIR=<scratch folder> -P CheckPublicHeaders.cmake
file(REMOVE_RECURSE ${WORK_DIR})
foreach(shadowed json.hpp json_fwd.hpp)
  file(WRITE ${WORK_DIR}/shadow/nlohmann/${shadowed} "#error the public headers must not need nlohmann's headers\n")
endforeach()
file(GLOB headers RELATIVE ${INCLUDE_DIR} ${INCLUDE_DIR}/vexora/*.hpp)
set(failed "")
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER ${header} name)
  file(WRITE ${WORK_DIR}/${name}.cpp "#include <${header}>\n")
  execute_process(
    COMMAND ${CXX} -std=c++20 -fsyntax-only -I${WORK_DIR}/shadow -I${INCLUDE_DIR} ${WORK_DIR}/${name}.cpp
    RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_VARIABLE errors)
  if(NOT status EQUAL 0)
    message("${header} does not compile on its own in a host without nlohmann's headers:\n${errors}")
    list(APPEND failed ${header})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "public headers that need more than the standard library: ${failed}")
endif()
message("public headers: ${headers} compile on their own")
