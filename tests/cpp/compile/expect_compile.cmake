# Compiles one snippet that uses ravczip.hpp (syntax only) and checks the
# outcome: with EXPECT set, the compiler must refuse it with a message that
# matches EXPECT; without, it must accept it (the control that shows a
# refusal comes from the call under test, not from a broken snippet).
# Without STATEMENT the snippet only includes the header. STD is the
# language standard (c++17 unless given); ERRORS, when given, is the number
# of errors the refusal must have, so that one clear message is not buried
# under the cascade it was meant to replace.
#   cmake -DCXX=... -DINCLUDE=... [-DSTATEMENT=...] [-DSTD=c++14] [-DEXPECT=regex [-DERRORS=n]]
#         -DWORK=dir -P expect_compile.cmake
set(source "${WORK}/snippet.cpp")
if(NOT DEFINED STD)
  set(STD c++17)
endif()
if(DEFINED STATEMENT)
  file(WRITE "${source}" "#include <ravczip.hpp>\n#include <string_view>\n#include <system_error>\n#include <vector>\n\n"
    "void use(ravczip::Archive& archive) {\n    std::error_code ec;\n    char buffer[8] = {'a', 'b', 0, 'c', 'd', 'e', 'f', 'g'};\n"
    "    (void)ec;\n    (void)buffer;\n    ${STATEMENT};\n}\n")
  set(what "${STATEMENT}")
else()
  file(WRITE "${source}" "#include <ravczip.hpp>\n")
  set(what "#include <ravczip.hpp> with -std=${STD}")
endif()
execute_process(
  COMMAND "${CXX}" -std=${STD} -fsyntax-only -Wall -Wextra -Wpedantic -Werror "-I${INCLUDE}" "${source}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(DEFINED EXPECT)
  if(status EQUAL 0)
    message(FATAL_ERROR "compiled, but must be refused: ${what}")
  endif()
  if(NOT out MATCHES "${EXPECT}")
    message(FATAL_ERROR "refused without the expected message /${EXPECT}/:\n${out}")
  endif()
  if(DEFINED ERRORS)
    # gcc and clang both start each diagnostic with "file:line:column: error:".
    string(REGEX MATCHALL "[^\n]*:[0-9]+:[0-9]+: (fatal )?error:" found "${out}")
    list(LENGTH found count)
    if(NOT count EQUAL ERRORS)
      message(FATAL_ERROR "refused with ${count} errors, expected ${ERRORS}:\n${out}")
    endif()
  endif()
  message(STATUS "refused as expected: ${what}")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "the control must compile: ${what}\n${out}")
endif()
