// Whether a folder lies on a file system whose changes the kernel may not report: network
// file systems (NFS, SMB/CIFS, 9p, AFS, Ceph, ...) and FUSE, where another machine or the
// file system's own process changes files unseen. Such folders are walked on a timer.
#pragma once

#include <string>

namespace daradiv::watch {

// True for a remote or FUSE file system; false when it is local or cannot be told (the
// caller then tries to watch it, and a refused watch is handled as such).
bool IsRemoteFileSystem(const std::string& folder);

}  // namespace daradiv::watch
