// Test support for the control-file language of the estimation program: a
// cleaned control text on channel 4, the output file and the screen captured,
// the body run as a program so that a fatal end gives its status.
#pragma once

#include <functional>
#include <string>

#include "common/channels.h"
#include "common/runend.h"

namespace kez::testutil {

struct CtlRun {
  int status = 0;
  std::string file;    // channel 8
  std::string screen;  // channel 6
};

// Runs body with `text` (lines ending in '\n') as the cleaned control text.
inline CtlRun runctl(const std::string& text, const std::function<void()>& body) {
  CtlRun r;
  r.status = runprogram([&] {
    attachinput(chctl, text);
    attachoutput(chout, &r.file);
    attachoutput(chscreen, &r.screen);
    body();
    return 0;
  });
  resetstdchannels();
  return r;
}

// The echo of a control line with a caret under column col.
inline std::string echo(const std::string& line, int col) {
  return "\n" + line + "\n" + std::string(static_cast<std::size_t>(col - 1), ' ') + "^\n";
}

// The statement summary that ends a run on an unknown statement.
inline const std::string stmtsummary =
    "\n"
    "The correct syntax is as follows.\n"
    "\n"
    "   option ...\n"
    "   dsn = ...\n"
    "\n"
    "   define regressor set ...\n"
    "   define parameter ...\n"
    "   define vector ...\n"
    "   define matrix ...\n"
    "   define spline ...\n"
    "   define normal distribution; ...\n"
    "   define arma(p,q) distribution; ...\n"
    "   define car(1) distribution; ...\n"
    "   define finite mixture distribution; ...\n"
    "\n"
    "   continuous model; ...\n"
    "   tobit model; ...\n"
    "   logit model; ...\n"
    "   ordered logit model; ...\n"
    "   multinomial logit model; ...\n"
    "   probit model; ...\n"
    "   ordered probit model; ...\n"
    "   multinomial probit model; ...\n"
    "   hazard model; ...\n"
    "   binomial model; ...\n"
    "   negative binomial model; ...\n"
    "   Poisson model; ...\n"
    "\n"
    "   starting values; ...\n";

}  // namespace kez::testutil
