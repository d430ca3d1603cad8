# vizmo_embed_version(<target> DESCRIPTION <text> [COMMENTS <text>]
#                     [INTERNAL_NAME <name>] [ORIGINAL_FILENAME <name>])
#
# Gives an executable or shared library its version block: a version resource
# on Windows, elsewhere a small block of text in a section of its own that
# VersionInfo (link/VersionInfo.h) finds in the file. Both carry the
# project's version, the product name and the target's own names.
include_guard(GLOBAL)

set(VIZMO_COMPANY_NAME "The Vizmo developers" CACHE STRING "Company name in version blocks")
set(VIZMO_LEGAL_COPYRIGHT "Copyright (C) The Vizmo developers" CACHE STRING
    "Copyright text in version blocks")
set(VIZMO_LEGAL_TRADEMARKS "" CACHE STRING "Trademark text in version blocks")

# Texts go into C string literals and resource scripts: escape what would end
# them and keep each value on one line.
function(_vizmo_version_escape out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REGEX REPLACE "[\r\n]+" " " value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(vizmo_embed_version target)
  cmake_parse_arguments(ARG "" "DESCRIPTION;COMMENTS;INTERNAL_NAME;ORIGINAL_FILENAME" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(NOT ARG_INTERNAL_NAME)
    set(ARG_INTERNAL_NAME ${output_name})
  endif()
  set(VB_FILETYPE VFT_DLL)
  if(type STREQUAL "EXECUTABLE")
    set(VB_FILETYPE VFT_APP)
  endif()
  if(NOT ARG_ORIGINAL_FILENAME)
    if(type STREQUAL "EXECUTABLE")
      set(ARG_ORIGINAL_FILENAME "${output_name}${CMAKE_EXECUTABLE_SUFFIX}")
    else()
      set(ARG_ORIGINAL_FILENAME
          "${CMAKE_SHARED_LIBRARY_PREFIX}${output_name}${CMAKE_SHARED_LIBRARY_SUFFIX}")
    endif()
  endif()

  set(VIZMO_PRODUCT_NAME "Vizmo")
  foreach(field COMPANY_NAME LEGAL_COPYRIGHT LEGAL_TRADEMARKS PRODUCT_NAME)
    _vizmo_version_escape(VB_${field} "${VIZMO_${field}}")
  endforeach()
  _vizmo_version_escape(VB_DESCRIPTION "${ARG_DESCRIPTION}")
  _vizmo_version_escape(VB_COMMENTS "${ARG_COMMENTS}")
  _vizmo_version_escape(VB_INTERNAL_NAME "${ARG_INTERNAL_NAME}")
  _vizmo_version_escape(VB_ORIGINAL_FILENAME "${ARG_ORIGINAL_FILENAME}")
  set(VB_VERSION "${PROJECT_VERSION}")
  set(VB_VERSION_MAJOR "${PROJECT_VERSION_MAJOR}")
  set(VB_VERSION_MINOR "${PROJECT_VERSION_MINOR}")
  set(VB_VERSION_PATCH "${PROJECT_VERSION_PATCH}")
  if(VB_VERSION_PATCH STREQUAL "")
    set(VB_VERSION_PATCH 0)
  endif()
  string(MAKE_C_IDENTIFIER "${target}" VB_ID)

  set(generated "${CMAKE_CURRENT_BINARY_DIR}/version/${target}")
  if(WIN32)
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionResource.rc.in" "${generated}.rc" @ONLY)
    target_sources(${target} PRIVATE "${generated}.rc")
  else()
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionBlock.cpp.in" "${generated}.cpp" @ONLY)
    target_sources(${target} PRIVATE "${generated}.cpp")
  endif()
endfunction()
