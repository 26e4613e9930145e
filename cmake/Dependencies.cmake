# Every library comes from Debian packages; none of them is downloaded.
find_package(Qt6 6.2 REQUIRED COMPONENTS Core Gui Widgets Test Svg LinguistTools)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

find_package(PkgConfig REQUIRED)
pkg_check_modules(SANE REQUIRED IMPORTED_TARGET sane-backends)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
find_package(SQLite3 REQUIRED)
find_package(Threads REQUIRED)

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(vkd::freeimage INTERFACE IMPORTED)
target_include_directories(vkd::freeimage INTERFACE ${FREEIMAGE_INCLUDE_DIR})
target_link_libraries(vkd::freeimage INTERFACE ${FREEIMAGE_LIBRARY})

# Debian ships OpenCV's core/imgproc/imgcodecs as separate -dev packages without a CMake config.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(vkd::opencv INTERFACE IMPORTED)
target_include_directories(vkd::opencv INTERFACE ${OPENCV_INCLUDE_DIR})
foreach(module core imgproc imgcodecs)
    find_library(OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
    target_link_libraries(vkd::opencv INTERFACE ${OPENCV_${module}_LIBRARY})
endforeach()

find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
