# Compiles one snippet that uses ravczip.hpp (syntax only) and checks the
# outcome: with EXPECT set, the compiler must refuse it with a message that
# matches EXPECT; without, it must accept it (the control that shows a
# refusal comes from the call under test, not from a broken snippet).
#   cmake -DCXX=... -DINCLUDE=... -DSTATEMENT=... [-DEXPECT=regex] -DWORK=dir -P expect_compile.cmake
set(source "${WORK}/snippet.cpp")
file(WRITE "${source}" "#include <ravczip.hpp>\n#include <string_view>\n#include <system_error>\n#include <vector>\n\n"
  "void use(ravczip::Archive& archive) {\n    std::error_code ec;\n    char buffer[8] = {'a', 'b', 0, 'c', 'd', 'e', 'f', 'g'};\n"
  "    (void)ec;\n    (void)buffer;\n    ${STATEMENT};\n}\n")
execute_process(
  COMMAND "${CXX}" -std=c++17 -fsyntax-only -Wall -Wextra -Wpedantic -Werror "-I${INCLUDE}" "${source}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(DEFINED EXPECT)
  if(status EQUAL 0)
    message(FATAL_ERROR "compiled, but must be refused: ${STATEMENT}")
  endif()
  if(NOT out MATCHES "${EXPECT}")
    message(FATAL_ERROR "refused without the expected message /${EXPECT}/:\n${out}")
  endif()
  message(STATUS "refused as expected: ${STATEMENT}")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "the control must compile: ${STATEMENT}\n${out}")
endif()
