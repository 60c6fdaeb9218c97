# Debian's three small OpenCV packages (core, imgproc, imgcodecs) ship no CMake config file.
# Prefer a config when one exists, otherwise find the libraries and the opencv4 include folder.
find_package(OpenCV CONFIG QUIET COMPONENTS core imgproc imgcodecs)
if(OpenCV_FOUND)
    if(NOT TARGET OpenCV::OpenCV)
        add_library(OpenCV::OpenCV INTERFACE IMPORTED)
        target_link_libraries(OpenCV::OpenCV INTERFACE ${OpenCV_LIBS})
        target_include_directories(OpenCV::OpenCV INTERFACE ${OpenCV_INCLUDE_DIRS})
    endif()
    return()
endif()

find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
find_library(OpenCV_core_LIBRARY opencv_core)
find_library(OpenCV_imgproc_LIBRARY opencv_imgproc)
find_library(OpenCV_imgcodecs_LIBRARY opencv_imgcodecs)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCV REQUIRED_VARS OpenCV_INCLUDE_DIR OpenCV_core_LIBRARY
                                  OpenCV_imgproc_LIBRARY OpenCV_imgcodecs_LIBRARY)
if(OpenCV_FOUND AND NOT TARGET OpenCV::OpenCV)
    set(OpenCV_INCLUDE_DIRS ${OpenCV_INCLUDE_DIR})
    set(OpenCV_LIBS ${OpenCV_core_LIBRARY} ${OpenCV_imgproc_LIBRARY} ${OpenCV_imgcodecs_LIBRARY})
    add_library(OpenCV::OpenCV INTERFACE IMPORTED)
    target_link_libraries(OpenCV::OpenCV INTERFACE ${OpenCV_LIBS})
    target_include_directories(OpenCV::OpenCV INTERFACE ${OpenCV_INCLUDE_DIR})
endif()
mark_as_advanced(OpenCV_INCLUDE_DIR OpenCV_core_LIBRARY OpenCV_imgproc_LIBRARY OpenCV_imgcodecs_LIBRARY)
