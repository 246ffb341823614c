# SPDX-FileCopyrightText: 2026 Velt autostart developers
# SPDX-License-Identifier: BSD-3-Clause

# Finds the Velt desktop's own libraries and programs, and decides for each whether this
# build makes a stand-in for it. Included from the top folder, so that the imported
# targets it makes are seen by every folder.
#
# Each library is used through one name, whether found or built here:
#   Velt::Core     libveltcore     pkg-config "veltcore",    CMake package VeltCore
#   Velt::UiAux    libveltuiaux    pkg-config "veltuiaux",   CMake package VeltUiAux
#   Velt::UiExtra  libveltuiextra  pkg-config "veltuiextra", CMake package VeltUiExtra
# and each program by its name on the PATH: velt-open, quen-kcm-open.
#
# Sets VELT_STANDIN_<NAME> (CORE, UIAUX, UIEXTRA, VELT_OPEN, QUEN_KCM_OPEN) to ON for each
# part this build makes.

set(VELT_PLATFORM_STANDINS AUTO CACHE STRING
    "Build and install stand-ins for the Velt desktop's own libraries and programs: AUTO (for the parts not found), ON (always) or OFF (never)")
set_property(CACHE VELT_PLATFORM_STANDINS PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${VELT_PLATFORM_STANDINS}" _velt_standins)
if(NOT _velt_standins MATCHES "^(AUTO|ON|OFF)$")
    message(FATAL_ERROR "VELT_PLATFORM_STANDINS must be AUTO, ON or OFF, not \"${VELT_PLATFORM_STANDINS}\"")
endif()

set(_velt_missing)

function(_velt_find_platform_library var package module target)
    set(VELT_STANDIN_${var} ON PARENT_SCOPE)
    if(_velt_standins STREQUAL "ON")
        return()
    endif()
    find_package(${package} CONFIG QUIET)
    if(${package}_FOUND AND TARGET ${target})
        message(STATUS "Velt platform: ${target} from the CMake package ${package} (${${package}_DIR})")
        set(VELT_STANDIN_${var} OFF PARENT_SCOPE)
        return()
    endif()
    pkg_check_modules(${package} QUIET IMPORTED_TARGET GLOBAL ${module})
    if(${package}_FOUND)
        message(STATUS "Velt platform: ${target} from pkg-config \"${module}\" (${${package}_LIBDIR})")
        add_library(${target} INTERFACE IMPORTED GLOBAL)
        set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::${package})
        set(VELT_STANDIN_${var} OFF PARENT_SCOPE)
        return()
    endif()
    set(_velt_missing ${_velt_missing} "lib${module} (pkg-config \"${module}\" or CMake package ${package})" PARENT_SCOPE)
endfunction()

function(_velt_find_platform_program var program)
    set(VELT_STANDIN_${var} ON PARENT_SCOPE)
    if(_velt_standins STREQUAL "ON")
        return()
    endif()
    find_program(VELT_PROGRAM_${var} ${program} NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
    if(VELT_PROGRAM_${var})
        message(STATUS "Velt platform: ${program} at ${VELT_PROGRAM_${var}}")
        set(VELT_STANDIN_${var} OFF PARENT_SCOPE)
        return()
    endif()
    set(_velt_missing ${_velt_missing} "${program} (on the PATH)" PARENT_SCOPE)
endfunction()

_velt_find_platform_library(CORE VeltCore veltcore Velt::Core)
_velt_find_platform_library(UIAUX VeltUiAux veltuiaux Velt::UiAux)
_velt_find_platform_library(UIEXTRA VeltUiExtra veltuiextra Velt::UiExtra)
_velt_find_platform_program(VELT_OPEN velt-open)
_velt_find_platform_program(QUEN_KCM_OPEN quen-kcm-open)

if(_velt_standins STREQUAL "OFF" AND _velt_missing)
    list(JOIN _velt_missing "\n  " _velt_missing_text)
    message(FATAL_ERROR "VELT_PLATFORM_STANDINS is OFF, but these parts of the Velt desktop were not found:\n  ${_velt_missing_text}\n"
        "Point CMAKE_PREFIX_PATH, PKG_CONFIG_PATH or PATH at them, or let this build make stand-ins (AUTO).")
endif()
if(_velt_missing)
    list(JOIN _velt_missing ", " _velt_missing_text)
    message(STATUS "Velt platform: building stand-ins for ${_velt_missing_text}")
endif()
