#pragma once
// One client per settings folder: a second one would share the broker's client id (each
// throwing the other off the broker) and write the same settings and log files.

#include <memory>
#include <string>

class QLockFile;

namespace ZEL::App::Instance {

inline constexpr const char* AlreadyRunningText =
    "Tarvelo Systems is already running for this user. Please use the window that is open.";
inline constexpr const char* UnguardedText =
    "Tarvelo Systems cannot make its lock file, so a second window started for this user would not be kept "
    "out. Please keep to this one.";

// The lock file, next to the settings file.
std::string LockFilePath();

// The lock taken where the settings folder takes no file (read-only or full): in the user's
// runtime folder, named after the settings folder's canonical path; empty when the user has
// no runtime folder.
std::string RuntimeLockPath();

// A lock file that names no owner is taken over once it has not changed for this long.
inline constexpr long long UnreadableLockAgeMs = 5000;

// Takes the lock of the settings folder (the folder made when missing, 0700; the lock file
// 0600); none when a running client holds it, or holds the runtime lock. A lock left behind by
// a client that crashed is taken over, and so is one whose owner cannot be read once it is
// older than UnreadableLockAgeMs. Where the settings folder takes no lock file, the runtime
// lock is taken in its place (an Error line says so). Where neither can be made, the object
// comes back unlocked, an Error line says that a second client cannot be kept out, and the
// client runs without a lock (TellUnguarded).
std::unique_ptr<QLockFile> TakeLock();

// The second client's end: tells the user (stderr and a message box) and returns once the
// box is closed or the program is told to end; the program's result.
int TellAlreadyRunning();

// Tells the user once that a second client cannot be kept out: on stderr at once, and in a
// message box over the start-up window once that window is shown (call it before), which
// moves over a newer window opened while it is up.
void TellUnguarded();

}  // namespace ZEL::App::Instance
