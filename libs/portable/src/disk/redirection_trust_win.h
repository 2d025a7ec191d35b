// The process mitigation of recent Windows that makes the file system
// ignore junctions and mount points that no administrator made, so that a
// folder below the base folder swapped for one by another user cannot send
// the launcher's file calls elsewhere (a second fence beside the held
// folders of disk_win.h).
#pragma once

namespace portable::disk {

// Turns on the redirection trust policy (ProcessRedirectionTrustPolicy,
// enforced) through SetProcessMitigationPolicy, looked up at run time in
// kernel32. Where the system lacks the call or refuses the policy (older
// Windows, Wine) nothing changes and nothing is said.
void trust_only_administrators_redirections() noexcept;

}  // namespace portable::disk
