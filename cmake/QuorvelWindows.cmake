# The Windows form of the two libraries: one export each by its plain name, a version
# resource, and nothing imported but system DLLs.
include_guard(GLOBAL)

# quorvel_windows_dll(<target> DEF <file.def> DESCRIPTION <text>)
#
# The .def file lists each export with its __stdcall decoration (QREncode@8); the DLL exports
# it by its plain name, as callers that look it up by name (GetProcAddress, .NET's DllImport)
# expect.
function(quorvel_windows_dll target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DEF;DESCRIPTION" "")
  get_filename_component(def_file ${ARG_DEF} ABSOLUTE)

  set(QUORVEL_RC_NAME ${target})
  set(QUORVEL_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(rc_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${rc_file} @ONLY)
  target_sources(${target} PRIVATE ${def_file} ${rc_file})

  # The device's names: QuorvelQREncode.dll, not libQuorvelQREncode.dll.
  set_target_properties(${target} PROPERTIES PREFIX "")
  # libgcc and the C++ runtime go inside the DLL; --kill-at drops the @N of the exports.
  # Release builds leave the symbol table out.
  target_link_options(${target} PRIVATE -static "LINKER:--kill-at"
    $<$<CONFIG:Release,MinSizeRel>:-s>)
  # The linker's own import library would drop the @N as well, and a caller compiled against
  # the __stdcall header could not link to it: dlltool writes one that maps each decorated
  # name to its plain export. It runs beside the import library because it names internal
  # symbols after the path it is given.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --input-def ${def_file} --kill-at
            --dllname $<TARGET_FILE_NAME:${target}> --output-lib $<TARGET_LINKER_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:${target}>
    VERBATIM)
endfunction()
