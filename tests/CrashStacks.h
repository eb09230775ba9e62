#pragma once
// A test program that dies on a fatal signal (a fault, or glibc's abort of a damaged heap)
// leaves the stack of every thread in its test's output: gdb attaches and prints them, else
// the crashing thread's own stack is printed. The program then dies of the same signal, or
// under a sanitizer its handler reports next.

namespace ZEL::Test {

// Once, at the start of the test entry, before any thread runs. Nothing in the child of a
// death test (whose death is the point), recognised by its argument list.
void InstallCrashStacks(int AArgc, char** AArgv);

}  // namespace ZEL::Test
