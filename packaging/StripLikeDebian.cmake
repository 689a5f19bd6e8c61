# Run by CPack on its staging tree before it makes the packages: strips the
# programs and the static library as Debian's own packaging does, so that they
# carry no debugging data and no compiler notes (.comment).
file(GLOB_RECURSE _files LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(file IN LISTS _files)
  if(file MATCHES "/bin/[^/]+$")
    set(how --remove-section=.comment --remove-section=.note)
  elseif(file MATCHES "\\.a$")
    set(how --strip-debug --remove-section=.comment --remove-section=.note --enable-deterministic-archives)
  else()
    continue()
  endif()
  execute_process(COMMAND strip ${how} ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
