# The Windows build: the platform layer (src/platform, its Windows units under win/), its tests,
# and the program that checks our substitutes of Windows functions against the system's own
# (tests/winapi). The rest of the tool needs Qt, libcurl, libarchive and libsodium built for
# Windows, which this build does not have (README.md, "Windows").
# Configured with the toolchain file cmake/mingw-w64-x86_64.cmake; tests run under wine64.

set(platform_dir ${PROJECT_SOURCE_DIR}/src/platform)
file(GLOB platform_win_sources CONFIGURE_DEPENDS ${platform_dir}/win/*.cpp ${platform_dir}/win/*.h)
# Units whose code is the same on every system.
set(platform_shared_sources ${platform_dir}/IniFile.cpp ${platform_dir}/FileNames.cpp)
add_library(qxplatform STATIC ${platform_win_sources} ${platform_shared_sources})
target_include_directories(qxplatform PUBLIC ${PROJECT_SOURCE_DIR}/src)
# Windows 7 and later; the wide-character API throughout.
target_compile_definitions(qxplatform PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                             _WIN32_WINNT=0x0601)
target_link_libraries(qxplatform PUBLIC advapi32 crypt32 version user32)

if(NOT QX_BUILD_TESTS)
  return()
endif()
enable_testing()

# GoogleTest from Debian's source package, built with the same compiler.
set(QX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest source (Debian: googletest)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QX_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The platform tests that mean the same on both systems, and those of the Windows units.
set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
set(platform_test_sources
    ${tests_dir}/platform/IniFileTest.cpp
    ${tests_dir}/platform/NamedEventTest.cpp
    ${tests_dir}/platform/PeVersionTest.cpp)
file(GLOB platform_win_test_sources CONFIGURE_DEPENDS ${tests_dir}/platform/win/*.cpp)
add_executable(test_platform ${platform_test_sources} ${platform_win_test_sources})
target_include_directories(test_platform PRIVATE ${tests_dir} ${tests_dir}/platform)
target_compile_definitions(test_platform PRIVATE QX_FIXTURES_DIR="${tests_dir}/fixtures")
target_link_libraries(test_platform PRIVATE qxplatform GTest::gtest shell32)
# One test for the whole program: every start of wine costs a second or so.
add_test(NAME platform.windows COMMAND test_platform)

add_subdirectory(${tests_dir}/winapi ${CMAKE_BINARY_DIR}/winapi)
