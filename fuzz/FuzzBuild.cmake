# Compiler settings of the fuzzing build (clang), included before the libraries are defined.

# Coverage for the fuzzer everywhere; the fuzzer's own main is linked into the targets only.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# clang 14 in C++20 mode instantiates the destructors of qpdf's JSON node classes, which are
# defaulted inside the still incomplete JSON class, and fails on std::vector<JSON>. The same
# header with empty destructor bodies, which are compiled once JSON is complete, is put first
# on the include path of this build.
find_file(ORV_QPDF_JSON_HEADER qpdf/JSON.hh REQUIRED)
file(READ ${ORV_QPDF_JSON_HEADER} json_header)
string(REGEX REPLACE "virtual ~(JSON_[a-z]+)\\(\\) = default;" "virtual ~\\1() {}" json_header
       "${json_header}")
file(WRITE ${CMAKE_BINARY_DIR}/qpdf-clang14/qpdf/JSON.hh "${json_header}")
include_directories(BEFORE SYSTEM ${CMAKE_BINARY_DIR}/qpdf-clang14)
