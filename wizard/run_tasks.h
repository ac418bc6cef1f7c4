// The run tasks of the final page (kvpack --run): the programs started once the user leaves the
// page with their boxes ticked.
#pragma once

#include "common/run_report.h"

// Starts, in order, each run task whose box was shown and left ticked and whose program the
// package names (KVRUNTASKnV, nS and nP, runtime/zudada.h): the program below the destination
// folder with its arguments, the destination folder current, through the shell as a double-click
// starts it (a document opens in its program, a program that asks for elevation asks), without
// waiting for it. A program that cannot be started is told of in one message; the exit code does
// not change. Nothing starts in a silent run or when declined (the final page's Cancel command).
void StartRunTasks(const RunReport& report, bool declined);
