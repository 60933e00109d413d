#pragma once

#include <iosfwd>

// Answers --version and --help before any window exists. True when the program should end at
// once, with exitCode; every other argument is ignored.
bool AnswerCommandLine(int argc, char **argv, int &exitCode);

// The same, writing the answer to out instead of the standard output.
bool AnswerCommandLine(int argc, char **argv, int &exitCode, std::ostream &out);
