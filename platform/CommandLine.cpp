/*
 * Returns false for every command line and leaves exitCode as the caller set it.
 */
#include "CommandLine.h"

bool AnswerCommandLine(int, char **, int &)
{
    return false;
}
