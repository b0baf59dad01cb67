# tabrix-forge writes a folder and its manifest, and refuses bad options
# with exit code 2.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

execute_process(COMMAND ${FORGE} mbx ${OUT}/a.mbx --seed 4 --messages 5 --deleted 1 --marker-in-text 1
                        --unreadable 2 --truncate 1K
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tabrix-forge failed (${rc}): ${out}")
endif()
if(NOT EXISTS ${OUT}/a.mbx OR NOT EXISTS ${OUT}/a.mbx.json)
  message(FATAL_ERROR "folder or manifest missing")
endif()
file(READ ${OUT}/a.mbx.json manifest)
string(JSON n LENGTH "${manifest}" messages)
if(n LESS 6)
  message(FATAL_ERROR "expected the marker to split a message: ${n} messages")
endif()

file(MAKE_DIRECTORY ${OUT}/eml)
file(WRITE ${OUT}/eml/1.eml "From: a@example.org\nSubject: given\n\nhello\n")
execute_process(COMMAND ${FORGE} dbx ${OUT}/g.dbx --from-eml ${OUT}/eml RESULT_VARIABLE rc OUTPUT_QUIET)
file(READ ${OUT}/g.dbx.json manifest)
string(JSON subject GET "${manifest}" sources 0 subject)
string(JSON intact GET "${manifest}" sources 0 intact)
if(NOT rc EQUAL 0 OR NOT subject STREQUAL "given" OR NOT intact)
  message(FATAL_ERROR "--from-eml: exit ${rc}, subject '${subject}', intact ${intact}")
endif()

execute_process(COMMAND ${FORGE} dbx ${OUT}/b.dbx --carve-drop 10 --carve-junk 10
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "both carve options: exit ${rc}, want 2")
endif()
execute_process(COMMAND ${FORGE} dbx ${OUT}/b.dbx --size 12X RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "bad size: exit ${rc}, want 2")
endif()
file(REMOVE_RECURSE ${OUT})
