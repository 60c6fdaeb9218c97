# Debian's three small OpenCV packages (core, imgproc, imgcodecs) ship no CMake config file.
# Prefer a config when one exists, otherwise find the libraries and the opencv4 include folder.
#
# Two targets: OpenCV::OpenCV (the matrices: core and imgproc) and OpenCV::ImgCodecs (the picture-file
# codecs, which pull in well over a hundred shared libraries and so are linked only by a private module
# loaded on first use).
find_package(OpenCV CONFIG QUIET COMPONENTS core imgproc imgcodecs)
if(OpenCV_FOUND)
    if(NOT TARGET OpenCV::OpenCV)
        add_library(OpenCV::OpenCV INTERFACE IMPORTED)
        target_link_libraries(OpenCV::OpenCV INTERFACE opencv_core opencv_imgproc)
        target_include_directories(OpenCV::OpenCV INTERFACE ${OpenCV_INCLUDE_DIRS})
        add_library(OpenCV::ImgCodecs INTERFACE IMPORTED)
        target_link_libraries(OpenCV::ImgCodecs INTERFACE opencv_imgcodecs OpenCV::OpenCV)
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
    target_link_libraries(OpenCV::OpenCV INTERFACE ${OpenCV_core_LIBRARY} ${OpenCV_imgproc_LIBRARY})
    target_include_directories(OpenCV::OpenCV INTERFACE ${OpenCV_INCLUDE_DIR})
    add_library(OpenCV::ImgCodecs INTERFACE IMPORTED)
    target_link_libraries(OpenCV::ImgCodecs INTERFACE ${OpenCV_imgcodecs_LIBRARY} OpenCV::OpenCV)
endif()
mark_as_advanced(OpenCV_INCLUDE_DIR OpenCV_core_LIBRARY OpenCV_imgproc_LIBRARY OpenCV_imgcodecs_LIBRARY)
