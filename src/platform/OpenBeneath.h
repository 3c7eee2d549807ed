#pragma once

#include <string>
#include <sys/types.h>

// Opens path, relative to the open folder root ("" for root itself), without leaving root and
// without following a link at any of its parts, the last included: a folder that another user
// may write can hold a link where a folder was, and nothing done through it may reach outside.
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS; where the kernel has none, a walk one
// part at a time (OpenBeneathByWalk). flags are open's (O_CLOEXEC always added), mode is used
// with O_CREAT. -1 with errno otherwise: ELOOP at a link, EXDEV for an absolute path or one
// that leaves root by ".." (the walk refuses every "..").
int OpenBeneath(int root, const std::string& path, int flags, mode_t mode = 0);

// The walk: each folder opened with O_NOFOLLOW | O_DIRECTORY from the one before it.
int OpenBeneathByWalk(int root, const std::string& path, int flags, mode_t mode = 0);
