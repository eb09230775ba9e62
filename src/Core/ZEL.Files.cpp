/*
 * Two POSIX path helpers: recursive creation of owner-only folders, and following of symbolic
 * links on a path's last part.
 */
#include "ZEL.Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace ZEL::Files {

bool MakePrivateFolders(const std::string& APath) {
  if (APath.empty()) return false;
  struct stat st {};
  if (::stat(APath.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    // An existing non-folder fails with ENOTDIR.
    errno = ENOTDIR;
    return false;
  }
  std::string parent = APath;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const std::size_t slash = parent.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakePrivateFolders(parent.substr(0, slash)))
    return false;
  // EEXIST also counts as success, for a folder that appeared after the stat.
  return ::mkdir(APath.c_str(), 0700) == 0 || errno == EEXIST;
}

std::optional<std::string> FollowLinks(const std::string& APath) {
  std::string path = APath;
  // As many links as the system itself follows before it gives up.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A failing lstat, such as a missing target, returns the path as it stands.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    // A result filling the whole buffer may have been cut short.
    if (static_cast<std::size_t>(n) >= target.size()) {
      errno = ENAMETOOLONG;
      return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(n));
    if (target.empty()) {
      errno = ENOENT;
      return std::nullopt;
    }
    const std::size_t slash = path.find_last_of('/');
    // A relative target is joined to the link's own folder, so "/a/b/l" pointing to "c" becomes
    // "/a/b/c".
    path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  errno = ELOOP;
  return std::nullopt;
}

}  // namespace ZEL::Files
