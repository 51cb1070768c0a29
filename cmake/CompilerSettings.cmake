set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

add_compile_options(-Wall -Wextra)

# The project's own checks make every warning an error; a packager's or user's build, with whatever
# compiler and flags they bring, should not stop at a warning that compiler version alone raises.
option(TARVEL_WERROR "Treat every compiler warning as an error" OFF)
if(TARVEL_WERROR)
  add_compile_options(-Werror)
endif()

option(TARVEL_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TARVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# libFuzzer, with AddressSanitizer and UndefinedBehaviorSanitizer, for the fuzz targets. Everything is
# instrumented for coverage; only the fuzz targets link libFuzzer's main.
option(TARVEL_FUZZ "Build the fuzz targets (needs clang)" OFF)
if(TARVEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TARVEL_FUZZ needs clang: configure with CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# tarvel-cli carries its own copy of the C++ runtime. Loading the shared libstdc++ took 0.5 to 1 ms of a
# run's 1.5 to 2.5 ms of start-up on the project's test machines: a script that runs the program once a
# file, or a trim that shares its blocks and copies nothing, pays it every time. The window links Qt,
# which brings the shared runtime anyway, and keeps it. A packager who must link it shared turns this off.
option(TARVEL_STATIC_CXX_RUNTIME "Link the C++ runtime into tarvel-cli" ON)
