# tarnvex_module_resources(<output folder> <name> <file> [<name> <file> ...])
# Puts the files into every program of the project as module resources
# (platform/module_resource.h). Linux: writes module_resources.inc, byte
# arrays and the table of names that platform/posix/module_resource.cpp
# includes. Windows: writes module_resources.rc, one RCDATA resource per file,
# compiled into each program by windres. Written at configure time; editing
# a file configures again.
function(tarnvex_module_resources output_dir)
  set(pairs ${ARGN})
  set(arrays "")
  set(table "")
  set(rc "")
  set(index 0)
  while(pairs)
    list(POP_FRONT pairs name file)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
    string(APPEND arrays "const unsigned char kBytes${index}[] = {\n${bytes}};\n")
    string(APPEND table "    {\"${name}\", {reinterpret_cast<const char*>(kBytes${index}), sizeof kBytes${index}}},\n")
    string(APPEND rc "${name} RCDATA \"${file}\"\n")
    math(EXPR index "${index} + 1")
  endwhile()
  file(CONFIGURE OUTPUT ${output_dir}/module_resources.inc
       CONTENT "${arrays}const Resource kResources[] = {\n${table}};\n" @ONLY)
  file(CONFIGURE OUTPUT ${output_dir}/module_resources.rc CONTENT "${rc}" @ONLY)
endfunction()
