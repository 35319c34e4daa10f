// Write-failure injection for tests. Linked into a test program, or preloaded
// into the real executables with LD_PRELOAD, it makes the calls that put bytes
// on disk fail for files whose path contains a given text, the way a full disk
// or a failing device does. Only fd-level calls are seen: glibc's stdio reaches
// the kernel without passing through them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Makes write, writev, pwrite, fsync and fdatasync on any file whose path
// contains path_part fail with err (ENOSPC when 0). After `after_bytes` bytes
// have been written successfully to such files, so a short good start can be
// simulated. A null path_part disarms. The preloaded form is armed from the
// environment: RAVELIN_FAIL_WRITES=path_part[:errno number[:after_bytes]].
void ravelin_fail_writes(const char* path_part, int err, long after_bytes);

// How many calls failed on purpose since the last arming.
long ravelin_failed_writes(void);

// Makes the nth call of rename from now on (1: the next) fail with err; with
// err -1, end the process at once without doing it (_exit(137), as SIGKILL
// or a power loss would stop it there); with err -2 - SIG, raise SIG first
// and then rename if the process lives. Later calls pass. nth 0 disarms.
// Returns how many renames were called since the last arming.
long ravelin_fail_renames(long nth, int err);

#ifdef __cplusplus
}
#endif
