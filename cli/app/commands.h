// The program's commands; each returns the exit status or throws CliError.
#pragma once

#include "app/command_line.h"

int RunClean(const Invocation& inv);
int RunCapture(const Invocation& inv);
int RunPrint(const Invocation& inv);
int RunRules();
int RunDemo(const Invocation& inv);
int RunVersion(const Invocation& inv);
