# The build tree's install root: the folder the program finds its installed
# files in (templates, GUI tree, resource bundles, generated art, and the
# local.ini and globe folder scripts/run adds). The machine registry beside
# the executable names it, so the program runs from the build tree as it is.
set(OV3D_INSTALL_ROOT "${PROJECT_BINARY_DIR}/root")
file(MAKE_DIRECTORY "${OV3D_INSTALL_ROOT}")
file(WRITE "${PROJECT_BINARY_DIR}/src/machine-registry"
  "[SOFTWARE\\Quorvex\\Ostravelian 3D Pelorn]\n\"InstallRoot\" = string:\"${OV3D_INSTALL_ROOT}\"\n")
set(install_root_commands
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${PROJECT_SOURCE_DIR}/data/templates.ini"
    "${OV3D_INSTALL_ROOT}/templates.ini"
  COMMAND ${CMAKE_COMMAND} -E create_symlink "${PROJECT_SOURCE_DIR}/data" "${OV3D_INSTALL_ROOT}/data"
  COMMAND ${CMAKE_COMMAND} -E create_symlink "${PROJECT_BINARY_DIR}/data" "${OV3D_INSTALL_ROOT}/generated")
if(EXISTS "${PROJECT_SOURCE_DIR}/data/gui.ini")
  list(APPEND install_root_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
    "${PROJECT_SOURCE_DIR}/data/gui.ini" "${OV3D_INSTALL_ROOT}/gui.ini")
endif()
add_custom_target(install_root ${install_root_commands} VERBATIM)
add_dependencies(ov3d install_root ov3d_flatfile)
foreach(art skin_art icon_sheets)
  if(TARGET ${art})
    add_dependencies(ov3d ${art})
  endif()
endforeach()
