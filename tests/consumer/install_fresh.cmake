# cmake -DBUILD_DIR=... -DPREFIX=... -DCONFIG=... [-DCONSUMER_DIR=...] -P install_fresh.cmake
# Installs the build tree into an empty prefix, so that nothing an earlier
# run left there (nor a consumer's cache of it) can stand in for a missing
# file.
file(REMOVE_RECURSE ${PREFIX} ${CONSUMER_DIR})
set(config_option "")
if(CONFIG)
  set(config_option --config ${CONFIG})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} ${config_option}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
