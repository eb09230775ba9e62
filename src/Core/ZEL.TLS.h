#pragma once
// OpenSSL for the whole process, set up once before any thread uses it.

namespace ZEL::TLS {

// First thing in main, before any thread starts. OpenSSL's exit clean-up (an atexit handler
// unless told otherwise) frees the state of every thread that used it, from the exiting
// thread. A thread that used TLS and is ending meanwhile (a pool thread after its request,
// the broker's network thread) frees its own state at the same moment: a double free that
// damages the heap at exit. Joining every such thread first cannot be had: a pool thread
// counts as finished for Qt before its thread-local state is freed. So the clean-up is left
// out; the end of the process returns that memory anyway. False when OpenSSL refused.
bool InitForProcess();

}  // namespace ZEL::TLS
