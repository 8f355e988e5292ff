#include "daradiv/watch/folder_kind.h"

#include <sys/vfs.h>

#include <cstdint>

namespace daradiv::watch {
namespace {

// statfs f_type values (linux/magic.h and the file systems' own sources).
constexpr uint32_t kRemoteTypes[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x65735546,  // FUSE
    0x01021997,  // 9p (v9fs)
    0x5346414F,  // AFS (OpenAFS)
    0x6B414653,  // AFS (kAFS)
    0x00C36400,  // Ceph
    0x564C,      // NCP
    0x47504653,  // GPFS
    0x0BD00BD0,  // Lustre
    0x013111A8,  // IBRIX
    0x61636673,  // ACFS
    0x19830326,  // FhGFS / BeeGFS
    0x7461636F,  // OCFS2
    0x01161970,  // GFS2
};

}  // namespace

bool IsRemoteFileSystem(const std::string& folder) {
    struct statfs st;
    if (statfs(folder.c_str(), &st) != 0) return false;
    const uint32_t type = static_cast<uint32_t>(st.f_type);
    for (uint32_t remote : kRemoteTypes)
        if (type == remote) return true;
    return false;
}

}  // namespace daradiv::watch
