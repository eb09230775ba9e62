#pragma once
// File-system steps shared by the settings file and the log: what the client makes for its
// user is readable by that user alone.

#include <optional>
#include <string>

namespace ZEL::Files {

// Makes APath and its missing parents, each new folder 0700; folders that exist keep their
// mode. False when a part is not a folder or cannot be made (errno says why).
bool MakePrivateFolders(const std::string& APath);

// The path that APath names once every symbolic link on its last part is followed (a relative
// link is read from its own folder); APath itself when it is no link. The target need not
// exist. Nothing, with errno set, when a link cannot be read or the chain is too long (ELOOP).
std::optional<std::string> FollowLinks(const std::string& APath);

}  // namespace ZEL::Files
