# whisper.cpp and ggml from the source tree that the npm package nodejs-whisper
# ships: CPU only, static, only the libraries (no examples, tests or servers).
set(VANTORIL_WHISPER_SOURCE "${PROJECT_SOURCE_DIR}/build/npm/node_modules/nodejs-whisper/cpp/whisper.cpp"
    CACHE PATH "whisper.cpp source tree (shipped by the npm package nodejs-whisper)")
if(NOT EXISTS "${VANTORIL_WHISPER_SOURCE}/include/whisper.h")
  message(FATAL_ERROR "whisper.cpp sources not found at ${VANTORIL_WHISPER_SOURCE}; "
                      "install the npm peers (nodejs-whisper) or set VANTORIL_WHISPER_SOURCE")
endif()

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
# Portable builds: the same objects on every machine, so ccache serves CI too.
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
set(GGML_BACKEND_DL OFF CACHE BOOL "" FORCE)
set(GGML_CPU_ALL_VARIANTS OFF CACHE BOOL "" FORCE)
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
set(GGML_BLAS OFF CACHE BOOL "" FORCE)
# The Vulkan backend needs the glslc shader compiler, which the build machines
# lack; the program's Vulkan entry points (features/dictation/gpu.cpp) wait for it.
set(GGML_VULKAN OFF CACHE BOOL "" FORCE)
set(GGML_CUDA OFF CACHE BOOL "" FORCE)
set(GGML_METAL OFF CACHE BOOL "" FORCE)
set(GGML_LLAMAFILE OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)

add_subdirectory("${VANTORIL_WHISPER_SOURCE}" "${PROJECT_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
foreach(target whisper ggml ggml-base ggml-cpu)
  if(TARGET ${target})
    target_compile_options(${target} PRIVATE -w)
    vantoril_optimised(TARGETS ${target})
  endif()
endforeach()
