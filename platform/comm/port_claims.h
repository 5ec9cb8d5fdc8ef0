// The exclusive claims (flock and the terminal's exclusive mode) that this process holds on
// terminal devices. The exclusive mode belongs to the terminal, not to the descriptor: on a
// pseudo-terminal whose other side stays open it outlives the process, and every later open
// fails with EBUSY (another user's in the kernel, root's in ClaimPort). So each claim is let go
// explicitly: when its port closes, and by the end-of-process work when the process exits or a
// signal ends it.
#pragma once

namespace platform {

// Claims the device open on `fd`: false (errno set) when another open holds its lock, or EBUSY
// when the terminal is in exclusive mode already (another program holds it; root's open gets
// that far), so every exclusive mode let go here is one this process set.
bool ClaimPort(int fd);
// Lets the claim on `fd` go, before the descriptor is closed.
void ReleasePortClaim(int fd);

}  // namespace platform
