# The public libraries: one shared and one static library made of the objects
# of every component, exporting only what the public header marks.
get_property(SONMORA_COMPONENTS GLOBAL PROPERTY SONMORA_COMPONENTS)
set(SONMORA_OBJECTS "")
foreach(component IN LISTS SONMORA_COMPONENTS)
  list(APPEND SONMORA_OBJECTS $<TARGET_OBJECTS:${component}>)
endforeach()

foreach(kind SHARED STATIC)
  string(TOLOWER ${kind} suffix)
  set(target sonmora_${suffix})
  add_library(${target} ${kind} ${SONMORA_OBJECTS})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME sonmora LINKER_LANGUAGE CXX)
  target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
      $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # For the static archive CMake carries this into the link interface (link
  # only): its consumers need it too.
  target_link_libraries(${target} PRIVATE Threads::Threads)
endforeach()
set_target_properties(sonmora_shared PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_link_options(sonmora_shared PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/sonmora.map)
set_property(TARGET sonmora_shared APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/sonmora.map)
set_target_properties(sonmora_shared PROPERTIES EXPORT_NAME sonmora)
set_target_properties(sonmora_static PROPERTIES EXPORT_NAME sonmora_static)
if(NOT SONMORA_SANITIZE)
  # Sanitizer runtimes are resolved from the executable, not the library.
  target_link_options(sonmora_shared PRIVATE -Wl,--no-undefined)
endif()
add_library(sonmora::sonmora ALIAS sonmora_shared)
add_library(sonmora::sonmora_static ALIAS sonmora_static)

install(TARGETS sonmora_shared sonmora_static EXPORT sonmoraTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT sonmoraTargets NAMESPACE sonmora::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/sonmora)

include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/sonmoraConfig.cmake.in
    ${PROJECT_BINARY_DIR}/sonmoraConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/sonmora)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sonmoraConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/sonmoraConfig.cmake
              ${PROJECT_BINARY_DIR}/sonmoraConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/sonmora)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE DESTINATION ${CMAKE_INSTALL_DOCDIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/sonmora.pc.in ${PROJECT_BINARY_DIR}/sonmora.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sonmora.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
