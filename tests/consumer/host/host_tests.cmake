# The host's tests, shared by both consumer projects: one run per sample
# folder. On Windows the DLLs go beside the host, as a host ships them.
set(TABRIX_SAMPLES_DIR "" CACHE PATH "The genuine sample folders")
set(TABRIX_EXTRA_DLLS "" CACHE STRING "DLLs the host needs beside it (Windows)")
if(WIN32)
  add_custom_command(TARGET host POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tabrix::tabrix> ${TABRIX_EXTRA_DLLS}
      $<TARGET_FILE_DIR:host>
    VERBATIM)
endif()
enable_testing()
foreach(sample one-message.dbx truncated.mbx)
  add_test(NAME host.${sample} COMMAND host ${TABRIX_SAMPLES_DIR}/${sample})
endforeach()
