# The build tree's install root: the folder the program finds its installed
# files in (templates, GUI tree, resource bundles, generated art, and the
# local.ini and globe folder scripts/run adds). The machine registry beside
# the executable names it, so the program runs from the build tree as it is.
file(MAKE_DIRECTORY "${OV3D_INSTALL_ROOT}")
file(WRITE "${PROJECT_BINARY_DIR}/src/machine-registry"
  "[SOFTWARE\\Quorvex\\Ostravelian 3D Pelorn]\n\"InstallRoot\" = string:\"${OV3D_INSTALL_ROOT}\"\n")
set(install_root_commands
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${PROJECT_SOURCE_DIR}/data/templates.ini"
    "${OV3D_INSTALL_ROOT}/templates.ini"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${PROJECT_SOURCE_DIR}/data/options.ini"
    "${OV3D_INSTALL_ROOT}/options.ini"
  COMMAND ${CMAKE_COMMAND} -E create_symlink "${PROJECT_SOURCE_DIR}/data" "${OV3D_INSTALL_ROOT}/data"
  COMMAND ${CMAKE_COMMAND} -E create_symlink "${PROJECT_BINARY_DIR}/data" "${OV3D_INSTALL_ROOT}/generated")
if(EXISTS "${PROJECT_SOURCE_DIR}/data/gui.ini")
  list(APPEND install_root_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
    "${PROJECT_SOURCE_DIR}/data/gui.ini" "${OV3D_INSTALL_ROOT}/gui.ini")
endif()
add_custom_target(install_root ${install_root_commands} VERBATIM)
add_dependencies(ov3d install_root ov3d_flatfile)
foreach(art skin_art icon_sheets gui_skin)
  if(TARGET ${art})
    add_dependencies(ov3d ${art})
  endif()
endforeach()

# The bundled globe: a folder packed once by tools/globe-pack from Debian's
# data, served by our local packet plug-in as local.ini selects, so the
# program shows the Earth with no server and no network.
if(TARGET globe-pack)
  set(globe_folder "${OV3D_INSTALL_ROOT}/globe")
  add_custom_command(OUTPUT "${globe_folder}/dbRoot.v4"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${globe_folder}.new"
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:globe-pack> --out "${globe_folder}.new"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${globe_folder}"
    COMMAND ${CMAKE_COMMAND} -E rename "${globe_folder}.new" "${globe_folder}"
    DEPENDS globe-pack
    COMMENT "Packing the bundled globe"
    VERBATIM)
  add_custom_target(bundled_globe DEPENDS "${globe_folder}/dbRoot.v4")
  file(GENERATE OUTPUT "${OV3D_INSTALL_ROOT}/local.ini" CONTENT
"# The bundled globe, served by the local packet plug-in.
[qffdbBackdoor] 1
[qffdbDllPath] \"$<TARGET_FILE:ov3d_flatfile>\"
[qffdbPath] \"${globe_folder}\"
[qffdbRootPath] \"${globe_folder}/dbRoot.v4\"
[qffdbCopyrightPath] \"${globe_folder}\"
")
  add_dependencies(ov3d bundled_globe)
endif()
