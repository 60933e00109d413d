#pragma once

// Answers --version and --help before any window exists. True when the program should end at
// once, with exitCode; every other argument is ignored.
bool AnswerCommandLine(int argc, char **argv, int &exitCode);
