/* The macro-language grammar. Every semantic value is one pointer or one number; each list or
   macro value is held by exactly one stack entry, so an abandoned parse frees it exactly once
   through the destructors below. */

%define api.prefix {P_}
%define api.token.prefix {TOK_}

%code requires {
#include <cstdint>
#include <deque>

struct VECTOR;
class MACRO;
class COMPOSITE;
}

%code provides {
int P_parseFile();
}

%code {
#include <cstdlib>
#include <exception>
#include <memory>

#include "tapwright/building_actions.h"
#include "tapwright/macro.h"
#include "tapwright/macro_scanner.h"

namespace {

// An error thrown by a building action cannot unwind through the generated parser, which would
// lose its stack; the action parks it here, aborts the parse and P_parseFile throws it again.
std::exception_ptr pendingError;

template <class Action>
bool guarded(Action action) {
    try {
        action();
        return true;
    } catch (...) {
        pendingError = std::current_exception();
        return false;
    }
}

int P_lex() {
    const int kind = P_nextToken();
    if (kind == TOK_NUMBER) {
        P_lval.number = tokenValue.number;
    } else if (kind == TOK_WORD || kind == TOK_BASED) {
        P_lval.text = tokenValue.text;
    }
    return kind;
}

// The report always names the failure "parse error", whatever the generated parser calls it.
void P_error(const char*) { P_reportError("parse error"); }

}  // namespace
}

%union {
    char* text;
    std::int32_t number;
    std::deque<VECTOR>* vectors;
    COMPOSITE* composite;
    MACRO* macro;
}

%token PRIMITIVE COMPOSITE
%token <text> WORD BASED
%token <number> NUMBER
%type <vectors> vector_list
%type <composite> call_list composite_def
%type <macro> primitive_def macro_def

%destructor { std::free($$); } <text>
%destructor { delete $$; } <vectors> <composite> <macro>

%start macro_file

%%

macro_file
    : macro_list
    ;

macro_list
    : %empty
    | macro_list macro_def {
          MACRO* macro = $2;
          if (!guarded([&] { P_addMacro(macro); })) {
              delete macro;
              YYABORT;
          }
      }
    ;

macro_def
    : primitive_def { $$ = $1; }
    | composite_def { $$ = $1; }
    ;

primitive_def
    : PRIMITIVE WORD WORD WORD vector_list {
          const std::unique_ptr<std::deque<VECTOR>> vectors($5);
          const bool built = guarded([&] { $$ = P_buildPrimitive($2, $3, $4, *vectors); });
          std::free($2);
          std::free($3);
          std::free($4);
          if (!built) {
              YYABORT;
          }
      }
    ;

composite_def
    : COMPOSITE WORD WORD WORD call_list {
          COMPOSITE* composite = $5;
          const bool built = guarded([&] { $$ = P_defineComposite($2, $3, $4, composite); });
          std::free($2);
          std::free($3);
          std::free($4);
          if (!built) {
              delete composite;
              YYABORT;
          }
      }
    ;

call_list
    : WORD NUMBER {
          /* The new composite bears the name of the definition, three values down the stack. */
          const bool built = guarded([&] { $$ = P_buildComposite(nullptr, $1, $2, $<text>-2); });
          std::free($1);
          if (!built) {
              YYABORT;
          }
      }
    | call_list WORD NUMBER {
          const bool built = guarded([&] { $$ = P_buildComposite($1, $2, $3, nullptr); });
          std::free($2);
          if (!built) {
              YYABORT;
          }
      }
    ;

vector_list
    : WORD {
          const bool built = guarded([&] { $$ = P_buildVector(nullptr, $1); });
          std::free($1);
          if (!built) {
              YYABORT;
          }
      }
    | vector_list WORD {
          std::deque<VECTOR>* list = $1;
          const bool built = guarded([&] { $$ = P_buildVector(list, $2); });
          std::free($2);
          if (!built) {
              delete list;
              YYABORT;
          }
      }
    ;

%%

int P_parseFile() {
    pendingError = nullptr;
    const int result = P_parse();
    if (pendingError) {
        std::exception_ptr error = pendingError;
        pendingError = nullptr;
        std::rethrow_exception(error);
    }
    return result;
}
